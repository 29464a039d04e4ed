#include "support/PutOnScreen.h"

#include <QBackingStore>
#include <QImage>
#include <QPaintDevice>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <cstring>

namespace {

// Pixels of `from` can be copied word for word into `to`: both 32 bits a
// pixel, and an opaque pixel stored alike.
bool SameWords(QImage::Format from, QImage::Format to) {
  if (from == to)
    return from == QImage::Format_RGB32 || from == QImage::Format_ARGB32_Premultiplied;
  return from == QImage::Format_RGB32 && to == QImage::Format_ARGB32_Premultiplied;
}

// A widget drawn over `widget` (one of its children, or a sibling of it or
// of one of its parents stacked above) shares pixels with `area`, given in
// widget coordinates. Such a widget may paint only part of its rectangle,
// and whatever it leaves shows what lies under it; the pixels it paints
// are its own, so any overlap counts.
bool DrawnOver(const QWidget &widget, const QRegion &area) {
  for (const QObject *o : widget.children()) {
    const auto *child = qobject_cast<const QWidget *>(o);
    if (child && !child->isWindow() && child->isVisible() && area.intersects(child->geometry()))
      return true;
  }
  QRegion here = area;
  for (const QWidget *w = &widget; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
    here.translate(w->pos());
    bool above = false;
    for (const QObject *o : w->parentWidget()->children()) {
      if (o == w) {
        above = true;
        continue;
      }
      const auto *sibling = qobject_cast<const QWidget *>(o);
      if (above && sibling && !sibling->isWindow() && sibling->isVisible() &&
          here.intersects(sibling->geometry()))
        return true;
    }
  }
  return false;
}

} // namespace

bool PutOnScreenNow(QWidget &widget, const QImage &picture, const QRegion &area) {
  if (area.isEmpty())
    return true;
  if (!widget.isVisible() || !widget.updatesEnabled() || picture.isNull())
    return false;
  QWidget *top = widget.window();
  QWindow *handle = top->windowHandle();
  QBackingStore *store = widget.backingStore();
  if (!handle || !handle->isExposed() || !store)
    return false;
  if (!(area - (picture.rect() & widget.rect())).isEmpty() ||
      !(area - widget.visibleRegion()).isEmpty() || DrawnOver(widget, area))
    return false;
  const QPoint at = widget.mapTo(top, QPoint(0, 0));
  const QRegion onWindow = area.translated(at);
  if (!(onWindow - QRect(QPoint(0, 0), store->size())).isEmpty())
    return false;

  store->beginPaint(onWindow);
  QPaintDevice *device = store->paintDevice();
  QImage *image =
      device && device->devType() == QInternal::Image ? static_cast<QImage *>(device) : nullptr;
  const bool fits = image && image->devicePixelRatio() == 1.0 &&
                    SameWords(picture.format(), image->format()) &&
                    (onWindow - image->rect()).isEmpty();
  if (fits) {
    uchar *base = image->bits();
    const qsizetype to = image->bytesPerLine();
    for (const QRect &r : area) {
      const size_t bytes = static_cast<size_t>(r.width()) * 4;
      uchar *row = base + (r.top() + at.y()) * to + static_cast<qsizetype>(r.left() + at.x()) * 4;
      for (int y = r.top(); y <= r.bottom(); ++y, row += to)
        std::memcpy(row, picture.constScanLine(y) + static_cast<qsizetype>(r.left()) * 4, bytes);
    }
  }
  store->endPaint();
  if (fits)
    store->flush(onWindow, handle, QPoint());
  return fits;
}
