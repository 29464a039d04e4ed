// The texts of a run without a window: the terminal's progress line, the
// journal's cycle lines, the summary and the exit status.
#include "app/HeadlessProgress.h"

#include "device/DeviceState.h"
#include "run/RunState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Three channels, all closed, 149 s into a 10-minute run, in cycle 8.
ProgressSnapshot ThreeClosed() {
  // The numbers agree with each other: 149 s gone and 451 s left make 600. Seven completed cycles
  // put the run in cycle 8. A clear relay bit means closed, so 0xF8, with its low three bits
  // clear, is three closed channels. The 7.0 readings belong to channels beyond the three in use
  // and must not appear in any text.
  ProgressSnapshot now;
  now.TotalSecs = 600;
  now.LeftSecs = 451;
  now.ElapsedSecs = 149;
  now.CyclesCompleted = 7;
  now.Channels = 3;
  now.RelayImage = 0xF8;
  now.Volts = {5.02, 9.011, 4.99, 7.0, 7.0, 7.0, 7.0, 7.0};
  return now;
}

// Readings on a terminal keep their places: each is padded to five characters.
const std::string kState = "0:07:31 left, cycle 8, closed 3/3, V  5.02  9.01  4.99";

TEST(HeadlessProgress, TerminalLineFillsTheWidthButOne) {
  // 56 characters of state and gap, 5 of percentage: 16 cells of bar, of
  // which 149 / 600 are 3.
  const std::string line = ProgressLine(ThreeClosed(), 80);
  EXPECT_EQ(line, kState + "  [###.............]  24%");
  EXPECT_EQ(line.size(), 79u);
}

TEST(HeadlessProgress, TerminalLineNeverWraps) {
  for (int width : {60, 40, 12, 1}) {
    const std::string line = ProgressLine(ThreeClosed(), width);
    EXPECT_LE(line.size(), static_cast<size_t>(std::max(width - 1, 0))) << width;
    // The bar does not shrink below 10 cells, of which 149 * 10 / 600 gives 2. That full line has
    // 73 characters, more than these widths allow, so it is cut at the right and the time left is
    // the last thing to go. Width 1 leaves no characters at all.
    EXPECT_EQ(line, (kState + "  [##........]  24%").substr(0, line.size())) << width;
  }
}

TEST(HeadlessProgress, StagesClosedRelaysAndTheEnds) {
  struct Case {
    ProgressSnapshot::Stage Stage;
    uint32_t Image;
    int32_t Elapsed, Left;
    std::string State, Percent;
  };
  // Only the low three bits count here. 0xFE has bit 0 clear, so one relay is closed; 0xFA has
  // bits 0 and 2 clear, so two are; 0x07 has all three set and its clear bits lie above them, so
  // none is. At 601 of 600 seconds the percentage stays at 100.
  const std::vector<Case> cases = {
      {ProgressSnapshot::Stage::OpeningRelays, 0xFE, 149, 451,
       "opening relays, 0:07:31 left, cycle 8, closed 1/3, V  5.02  9.01  4.99", "  24%"},
      {ProgressSnapshot::Stage::Halted, 0xFF, 0, 600,
       "halted, 0:10:00 left, cycle 8, closed 0/3, V  5.02  9.01  4.99", "   0%"},
      // Relays above the channels in use do not count.
      {ProgressSnapshot::Stage::Running, 0x07, 600, 0,
       "0:00:00 left, cycle 8, closed 0/3, V  5.02  9.01  4.99", " 100%"},
      // The overall clock may pass the run's time by a tick; a negative
      // time left is shown as none.
      {ProgressSnapshot::Stage::Running, 0xFA, 601, -1,
       "0:00:00 left, cycle 8, closed 2/3, V  5.02  9.01  4.99", " 100%"},
  };
  for (const Case &c : cases) {
    ProgressSnapshot now = ThreeClosed();
    now.Now = c.Stage;
    now.RelayImage = c.Image;
    now.ElapsedSecs = c.Elapsed;
    now.LeftSecs = c.Left;
    // 120 columns leave room for the longest state with a bar, so nothing is cut and the line can
    // be split at the bar.
    const std::string line = ProgressLine(now, 120);
    ASSERT_NE(line.find("  ["), std::string::npos) << line;
    EXPECT_EQ(line.substr(0, line.find("  [")), c.State);
    EXPECT_EQ(line.substr(line.find(']') + 1), c.Percent) << line;
    EXPECT_EQ(line.size(), 119u) << line;
  }
}

