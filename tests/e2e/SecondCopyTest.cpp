// One copy per machine: a second copy started while one runs warns and ends
// with status 1, and the first goes on as if nothing had happened.
#include "E2eSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <vector>

namespace e2e {
namespace {

const char *const kWarning =
    "Kivota_6 Running: Kivota_6 is already running; please close it before running another. "
    "(You might need to kill it in Task Manager.)\n";

TEST(SecondCopy, WarnsAndEndsWithStatus1LeavingTheRunningCopyAlone) {
  TScratch scratch;
  const auto settings = scratch.File("Kivota_6.reg");
  const auto bench = scratch.File("bench.txt");
  const auto journal = scratch.File("journal.txt");
  WriteFile(settings, ShortRunSettings(10, 60, "First", "1", {{0, 6, 5.0, 0.1}, {1, 5, 5.0, 0.1}}));
  WriteFile(bench, "supply all noise=0\n");
  TProgram first(BenchOptions(scratch, settings, bench, journal, scratch.MakeFifo("cmd1")));
  ASSERT_TRUE(WaitUntilStartEnabled(first, 30.0)) << first.StderrText();
  first.Send("click GoButton");
  ASSERT_TRUE(PollUntil([&] { return !Calls(ReadJournal(journal), "LoadAdcConfig").empty(); }, 5.0))
      << "the first copy's run did not start";
  const std::string settingsBefore = ReadFile(settings);

  // The second copy: same machine (the same runtime folder holds the lock),
  // same settings, same bench journal, a command FIFO of its own.
  TProgram second(BenchOptions(scratch, settings, bench, journal, scratch.MakeFifo("cmd2")));
  const auto status = second.WaitExit(20.0);
  ASSERT_TRUE(status.has_value()) << "the second copy kept running";
  EXPECT_TRUE(WIFEXITED(*status)) << "the second copy crashed";
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_NE(second.StderrText().find(kWarning), std::string::npos) << second.StderrText();
  // It showed no window and never touched the devices or the settings.
  EXPECT_EQ(second.StdoutText().find("first-paint"), std::string::npos);
  const double secondGone = MonoNow();
  EXPECT_EQ(Calls(ReadJournal(journal), "PowerUp").size(), 1u);
  EXPECT_EQ(Calls(ReadJournal(journal), "DeviceMask").size(), 1u);

  // The first copy runs on: its run ticks, its window answers, its settings
  // are as they were.
  EXPECT_TRUE(first.Running());
  EXPECT_TRUE(PollUntil(
      [&] {
        for (const TJournalEntry &scan : Calls(ReadJournal(journal), "ScanVolts"))
          if (scan.T > secondGone)
            return true;
        return false;
      },
      2.0))
      << "the first copy's run stopped";
  EXPECT_EQ(first.Button("GoButton"), "enabled Pause");
  EXPECT_EQ(ReadFile(settings), settingsBefore);

  first.Send("quit");
  const auto firstStatus = first.WaitExit(10.0);
  ASSERT_TRUE(firstStatus.has_value());
  EXPECT_TRUE(WIFEXITED(*firstStatus) && WEXITSTATUS(*firstStatus) == 0);

  // With the first copy gone, a new one starts.
  TProgram third(BenchOptions(scratch, settings, bench, journal, scratch.MakeFifo("cmd3")));
  EXPECT_TRUE(WaitUntilStartEnabled(third, 30.0)) << third.StderrText();
  third.Send("quit");
  const auto thirdStatus = third.WaitExit(10.0);
  ASSERT_TRUE(thirdStatus.has_value());
  EXPECT_TRUE(WIFEXITED(*thirdStatus) && WEXITSTATUS(*thirdStatus) == 0);
}

} // namespace
} // namespace e2e
