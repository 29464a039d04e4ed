/*
 * Draws into a 32-bit image by writing pixel words straight into its memory, with QPainter used
 * for text alone. Brush and pen colours are turned into pixel words once, when set, so fills and
 * lines copy a ready value. Drawing code calls OwnStore before it touches pixels, because that
 * call detaches a shared image and refreshes the stride and row cache the address arithmetic
 * relies on. Text sizes come from a per-thread cache keyed by font and resolution, which the text
 * drawing uses to size its background box.
 */
#include "support/ScanBitmap.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A 1x1 device to measure text on while the bitmap is empty, so measuring
// and drawing use the same resolution.
const QImage &MeasureDevice() {
  static const QImage device(1, 1, QImage::Format_RGB32);
  return device;
}

// Measuring a text shapes it anew each time, and a run measures the same few
// texts (channel names, readings) on every tick. Widths are remembered per
// font and resolution; the fonts in use are few.
class TextMetricsCache {
public:
  // Looks the text up in the entry for this font and resolution and measures it on a miss. A full
  // table is emptied outright instead of evicting single texts, so memory stays bounded when
  // readings keep changing, at the price of measuring the common texts again.
  int Width(const QFont &font, const QPaintDevice &dev, const QString &text) {
    Entry &e = EntryFor(font, dev);
    if (const auto it = e.Widths.constFind(text); it != e.Widths.constEnd())
      return *it;
    if (e.Widths.size() >= kMaxWidths)
      e.Widths.clear();
    const int w = QFontMetrics(font, &dev).horizontalAdvance(text);
    e.Widths.insert(text, w);
    return w;
  }
  int Height(const QFont &font, const QPaintDevice &dev) { return EntryFor(font, dev).Height; }

private:
  static constexpr qsizetype kMaxWidths = 4096;
  static constexpr size_t kMaxFonts = 16;
  struct Entry {
    QFont Font;
    int DpiX = 0;
    int DpiY = 0;
    int Height = 0;
    QHash<QString, int> Widths;
  };
  // A linear search, as at most 16 entries exist. The returned reference points into the vector,
  // so it holds only until the next call, which may clear or reallocate the entries.
  Entry &EntryFor(const QFont &font, const QPaintDevice &dev) {
    const int dpiX = dev.logicalDpiX();
    const int dpiY = dev.logicalDpiY();
    for (Entry &e : Entries)
      if (e.DpiX == dpiX && e.DpiY == dpiY && e.Font == font)
        return e;
    if (Entries.size() >= kMaxFonts)
      Entries.clear();
    Entries.push_back({font, dpiX, dpiY, QFontMetrics(font, &dev).height(), {}});
    return Entries.back();
  }
  std::vector<Entry> Entries;
};

// One cache per thread, so lookups and insertions need no lock.
TextMetricsCache &Metrics() {
  thread_local TextMetricsCache cache;
  return cache;
}

// The flag is OR-ed in, which keeps the other style strategy bits the caller's font carries.
QFont Crisp(QFont font) {
  font.setStyleStrategy(
      static_cast<QFont::StyleStrategy>(font.styleStrategy() | QFont::NoAntialias));
  return font;
}

} // namespace