// Readings have at most two decimals and lose trailing zeros, so 12.345 shows as 12.35 and zero as
// a bare 0. Padding on the left makes up the difference.
TEST(HeadlessProgress, ReadingsKeepTheirPlacesOnATerminal) {
  ProgressSnapshot now = ThreeClosed();
  now.Volts = {-0.01, 12.345, 0.0};
  const std::string line = ProgressLine(now, 120);
  EXPECT_EQ(line.substr(0, line.find("  [")),
            "0:07:31 left, cycle 8, closed 3/3, V -0.01 12.35     0");
  // 5, 4.5 and 4.99 differ in length when unpadded, yet the bar must start in the same column as
  // before.
  now.Volts = {5.0, 4.5, 4.99};
  EXPECT_EQ(ProgressLine(now, 120).find('['), line.find('['));
}

TEST(HeadlessProgress, BarCellsFollowTheOverallClock) {
  ProgressSnapshot now = ThreeClosed();
  // Changes only the elapsed time of the shared snapshot; the time left stays at 0:07:31, so the
  // text before the bar keeps its length and the cell count stays the same between calls.
  const auto bar = [&](int32_t elapsed) {
    now.ElapsedSecs = elapsed;
    const std::string line = ProgressLine(now, 200);
    return line.substr(line.find('['));
  };
  // 200 columns: 199 - 56 - 5 - 2 = 136 cells.
  EXPECT_EQ(bar(0), "[" + std::string(136, '.') + "]   0%");
  EXPECT_EQ(bar(300), "[" + std::string(68, '#') + std::string(68, '.') + "]  50%");
  // 599 * 136 / 600 is 135.8: the last cell and 100% are held back until the time is really up.
  EXPECT_EQ(bar(599), "[" + std::string(135, '#') + std::string(1, '.') + "]  99%");
  EXPECT_EQ(bar(600), "[" + std::string(136, '#') + "] 100%");
  now.TotalSecs = 0; // never divided by
  EXPECT_EQ(bar(5).substr(bar(5).size() - 4), "  0%");
}

// The journal line names the cycle just finished and then the one now running, and has the
// percentage in brackets in place of a bar.
TEST(HeadlessProgress, CycleLineAndStamp) {
  // Unpadded in the journal.
  EXPECT_EQ(CycleLine(ThreeClosed()),
            "cycle 7 completed; 0:07:31 left, cycle 8, closed 3/3, V 5.02 9.01 4.99 (24%)");
  EXPECT_EQ(Stamped("2026-12-16 13:05:09", "run started"), "2026-12-16 13:05:09 run started");
}

