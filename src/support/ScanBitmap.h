#pragma once
// The program's off-screen bitmap: 32 bits per pixel, a drawing canvas with
// the operations the diagram and the table need, and direct pixel access
// through a lazily filled cache of row start addresses.
//
// Colours passed to the canvas are 0x00BBGGRR (red in the lowest byte).
// Pixel words are 0x00RRGGBB in their low 24 bits.
//
// A colour whose highest byte is not zero names a system colour by its
// lowest byte (COLOR_BTNFACE 15 and so on); the canvas resolves it through
// the application palette when the colour is set (see SysColor).
//
// Nothing is antialiased: fills and lines are written pixel by pixel, lines
// are one pixel wide and never include their end point, text is drawn with
// QFont::NoAntialias.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPalette>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <vector>

class EPixelError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TScanBitmap {
public:
  TScanBitmap();
  virtual ~TScanBitmap() = default;
  TScanBitmap(const TScanBitmap &) = delete;
  TScanBitmap &operator=(const TScanBitmap &) = delete;

  int Width() const { return W; }
  int Height() const { return H; }
  // Both re-create the store like SetSize (keeping the other dimension).
  void SetWidth(int w);
  void SetHeight(int h);
  // Re-creates the pixel store at the new size, filled with the brush colour
  // (the old picture is discarded, also when the size is unchanged). Negative
  // sizes count as 0; with a zero width or height the store is empty (a null
  // QImage) but Width()/Height() still report what was set.
  void SetSize(int w, int h);

  // The pixel store (QImage::Format_RGB32; null while the bitmap is empty).
  // Copying it is allowed: the pixel cache notices the shared store and
  // detaches before it hands out an address again.
  const QImage &Image() const { return Img; }

  // Canvas.
  void SetBrushColor(uint32_t color);
  uint32_t BrushColor() const { return Brush; }
  void SetBrushClear(bool clear) { BrushClear = clear; } // clear fills/text backgrounds
  bool IsBrushClear() const { return BrushClear; }
  // Fills with the brush colour, clipped to the bitmap; nothing when the
  // brush is clear or the rectangle is empty or inverted.
  void FillRect(int left, int top, int right, int bottom); // right/bottom exclusive
  void SetPenColor(uint32_t color);
  uint32_t PenColor() const { return Pen; }
  void MoveTo(int x, int y);
  // Draws from the pen position to (x, y), clipped to the bitmap, and moves
  // the pen there. The end point itself is not drawn; a zero-length line
  // draws nothing. Horizontal and vertical lines are written directly,
  // others step along the major axis with the minor coordinate rounded to
  // nearest (halves away from the start).
  void LineTo(int x, int y); // the end point itself is not drawn
  QPoint PenPos() const { return QPoint(PenX, PenY); }
  // The font is stored with QFont::NoAntialias added to its style strategy.
  void SetFont(const QFont &font);
  const QFont &Font() const { return TextFont; }
  void SetFontColor(uint32_t color);
  uint32_t FontColor() const { return FontCol; }
  int TextWidth(const QString &text) const;  // horizontal advance
  int TextHeight(const QString &text) const; // the font's height (ascent + descent)
  // Text with its top-left corner at (x, y); the background box is filled
  // with the brush unless the brush is clear. Moves the pen to
  // (x + TextWidth(text), y), as the VCL canvas does.
  void TextOut(int x, int y, const QString &text);
  // Fills clip with the brush (unless the brush is clear), then draws the
  // text at (x, y) clipped to it. The pen does not move.
  void TextRect(int clipLeft, int clipTop, int clipRight, int clipBottom, int x, int y,
                const QString &text);

  // Direct pixel access.
  virtual uint32_t GetPixel(int x, int y);
  virtual void SetPixel(int x, int y, uint32_t value);
  // The address is valid until the next call that re-creates the store
  // (SetSize, SetWidth, SetHeight) and until the image is shared again (a
  // copy of Image() taken after the address was handed out).
  virtual uint32_t *PixelAddress(int x, int y);
  virtual uint32_t *ValidPixelAddress(int x, int y);

  // How many times the row cache was (re)built and how many row addresses
  // were asked of the image; for tests.
  int CacheRebuilds() const { return Rebuilds; }
  int RowLookups() const { return Lookups; }

private:
  // Makes the store our own (detaching a shared one) and empties the cache
  // when its store, stride or height no longer match. Returns the store.
  uchar *OwnStore();
  void FillSpan(int y, int x0, int x1, uint32_t word); // [x0, x1), already clipped

  QImage Img;
  int W = 0;
  int H = 0;
  std::vector<uint32_t *> ScanLineCache;
  const uchar *CacheStore = nullptr; // the pixel store the cache was built for
  qsizetype CacheStride = 0;
  int Rebuilds = 0;
  int Lookups = 0;
  uint32_t Brush = 0x00FFFFFF;
  uint32_t BrushWord = 0xFFFFFFFF; // the brush as a pixel word 0xFFRRGGBB
  bool BrushClear = false;
  uint32_t Pen = 0;
  uint32_t PenWord = 0xFF000000;
  uint32_t FontCol = 0;
  int PenX = 0;
  int PenY = 0;
  QFont TextFont;
};

// The current colour of a Windows system colour index, from a Qt palette:
//   0 SCROLLBAR Button, 1 BACKGROUND Window, 2 ACTIVECAPTION Highlight,
//   3 INACTIVECAPTION Mid, 4 MENU Window, 5 WINDOW Base, 6 WINDOWFRAME Shadow,
//   7 MENUTEXT WindowText, 8 WINDOWTEXT Text, 9 CAPTIONTEXT HighlightedText,
//   10 ACTIVEBORDER Button, 11 INACTIVEBORDER Button, 12 APPWORKSPACE Mid,
//   13 HIGHLIGHT Highlight, 14 HIGHLIGHTTEXT HighlightedText, 15 BTNFACE Button,
//   16 BTNSHADOW Dark, 17 GRAYTEXT disabled Text, 18 BTNTEXT ButtonText,
//   19 INACTIVECAPTIONTEXT disabled WindowText, 20 BTNHIGHLIGHT Light,
//   21 3DDKSHADOW Shadow, 22 3DLIGHT Midlight, 23 INFOTEXT ToolTipText,
//   24 INFOBK ToolTipBase, 26 HOTLIGHT Link, 27 GRADIENTACTIVECAPTION Highlight,
//   28 GRADIENTINACTIVECAPTION Mid, 29 MENUHILIGHT Highlight, 30 MENUBAR Window.
// Any other index gives black, as GetSysColor does for an unknown index.
QColor SysColor(int index, const QPalette &palette);

// 0x00BBGGRR to a QColor and back. A system colour reference (highest byte
// not zero) is resolved with SysColor through the given palette, or the
// application's palette when none is given. RefFromColor's highest byte is 0.
QColor ColorFromRef(uint32_t color);
QColor ColorFromRef(uint32_t color, const QPalette &palette);
uint32_t RefFromColor(const QColor &color);
// 0x00BBGGRR (resolved as above) to the pixel word 0xFFRRGGBB of Format_RGB32.
uint32_t PixelWordFromRef(uint32_t color);
