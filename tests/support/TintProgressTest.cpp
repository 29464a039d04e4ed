// The tint progress bar.

#include "PaintCounter.h"

#include "support/TintProgress.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QStyle>

#include <gtest/gtest.h>

#include <array>

namespace {

// Colours are 0x00BBGGRR throughout.
constexpr uint32_t kFace = 0x00C0C0C0;
constexpr uint32_t kShadow = 0x00808080;
constexpr uint32_t kHighlight = 0x00F0F8FC; // distinct from the white shade stop
constexpr uint32_t kBlue = 0x00FF0000;      // #0000FF
constexpr uint32_t kRed = 0x000000FF;       // #FF0000
constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr std::array<uint32_t, 5> kBlueStops = {kBlue, kWhite, kBlue, 0x00AA0000, 0x00550000};
constexpr std::array<uint32_t, 5> kRedStops = {kRed, kWhite, kRed, 0x000000AA, 0x00000055};

uint32_t At(const QImage &img, int x, int y) {
  return RefFromColor(QColor(img.pixel(x, y)));
}

QPalette TestPalette() {
  QPalette pal = QApplication::palette();
  pal.setColor(QPalette::Button, ColorFromRef(kFace));
  pal.setColor(QPalette::Dark, ColorFromRef(kShadow));
  pal.setColor(QPalette::Light, ColorFromRef(kHighlight));
  return pal;
}

struct TintProgressTest : ::testing::Test {
  TTintProgress Bar;
  void SetUp() override {
    Bar.setPalette(TestPalette());
    Bar.resize(150, 24); // as the main window lays it out: inner 148 x 22
  }
  // How many pixels of the inner row y (x from 1 to width - 2) are not face.
  int FilledInRow(const QImage &img, int y) const {
    int n = 0;
    for (int x = 1; x < img.width() - 1; ++x)
      n += At(img, x, y) != kFace;
    return n;
  }
  int FilledInColumn(const QImage &img, int x) const {
    int n = 0;
    for (int y = 1; y < img.height() - 1; ++y)
      n += At(img, x, y) != kFace;
    return n;
  }
};

} // namespace

// --- Construction ----------------------------------------------------------

TEST(TintProgressNew, DefaultsOfANewBar) {
  TTintProgress bar;
  EXPECT_EQ(bar.width(), 150);
  EXPECT_EQ(bar.height(), bar.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &bar));
  EXPECT_EQ(bar.Min(), 0);
  EXPECT_EQ(bar.Max(), 100);
  EXPECT_EQ(bar.Position(), 0);
  EXPECT_EQ(bar.Orientation(), toRight);
  EXPECT_EQ(bar.BorderWidth(), 1);
  EXPECT_EQ(bar.Tint(), kBlue);
  EXPECT_EQ(bar.Shades(), kBlueStops);
  EXPECT_EQ(bar.Color(), 0xFF00000Fu); // button face
}

TEST_F(TintProgressTest, NewBarPaintsEmptyWithOneSunkenRing) {
  const QImage img = Bar.Render();
  ASSERT_EQ(img.size(), QSize(150, 24));
  // Ring: shadow top row and left column, highlight right column and bottom
  // row, face in the bottom-left and top-right corners.
  for (int x = 0; x <= 148; ++x)
    EXPECT_EQ(At(img, x, 0), kShadow) << x;
  for (int y = 1; y <= 22; ++y) {
    EXPECT_EQ(At(img, 0, y), kShadow) << y;
    EXPECT_EQ(At(img, 149, y), kHighlight) << y;
  }
  for (int x = 1; x <= 149; ++x)
    EXPECT_EQ(At(img, x, 23), kHighlight) << x;
  EXPECT_EQ(At(img, 149, 0), kFace);
  EXPECT_EQ(At(img, 0, 23), kFace);
  // Empty inside.
  for (int y = 1; y <= 22; ++y)
    EXPECT_EQ(FilledInRow(img, y), 0) << y;
}

