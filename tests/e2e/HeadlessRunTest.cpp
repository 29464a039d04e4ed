// kivota6 --headless runs the stored setup exactly as Start in the window
// does: the same calls to the bench and the same log records, with no display
// at all. Both runs go side by side, each on a bench and in a folder of its
// own.
#include "HeadlessSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace e2e {
namespace {

// A 6 s cycle, three nested windows (PS2 a 9 V supply), 16 s overall: log
// records at seconds 2.5, 8.5 and 14.5; the run ends at second 4 of its
// third cycle with PS1 and PS2 closed, which recovery then opens. Detection
// finds PS3's relay closed and opens it before the run starts.
constexpr int kCycle = 6;
constexpr int kTotal = 16;
const std::vector<TChannel> kChannels = {{0, 5, 5.0, 0.1}, {1, 4, 9.0, 0.2}, {2, 3, 5.0, 0.1}};
const char *const kBench = "seed 5\n"
                           "supply all noise=0\n"
                           "supply 1 volts=9\n"
                           "closed-at-power-up 2\n";

// The platform plugins a QGuiApplication would load (libqxcb.so, libqoffscreen.so ...).
bool PlatformPluginMapped(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("/platforms/libq") != std::string::npos)
      return true;
  return false;
}

TEST(Headless, RunsTheSetupAsTheWindowDoesWithoutADisplay) {
  TScratch windowScratch, headlessScratch;
  const auto setup = ShortRunSettings(kCycle, kTotal, "Rack 3", "H-1", kChannels);
  for (const TScratch *s : {&windowScratch, &headlessScratch}) {
    WriteFile(s->File("Kivota_6.reg"), setup);
    WriteFile(s->File("bench.txt"), kBench);
  }
  const auto windowJournal = windowScratch.File("journal.txt");
  const auto headlessJournal = headlessScratch.File("journal.txt");

  TProgram window(BenchOptions(windowScratch, windowScratch.File("Kivota_6.reg"),
                               windowScratch.File("bench.txt"), windowJournal,
                               windowScratch.MakeFifo("cmd")));
  TProgram headless(HeadlessOptions(headlessScratch, headlessScratch.File("Kivota_6.reg"),
                                    headlessScratch.File("bench.txt"), headlessJournal));
  ASSERT_TRUE(WaitUntilStartEnabled(window, 30.0)) << window.StderrText();
  window.Send("click GoButton");

  // Mid-run: no window system plugin in the headless program.
  ASSERT_FALSE(WaitForCalls(headlessJournal, "LoadAdcConfig", 15.0).empty())
      << headless.StderrText();
  EXPECT_FALSE(PlatformPluginMapped(headless.Pid()));

  const auto status = headless.WaitExit(kTotal + 20.0);
  ASSERT_TRUE(status.has_value()) << "the headless run did not end: " << headless.StderrText();
  EXPECT_EQ(ExitCode(status), 0) << headless.StderrText();

  ASSERT_FALSE(WaitForCalls(windowJournal, "LoadAdcConfig", 5.0).empty());
  ASSERT_TRUE(PollUntil([&] { return window.Button("GoButton") == "enabled Start"; }, 20.0, 0.2))
      << "the window's run did not end";
  window.Send("quit");
  ASSERT_TRUE(window.WaitExit(10.0).has_value());

  // ---- The bench: the same calls in the same order, detection, the
  // relays opened before the start, every edge, the end's recovery.
  const auto windowCalls = ReadJournal(windowJournal);
  const auto headlessCalls = ReadJournal(headlessJournal);
  EXPECT_EQ(BenchCalls(headlessCalls), BenchCalls(windowCalls));
  const std::vector<int> expected = {0xFE, 0xFC, 0xF8, 0xFC, 0xFE, 0xFF,  // cycle 1
                                     0xFE, 0xFC, 0xF8, 0xFC, 0xFE, 0xFF,  // cycle 2
                                     0xFE, 0xFC, 0xF8, 0xFC,              // cycle 3 to second 4
                                     0xFE, 0xFF};                         // recovery
  EXPECT_EQ(RunImages(headlessCalls), expected);
  EXPECT_EQ(RunImages(windowCalls), expected);

  // ---- The log: the same records, apart from when they were taken.
  std::string header;
  const std::vector<std::string> records = RecordsWithoutTime(headlessScratch.Work, &header);
  EXPECT_EQ(header, ExpectedLogHeader());
  EXPECT_EQ(records, RecordsWithoutTime(windowScratch.Work));
  const std::string channels = "5,5,9,9,5,5,,,,,,,,,,";
  EXPECT_EQ(records, (std::vector<std::string>{
                         "\"Rack 3\",\"H-1\"," + channels + ",0:00:16,0:00:14",
                         "\"Rack 3\",\"H-1\"," + channels + ",0:00:16,0:00:08",
                         "\"Rack 3\",\"H-1\"," + channels + ",0:00:16,0:00:02"}));

  // ---- Standard error, not a terminal: a stamped line per event and per
  // cycle, then the summary.
  const std::vector<std::string> lines = Lines(headless.StderrText());
  const std::regex stamped(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (.*)$)");
  std::vector<std::string> events;
  std::vector<std::string> rest;
  for (const std::string &line : lines) {
    std::smatch m;
    if (std::regex_match(line, m, stamped))
      events.push_back(m[1]);
    else if (!line.starts_with("kivota6: device library"))
      rest.push_back(line);
  }
  ASSERT_EQ(events.size(), 5u) << headless.StderrText();
  EXPECT_EQ(events[0], "waiting for the relays to open before the run starts");
  EXPECT_EQ(events[1], "run started: 3 channels, cycle 6 s, overall 16 s, a log record every "
                       "1 cycle(s)");
  EXPECT_TRUE(events[2].starts_with("cycle 1 completed; 0:00:10 left, cycle 2, closed "))
      << events[2];
  EXPECT_TRUE(events[3].starts_with("cycle 2 completed; 0:00:04 left, cycle 3, closed "))
      << events[3];
  EXPECT_EQ(events[4], "run ended");
  ASSERT_EQ(rest.size(), 6u) << headless.StderrText();
  EXPECT_EQ(rest[0], "Run ended by itself at its overall time.");
  EXPECT_TRUE(rest[1].starts_with("  run time:  0:00:16 of 0:00:16 (0:00:1")) << rest[1];
  EXPECT_EQ(rest[2], "  cycles:    2 completed");
  EXPECT_EQ(rest[3], "  records:   3 written");
  EXPECT_EQ(rest[4], "  faults:    0");
  const std::vector<std::filesystem::path> logs = LogFiles(headlessScratch.Work);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(rest[5], "  log file:  " + std::filesystem::canonical(logs[0]).string());
}

} // namespace
} // namespace e2e