TEST(HeadlessProgress, SnapshotReadsTheSessionsState) {
  SetupState setup = DefaultSetup();
  setup.PSCount = 2;
  setup.CountdownTotalSecs = 3600;
  RunState run;
  run.OverallLeftSecs = 3000;
  // The fraction is dropped, so 600.9 reads as 600 elapsed seconds and not 601.
  run.OverallClock = 600.9;
  run.CyclesCompleted = 4;
  // Sixteen readings go in and the snapshot is checked up to its eighth, index 7, which is 5.0
  // here.
  run.AdcVolts = {5.0, 12.0, 3.3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  DeviceState devices;
  devices.RelayState = 0xFD;
  ProgressSnapshot now = SnapshotOf(setup, run, devices, false, false);
  EXPECT_EQ(now.Now, ProgressSnapshot::Stage::Running);
  EXPECT_EQ(now.TotalSecs, 3600);
  EXPECT_EQ(now.LeftSecs, 3000);
  EXPECT_EQ(now.ElapsedSecs, 600);
  EXPECT_EQ(now.CyclesCompleted, 4);
  EXPECT_EQ(now.Channels, 2);
  EXPECT_EQ(now.RelayImage, 0xFDu);
  EXPECT_EQ(now.Volts[1], 12.0);
  EXPECT_EQ(now.Volts[7], 5.0);
  // The first flag alone means halted; with both set, opening the relays takes precedence.
  EXPECT_EQ(SnapshotOf(setup, run, devices, true, false).Now, ProgressSnapshot::Stage::Halted);
  EXPECT_EQ(SnapshotOf(setup, run, devices, true, true).Now,
            ProgressSnapshot::Stage::OpeningRelays);
  // A count from a damaged file never reads past the eight channels.
  setup.PSCount = 12;
  EXPECT_EQ(SnapshotOf(setup, run, devices, false, false).Channels, 8);
}

// Run time and wall time are separate: 75 s is 0:01:15 of running, while 3725 s is 1:02:05 by the
// clock. Later blocks reuse the same summary, so each changes only the fields it needs and the
// rest carry over.
TEST(HeadlessProgress, Summary) {
  RunSummary s;
  s.End = RunEnd::Interrupted;
  s.RunSecs = 75;
  s.TotalSecs = 600;
  s.WallSecs = 3725;
  s.Cycles = 3;
  s.Records = 4;
  s.Faults = 1;
  s.LogFile = "/srv/bench/Log 2026.12.16.csv";
  EXPECT_EQ(SummaryText(s),
            "Run ended by SIGINT.\n"
            "  run time:  0:01:15 of 0:10:00 (1:02:05 on the clock, halts included)\n"
            "  cycles:    3 completed\n"
            "  records:   4 written\n"
            "  faults:    1\n"
            "  log file:  /srv/bench/Log 2026.12.16.csv\n");
  s.End = RunEnd::ByItself;
  s.LogFile.clear();
  // Text about unwritten records goes in as a finished line and must come last, after the indented
  // entries, with its own line break.
  s.LogWaiting = "kivota6: 2 log records were never written";
  const std::string text = SummaryText(s);
  EXPECT_EQ(text.substr(0, text.find('\n')), "Run ended by itself at its overall time.");
  EXPECT_NE(text.find("  log file:  none (no record was due)\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\nkivota6: 2 log records were never written\n")) << text;
  s.End = RunEnd::FaultStop;
  // 35 characters reach just past the first line, which shows that the indented entries follow it
  // without a blank line.
  EXPECT_EQ(SummaryText(s).substr(0, 35), "Run stopped on a voltage fault.\n  r");
  s.End = RunEnd::Terminated;
  EXPECT_EQ(SummaryText(s).substr(0, 22), "Run ended by SIGTERM.\n");
}

TEST(HeadlessProgress, ExitStatus) {
  struct Case {
    RunEnd End;
    uint64_t Faults;
    int Status;
  };
  // A signal decides the status even when faults occurred, as 128 plus its number: 129 for SIGHUP,
  // 130 for SIGINT, 143 for SIGTERM. Otherwise a fault gives 3, even if the run reached its end,
  // and 0 is left for a run that ended by itself with no faults.
  const std::vector<Case> cases = {
      {RunEnd::ByItself, 0, 0},      {RunEnd::ByItself, 2, 3},      {RunEnd::FaultStop, 1, 3},
      {RunEnd::Interrupted, 0, 130}, {RunEnd::Interrupted, 1, 130}, {RunEnd::Terminated, 0, 143},
      {RunEnd::HungUp, 0, 129},
  };
  for (const Case &c : cases) {
    RunSummary s;
    s.End = c.End;
    s.Faults = c.Faults;
    EXPECT_EQ(ExitStatusOf(s), c.Status) << static_cast<int>(c.End) << " " << c.Faults;
  }
}

} // namespace