QColor SysColor(int index, const QPalette &p) {
  switch (index) {
  case 0:  // COLOR_SCROLLBAR
  case 10: // COLOR_ACTIVEBORDER
  case 11: // COLOR_INACTIVEBORDER
  case 15: // COLOR_BTNFACE
    return p.color(QPalette::Button);
  case 1:  // COLOR_BACKGROUND (desktop)
  case 4:  // COLOR_MENU
  case 30: // COLOR_MENUBAR
    return p.color(QPalette::Window);
  case 2:  // COLOR_ACTIVECAPTION
  case 13: // COLOR_HIGHLIGHT
  case 27: // COLOR_GRADIENTACTIVECAPTION
  case 29: // COLOR_MENUHILIGHT
    return p.color(QPalette::Highlight);
  case 3:  // COLOR_INACTIVECAPTION
  case 12: // COLOR_APPWORKSPACE
  case 28: // COLOR_GRADIENTINACTIVECAPTION
    return p.color(QPalette::Mid);
  case 5: // COLOR_WINDOW
    return p.color(QPalette::Base);
  case 6:  // COLOR_WINDOWFRAME
  case 21: // COLOR_3DDKSHADOW
    return p.color(QPalette::Shadow);
  case 7: // COLOR_MENUTEXT
    return p.color(QPalette::WindowText);
  case 8: // COLOR_WINDOWTEXT
    return p.color(QPalette::Text);
  case 9:  // COLOR_CAPTIONTEXT
  case 14: // COLOR_HIGHLIGHTTEXT
    return p.color(QPalette::HighlightedText);
  case 16: // COLOR_BTNSHADOW
    return p.color(QPalette::Dark);
  case 17: // COLOR_GRAYTEXT
    return p.color(QPalette::Disabled, QPalette::Text);
  case 18: // COLOR_BTNTEXT
    return p.color(QPalette::ButtonText);
  case 19: // COLOR_INACTIVECAPTIONTEXT
    return p.color(QPalette::Disabled, QPalette::WindowText);
  case 20: // COLOR_BTNHIGHLIGHT
    return p.color(QPalette::Light);
  case 22: // COLOR_3DLIGHT
    return p.color(QPalette::Midlight);
  case 23: // COLOR_INFOTEXT
    return p.color(QPalette::ToolTipText);
  case 24: // COLOR_INFOBK
    return p.color(QPalette::ToolTipBase);
  case 26: // COLOR_HOTLIGHT
    return p.color(QPalette::Link);
  default:
    return QColor(0, 0, 0);
  }
}

// Any non-zero highest byte selects the palette, and only the lowest byte then counts: 0x8000000F
// gives index 15, the Button colour. Otherwise the bytes are red, green and blue from the bottom
// up, so 0x00FF8000 is red 0, green 128, blue 255.
QColor ColorFromRef(uint32_t color, const QPalette &palette) {
  if (color & 0xFF000000u)
    return SysColor(static_cast<int>(color & 0xFFu), palette);
  return QColor(static_cast<int>(color & 0xFFu), static_cast<int>((color >> 8) & 0xFFu),
                static_cast<int>((color >> 16) & 0xFFu));
}

QColor ColorFromRef(uint32_t color) {
  if (color & 0xFF000000u)
    return SysColor(static_cast<int>(color & 0xFFu), QGuiApplication::palette());
  return QColor(static_cast<int>(color & 0xFFu), static_cast<int>((color >> 8) & 0xFFu),
                static_cast<int>((color >> 16) & 0xFFu));
}

uint32_t RefFromColor(const QColor &color) {
  const QRgb rgb = color.rgb();
  return static_cast<uint32_t>(qRed(rgb)) | (static_cast<uint32_t>(qGreen(rgb)) << 8) |
         (static_cast<uint32_t>(qBlue(rgb)) << 16);
}

// Swaps the red and blue bytes and sets the top byte: 0x00123456 becomes 0xFF563412. A system
// colour is first reduced to a plain reference, so the swap sees real colour bytes.
uint32_t PixelWordFromRef(uint32_t color) {
  if (color & 0xFF000000u)
    color = RefFromColor(ColorFromRef(color));
  return 0xFF000000u | ((color & 0xFFu) << 16) | (color & 0xFF00u) | ((color >> 16) & 0xFFu);
}

TScanBitmap::TScanBitmap() : TextFont(Crisp(QFont())) {}

void TScanBitmap::SetWidth(int w) {
  SetSize(w, H);
}

void TScanBitmap::SetHeight(int h) {
  SetSize(W, h);
}