TEST_F(TintProgressTest, TwoRingsNest) {
  Bar.SetBorderWidth(2);
  const QImage img = Bar.Render();
  EXPECT_EQ(At(img, 1, 1), kShadow);
  EXPECT_EQ(At(img, 147, 1), kShadow);
  EXPECT_EQ(At(img, 148, 1), kFace);
  EXPECT_EQ(At(img, 1, 22), kFace);
  EXPECT_EQ(At(img, 1, 21), kShadow);
  EXPECT_EQ(At(img, 148, 2), kHighlight);
  EXPECT_EQ(At(img, 2, 22), kHighlight);
  EXPECT_EQ(At(img, 148, 22), kHighlight);
  EXPECT_EQ(At(img, 2, 2), kFace); // the empty inner area
}

TEST_F(TintProgressTest, BackgroundColour) {
  Bar.SetBorderWidth(0);
  Bar.SetColor(0x00123456);
  EXPECT_EQ(Bar.Color(), 0x00123456u);
  const QImage img = Bar.Render();
  EXPECT_EQ(At(img, 0, 0), 0x00123456u);
  EXPECT_EQ(At(img, 75, 12), 0x00123456u);
}

// --- Length ----------------------------------------------------------------

TEST_F(TintProgressTest, AlmostFullIsHeldBackByOnePixel) {
  Bar.SetMax(1000);
  Bar.SetPosition(999); // 147.852 rounds to 148 = the inner length: 147
  QImage img = Bar.Render();
  EXPECT_EQ(FilledInRow(img, 1), 147);
  EXPECT_EQ(At(img, 147, 1), kBlue);
  EXPECT_EQ(At(img, 148, 1), kFace);
  Bar.SetPosition(1000);
  img = Bar.Render();
  EXPECT_EQ(FilledInRow(img, 1), 148);
  EXPECT_EQ(At(img, 148, 1), kBlue);
  EXPECT_EQ(At(img, 149, 1), kHighlight); // the ring is untouched
}

TEST_F(TintProgressTest, AlmostEmptyShowsOnePixel) {
  Bar.SetMax(1000);
  Bar.SetPosition(1); // 0.148 rounds to 0: shown as 1
  const QImage img = Bar.Render();
  EXPECT_EQ(FilledInRow(img, 1), 1);
  EXPECT_EQ(At(img, 1, 1), kBlue);
  for (int y = 1; y <= 22; ++y)
    EXPECT_EQ(FilledInRow(img, y), 1) << y;
}

TEST_F(TintProgressTest, LengthRoundsHalvesToEven) {
  Bar.resize(14, 24); // inner length 12
  Bar.SetMax(8);
  Bar.SetPosition(1); // 1.5 -> 2
  EXPECT_EQ(FilledInRow(Bar.Render(), 1), 2);
  Bar.SetPosition(3); // 4.5 -> 4
  EXPECT_EQ(FilledInRow(Bar.Render(), 1), 4);
  Bar.SetPosition(5); // 7.5 -> 8
  EXPECT_EQ(FilledInRow(Bar.Render(), 1), 8);
  Bar.SetPosition(7); // 10.5 -> 10
  EXPECT_EQ(FilledInRow(Bar.Render(), 1), 10);
  Bar.SetPosition(2); // 3
  EXPECT_EQ(FilledInRow(Bar.Render(), 1), 3);
}

TEST_F(TintProgressTest, LengthWithANonZeroMin) {
  Bar.resize(14, 24); // inner length 12
  Bar.SetMin(-8);
  Bar.SetMax(8);
  Bar.SetPosition(0); // 8 * 12 / 16 = 6
  EXPECT_EQ(FilledInRow(Bar.Render(), 1), 6);
  Bar.SetPosition(-8);
  EXPECT_EQ(FilledInRow(Bar.Render(), 1), 0);
}

// --- Position and range ------------------------------------------------------

