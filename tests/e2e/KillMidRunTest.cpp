// The program killed in the middle of a run, while it is saving its settings:
// the log holds every record that was due, the settings file is whole, and
// the next start is not blocked by the killed copy.
#include "ClockReplay.h"
#include "E2eSupport.h"
#include "Timing.h"

#include "model/SettingsStore.h"
#include "platform/RegistryFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace e2e {
namespace {

// An 8 s cycle in a 10 minute run; the log point is second 3 of each cycle.
constexpr int kCycle = 8;
constexpr int kTotal = 600;
const std::vector<TChannel> kChannels = {{0, 6, 5.0, 0.1}, {1, 5, 5.0, 0.1}, {2, 4, 5.0, 0.1}};
constexpr double kLogPoint = 3.0;

// The three relays are closed when the bench powers up, so Start has to wait
// until recovery has opened them.
const char *const kBench = "seed 3\n"
                           "supply all noise=0\n"
                           "closed-at-power-up 0 1 2\n";

// Half a second of run time after the third record, the customer text is
// edited again and again; each edit saves the settings at once, run or not.
// Once a save is seen in the file, a few more edits follow and the kill comes
// among their saves, long before the fourth record.
constexpr double kEditsFrom = 2 * kCycle + kLogPoint + 0.5;
constexpr int kEditsAfterSave = 5;
constexpr int kMaxEdits = 300;

// A record is written by the tick whose clock reaches its moment, after that
// tick's scan, and synced to the disk; a record whose tick began less than
// this before the kill may still have been on its way.
constexpr double kRecordInFlightSecs = 0.25;

// Reads every value the settings store keeps for this setup with the
// program's own reader and its type rules.
// The customer text found goes to *customer.
void ExpectWholeSettings(const std::filesystem::path &file, const std::set<std::string> &customers,
                         const TScratch &scratch, std::string *customer) {
  const std::string text = ReadFile(file);
  ASSERT_TRUE(ParseRegText(text).has_value()) << "the settings file does not parse:\n" << text;
  // A copy, so that nothing here can write to the program's file.
  const auto copy = scratch.File("settings-copy.reg");
  WriteFile(copy, text);
  TRegistryFile store(copy.string());
  ASSERT_TRUE(store.OpenKey(kSettingsKey, false)) << text;
  try {
    EXPECT_EQ(store.ReadInteger("RepeatCycleSecs"), kCycle);
    EXPECT_EQ(store.ReadInteger("CountdownTotalSecs"), kTotal);
    EXPECT_EQ(store.ReadInteger("ViewCycles"), 1);
    EXPECT_EQ(store.ReadInteger("LogDivisor"), 1);
    *customer = store.ReadString("CustomerStr");
    EXPECT_TRUE(customers.count(*customer)) << *customer;
    EXPECT_EQ(store.ReadString("RefNumStr"), "K-1");
    EXPECT_EQ(store.ReadInteger("PSCount"), 3);
    for (size_t k = 0; k < kChannels.size(); ++k) {
      const std::string n = "PS" + std::to_string(k + 1);
      EXPECT_EQ(store.ReadInteger(n + ".On"), kChannels[k].On) << n;
      EXPECT_EQ(store.ReadInteger(n + ".Off"), kChannels[k].Off) << n;
      EXPECT_EQ(store.ReadFloat(n + ".TarV"), kChannels[k].TarV) << n;
      EXPECT_EQ(store.ReadFloat(n + ".TolV"), kChannels[k].TolV) << n;
    }
    EXPECT_GT(store.ReadInteger("Loc.dX"), 0);
    EXPECT_GT(store.ReadInteger("Loc.dY"), 0);
    store.ReadInteger("Loc.X");
    store.ReadInteger("Loc.Y");
  } catch (const ERegistryException &e) {
    ADD_FAILURE() << e.what() << " in\n" << text;
  }
}

TEST(RunOnSimulatedBench, KilledMidRunKeepsEveryDueRecordAndWholeSettings) {
  TScratch scratch;
  const auto settings = scratch.File("Kivota_6.reg");
  const auto bench = scratch.File("bench.txt");
  const auto journal = scratch.File("journal.txt");
  WriteFile(settings, ShortRunSettings(kCycle, kTotal, "Bay 9", "K-1", kChannels));
  WriteFile(bench, kBench);
  TProgram program(BenchOptions(scratch, settings, bench, journal, scratch.MakeFifo("cmd")));

  ASSERT_TRUE(WaitUntilStartEnabled(program, 30.0)) << program.StderrText();
  const double clickedAt = MonoNow();
  program.Send("click GoButton");

  const std::vector<TJournalEntry> loads = WaitForCalls(journal, "LoadAdcConfig", 10.0);
  ASSERT_FALSE(loads.empty()) << "the run did not start";
  const double zero = loads[0].T;

  // Detection found the relays closed; recovery opened them one per second,
  // the highest first, and the start that waited for it followed at once.
  {
    const auto all = ReadJournal(journal);
    const auto reads = Calls(all, "ReadLines");
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads[0].Args.at("lines"), "0xfffffff8");
    std::vector<TJournalEntry> before;
    for (const TJournalEntry &w : Calls(all, "WriteOutputs"))
      if (w.T < zero)
        before.push_back(w);
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(Image(before[0]), 0xFC);
    EXPECT_EQ(Image(before[1]), 0xFE);
    EXPECT_EQ(Image(before[2]), 0xFF);
    RecoverySteps recovery;
    for (size_t k = 1; k < 3; ++k) {
      const double step = before[k].T - before[k - 1].T;
      EXPECT_TRUE(recovery.Add(step)) << "write " << k << " after " << step << " s";
    }
    EXPECT_LE(recovery.OffSteps(), kRecoverOffStepsAllowed);
    EXPECT_LT(clickedAt, before[2].T) << "Start came too late to wait for the relays";
    EXPECT_LE(zero - before[2].T, kTimerLateSecs) << "the waiting start did not follow";
  }

