// A whole run of the real program on the simulated bench: the relays follow
// the schedule, the log gets its records, a supply fault halts the run and
// opens the relays one per second, Resume goes on, and the run ends by itself
// at its overall time, opening the relays it leaves closed.
#include "ClockReplay.h"
#include "E2eSupport.h"
#include "Timing.h"

#include <QDateTime>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace e2e {
namespace {

// The run: a 20 s cycle, three nested windows; PS2 is a 9 V supply. The log
// point is the middle of PS3's window, second 7.5.
constexpr int kCycle = 20;
const std::vector<TChannel> kChannels = {{0, 14, 5.0, 0.1}, {3, 12, 9.0, 0.2}, {5, 10, 5.0, 0.1}};
constexpr double kLogPoint = 7.5;

// PS1 drops to 4.5 V 26.5 s after the first relay write: second 6.5 of the
// second cycle, all relays closed and settled, a second before the log point.
// The fault is over before the relays are open again, so Resume runs on. A
// busy machine may make the run's clock lag the wall clock (ticks later than
// 0.1 s drop time); up to 0.8 s of lag the fault still falls between PS3's
// settling (second 5.5) and the log point.
constexpr double kFaultAt = 26.5;
const char *const kBench = "seed 7\n"
                           "supply all noise=0\n"
                           "supply 1 volts=9\n"
                           "fault at=26.5 channel=0 volts=4.5 until=27.5\n";
const char *const kFaultText =
    "PS1, expected 5V, got 4.5V. Click Reset or Resume to clear this fault.";

// The run lasts 55 s of run time: the fault halts it at about 26 s, so it
// ends at about second 9 of the second cycle after Resume, past that cycle's
// log point and with all three relays closed.
constexpr int kTotal = 55;

// One cycle's relay edges: the second of the cycle (closings at On, openings
// once Off has passed) and the relay image then (bit i set = relay i open).
struct Edge {
  double At;
  int Image;
};
const std::vector<Edge> kCycleEdges = {{0, 0xFE},  {3, 0xFC},  {5, 0xF8},
                                       {10, 0xFC}, {12, 0xFE}, {14, 0xFF}};
// Recovery opens the closed relays, PS3 first.
const std::vector<int> kRecovery = {0xFC, 0xFE, 0xFF};

// Edge timing against the replayed run clock.
struct EdgeTimes {
  std::vector<double> Late;
  // A write that the schedule wants when the clock reaches `clock`.
  void Check(const TClockReplay &replay, const TJournalEntry &write, double clock,
             const std::string &what) {
    SCOPED_TRACE(what + ": " + write.Text);
    const auto tick = replay.TickOf(write.T);
    ASSERT_TRUE(tick.has_value()) << "written before any tick";
    // Written by the first tick whose clock reached the edge.
    EXPECT_GE(replay.Ticks[*tick].Clock, clock - kClockSlackSecs) << "written early";
    EXPECT_LT(replay.ClockBefore(*tick), clock + kClockSlackSecs) << "a tick passed the edge";
    Late.push_back(write.T - replay.Moment(clock, *tick));
  }
  double Worst() const { return Late.empty() ? 0 : *std::max_element(Late.begin(), Late.end()); }
  double Median() const {
    std::vector<double> sorted = Late;
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0 : sorted[sorted.size() / 2];
  }
};

std::string FirstReading(const TJournalEntry &scan) {
  const std::string &volts = scan.Args.at("volts");
  return volts.substr(0, volts.find(','));
}

double MedianPeriod(const TClockReplay &replay) {
  std::vector<double> periods;
  for (size_t i = 1; i < replay.Ticks.size(); ++i)
    periods.push_back(replay.Ticks[i].T - replay.Ticks[i - 1].T);
  std::sort(periods.begin(), periods.end());
  return periods.empty() ? 0 : periods[periods.size() / 2];
}

std::string TimeLeftText(int secs) {
  char text[16];
  std::snprintf(text, sizeof text, "0:%02d:%02d", secs / 60, secs % 60);
  return text;
}

// A record taken by the first tick whose clock reached `clock`: its fields as
// the log format gives them for this run.
void CheckRecord(const std::string &line, const TClockReplay &replay, double clock,
                 const std::vector<std::string> &channels, const char *which) {
  SCOPED_TRACE(which);
  const std::vector<std::string> fields = SplitCsv(line);
  ASSERT_EQ(fields.size(), 22u) << line;
  const auto tick = replay.FirstReaching(clock);
  ASSERT_TRUE(tick.has_value()) << "the run never reached the record's moment";
  const double at = replay.Ticks[*tick].T;
  const std::set<std::string> dates = {LocalDateText(at - 0.1), LocalDateText(at + 0.1)};
  const std::set<std::string> times = {LocalTimeText(at - 0.1), LocalTimeText(at + 0.1)};
  EXPECT_TRUE(dates.count(fields[0])) << fields[0] << " for a record at " << *dates.begin();
  EXPECT_TRUE(times.count(fields[1])) << fields[1] << " for a record at " << *times.begin();
  EXPECT_EQ(fields[2], "\"Lab 4, bay 2\"");
  EXPECT_EQ(fields[3], "\"R-17\"");
  for (size_t i = 0; i < 16; ++i)
    EXPECT_EQ(fields[4 + i], i < channels.size() ? channels[i] : std::string())
        << "field " << 5 + i << " of " << line;
  EXPECT_EQ(fields[20], "0:00:55");
  // Whole seconds left of the overall time when the record was taken.
  const int left = kTotal - static_cast<int>(std::floor(replay.Ticks[*tick].Clock));
  EXPECT_EQ(fields[21], TimeLeftText(left));
}

TEST(RunOnSimulatedBench, FollowsScheduleHaltsOnFaultResumesAndEndsByItself) {
  TScratch scratch;
  const auto settings = scratch.File("Kivota_6.reg");
  const auto bench = scratch.File("bench.txt");
  const auto journal = scratch.File("journal.txt");
  WriteFile(settings, ShortRunSettings(kCycle, kTotal, "Lab 4, bay 2", "R-17", kChannels));
  WriteFile(bench, kBench);
  TProgram program(BenchOptions(scratch, settings, bench, journal, scratch.MakeFifo("cmd")));

  ASSERT_TRUE(WaitUntilStartEnabled(program, 30.0)) << program.StderrText();
  EXPECT_EQ(program.Label("DetectLabel"), "Detected:\\r\\nRelays @ 0\\r\\nA/D @ 1");
  program.Send("click GoButton");

  // The run starts with the A/D configuration; its clock starts right after.
  const std::vector<TJournalEntry> loads = WaitForCalls(journal, "LoadAdcConfig", 5.0);
  ASSERT_FALSE(loads.empty()) << "Start did not start a run";
  const double zero = loads[0].T;
  EXPECT_EQ(program.Button("GoButton"), "enabled Pause");

  // The fault: the report names it and says the relays are being reset.
  std::string report;
  const auto reportNow = [&] {
    report = program.Label("ProcessReportLabel").value_or("?");
    return !report.empty();
  };
  ASSERT_TRUE(PollUntil(reportNow, zero + kFaultAt + 10.0 - MonoNow(), 0.05))
      << "no fault was reported";
  EXPECT_EQ(report, std::string(kFaultText) + "\\r\\n(Resetting relays first...)");
  EXPECT_EQ(program.Button("ResumeButton"), "disabled Resume");
  EXPECT_EQ(program.Button("ResetButton"), "disabled Reset");
  EXPECT_EQ(program.Label("CompletedLabel"), "1 Cycles Completed");

  // Once the relays are open the second line goes and Reset and Resume work.
  ASSERT_TRUE(PollUntil([&] { return reportNow() && report == kFaultText; }, 8.0, 0.05)) << report;
  EXPECT_EQ(program.Button("ResumeButton"), "enabled Resume");
  EXPECT_EQ(program.Button("ResetButton"), "enabled Reset");
  EXPECT_EQ(program.Button("GoButton"), "enabled Pause");

  // Halted, the tick goes on reading the inputs; the operator takes a moment
  // before pressing Resume, and so does this test, so that those reads are
  // there to be checked below however slowly the program runs.
  ASSERT_TRUE(PollUntil(
      [&] {
        const std::vector<TJournalEntry> now = ReadJournal(journal);
        const std::vector<TJournalEntry> writes = Calls(now, "WriteOutputs");
        return !writes.empty() && ScanTimes(now, writes.back().T, 1e12).size() >= 2;
      },
      5.0, 0.02))
      << "no scans while halted";
  program.Send("click ResumeButton");
  ASSERT_TRUE(PollUntil([&] { return !reportNow(); }, 5.0, 0.02)) << report;
  EXPECT_EQ(program.Button("ResumeButton"), "disabled Resume");

  // At its overall time the run stops, opens the relays and returns to idle.
  bool sawStopping = false;
  ASSERT_TRUE(PollUntil(
      [&] {
        sawStopping = sawStopping || (reportNow() && report == "Stopping...");
        return program.Button("GoButton") == "enabled Start";
      },
      kTotal + 10.0, 0.1))
      << "the run did not end";
  EXPECT_TRUE(sawStopping) << "no \"Stopping...\" while the relays were opened";
  EXPECT_EQ(program.Label("ProcessReportLabel"), "");
  EXPECT_EQ(program.Label("CompletedLabel"), "");
  EXPECT_EQ(program.Button("ResumeButton"), "disabled Resume");
  EXPECT_EQ(program.Button("ResetButton"), "disabled Reset");

  program.Send("quit");
  const auto status = program.WaitExit(10.0);
  ASSERT_TRUE(status.has_value()) << "quit did not end the program";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

  // ---- The journal: every relay write of the run, in order.
  const std::vector<TJournalEntry> all = ReadJournal(journal);
  ASSERT_EQ(Calls(all, "LoadAdcConfig").size(), 1u);
  EXPECT_EQ(loads[0].Args.at("status"), "0");
  const std::vector<TJournalEntry> writes = Calls(all, "WriteOutputs");
  for (const TJournalEntry &w : writes) {
    EXPECT_GT(w.T, zero) << "relays were written before the run: " << w.Text;
    EXPECT_EQ(w.Args.at("status"), "0") << w.Text;
    EXPECT_EQ(w.Args.at("dev"), "0") << w.Text;
  }
  // Cycle 1; cycle 2 up to the fault; recovery; the resumed cycle; the next
  // one up to the end; recovery at the end.
  std::vector<int> expected;
  const auto add = [&](size_t edges) {
    for (size_t i = 0; i < edges; ++i)
      expected.push_back(kCycleEdges[i].Image);
  };
  add(6);
  add(3);
  expected.insert(expected.end(), kRecovery.begin(), kRecovery.end());
  add(6);
  add(3);
  expected.insert(expected.end(), kRecovery.begin(), kRecovery.end());
  std::vector<int> images;
  for (const TJournalEntry &w : writes)
    images.push_back(Image(w));
  ASSERT_EQ(images, expected);

  // ---- Up to the fault: the run clock from Start to the halting tick. During
  // recovery the tick does nothing, so the halting tick is the last scan
  // before the first recovery write.
  const TClockReplay beforeHalt(zero, 0.0, ScanTimes(all, zero, writes[9].T));
  ASSERT_GE(beforeHalt.Ticks.size(), 2u);
  EdgeTimes edges;
  for (size_t i = 0; i < 9; ++i)
    edges.Check(beforeHalt, writes[i], (i < 6 ? 0 : kCycle) + kCycleEdges[i % 6].At,
                "run write " + std::to_string(i));

  // The fault is found by the first tick that reads it: the tick before it
  // still read 5 V on PS1, the halting tick 4.5 V.
  const double faultOnset = writes[0].T + kFaultAt;
  const TReplayTick &halt = beforeHalt.Ticks.back();
  const TReplayTick &preHalt = beforeHalt.Ticks[beforeHalt.Ticks.size() - 2];
  EXPECT_GE(halt.T, faultOnset - kClockSlackSecs) << "halted before the fault";
  EXPECT_LT(preHalt.T, faultOnset + kClockSlackSecs) << "a tick missed the fault";
  edges.Late.push_back(halt.T - faultOnset);
  const auto scanAt = [&](double t) {
    for (const TJournalEntry &e : all)
      if (e.Call == "ScanVolts" && e.T == t)
        return e;
    return TJournalEntry{};
  };
  EXPECT_EQ(FirstReading(scanAt(halt.T)), "0.450000");
  EXPECT_EQ(FirstReading(scanAt(preHalt.T)), "0.500000");
  const double runAtHalt = halt.Clock;

  // Recovery: one relay per second from the halt, PS3, PS2, then PS1.
  // The first step, timed from the halt, can come late but never early.
  RecoverySteps recovery;
  const auto checkRecovery = [&](size_t first, double from, const char *what) {
    for (size_t k = 0; k < 3; ++k) {
      const double step = writes[first + k].T - (k == 0 ? from : writes[first + k - 1].T);
      EXPECT_TRUE(recovery.Add(step)) << what << " write " << k << " after " << step << " s";
      if (k == 0) {
        EXPECT_GE(step, kRecoverSecs - kClockSlackSecs) << what << " came early";
      }
    }
  };
  checkRecovery(9, halt.T, "fault recovery");
  EXPECT_TRUE(ScanTimes(all, halt.T, writes[11].T).empty()) << "the run ticked during recovery";
  // Halted, the tick keeps reading the inputs.
  const std::vector<double> halted = ScanTimes(all, writes[11].T, writes[12].T);
  ASSERT_GE(halted.size(), 2u) << "no scans while halted";

  // ---- Resumed: the cycle starts again at second 0 of the tick before the
  // first resumed one (which measures its time from there), and the overall
  // clock goes on from the halt.
  const double resumed = halted[halted.size() - 2];
  const TClockReplay afterResume(resumed, runAtHalt,
                                 ScanTimes(all, halted.back() - 1e-7, writes[21].T));
  ASSERT_FALSE(afterResume.Ticks.empty());
  for (size_t i = 12; i < 21; ++i)
    edges.Check(afterResume, writes[i],
                runAtHalt + (i < 18 ? 0 : kCycle) + kCycleEdges[(i - 12) % 6].At,
                "resumed run write " + std::to_string(i));

  // The end: the first tick whose overall clock reached the total, the last
  // tick of all; then recovery opens PS3, PS2 and PS1, one per second.
  const TReplayTick &end = afterResume.Ticks.back();
  const size_t endIndex = afterResume.Ticks.size() - 1;
  EXPECT_GE(end.Clock, kTotal - kClockSlackSecs) << "the run ended early";
  EXPECT_LT(afterResume.ClockBefore(endIndex), kTotal + kClockSlackSecs) << "the run ended late";
  edges.Late.push_back(end.T - afterResume.Moment(kTotal, endIndex));
  EXPECT_TRUE(ScanTimes(all, end.T, 1e12).empty()) << "the run ticked after its end";
  checkRecovery(21, end.T, "end recovery");

  // ---- Timing: every edge came from the first tick that reached it (checked
  // above); here how late that tick was, and the tick's period.
  size_t lateEdges = 0;
  for (double late : edges.Late) {
    EXPECT_GE(late, -kClockSlackSecs);
    lateEdges += late > kEdgeLateSecs;
  }
  EXPECT_LE(lateEdges, static_cast<size_t>(kLateEdgesAllowed))
      << "edges more than " << kEdgeLateSecs * 1000 << " ms late; worst " << edges.Worst() * 1000
      << " ms";
  EXPECT_LE(recovery.OffSteps(), kRecoverOffStepsAllowed)
      << "recovery steps more than " << kRecoverLateSecs * 1000 << " ms off a second; worst "
      << recovery.Worst() * 1000 << " ms";
  EXPECT_GE(MedianPeriod(beforeHalt), kTickPeriodMinSecs);
  EXPECT_LE(MedianPeriod(beforeHalt), kTickPeriodMaxSecs);
  EXPECT_GE(MedianPeriod(afterResume), kTickPeriodMinSecs);
  EXPECT_LE(MedianPeriod(afterResume), kTickPeriodMaxSecs);
  std::printf("[ measured ] %zu edges: median %.1f ms, worst %.1f ms late (%zu over %.0f ms); "
              "tick period %.2f ms; recovery steps within %.1f ms of 1 s; %.3f s dropped by "
              "late ticks\n",
              edges.Late.size(), edges.Median() * 1000, edges.Worst() * 1000, lateEdges,
              kEdgeLateSecs * 1000, MedianPeriod(beforeHalt) * 1000, recovery.Worst() * 1000,
              beforeHalt.Ticks.back().Dropped + afterResume.Ticks.back().Dropped);

  // ---- The log: the header and one record per cycle at the log point.
  const auto logs = LogFiles(scratch.Work);
  ASSERT_EQ(logs.size(), 1u);
  const QString expectedName = QDateTime::fromMSecsSinceEpoch(WallMsecsAt(zero + kLogPoint))
                                   .toString(QStringLiteral("'Log 'yyyy.MM.dd'.csv'"));
  EXPECT_EQ(logs[0].filename().string(), expectedName.toStdString());
  std::string partial;
  const std::vector<std::string> lines = CsvLines(ReadFile(logs[0]), &partial);
  EXPECT_EQ(partial, "");
  ASSERT_EQ(lines.size(), 4u) << ReadFile(logs[0]);
  EXPECT_EQ(lines[0], ExpectedLogHeader());

  const std::vector<std::string> allClosed = {"5", "5", "9", "9", "5", "5"};
  CheckRecord(lines[1], beforeHalt, kLogPoint, allClosed, "cycle 1");
  // The second cycle's record was still counting down when the fault halted
  // the run; it counts on from where it stood after Resume and so is taken
  // early in the resumed cycle, with only PS1 closed.
  CheckRecord(lines[2], afterResume, kCycle + kLogPoint, {"5", "5", "0", "0", "0", "0"},
              "cycle 2, after Resume");
  CheckRecord(lines[3], afterResume, runAtHalt + kCycle + kLogPoint, allClosed, "resumed cycle 2");
}

} // namespace
} // namespace e2e