TEST_F(TintProgressTest, PositionIsClampedAndRepaintsOnlyOnChange) {
  int before = Bar.RepaintRequests();
  Bar.SetPosition(-5);
  EXPECT_EQ(Bar.Position(), 0); // Min, unchanged: no repaint
  EXPECT_EQ(Bar.RepaintRequests(), before);
  Bar.SetPosition(500);
  EXPECT_EQ(Bar.Position(), 100);
  EXPECT_EQ(Bar.RepaintRequests(), before + 1);
  Bar.SetPosition(500);
  Bar.SetPosition(100);
  EXPECT_EQ(Bar.RepaintRequests(), before + 1);
  Bar.SetPosition(40);
  EXPECT_EQ(Bar.RepaintRequests(), before + 2);
  Bar.SetPosition(-5);
  EXPECT_EQ(Bar.Position(), 0);
  EXPECT_EQ(Bar.RepaintRequests(), before + 3);
}

// A two-hour run moves the position every second, while the 148 inner pixels
// step only about every 49 seconds: the seconds in between paint nothing.
TEST_F(TintProgressTest, APositionThatFillsTheSamePixelsPaintsNothing) {
  Bar.SetMax(7200);
  Bar.show();
  QApplication::processEvents();
  PaintCounter counter;
  Bar.installEventFilter(&counter);
  struct Step {
    int32_t Position;
    int Filled; // pixels of the inner row
    int Paints; // paints so far
  };
  const Step steps[] = {
      {1, 1, 1},   // from empty to the one pixel a bar above Min shows
      {2, 1, 1},   // 0.04 pixels: still the one
      {48, 1, 1},  // 0.99
      {73, 2, 2},  // 1.50 rounds to 2
      {74, 2, 2},
      {0, 0, 3},   // back to empty
      {7199, 147, 4}, // one pixel short of full below Max
      {7200, 148, 5},
  };
  int before = Bar.RepaintRequests();
  for (const Step &step : steps) {
    Bar.SetPosition(step.Position);
    QApplication::processEvents();
    EXPECT_EQ(FilledInRow(Bar.Render(), 1), step.Filled) << "position " << step.Position;
    EXPECT_EQ(counter.Paints, step.Paints) << "position " << step.Position;
    // Every new position still counts as a request.
    EXPECT_EQ(Bar.RepaintRequests(), ++before);
  }
  Bar.removeEventFilter(&counter);
}

TEST_F(TintProgressTest, SettersRepaintOnlyOnChange) {
  int n = Bar.RepaintRequests();
  Bar.SetMin(0);
  Bar.SetMax(100);
  Bar.SetOrientation(toRight);
  Bar.SetBorderWidth(1);
  Bar.SetTint(kBlue);
  Bar.SetColor(0xFF00000F);
  EXPECT_EQ(Bar.RepaintRequests(), n);
  Bar.SetMin(1);
  EXPECT_EQ(Bar.RepaintRequests(), ++n);
  Bar.SetMax(7);
  EXPECT_EQ(Bar.RepaintRequests(), ++n);
  Bar.SetOrientation(toUp);
  EXPECT_EQ(Bar.RepaintRequests(), ++n);
  Bar.SetBorderWidth(3);
  EXPECT_EQ(Bar.RepaintRequests(), ++n);
  Bar.SetTint(kRed);
  EXPECT_EQ(Bar.RepaintRequests(), ++n);
  Bar.SetColor(0);
  EXPECT_EQ(Bar.RepaintRequests(), ++n);
}

TEST_F(TintProgressTest, RangeSettersAdjustNothingElse) {
  Bar.SetPosition(50);
  Bar.SetMax(30);
  EXPECT_EQ(Bar.Position(), 50);                // not re-clamped
  EXPECT_EQ(FilledInRow(Bar.Render(), 1), 148); // a full bar
  Bar.SetMin(200);                              // Min may exceed Max
  EXPECT_EQ(Bar.Min(), 200);
  EXPECT_EQ(Bar.Max(), 30);
  EXPECT_EQ(Bar.Position(), 50);
  EXPECT_EQ(FilledInRow(Bar.Render(), 1), 0); // Position not above Min: empty
}