  ASSERT_TRUE(PollUntil(
      [&] {
        const TClockReplay run(zero, 0.0, ScanTimes(ReadJournal(journal), zero, 1e12));
        return run.FirstReaching(kEditsFrom).has_value();
      },
      kEditsFrom + 10.0, 0.05))
      << "the run did not get that far";
  std::set<std::string> customers = {"Bay 9"};
  int edits = 0, afterSave = -1;
  const double editsFrom = MonoNow();
  while (edits < kMaxEdits && afterSave < kEditsAfterSave) {
    const std::string text = "Edit " + std::to_string(++edits);
    customers.insert(text);
    program.Send("text CustomerEdit " + text);
    if (afterSave >= 0)
      ++afterSave;
    else if (ReadFile(settings).find("\"Edit ") != std::string::npos)
      afterSave = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_GE(afterSave, 0) << "the customer edits were never saved during the run";
  const double killedAt = MonoNow();
  program.Kill(SIGKILL);
  const auto status = program.WaitExit(10.0);
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL)
      << "the program ended by itself before the kill: " << program.StderrText();

  // ---- The log: every record due before the kill. A record is due when the
  // run's clock reaches its moment; the clock is replayed from the ticks'
  // scans up to the kill.
  const TClockReplay run(zero, 0.0, ScanTimes(ReadJournal(journal), zero, killedAt + 1.0));
  size_t surelyDue = 0, maybeDue = 0;
  for (int k = 0;; ++k) {
    const auto tick = run.FirstReaching(kLogPoint + k * kCycle);
    if (!tick)
      break;
    ++maybeDue;
    if (run.Ticks[*tick].T <= killedAt - kRecordInFlightSecs)
      ++surelyDue;
  }
  ASSERT_EQ(surelyDue, 3u) << "the kill did not come between the third and fourth record";
  const auto logs = LogFiles(scratch.Work);
  ASSERT_EQ(logs.size(), 1u);
  const std::string text = ReadFile(logs[0]);
  std::string partial;
  const std::vector<std::string> lines = CsvLines(text, &partial);
  ASSERT_FALSE(lines.empty()) << "the log file is empty";
  EXPECT_EQ(lines[0], ExpectedLogHeader());
  const size_t records = lines.size() - 1;
  EXPECT_GE(records, surelyDue) << text;
  EXPECT_LE(records, maybeDue) << text;
  // Only a record on its way when the kill came may be cut short.
  if (maybeDue == surelyDue || records == maybeDue) {
    EXPECT_EQ(partial, "");
  }
  for (size_t r = 1; r < lines.size(); ++r) {
    const std::vector<std::string> fields = SplitCsv(lines[r]);
    ASSERT_EQ(fields.size(), 22u) << lines[r];
    // A record taken once the edits had begun may carry one of them.
    const auto tick = run.FirstReaching(kLogPoint + static_cast<double>(r - 1) * kCycle);
    ASSERT_TRUE(tick.has_value());
    if (run.Ticks[*tick].T < editsFrom)
      EXPECT_EQ(fields[2], "\"Bay 9\"");
    else
      EXPECT_TRUE(customers.count(fields[2].substr(1, fields[2].size() - 2))) << fields[2];
    EXPECT_EQ(fields[3], "\"K-1\"");
    for (size_t i = 0; i < 6; ++i)
      EXPECT_EQ(fields[4 + i], "5") << lines[r];
    for (size_t i = 6; i < 16; ++i)
      EXPECT_EQ(fields[4 + i], "") << lines[r];
    EXPECT_EQ(fields[20], "0:10:00");
    const int left = kTotal - static_cast<int>(kLogPoint) - static_cast<int>(r - 1) * kCycle;
    char leftText[16];
    std::snprintf(leftText, sizeof leftText, "0:%02d:%02d", left / 60, left % 60);
    EXPECT_EQ(fields[21], leftText);
  }

  // ---- The settings file: whole, with every value, and the customer text of
  // an edit.
  std::string customer;
  ExpectWholeSettings(settings, customers, scratch, &customer);
  EXPECT_NE(customer, "Bay 9");

  // ---- A new copy starts: the lock went with the killed one, and the new
  // copy reads the setup the killed one left (and saves it back as it was).
  TProgram next(BenchOptions(scratch, settings, bench, scratch.File("journal2.txt"),
                             scratch.MakeFifo("cmd2")));
  ASSERT_TRUE(WaitUntilStartEnabled(next, 30.0)) << next.StderrText();
  EXPECT_EQ(next.StderrText().find("Kivota_6 Running"), std::string::npos);
  next.Send("quit");
  const auto nextStatus = next.WaitExit(10.0);
  ASSERT_TRUE(nextStatus.has_value());
  EXPECT_TRUE(WIFEXITED(*nextStatus) && WEXITSTATUS(*nextStatus) == 0);
  std::string customerNext;
  ExpectWholeSettings(settings, customers, scratch, &customerNext);
  EXPECT_EQ(customerNext, customer);
}

} // namespace
} // namespace e2e
