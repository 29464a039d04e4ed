#include "diagram/DiagramDraw.h"

#include "support/ScanBitmap.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kFaceRef = 0xC8D0D4; // 0x00BBGGRR
constexpr uint32_t kFace = 0xD4D0C8;    // the same as a pixel word
constexpr uint32_t kInk = 0x000000;

using Row = std::array<std::string, 5>;

struct Table {
  SetupState Setup = DefaultSetup();
  std::array<double, 16> Volts{};
  TScanBitmap Bmp;

  explicit Table(int psCount = 6) {
    Setup.PSMax = 8;
    Setup.PSCount = psCount;
    Bmp.SetSize(321, 145);
  }
  void Draw(bool running) { DrawTimingTable(Bmp, Setup, running, Volts, kFaceRef, kInk); }
  int Ink(int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        n += Bmp.GetPixel(x, y) == kInk;
    return n;
  }
  int Face(int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        n += Bmp.GetPixel(x, y) == kFace;
    return n;
  }
  int CellInk(int c, int i) { return Ink(64 * c, 16 * i, 64 * c + 64, 16 * i + 16); }
};

TEST(TimingTableTextTest, HeadersAndChannelTimes) {
  SetupState s = DefaultSetup();
  std::array<double, 16> volts{};
  volts[0] = 5.0;
  volts[1] = 4.98765;
  EXPECT_EQ(TableRowTexts(s, 0, false, volts),
            (Row{"Relay", "Open Before", "Closed", "Open After", "V"}));
  EXPECT_EQ(TableRowTexts(s, 1, false, volts), (Row{"PS1", "0s", "16s", "14:44", ""}));
  EXPECT_EQ(TableRowTexts(s, 1, true, volts), (Row{"PS1", "0s", "16s", "14:44", "5.000"}));
  EXPECT_EQ(TableRowTexts(s, 2, true, volts), (Row{"PS2", "1s", "14s", "14:45", "4.988"}));
  // An invalid schedule shows its negative durations as they come out.
  s.Channels[0].Off = 950;
  EXPECT_EQ(TableRowTexts(s, 1, false, volts), (Row{"PS1", "0s", "15:50", "-50s", ""}));
}

TEST(TimingTableTextTest, VoltsHaveThreeDecimalsAndAPoint) {
  EXPECT_EQ(VoltText(5.0), "5.000");
  EXPECT_EQ(VoltText(12.3456), "12.346");
  EXPECT_EQ(VoltText(0.0005), "0.001"); // stored a hair above the half
  EXPECT_EQ(VoltText(-0.0004), "-0.000");
  EXPECT_EQ(VoltText(-1.25), "-1.250");
}

TEST(TimingTableDrawTest, FourColumnsWithoutARun) {
  Table t;
  t.Draw(false);
  for (int i = 0; i <= 6; ++i)
    for (int c = 0; c < 4; ++c)
      EXPECT_GT(t.CellInk(c, i), 0) << "column " << c << " row " << i;
  // The fifth column stays plain button face: no "V" header, no voltages.
  EXPECT_EQ(t.Face(256, 0, 321, 145), 65 * 145);
  EXPECT_EQ(t.Face(0, 112, 321, 145), 321 * 33); // rows of channels 7 and 8
}

TEST(TimingTableDrawTest, FifthColumnShowsVoltsWhileRunning) {
  Table t;
  t.Volts[0] = 5.0;
  t.Draw(true);
  for (int i = 0; i <= 6; ++i)
    EXPECT_GT(t.CellInk(4, i), 0) << "row " << i;
  // The header "V" is centred in its cell.
  int left = 320, right = 255;
  for (int y = 0; y < 16; ++y)
    for (int x = 256; x < 320; ++x)
      if (t.Bmp.GetPixel(x, y) == kInk) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  ASSERT_LE(left, right);
  EXPECT_LE(std::abs((left - 256) - (319 - right)), 2) << left << ".." << right;
  EXPECT_EQ(t.Face(320, 0, 321, 145), 145); // the last pixel column is outside every cell
}

TEST(TimingTableDrawTest, EightChannelsFill144Rows) {
  Table t(8);
  t.Draw(true);
  for (int c = 0; c < 5; ++c)
    EXPECT_GT(t.CellInk(c, 8), 0) << "column " << c;
  EXPECT_EQ(t.Face(0, 144, 321, 145), 321);
}

TEST(TimingTableDrawTest, FewerChannelsClearTheirRowsOnRedraw) {
  Table t(8);
  t.Draw(true);
  t.Setup.PSCount = 3;
  t.Draw(false);
  EXPECT_GT(t.CellInk(0, 3), 0);
  EXPECT_EQ(t.Face(0, 64, 321, 145), 321 * 81);
  EXPECT_EQ(t.Face(256, 0, 321, 64), 65 * 64);
}

TEST(TimingTableDrawTest, KeyFollowsContentNotIdleVoltages) {
  const SetupState s = DefaultSetup();
  std::array<double, 16> volts{};
  const TablePictureKey idle = MakeTableKey(s, false, volts, 1, 2);
  volts[3] = 4.9;
  EXPECT_EQ(MakeTableKey(s, false, volts, 1, 2), idle); // not shown without a run
  EXPECT_NE(MakeTableKey(s, true, volts, 1, 2), MakeTableKey(s, true, {}, 1, 2));
  volts[7] = 1.0; // channel 8 is not in use
  EXPECT_EQ(MakeTableKey(s, true, volts, 1, 2).VoltBits[7], 0u);
  SetupState moved = s;
  moved.Channels[2].Off = 13;
  EXPECT_NE(MakeTableKey(moved, false, {}, 1, 2), idle);
  EXPECT_NE(MakeTableKey(s, false, {}, 1, 3), idle); // palette change
}

} // namespace

