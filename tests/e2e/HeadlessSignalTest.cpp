// SIGINT and SIGTERM end a run without a window as End does: the relays are
// opened one a second (a second signal does not skip them), every record
// that was due is in the log, and the exit status names the signal.
#include "HeadlessSupport.h"
#include "Timing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

namespace e2e {
namespace {

// A 5 s cycle, two nested windows, ten minutes overall; log records at
// second 2 of each cycle, while both relays are closed.
constexpr int kCycle = 5;
constexpr int kTotal = 600;
const std::vector<TChannel> kChannels = {{0, 4, 5.0, 0.1}, {1, 3, 5.0, 0.1}};

TEST(Headless, SigintEndsTheRunWithEveryRelayOpenAndTheRecordsDue) {
  TScratch scratch;
  WriteFile(scratch.File("Kivota_6.reg"),
            ShortRunSettings(kCycle, kTotal, "Rack 2", "S-1", kChannels));
  WriteFile(scratch.File("bench.txt"), "seed 2\nsupply all noise=0\n");
  const auto journal = scratch.File("journal.txt");
  TProgram program(
      HeadlessOptions(scratch, scratch.File("Kivota_6.reg"), scratch.File("bench.txt"), journal));

  // The second cycle's record is written; both relays are closed.
  ASSERT_TRUE(PollUntil([&] { return RecordsWithoutTime(scratch.Work).size() == 2; },
                        2 * kCycle + 15.0, 0.01))
      << program.StderrText();
  const double signalledAt = MonoNow();
  program.Kill(SIGINT);
  // Once the first relay is open, the operator presses Ctrl-C again.
  ASSERT_TRUE(PollUntil(
      [&] {
        const auto writes = Calls(ReadJournal(journal), "WriteOutputs");
        return !writes.empty() && writes.back().T > signalledAt;
      },
      3.0, 0.01));
  program.Kill(SIGINT);

  const auto status = program.WaitExit(10.0);
  ASSERT_TRUE(status.has_value()) << program.StderrText();
  EXPECT_EQ(ExitCode(status), 130) << program.StderrText();

  // The relays: PS2 then PS1, a second apart, the last write all open.
  std::vector<TJournalEntry> after;
  for (const TJournalEntry &w : Calls(ReadJournal(journal), "WriteOutputs"))
    if (w.T > signalledAt)
      after.push_back(w);
  ASSERT_EQ(after.size(), 2u) << program.StderrText();
  EXPECT_EQ(Image(after[0]), 0xFE);
  EXPECT_EQ(Image(after[1]), 0xFF);
  RecoverySteps steps;
  EXPECT_TRUE(steps.Add(after[1].T - after[0].T)) << after[1].T - after[0].T;

  // Both records that were due, whole.
  EXPECT_EQ(RecordsWithoutTime(scratch.Work),
            (std::vector<std::string>{"\"Rack 2\",\"S-1\",5,5,5,5,,,,,,,,,,,,,0:10:00,0:09:58",
                                      "\"Rack 2\",\"S-1\",5,5,5,5,,,,,,,,,,,,,0:10:00,0:09:53"}));
  const std::string err = program.StderrTextAtEnd();
  EXPECT_NE(err.find("SIGINT: ending the run; the relays are opened one a second"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("SIGINT: the run is already ending; the relays are being opened"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Run ended by SIGINT.\n"), std::string::npos) << err;
  EXPECT_NE(err.find("\n  records:   2 written\n"), std::string::npos) << err;
  EXPECT_NE(err.find("\n  cycles:    1 completed\n"), std::string::npos) << err;
}

// SIGTERM (a service manager's stop) or SIGHUP (a lost SSH connection)
// while the start still waits for detection's closed relays: they are
// opened, the run starts and ends at once, and nothing is left closed.
struct EndSignal {
  int Signal;
  int Status;
  const char *Name;
};
class HeadlessEndSignal : public testing::TestWithParam<EndSignal> {};

TEST_P(HeadlessEndSignal, WhileTheStartWaitsForTheRelays) {
  TScratch scratch;
  WriteFile(scratch.File("Kivota_6.reg"),
            ShortRunSettings(kCycle, kTotal, "Rack 2", "S-2", kChannels));
  WriteFile(scratch.File("bench.txt"), "seed 2\nsupply all noise=0\nclosed-at-power-up 0 1\n");
  const auto journal = scratch.File("journal.txt");
  TProgram program(HeadlessOptions(scratch, scratch.File("Kivota_6.reg"), scratch.File("bench.txt"),
                                   journal, {"--quiet"}));
  ASSERT_FALSE(WaitForCalls(journal, "WriteOutputs", 15.0).empty()) << program.StderrText();
  program.Kill(GetParam().Signal);
  const auto status = program.WaitExit(10.0);
  ASSERT_TRUE(status.has_value()) << program.StderrText();
  EXPECT_EQ(ExitCode(status), GetParam().Status) << program.StderrText();
  const auto all = ReadJournal(journal);
  const auto writes = Calls(all, "WriteOutputs");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(Image(writes[0]), 0xFE);
  EXPECT_EQ(Image(writes[1]), 0xFF);
  // The relays reached all-open before the run's own first tick could close one.
  EXPECT_TRUE(RunImages(all).empty());
  const std::string err = program.StderrTextAtEnd();
  EXPECT_NE(err.find("Run ended by " + std::string(GetParam().Name) + ".\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("\n  records:   0 written\n"), std::string::npos) << err;
  EXPECT_NE(err.find("\n  log file:  none (no record was due)\n"), std::string::npos) << err;
  EXPECT_EQ(LogFiles(scratch.Work).size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Signals, HeadlessEndSignal,
                         testing::Values(EndSignal{SIGTERM, 143, "SIGTERM"},
                                         EndSignal{SIGHUP, 129, "SIGHUP"}),
                         [](const testing::TestParamInfo<EndSignal> &info) {
                           return std::string(info.param.Name);
                         });

} // namespace
} // namespace e2e