void TScanBitmap::SetSize(int w, int h) {
  W = std::max(w, 0);
  H = std::max(h, 0);
  // Forget the old store before it is released: a new store may well be
  // allocated at the same address with another stride.
  ScanLineCache.clear();
  CacheStore = nullptr;
  CacheStride = 0;
  Img = QImage();
  if (W > 0 && H > 0) {
    Img = QImage(W, H, QImage::Format_RGB32);
    if (Img.isNull()) { // allocation failed
      // Zero both dimensions before throwing, so the object is left as a consistent empty bitmap
      // whose bounds checks reject every pixel.
      W = H = 0;
      throw std::bad_alloc();
    }
    // The new picture takes the brush colour even while the brush is clear, since BrushClear is
    // not consulted here.
    Img.fill(BrushWord);
  }
}

// Must run before CacheStride is used. Taking bits() first matters: it may move the pixels to a
// new address, and row addresses cached for the shared store would then write into someone else's
// copy.
uchar *TScanBitmap::OwnStore() {
  uchar *store = Img.bits(); // detaches when the store is shared
  const qsizetype stride = Img.bytesPerLine();
  if (store != CacheStore || stride != CacheStride ||
      ScanLineCache.size() != static_cast<size_t>(H)) {
    // Rows start as null and PixelAddress fills each one on first use, so a rebuild does not ask
    // the image for every row.
    ScanLineCache.assign(static_cast<size_t>(H), nullptr);
    CacheStore = store;
    CacheStride = stride;
    ++Rebuilds;
  }
  return store;
}

// Returns null for a position off the bitmap, which includes every position of an empty one.
uint32_t *TScanBitmap::PixelAddress(int x, int y) {
  if (x < 0 || y < 0 || x >= W || y >= H)
    return nullptr;
  // Cheap test first: an image nobody else holds keeps its store, so only a
  // shared image or a changed height needs the full check.
  if (!Img.isDetached() || ScanLineCache.size() != static_cast<size_t>(H) ||
      Img.constBits() != CacheStore)
    OwnStore();
  // A reference into the cache, so the address assigned below is remembered for later calls on
  // this row.
  uint32_t *&row = ScanLineCache[static_cast<size_t>(y)];
  if (!row) {
    row = reinterpret_cast<uint32_t *>(Img.scanLine(y));
    ++Lookups;
  }
  return row + x;
}

// Goes through the virtual PixelAddress, so an override of that also governs GetPixel and
// SetPixel.
uint32_t *TScanBitmap::ValidPixelAddress(int x, int y) {
  uint32_t *p = PixelAddress(x, y);
  if (!p)
    throw EPixelError("Pixel (" + std::to_string(x) + "," + std::to_string(y) +
                      ") is off the bitmap.");
  return p;
}

// Masks off the top byte, which fills and lines set to 0xFF. Reading uses the writable address, so
// it too detaches a shared image.
uint32_t TScanBitmap::GetPixel(int x, int y) {
  return *ValidPixelAddress(x, y) & 0x00FFFFFFu;
}

void TScanBitmap::SetPixel(int x, int y, uint32_t value) {
  *ValidPixelAddress(x, y) = value;
}

// A system colour is resolved now: Brush keeps the reference, while BrushWord keeps the colour the
// palette had at this moment.
void TScanBitmap::SetBrushColor(uint32_t color) {
  Brush = color;
  BrushWord = PixelWordFromRef(color);
}

void TScanBitmap::SetPenColor(uint32_t color) {
  Pen = color;
  PenWord = PixelWordFromRef(color);
}

// Kept unresolved, unlike brush and pen; TextOut and TextRect look it up each time they draw.
void TScanBitmap::SetFontColor(uint32_t color) {
  FontCol = color;
}

void TScanBitmap::SetFont(const QFont &font) {
  TextFont = Crisp(font);
}