namespace {

TEST(TimingTableUpdateTest, ChangedCellsGiveExactlyTheFullDrawing) {
  struct Case {
    std::vector<std::pair<int, double>> Volts; // channel, new reading
    std::vector<int> Rows;                     // rows whose V cell changes
  };
  for (const Case &c : std::vector<Case>{
           {{{0, 5.0001}}, {}},                       // below the shown digits
           {{{0, 4.321}}, {1}},                       // one cell
           {{{2, -1.5}, {5, 12.25}}, {3, 6}},         // two cells
           {{{0, 5.0}, {1, 5.0}, {7, 9.0}}, {}},      // channel 8 is not in use
           {{{3, std::nan("")}, {4, 1e300}}, {4, 5}}, // unusual readings
       }) {
    Table moved(6), full(6);
    moved.Volts.fill(5.0);
    moved.Draw(true);
    TableTexts shown = MakeTableTexts(moved.Setup, true, moved.Volts);
    for (const auto &[k, v] : c.Volts)
      moved.Volts[k] = v;
    full.Volts = moved.Volts;
    full.Draw(true);
    std::array<QRect, 45> changed;
    const int n = UpdateTimingTable(
        moved.Bmp, shown, MakeTableTexts(moved.Setup, true, moved.Volts), kFaceRef, kInk, changed);
    ASSERT_EQ(n, static_cast<int>(c.Rows.size()));
    for (int i = 0; i < n; ++i)
      EXPECT_EQ(changed[i], QRect(256, 16 * c.Rows[i], 64, 16));
    EXPECT_EQ(shown, MakeTableTexts(moved.Setup, true, moved.Volts));
    EXPECT_EQ(moved.Bmp.Image(), full.Bmp.Image()) << "cells changed " << n;
    // Again with nothing new: no cell is drawn.
    EXPECT_EQ(UpdateTimingTable(moved.Bmp, shown, shown, kFaceRef, kInk, changed), 0);
  }
}

// What the table must look like: the face everywhere, and each cell's text
// drawn in place, centred on its cell as the canvas centres text (the
// integer division rounds towards zero) and clipped to the cell.
QImage TableDrawnInPlace(const SetupState &setup, const std::array<double, 16> &volts, int width,
                         int height, uint32_t face, uint32_t ink) {
  TScanBitmap ref;
  ref.SetSize(width, height);
  ref.SetFont(DiagramFont());
  ref.SetBrushColor(face);
  ref.FillRect(0, 0, width, height);
  QImage view(reinterpret_cast<uchar *>(ref.PixelAddress(0, 0)), width, height,
              ref.Image().bytesPerLine(), QImage::Format_RGB32);
  QPainter p(&view);
  p.setFont(ref.Font());
  p.setPen(ColorFromRef(ink));
  const TableTexts texts = MakeTableTexts(setup, true, volts);
  for (int i = 0; i < 9; ++i)
    for (int c = 0; c < 5; ++c) {
      const QString text = QString::fromStdString(texts[i][c]);
      const QRect cell(64 * c, 16 * i, 64, 16);
      p.setClipRect(cell & view.rect());
      p.drawText((2 * cell.left() + 64 - p.fontMetrics().horizontalAdvance(text)) / 2,
                 cell.top() + p.fontMetrics().ascent(), text);
    }
  p.end();
  return ref.Image().copy();
}

TEST(TimingTableDrawTest, CellsLookAsIfTheirTextsWereDrawnInPlace) {
  // A bitmap that cuts the last column and the last row; texts wider than
  // their cells in the first and the last column; two palettes in turn.
  Table t(8);
  t.Bmp.SetSize(300, 140);
  t.Setup.Channels[0].Name = "A supply with a long name";
  t.Volts.fill(5.0);
  t.Volts[1] = -123456.789;
  t.Volts[2] = 1e30;
  t.Volts[7] = 4.5;
  for (const uint32_t face : {kFaceRef, 0x00FF00u, kFaceRef}) {
    DrawTimingTable(t.Bmp, t.Setup, true, t.Volts, face, kInk);
    EXPECT_EQ(t.Bmp.Image(), TableDrawnInPlace(t.Setup, t.Volts, 300, 140, face, kInk))
        << "face " << face;
  }
}

TEST(TimingTableUpdateTest, TextsCoverTheShownCellsOnly) {
  SetupState s = DefaultSetup();
  s.PSCount = 3;
  std::array<double, 16> volts{};
  volts.fill(1.0);
  const TableTexts idle = MakeTableTexts(s, false, volts);
  EXPECT_EQ(idle[0][3], "Open After");
  EXPECT_EQ(idle[0][4], "");
  EXPECT_EQ(idle[3][0], "PS3");
  EXPECT_EQ(idle[4][0], "");
  const TableTexts running = MakeTableTexts(s, true, volts);
  EXPECT_EQ(running[0][4], "V");
  EXPECT_EQ(running[3][4], "1.000");
  EXPECT_EQ(running[4][4], "");
}

} // namespace
