// kivota6 --headless runs the stored setup exactly as Start in the window
// does: the same calls to the bench and the same log records, with no display
// at all. Both runs go side by side, each on a bench and in a folder of its
// own.
#include "HeadlessSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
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
  const std::vector<int> expected = {0xFE, 0xFC, 0xF8, 0xFC, 0xFE, 0xFF, // cycle 1
                                     0xFE, 0xFC, 0xF8, 0xFC, 0xFE, 0xFF, // cycle 2
                                     0xFE, 0xFC, 0xF8, 0xFC,             // cycle 3 to second 4
                                     0xFE, 0xFF};                        // recovery
  EXPECT_EQ(RunImages(headlessCalls), expected);
  EXPECT_EQ(RunImages(windowCalls), expected);

  // ---- The log: the same records, apart from when they were taken.
  std::string header;
  const std::vector<std::string> records = RecordsWithoutTime(headlessScratch.Work, &header);
  EXPECT_EQ(header, ExpectedLogHeader());
  EXPECT_EQ(records, RecordsWithoutTime(windowScratch.Work));
  const std::string channels = "5,5,9,9,5,5,,,,,,,,,,";
  EXPECT_EQ(records,
            (std::vector<std::string>{"\"Rack 3\",\"H-1\"," + channels + ",0:00:16,0:00:14",
                                      "\"Rack 3\",\"H-1\"," + channels + ",0:00:16,0:00:08",
                                      "\"Rack 3\",\"H-1\"," + channels + ",0:00:16,0:00:02"}));

  // ---- Standard error, not a terminal: a stamped line per event and per
  // cycle, then the summary.
  const std::vector<std::string> lines = Lines(headless.StderrTextAtEnd());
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

// The program with its standard error on a terminal (a pseudo-terminal of
// `columns` columns): everything it wrote there, and its wait status.
struct TerminalRun {
  std::string Output;
  std::optional<int> Status;
};

TerminalRun RunOnTerminal(const TScratch &scratch, const std::vector<std::string> &args,
                          unsigned short columns, double timeoutSecs) {
  TerminalRun run;
  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    ADD_FAILURE() << "openpty: " << std::strerror(errno);
    return run;
  }
  // Everything is made before the fork: the child only redirects and runs.
  std::vector<std::string> argv = {ProgramPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envp = {"PATH=/usr/bin:/bin",
                                   "TERM=xterm",
                                   "LC_ALL=en_US.UTF-8",
                                   "LANG=en_US.UTF-8",
                                   "HOME=" + scratch.Runtime.string(),
                                   "XDG_RUNTIME_DIR=" + scratch.Runtime.string(),
                                   "KIVOTA_LOCK_DIR=" + scratch.Runtime.string(),
                                   "XDG_CONFIG_HOME=" + (scratch.Runtime / "config").string()};
  std::vector<char *> argvC, envpC;
  for (std::string &a : argv)
    argvC.push_back(a.data());
  argvC.push_back(nullptr);
  for (std::string &e : envp)
    envpC.push_back(e.data());
  envpC.push_back(nullptr);
  const std::string work = scratch.Work.string();
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(slave, 2);
    ::close(master);
    if (::chdir(work.c_str()) == 0)
      ::execve(argvC[0], argvC.data(), envpC.data());
    ::_exit(127);
  }
  ::close(slave);
  const double deadline = MonoNow() + timeoutSecs;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      char buffer[4096];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0)
        break; // EIO: the program closed the terminal
      run.Output.append(buffer, static_cast<size_t>(n));
    }
    if (MonoNow() > deadline) {
      ::kill(child, SIGKILL);
      ADD_FAILURE() << "the run on a terminal did not end";
      break;
    }
  }
  ::close(master);
  int status = 0;
  if (::waitpid(child, &status, 0) == child)
    run.Status = status;
  return run;
}

TEST(Headless, OnATerminalOneLineIsRedrawnInPlace) {
  TScratch scratch;
  WriteFile(scratch.File("Kivota_6.reg"),
            ShortRunSettings(5, 6, "", "", {{0, 4, 5.0, 0.1}, {1, 3, 5.0, 0.1}}));
  WriteFile(scratch.File("bench.txt"), "seed 4\nsupply all noise=0\n");
  const TerminalRun run =
      RunOnTerminal(scratch,
                    {"--headless", "--settings", scratch.File("Kivota_6.reg").string(), "--bench",
                     scratch.File("bench.txt").string()},
                    100, 30.0);
  EXPECT_EQ(ExitCode(run.Status), 0) << run.Output;
  // The terminal turns each line end into CR LF.
  std::string text;
  for (size_t i = 0; i < run.Output.size(); ++i)
    if (!(run.Output[i] == '\r' && i + 1 < run.Output.size() && run.Output[i + 1] == '\n'))
      text += run.Output[i];
  // The progress line, drawn again and again after a carriage return and
  // cleared to the line's end; never as wide as the terminal.
  const std::string erase = "\x1b[K";
  size_t redraws = 0;
  for (size_t at = text.find("\r"); at != std::string::npos; at = text.find("\r", at + 1)) {
    const size_t end = text.find(erase, at);
    ASSERT_NE(end, std::string::npos) << text;
    const std::string line = text.substr(at + 1, end - at - 1);
    if (line.empty())
      continue; // the line cleared for an event or the summary
    ++redraws;
    EXPECT_LE(line.size(), 99u) << line;
    EXPECT_TRUE(std::regex_match(
        line, std::regex(R"((opening relays, )?0:00:0\d left, cycle [12], closed [0-2]/2, )"
                         R"(V [-0-9. ]+  \[[#.]+\] +\d+%)")))
        << line;
  }
  EXPECT_GE(redraws, 10u) << text;
  // No line per cycle on a terminal; the events and the summary as lines.
  EXPECT_EQ(text.find("completed; "), std::string::npos) << text;
  EXPECT_NE(text.find(" run started: 2 channels"), std::string::npos) << text;
  // The progress line is cleared before the summary.
  const size_t ended = text.find(" run ended\nRun ended by itself at its overall time.\n");
  ASSERT_NE(ended, std::string::npos) << text;
  EXPECT_EQ(text.rfind("\r"), text.rfind("\r" + erase, ended)) << text;
}

} // namespace
} // namespace e2e