// Does no clipping: the caller must pass a row and span inside the bitmap.
void TScanBitmap::FillSpan(int y, int x0, int x1, uint32_t word) {
  uchar *store = OwnStore();
  auto *row = reinterpret_cast<uint32_t *>(store + static_cast<qsizetype>(y) * CacheStride);
  std::fill(row + x0, row + x1, word);
}

void TScanBitmap::FillRect(int left, int top, int right, int bottom) {
  if (BrushClear)
    return;
  const int l = std::max(left, 0);
  const int t = std::max(top, 0);
  const int r = std::min(right, W);
  const int b = std::min(bottom, H);
  // Also catches inverted rectangles, those wholly outside, and an empty bitmap.
  if (l >= r || t >= b)
    return;
  uchar *store = OwnStore();
  for (int y = t; y < b; ++y) {
    auto *row = reinterpret_cast<uint32_t *>(store + static_cast<qsizetype>(y) * CacheStride);
    std::fill(row + l, row + r, BrushWord);
  }
}

void TScanBitmap::MoveTo(int x, int y) {
  PenX = x;
  PenY = y;
}

void TScanBitmap::LineTo(int x, int y) {
  // 64-bit copies, because differences between far-apart int coordinates could overflow. The pen
  // moves before any early return, so an invisible line still sets the next start.
  const int64_t x0 = PenX, y0 = PenY, x1 = x, y1 = y;
  PenX = x;
  PenY = y;
  if (W == 0 || H == 0 || (x0 == x1 && y0 == y1))
    return;

  if (y0 == y1) { // horizontal: [x0, x1) or (x1, x0]
    if (y0 < 0 || y0 >= H)
      return;
    // Leftwards, the half-open range shifts by one to keep the start and drop the end: from 5 to 2
    // gives [3, 6), drawing 5, 4 and 3.
    int64_t a = x1 > x0 ? x0 : x1 + 1;
    int64_t b = x1 > x0 ? x1 : x0 + 1; // exclusive
    a = std::max<int64_t>(a, 0);
    b = std::min<int64_t>(b, W);
    if (a < b)
      FillSpan(static_cast<int>(y0), static_cast<int>(a), static_cast<int>(b), PenWord);
    return;
  }
  if (x0 == x1) { // vertical
    if (x0 < 0 || x0 >= W)
      return;
    int64_t a = y1 > y0 ? y0 : y1 + 1;
    int64_t b = y1 > y0 ? y1 : y0 + 1;
    a = std::max<int64_t>(a, 0);
    b = std::min<int64_t>(b, H);
    if (a >= b)
      return;
    uchar *store = OwnStore();
    uchar *p = store + static_cast<qsizetype>(a) * CacheStride + 4 * x0;
    for (int64_t yy = a; yy < b; ++yy, p += CacheStride)
      *reinterpret_cast<uint32_t *>(p) = PenWord;
    return;
  }

  // Any other direction: step i = 0 .. len - 1 along the major axis; the
  // minor offset is round(i * dMinor / len), halves away from the start.
  const bool xMajor = std::llabs(x1 - x0) >= std::llabs(y1 - y0);
  // From here ma is the coordinate along the longer axis and mi the other, so one loop serves all
  // directions.
  const int64_t ma0 = xMajor ? x0 : y0, mi0 = xMajor ? y0 : x0;
  const int64_t dMa = (xMajor ? x1 : y1) - ma0, dMi = (xMajor ? y1 : x1) - mi0;
  const int64_t len = std::llabs(dMa), dmi = std::llabs(dMi);
  const int64_t sMa = dMa > 0 ? 1 : -1, sMi = dMi > 0 ? 1 : -1;
  const int64_t maLimit = xMajor ? W : H, miLimit = xMajor ? H : W;
  // Steps whose major coordinate ma0 + sMa * i lies in [0, maLimit).
  int64_t iFirst, iLast; // inclusive
  if (sMa > 0) {
    iFirst = -ma0;
    iLast = maLimit - 1 - ma0;
  } else {
    // Moving down from ma0 = 12 with a limit of 10, steps 3 to 12 are visible: step 3 lands on 9
    // and step 12 on 0.
    iFirst = ma0 - (maLimit - 1);
    iLast = ma0;
  }
  iFirst = std::max<int64_t>(iFirst, 0);
  // Stopping at len - 1 leaves out the end point.
  iLast = std::min<int64_t>(iLast, len - 1);
  if (iFirst > iLast)
    return;
  // The minor offset at step i is floor((2 i dMinor + len) / (2 len)); one
  // division finds it at the first visible step, then it is carried along.
  const int64_t den = 2 * len;
  // Needs 128 bits, as the product can approach 2^64 for distant coordinates. For (0,0) to (4,2),
  // den is 8 and the start value 4, and the loop yields minor offsets 0, 1, 1, 2.
  const __int128 start = static_cast<__int128>(2) * iFirst * dmi + len;
  int64_t off = static_cast<int64_t>(start / den);
  int64_t rem = static_cast<int64_t>(start % den);
  uchar *store = OwnStore();
  for (int64_t i = iFirst; i <= iLast; ++i) {
    const int64_t mi = mi0 + sMi * off;
    // The loop range clips only the major axis, so the minor one is tested per pixel. Skipped
    // steps still advance rem, which keeps the slope unchanged at the edges.
    if (mi >= 0 && mi < miLimit) {
      const int64_t ma = ma0 + sMa * i;
      const int64_t px = xMajor ? ma : mi, py = xMajor ? mi : ma;
      *reinterpret_cast<uint32_t *>(store + static_cast<qsizetype>(py) * CacheStride + 4 * px) =
          PenWord;
    }
    rem += 2 * dmi; // dmi <= len, so at most one carry
    if (rem >= den) {
      rem -= den;
      ++off;
    }
  }
}

