#pragma once
// Putting a widget's changed pixels on screen without a paint event.
//
// A widget that keeps its whole look in a picture of its own size (one
// picture pixel per widget pixel) can copy the changed part of that picture
// straight into its window's backing store and have it sent to the display.
// That skips the paint event, the painter and the repaint bookkeeping that a
// paint asked for through QWidget costs, which matters for what changes many
// times a second. Every paint the system asks for still goes through the
// widget's paint event and copies the same picture, so both ways show the
// same pixels.

class QImage;
class QRegion;
class QWidget;

// Copies the pixels of `picture` in `area` (widget coordinates) into the
// widget's window at the widget's place and flushes that part to the
// screen. Returns false, having put nothing on screen, where that cannot be
// done exactly; the caller then asks for a paint of `area` as usual. That
// is the case when the widget is not shown, its window is not exposed or is
// scaled, another widget is drawn over part of `area`, `area` reaches past
// the picture, or the picture's pixels are not in the backing store's
// format.
bool PutOnScreenNow(QWidget &widget, const QImage &picture, const QRegion &area);