TEST_F(TintProgressTest, RaisingMinToPositionEmptiesTheBar) {
  Bar.SetPosition(50);
  EXPECT_EQ(FilledInRow(Bar.Render(), 1), 74);
  Bar.SetMin(50);
  EXPECT_EQ(FilledInRow(Bar.Render(), 1), 0);
  Bar.SetMin(49);
  EXPECT_EQ(FilledInRow(Bar.Render(), 1), 3); // 1 * 148 / 51 = 2.9
}

// --- Orientation -------------------------------------------------------------

// Half a 148-pixel bar fills 74 pixels from the end the orientation names;
// the shading runs across the thickness, from the tint on the first line to
// the darkest stop on the last.
TEST_F(TintProgressTest, EachOrientationFillsFromItsOwnEnd) {
  struct Case {
    TOrientation orientation;
    int width, height;
    QRect filled; // in bar pixels, inside the ring
  } const cases[] = {
      {toRight, 150, 24, QRect(QPoint(1, 1), QPoint(74, 22))},
      {toLeft, 150, 24, QRect(QPoint(75, 1), QPoint(148, 22))},
      {toUp, 24, 150, QRect(QPoint(1, 75), QPoint(22, 148))},
      {toDown, 24, 150, QRect(QPoint(1, 1), QPoint(22, 74))},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "orientation " << int(c.orientation));
    Bar.resize(c.width, c.height);
    Bar.SetOrientation(c.orientation);
    Bar.SetPosition(50);
    const QImage img = Bar.Render();
    for (int y = 1; y <= c.height - 2; ++y)
      for (int x = 1; x <= c.width - 2; ++x)
        ASSERT_EQ(At(img, x, y) != kFace, c.filled.contains(x, y)) << x << "," << y;
    const bool across = c.width > c.height; // the thickness runs down
    for (int along = 0; along < (across ? c.filled.width() : c.filled.height()); ++along) {
      const int x = c.filled.left() + (across ? along : 0);
      const int y = c.filled.top() + (across ? 0 : along);
      EXPECT_EQ(At(img, x, y), kBlue) << x << "," << y;
      const int xLast = across ? x : c.filled.right();
      const int yLast = across ? c.filled.bottom() : y;
      EXPECT_EQ(At(img, xLast, yLast), 0x00550000u) << xLast << "," << yLast;
    }
  }
}

TEST_F(TintProgressTest, VerticalLimits) {
  Bar.resize(24, 150);
  Bar.SetOrientation(toUp);
  Bar.SetMax(1000);
  Bar.SetPosition(999);
  EXPECT_EQ(FilledInColumn(Bar.Render(), 5), 147);
  EXPECT_EQ(At(Bar.Render(), 5, 1), kFace); // the held-back pixel is at the top
  Bar.SetPosition(1);
  EXPECT_EQ(FilledInColumn(Bar.Render(), 5), 1);
  EXPECT_NE(At(Bar.Render(), 5, 148), kFace);
}

// --- Shading ---------------------------------------------------------------

// A bar five pixels thick shows each of the five shade stops on one line.
TEST_F(TintProgressTest, ThicknessOfFiveShowsTheFiveStops) {
  struct Case {
    uint32_t tint;
    std::array<uint32_t, 5> stops;
    TOrientation orientation;
    int width, height;
    int32_t position;
    int filled; // pixels along the bar
  } const cases[] = {
      {kBlue, kBlueStops, toRight, 150, 7, 100, 148},
      {kBlue, kBlueStops, toDown, 7, 150, 100, 148},
      {kRed, kRedStops, toRight, 150, 7, 30, 44}, // 30 * 148 / 100 = 44.4
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.tint << " orientation " << int(c.orientation));
    Bar.SetTint(c.tint);
    EXPECT_EQ(Bar.Tint(), c.tint);
    EXPECT_EQ(Bar.Shades(), c.stops);
    Bar.resize(c.width, c.height);
    Bar.SetOrientation(c.orientation);
    Bar.SetPosition(c.position);
    const QImage img = Bar.Render();
    const bool across = c.width > c.height;
    for (int i = 0; i < 5; ++i)
      for (int along = 1; along <= c.filled; ++along) {
        const int x = across ? along : 1 + i;
        const int y = across ? 1 + i : along;
        ASSERT_EQ(At(img, x, y), c.stops[static_cast<size_t>(i)]) << x << "," << y;
      }
  }
}