int TScanBitmap::TextWidth(const QString &text) const {
  return Metrics().Width(TextFont, Img.isNull() ? MeasureDevice() : Img, text);
}

int TScanBitmap::TextHeight(const QString &) const {
  return Metrics().Height(TextFont, Img.isNull() ? MeasureDevice() : Img);
}

void TScanBitmap::TextOut(int x, int y, const QString &text) {
  const int w = TextWidth(text);
  if (!BrushClear)
    FillRect(x, y, x + w, y + TextHeight(text));
  if (!Img.isNull() && !text.isEmpty()) {
    // Detaches before the painter opens, so the row cache already matches the store being painted.
    OwnStore();
    QPainter p(&Img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.setFont(TextFont);
    p.setPen(ColorFromRef(FontCol));
    // drawText takes the baseline, so the ascent is added to make y the top of the text.
    p.drawText(x, y + p.fontMetrics().ascent(), text);
  }
  // Reached even when nothing was drawn, so successive calls keep advancing the pen.
  PenX = x + w;
  PenY = y;
}

void TScanBitmap::TextRect(int clipLeft, int clipTop, int clipRight, int clipBottom, int x, int y,
                           const QString &text) {
  if (clipLeft >= clipRight || clipTop >= clipBottom)
    return;
  if (!BrushClear)
    FillRect(clipLeft, clipTop, clipRight, clipBottom);
  if (Img.isNull() || text.isEmpty())
    return;
  const int l = std::max(clipLeft, 0), t = std::max(clipTop, 0);
  const int r = std::min(clipRight, W), b = std::min(clipBottom, H);
  if (l >= r || t >= b)
    return;
  OwnStore();
  QPainter p(&Img);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::TextAntialiasing, false);
  // Limits the glyphs to the visible part of the clip box; x and y may lie outside it, which cuts
  // the text instead of moving it.
  p.setClipRect(QRect(l, t, r - l, b - t));
  p.setFont(TextFont);
  p.setPen(ColorFromRef(FontCol));
  p.drawText(x, y + p.fontMetrics().ascent(), text);
}
