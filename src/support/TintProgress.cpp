#include "support/TintProgress.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>

uint32_t BlendColor(uint32_t a, uint32_t b, float t) {
  const float s = 1.0f - t;
  uint32_t result = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const double ca = static_cast<double>((a >> shift) & 0xFFu);
    const double cb = static_cast<double>((b >> shift) & 0xFFu);
    // std::nearbyint rounds in the default mode: to nearest, ties to even.
    double v = std::nearbyint(ca * static_cast<double>(s) + cb * static_cast<double>(t));
    if (v < 0)
      v = 0;
    if (v > 255)
      v = 255;
    result |= static_cast<uint32_t>(v) << shift;
  }
  return result;
}

uint32_t ShadeAt(const std::array<uint32_t, 5> &table, int32_t i, int32_t n) {
  if (n <= 0)
    return table[0]; // no shading position: the tint
  const float f = static_cast<float>(4 * static_cast<int64_t>(i)) / static_cast<float>(n);
  const float k = std::floor(f);
  const float q = f - k;
  if (k >= 4.0f)
    return table[4];
  if (k < 0.0f)
    return table[0];
  const auto ki = static_cast<size_t>(k);
  if (q == 0.0f)
    return table[ki];
  return BlendColor(table[ki], table[ki + 1], q);
}

namespace {

// (num / den) rounded to nearest, ties to even; den > 0, num >= 0.
int64_t RoundDivEven(int64_t num, int64_t den) {
  int64_t q = num / den;
  const int64_t r2 = 2 * (num % den);
  if (r2 > den || (r2 == den && (q & 1)))
    ++q;
  return q;
}

// Pixels x0..x1 (inclusive) of row y.
void Row(QPainter &p, int x0, int x1, int y, const QColor &c) {
  if (x1 >= x0)
    p.fillRect(QRect(x0, y, x1 - x0 + 1, 1), c);
}

// Pixels y0..y1 (inclusive) of column x.
void Column(QPainter &p, int x, int y0, int y1, const QColor &c) {
  if (y1 >= y0)
    p.fillRect(QRect(x, y0, 1, y1 - y0 + 1), c);
}

} // namespace

