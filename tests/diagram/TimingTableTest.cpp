#include "diagram/DiagramDraw.h"

#include "support/ScanBitmap.h"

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