TEST_F(TintProgressTest, ThickerBarsBlendBetweenStops) {
  Bar.resize(150, 11); // inner thickness 9: n = 8
  Bar.SetPosition(100);
  const QImage img = Bar.Render();
  EXPECT_EQ(At(img, 5, 1), kBlue);       // f = 0
  EXPECT_EQ(At(img, 5, 2), 0x00FF8080u); // f = 0.5: 127.5 -> 128
  EXPECT_EQ(At(img, 5, 3), kWhite);      // f = 1
  EXPECT_EQ(At(img, 5, 5), kBlue);       // f = 2
  EXPECT_EQ(At(img, 5, 6), 0x00D40000u); // f = 2.5: 212.5 -> 212
  EXPECT_EQ(At(img, 5, 9), 0x00550000u); // f = 4, the last line
}

TEST_F(TintProgressTest, InnerThicknessOfOnePixelStillPaints) {
  Bar.resize(150, 3); // inner 148 x 1: n = 0, painted in entry 0 (the tint)
  Bar.SetPosition(50);
  const QImage img = Bar.Render();
  for (int x = 1; x <= 148; ++x)
    EXPECT_EQ(At(img, x, 1) == kBlue, x <= 74) << x;
  Bar.SetTint(kRed);
  Bar.SetOrientation(toDown);
  Bar.resize(3, 150);
  EXPECT_EQ(At(Bar.Render(), 1, 1), kRed);
}

TEST(TintProgressShade, ShadeAtRunsThroughTheStops) {
  EXPECT_EQ(ShadeAt(kBlueStops, 0, 4), kBlue);
  EXPECT_EQ(ShadeAt(kBlueStops, 1, 4), kWhite);
  EXPECT_EQ(ShadeAt(kBlueStops, 4, 4), 0x00550000u);
  EXPECT_EQ(ShadeAt(kBlueStops, 0, 0), kBlue); // n = 0: the tint
  EXPECT_EQ(ShadeAt(kBlueStops, 21, 21), 0x00550000u);
  EXPECT_EQ(ShadeAt(kRedStops, 7, 7), 0x00000055u);
}

TEST(TintProgressShade, BlendColorRoundsHalvesToEven) {
  EXPECT_EQ(BlendColor(0x00000000, 0x00FFFFFF, 0.5f), 0x00808080u); // 127.5 -> 128
  EXPECT_EQ(BlendColor(0x00010101, 0x00020202, 0.5f), 0x00020202u); // 1.5 -> 2
  EXPECT_EQ(BlendColor(0x00020202, 0x00030303, 0.5f), 0x00020202u); // 2.5 -> 2
  EXPECT_EQ(BlendColor(0x00030303, 0x00040404, 0.5f), 0x00040404u); // 3.5 -> 4
  EXPECT_EQ(BlendColor(0x00123456, 0x00ABCDEF, 0.0f), 0x00123456u);
  EXPECT_EQ(BlendColor(0x00123456, 0x00ABCDEF, 1.0f), 0x00ABCDEFu);
  EXPECT_EQ(BlendColor(0xFF123456, 0x00000000, 0.0f), 0x00123456u); // top byte 0
}