TTintProgress::TTintProgress(QWidget *parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(150, style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
  SetTint(0x00FF0000); // #0000FF, pure blue
}

void TTintProgress::RequestRepaint(bool visible) {
  ++Requests;
  if (visible)
    update();
}

void TTintProgress::SetMin(int32_t v) {
  if (v == FMin)
    return;
  FMin = v;
  RequestRepaint();
}

void TTintProgress::SetMax(int32_t v) {
  if (v == FMax)
    return;
  FMax = v;
  RequestRepaint();
}

void TTintProgress::SetOrientation(TOrientation v) {
  if (v == FOrientation)
    return;
  FOrientation = v;
  RequestRepaint();
}

void TTintProgress::SetPosition(int32_t v) {
  if (v < FMin)
    v = FMin;
  else if (v > FMax)
    v = FMax;
  if (v == FPosition)
    return;
  // A run moves the position every second; most of these moves leave the
  // filled part on the same pixels, and a paint then would show nothing new.
  const QRect before = FilledRect(FPosition);
  FPosition = v;
  RequestRepaint(FilledRect(FPosition) != before);
}

void TTintProgress::SetBorderWidth(int32_t v) {
  if (v == FBorderWidth)
    return;
  FBorderWidth = v;
  RequestRepaint();
}

void TTintProgress::SetColor(uint32_t v) {
  if (v == FColor)
    return;
  FColor = v;
  RequestRepaint();
}

void TTintProgress::SetTint(uint32_t v) {
  if (v & 0xFF000000u)
    v = RefFromColor(SysColor(static_cast<int>(v & 0xFFu), palette()));
  if (ShadeReady && v == ShadeTable[2])
    return;
  ShadeTable = {v, 0x00FFFFFFu, v, BlendColor(v, 0, 1.0f / 3.0f), BlendColor(v, 0, 2.0f / 3.0f)};
  ShadeReady = true;
  RequestRepaint();
}

int32_t TTintProgress::RingsThatFit() const {
  // Ring r needs a rectangle of at least one pixel left after r rings.
  const int32_t side = std::min(width(), height());
  if (side < 1 || FBorderWidth <= 0)
    return 0;
  return std::min(FBorderWidth, (side - 1) / 2 + 1);
}

QRect TTintProgress::FilledRect(int32_t position) const {
  const int32_t rings = RingsThatFit();
  int L = rings, T = rings, Rt = width() - rings, B = height() - rings;
  // An empty bar; also nothing to fill when the rings used up the control.
  if (position <= FMin || Rt - L < 1 || B - T < 1)
    return {};

  const bool vertical = FOrientation == toUp || FOrientation == toDown;
  if (position < FMax) {
    const int64_t full = vertical ? B - T : Rt - L;
    int64_t len = RoundDivEven((static_cast<int64_t>(position) - FMin) * full,
                               static_cast<int64_t>(FMax) - FMin);
    if (len == 0)
      len = 1;
    if (len == full)
      len = full - 1;
    const int l = static_cast<int>(len);
    switch (FOrientation) {
    case toDown:
      B = T + l;
      break;
    case toUp:
      T = B - l;
      break;
    case toRight:
      Rt = L + l;
      break;
    case toLeft:
      L = Rt - l;
      break;
    }
  }
  return QRect(QPoint(L, T), QPoint(Rt - 1, B - 1));
}

void TTintProgress::PaintTo(QImage &image) const {
  if (image.isNull())
    return;
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  const QPalette &pal = palette();

  // 1. Background.
  int L = 0, T = 0, Rt = width(), B = height();
  p.fillRect(QRect(L, T, Rt - L, B - T), ColorFromRef(FColor, pal));

  // 2. Bevel rings, while they fit.
  const QColor shadow = SysColor(16, pal);    // COLOR_BTNSHADOW
  const QColor highlight = SysColor(20, pal); // COLOR_BTNHIGHLIGHT
  const QColor face = SysColor(15, pal);      // COLOR_BTNFACE
  for (int32_t ring = RingsThatFit(); ring > 0; --ring) {
    const int r = Rt - 1, b = B - 1;
    Row(p, L, r - 1, T, shadow);
    Column(p, L, T + 1, b - 1, shadow);
    Column(p, r, T + 1, b - 1, highlight);
    Row(p, L + 1, r, b, highlight);
    p.fillRect(QRect(L, b, 1, 1), face);
    p.fillRect(QRect(r, T, 1, 1), face);
    ++L;
    ++T;
    --Rt;
    --B;
  }

  // 3. The filled part, shaded across the bar's thickness.
  const QRect fill = FilledRect(FPosition);
  if (fill.isEmpty())
    return;
  if (FOrientation == toUp || FOrientation == toDown) {
    // Columns across the thickness, each from the top to the bottom
    // (inclusive).
    const int n = fill.width() - 1;
    for (int i = 0; i <= n; ++i)
      Column(p, fill.left() + i, fill.top(), fill.bottom(),
             ColorFromRef(ShadeAt(ShadeTable, i, n)));
  } else {
    const int n = fill.height() - 1;
    for (int i = 0; i <= n; ++i)
      Row(p, fill.left(), fill.right(), fill.top() + i, ColorFromRef(ShadeAt(ShadeTable, i, n)));
  }
}

QImage TTintProgress::Render() const {
  QImage image(size(), QImage::Format_RGB32);
  PaintTo(image);
  return image;
}

void TTintProgress::paintEvent(QPaintEvent *) {
  const QImage image = Render();
  QPainter p(this);
  p.drawImage(0, 0, image);
}

void TTintProgress::changeEvent(QEvent *event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
    update();
  QWidget::changeEvent(event);
}
