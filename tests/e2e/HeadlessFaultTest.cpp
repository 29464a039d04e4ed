// A voltage fault in a run without a window: the message on standard error,
// the relays opened one a second, then what --on-fault says: stop, resume or
// reset. The three runs go side by side, each on a bench of its own.
#include "ClockReplay.h"
#include "HeadlessSupport.h"
#include "Timing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace e2e {
namespace {

// A 5 s cycle, two nested windows, 10 s overall; log records at second 2 of
// each cycle. PS1 drops to 4.5 V 7.8 s after the first relay write, at second
// 2.8 of the second cycle, with both relays closed and settled, and is back
// to 5 V half a second later: the fault is over before the relays are open.
constexpr int kCycle = 5;
constexpr int kTotal = 10;
const std::vector<TChannel> kChannels = {{0, 4, 5.0, 0.1}, {1, 3, 5.0, 0.1}};
const char *const kBench = "seed 11\n"
                           "supply all noise=0\n"
                           "fault at=7.8 channel=0 volts=4.5 until=8.3\n";
const char *const kFaultLine =
    "fault: PS1, expected 5V, got 4.5V. Click Reset or Resume to clear this fault.";

struct PolicyRun {
  std::string Policy;
  bool Quiet = false;
  std::unique_ptr<TScratch> Scratch = std::make_unique<TScratch>();
  std::unique_ptr<TProgram> Program;
  std::filesystem::path Journal() const { return Scratch->File("journal.txt"); }
};

// The writes of the fault's recovery (PS2, then PS1) and where they are.
size_t FaultRecovery(const std::vector<TJournalEntry> &writes) {
  // The first cycle's six edges... the second cycle up to the fault: PS1 and
  // PS2 closed.
  const std::vector<int> upToFault = {0xFE, 0xFC, 0xFE, 0xFF, 0xFE, 0xFC};
  for (size_t i = 0; i < upToFault.size() && i < writes.size(); ++i)
    EXPECT_EQ(Image(writes[i]), upToFault[i]) << writes[i].Text;
  return upToFault.size();
}

TEST(Headless, FaultStopsResumesOrResetsAsOnFaultSays) {
  std::vector<PolicyRun> runs;
  for (const auto &[policy, quiet] : std::vector<std::pair<std::string, bool>>{
           {"stop", true}, {"resume", false}, {"reset", false}}) {
    runs.emplace_back();
    runs.back().Policy = policy;
    runs.back().Quiet = quiet;
  }
  for (PolicyRun &run : runs) {
    WriteFile(run.Scratch->File("Kivota_6.reg"),
              ShortRunSettings(kCycle, kTotal, "Rack 1", "F-" + run.Policy, kChannels));
    WriteFile(run.Scratch->File("bench.txt"), kBench);
    std::vector<std::string> extra = {"--on-fault", run.Policy};
    if (run.Quiet)
      extra.push_back("--quiet");
    run.Program = std::make_unique<TProgram>(
        HeadlessOptions(*run.Scratch, run.Scratch->File("Kivota_6.reg"),
                        run.Scratch->File("bench.txt"), run.Journal(), extra));
  }
  for (PolicyRun &run : runs) {
    SCOPED_TRACE(run.Policy);
    const auto status = run.Program->WaitExit(2 * kTotal + 20.0);
    ASSERT_TRUE(status.has_value()) << "did not end: " << run.Program->StderrText();
    // Every run had its fault, and says so in its status.
    EXPECT_EQ(ExitCode(status), 3) << run.Program->StderrText();
    const std::string err = run.Program->StderrTextAtEnd();
    EXPECT_NE(err.find(kFaultLine), std::string::npos) << err;
    EXPECT_NE(err.find("\n  faults:    1\n"), std::string::npos) << err;

    // The fault's relays opened one a second, highest first.
    const std::vector<TJournalEntry> writes = Calls(ReadJournal(run.Journal()), "WriteOutputs");
    const size_t at = FaultRecovery(writes);
    ASSERT_GE(writes.size(), at + 2) << err;
    EXPECT_EQ(Image(writes[at]), 0xFE);
    EXPECT_EQ(Image(writes[at + 1]), 0xFF);
    RecoverySteps steps;
    EXPECT_TRUE(steps.Add(writes[at + 1].T - writes[at].T));
    EXPECT_EQ(Image(writes.back()), 0xFF) << "a relay was left closed";
    for (const TJournalEntry &w : writes)
      EXPECT_EQ(w.Args.at("status"), "0") << w.Text;

    // Run time after the relays were open: the last tick ended the run.
    const std::vector<double> scans = ScanTimes(ReadJournal(run.Journal()), 0, 1e12);
    ASSERT_FALSE(scans.empty());
    const double after = scans.back() - writes[at + 1].T;
    const std::vector<std::string> records = RecordsWithoutTime(run.Scratch->Work);
    if (run.Policy == "stop") {
      // Ended once the relays were open: no write, no tick after.
      EXPECT_EQ(writes.size(), at + 2);
      EXPECT_LT(after, 0.2);
      EXPECT_NE(err.find("Run stopped on a voltage fault.\n"), std::string::npos) << err;
      // Quiet: the fault and the summary, no progress and no events.
      for (const char *word : {"run started", "cycle 1 completed", "relays open", "run ended"})
        EXPECT_EQ(err.find(word), std::string::npos) << word << " in\n" << err;
    } else {
      // Went on: PS1 and PS2 closed again, and opened at the end.
      ASSERT_GE(writes.size(), at + 6) << err;
      EXPECT_EQ(Image(writes[at + 2]), 0xFE);
      EXPECT_EQ(Image(writes[at + 3]), 0xFC);
      EXPECT_NE(err.find("Run ended by itself at its overall time.\n"), std::string::npos) << err;
      EXPECT_NE(err.find("relays open; " +
                         std::string(run.Policy == "resume" ? "resuming the run"
                                                            : "restarting the overall countdown") +
                         " (--on-fault " + run.Policy + ")"),
                std::string::npos)
          << err;
      EXPECT_NE(err.find("run started"), std::string::npos) << err;
      if (run.Policy == "resume") {
        // The countdown went on from second 7.8: 2.2 s were left.
        EXPECT_GT(after, 1.9) << err;
        EXPECT_LT(after, 4.0) << err;
      } else {
        // The countdown started again: 10 s more.
        EXPECT_GT(after, 9.5) << err;
        EXPECT_LT(after, 13.0) << err;
      }
    }
    // The records due before the fault; a reset run takes one more in the
    // cycle after the fault.
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[0],
              "\"Rack 1\",\"F-" + run.Policy + "\",5,5,5,5,,,,,,,,,,,,,0:00:10,0:00:08");
    EXPECT_EQ(records[1],
              "\"Rack 1\",\"F-" + run.Policy + "\",5,5,5,5,,,,,,,,,,,,,0:00:10,0:00:03");
    EXPECT_EQ(records.size(), run.Policy == "reset" ? 3u : 2u);
  }
}

} // namespace
} // namespace e2e