TEST(TintProgressShade, ThirdsAreExactForEveryChannelValue) {
  for (uint32_t c = 0; c < 256; ++c) {
    const uint32_t twoThirds = (2 * c + 1) / 3; // nearest to 2c/3 (never a half)
    const uint32_t oneThird = (c + 1) / 3;      // nearest to c/3
    EXPECT_EQ(BlendColor(c, 0, 1.0f / 3.0f), twoThirds) << c;
    EXPECT_EQ(BlendColor(c << 16, 0, 2.0f / 3.0f), oneThird << 16) << c;
  }
}

// --- Tint --------------------------------------------------------------------

TEST_F(TintProgressTest, SystemColourTintStoresItsRgbValue) {
  constexpr uint32_t highlight = 0x00306090; // #906030
  QPalette pal = Bar.palette();
  pal.setColor(QPalette::Highlight, QColor(0x90, 0x60, 0x30));
  Bar.setPalette(pal);
  Bar.SetTint(0xFF00000D); // COLOR_HIGHLIGHT
  EXPECT_EQ(Bar.Tint(), highlight);
  EXPECT_EQ(Bar.Tint() >> 24, 0u);
  // Two thirds and one third of 0x90, 0x60 and 0x30 for the darker stops.
  EXPECT_EQ(Bar.Shades(),
            (std::array<uint32_t, 5>{highlight, kWhite, highlight, 0x00204060, 0x00102030}));
  const int n = Bar.RepaintRequests();
  Bar.SetTint(highlight); // the same RGB value: nothing happens
  Bar.SetTint(0xFF00000D);
  EXPECT_EQ(Bar.RepaintRequests(), n);
  Bar.SetTint(0xFF00000F); // COLOR_BTNFACE from the widget's palette
  EXPECT_EQ(Bar.Tint(), kFace);
}

// --- Rings that do not fit -------------------------------------------------

TEST_F(TintProgressTest, TooManyRingsStopWhenTheRectangleIsUsedUp) {
  Bar.SetBorderWidth(1000000);
  Bar.SetPosition(100);
  const QImage img = Bar.Render(); // must not crash or hang
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 150; ++x) {
      const uint32_t c = At(img, x, y);
      ASSERT_TRUE(c == kShadow || c == kHighlight || c == kFace) << x << "," << y;
    }
  // 12 rings fill a 24 high bar completely.
  EXPECT_EQ(At(img, 75, 11), kShadow);
  EXPECT_EQ(At(img, 75, 12), kHighlight);
}

TEST_F(TintProgressTest, RingsOnTinyBars) {
  for (int w = 0; w <= 3; ++w)
    for (int h = 0; h <= 3; ++h) {
      Bar.resize(w, h);
      Bar.SetBorderWidth(5);
      Bar.SetPosition(60);
      const QImage img = Bar.Render();
      if (w > 0 && h > 0)
        EXPECT_EQ(img.size(), QSize(w, h));
      else
        EXPECT_TRUE(img.isNull());
    }
  Bar.resize(1, 1);
  Bar.SetBorderWidth(1);
  EXPECT_EQ(At(Bar.Render(), 0, 0), kFace); // the corner pixels are face
  Bar.resize(3, 3);
  Bar.SetPosition(100);
  EXPECT_EQ(At(Bar.Render(), 1, 1), kBlue); // a 1 x 1 bar inside one ring
}

TEST_F(TintProgressTest, NoRingsFillTheWholeControl) {
  Bar.SetBorderWidth(0);
  Bar.SetPosition(100);
  QImage img = Bar.Render();
  EXPECT_EQ(At(img, 0, 0), kBlue);
  EXPECT_EQ(At(img, 149, 0), kBlue);
  EXPECT_EQ(At(img, 149, 23), 0x00550000u);
  Bar.SetBorderWidth(-3);
  img = Bar.Render();
  EXPECT_EQ(At(img, 0, 0), kBlue);
}

// --- Screen ------------------------------------------------------------------

TEST_F(TintProgressTest, PaintEventShowsTheSameImage) {
  Bar.SetPosition(37);
  const QImage expected = Bar.Render();
  const QImage shown = Bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shown.size(), expected.size());
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x)
      ASSERT_EQ(shown.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
}
