// What keeps a run without a window from starting: a schedule the window
// would have to correct, a missing board, a bad option, another copy. Each is
// one line on standard error and an exit status, with nothing switched.
#include "HeadlessSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <string>
#include <vector>

namespace e2e {
namespace {

// Starts the program with setups, options or a lock state it must refuse, waits for it to end,
// then compares exit status and standard error: 2 for a refused setup or option, 1 when another
// copy holds the lock. Where a bench is involved, its journal is read afterwards to show what the
// program did not do. The table cases each get a fresh TScratch, and so a lock of their own; the
// last test shares one folder among three programs so that they contend. The channels here form a
// schedule that is accepted: the first closes at second 0, and 1 to 3 lies inside 0 to 4.
const std::vector<TChannel> kChannels = {{0, 4, 5.0, 0.1}, {1, 3, 5.0, 0.1}};

// The lines of standard error that are not the test hooks' own.
std::vector<std::string> Messages(TProgram &program) {
  std::vector<std::string> out;
  // These lines are dropped because the caller requires exactly one message.
  for (const std::string &line : Lines(program.StderrTextAtEnd()))
    if (!line.starts_with("kivota6: device library"))
      out.push_back(line);
  return out;
}

TEST(Headless, NothingIsSwitchedWithoutAValidScheduleAndBothBoards) {
  struct Case {
    const char *Name;
    std::vector<TChannel> Channels;
    std::string Bench;
    std::string Message; // after "kivota6: "
  };
  // Gives detection a closed relay. A run that went ahead would have to open it, so an empty list
  // of WriteOutputs calls below is real evidence.
  const std::string relaysClosed = "closed-at-power-up 0\n";
  const std::vector<Case> cases = {
      {"no boards", kChannels, "no-boards\n",
       "no relay board and no A/D board found; nothing was switched."},
      {"relay board only", kChannels, "relay-board index=0\n" + relaysClosed,
       "no A/D board found; nothing was switched."},
      {"A/D board only", kChannels, "adc-board index=3\n",
       "no relay board found; nothing was switched."},
      // PS1 must close at second 0; the window's correction would move it.
      {"invalid schedule", {{1, 4, 5.0, 0.1}, {2, 3, 5.0, 0.1}}, relaysClosed, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TScratch scratch;
    const auto settings = scratch.File("Kivota_6.reg");
    // The overall time of 60 s exceeds the 15 s wait, so a run that wrongly starts shows up as a
    // timeout.
    WriteFile(settings, ShortRunSettings(5, 60, "", "", c.Channels));
    WriteFile(scratch.File("bench.txt"), c.Bench);
    const auto journal = scratch.File("journal.txt");
    // Declared after scratch and so destroyed first: a child still running is killed before its
    // folder is removed.
    TProgram program(HeadlessOptions(scratch, settings, scratch.File("bench.txt"), journal));
    const auto status = program.WaitExit(15.0);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(ExitCode(status), 2);
    const std::vector<std::string> messages = Messages(program);
    ASSERT_EQ(messages.size(), 1u) << program.StderrText();
    // The path changes with each scratch folder, so the table cannot hold this text; an empty
    // Message selects it.
    const std::string expected =
        c.Message.empty() ? "the stored schedule in " + settings.string() +
                                " is not valid; open it in the window, which corrects it; "
                                "nothing was switched."
                          : c.Message;
    EXPECT_EQ(messages[0], "kivota6: " + expected);
    const auto all = ReadJournal(journal);
    // Only these two kinds of call are ruled out; other journal entries do not fail the case.
    EXPECT_TRUE(Calls(all, "WriteOutputs").empty());
    EXPECT_TRUE(Calls(all, "LoadAdcConfig").empty());
    EXPECT_TRUE(LogFiles(scratch.Work).empty());
  }
}

TEST(Headless, BadOptionsAreUsageErrors) {
  struct Case {
    std::vector<std::string> Args;
    std::string Message;
  };
  const std::vector<Case> cases = {
      {{"--headless", "--on-fault", "pause"},
       "kivota6: --on-fault takes stop, resume or reset, not 'pause'."},
      {{"--on-fault", "stop"}, "kivota6: --on-fault is used with --headless only."},
      {{"--quiet"}, "kivota6: --quiet is used with --headless only."},
      {{"--headless", "--report", "a.csv", "--output", "r.pdf"},
       "kivota6: --headless and --report cannot be used together."},
  };
  for (const Case &c : cases) {
    TScratch scratch;
    TProgram::Options options;
    // Passed exactly as listed, since two cases depend on --headless being absent.
    options.Args = c.Args;
    options.WorkDir = scratch.Work;
    options.Runtime = scratch.Runtime;
    options.WithDisplay = false;
    TProgram program(options);
    const auto status = program.WaitExit(10.0);
    EXPECT_EQ(ExitCode(status), 2) << c.Message;
    const std::vector<std::string> lines = Lines(program.StderrTextAtEnd());
    ASSERT_FALSE(lines.empty()) << c.Message;
    // Only the first line is compared, so more text may follow, but nothing may precede the
    // message.
    EXPECT_EQ(lines[0], c.Message);
  }
}

TEST(Headless, OneCopyDrivesTheBench) {
  TScratch scratch;
  const auto settings = scratch.File("Kivota_6.reg");
  WriteFile(settings, ShortRunSettings(5, 600, "", "", kChannels));
  WriteFile(scratch.File("bench.txt"), "seed 1\nsupply all noise=0\n");
  TProgram first(
      HeadlessOptions(scratch, settings, scratch.File("bench.txt"), scratch.File("journal.txt")));
  // Waiting for this call shows that the first copy is already running; otherwise the second could
  // win the lock.
  ASSERT_FALSE(WaitForCalls(scratch.File("journal.txt"), "LoadAdcConfig", 15.0).empty())
      << first.StderrText();

  // A second run, and the window, find the lock taken and leave the bench alone.
  TProgram second(
      HeadlessOptions(scratch, settings, scratch.File("bench.txt"), scratch.File("journal2.txt")));
  const auto status = second.WaitExit(10.0);
  EXPECT_EQ(ExitCode(status), 1);
  EXPECT_EQ(second.StderrTextAtEnd(),
            "kivota6: Kivota_6 is already running; please close it before running another. (You "
            "might need to kill it in Task Manager.)\n");
  // Each copy has its own journal path, so calls by the first cannot be mistaken for the second's.
  EXPECT_FALSE(std::filesystem::exists(scratch.File("journal2.txt")));
  TProgram::Options windowOptions =
      BenchOptions(scratch, settings, scratch.File("bench.txt"), scratch.File("journal3.txt"),
                   scratch.MakeFifo("cmd"));
  TProgram window(windowOptions);
  EXPECT_EQ(ExitCode(window.WaitExit(10.0)), 1);
  EXPECT_NE(window.StderrTextAtEnd().find("Kivota_6 Running: Kivota_6 is already running"),
            std::string::npos)
      << window.StderrText();

  // The refused copies must not have disturbed the run in progress.
  EXPECT_TRUE(first.Running());
  first.Kill(SIGTERM);
  // 143 is 128 plus 15, the number of SIGTERM.
  EXPECT_EQ(ExitCode(first.WaitExit(10.0)), 143) << first.StderrText();
}

} // namespace
} // namespace e2e
