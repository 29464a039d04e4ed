#pragma once
// Driving the real kivota6 program from outside: a scratch folder per test,
// the program as a child process with its standard output and error caught
// and its automation FIFO at hand, and readers for what it leaves behind (the
// simulated bench's call journal, the CSV test log, the settings file).
//
// Times are seconds of the monotonic clock, the clock the bench journal and
// the program's run clocks use, so journal lines, the program's output and
// the moments this side sends commands all compare directly.

#include "TestFiles.h"

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// Seconds of CLOCK_MONOTONIC.
double MonoNow();

// Local wall-clock time of a monotonic moment, in milliseconds since the epoch.
int64_t WallMsecsAt(double monoSecs);

// Polls cond every few milliseconds until it holds or the timeout runs out.
bool PollUntil(const std::function<bool()> &cond, double timeoutSecs, double stepSecs = 0.02);

// A fresh folder tree under the system's temporary folder: Work is the
// program's working folder (its CSV logs land there), Runtime its
// XDG_RUNTIME_DIR and KIVOTA_LOCK_DIR (so its single-instance lock is this
// test's own). Removed
// at the end unless KIVOTA_E2E_KEEP is set.
class TScratch {
public:
  TScratch();
  ~TScratch();
  TScratch(const TScratch &) = delete;
  TScratch &operator=(const TScratch &) = delete;

  std::filesystem::path Root, Work, Runtime;
  std::filesystem::path File(const std::string &name) const { return Root / name; }
  // A FIFO for the automation hook.
  std::filesystem::path MakeFifo(const std::string &name) const;
};

// The program under test: the kivota6 built beside these tests, or the one
// KIVOTA_E2E_PROGRAM names (a sanitizer build, say).
std::string ProgramPath();

// The program under test as a child process.
class TProgram {
public:
  struct Options {
    std::vector<std::string> Args;
    std::filesystem::path WorkDir;
    std::filesystem::path Runtime;                // XDG_RUNTIME_DIR
    std::optional<std::filesystem::path> Fifo;    // KIVOTA_AUTOMATION
    std::optional<std::filesystem::path> Journal; // VELMIO_SIM_JOURNAL
    // False: no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM at all, as on a
    // machine without a window system.
    bool WithDisplay = true;
  };

  explicit TProgram(const Options &options);
  ~TProgram(); // kills the child when it still runs
  TProgram(const TProgram &) = delete;
  TProgram &operator=(const TProgram &) = delete;

  pid_t Pid() const { return Child; }

  // Writes one command line to the automation FIFO.
  void Send(const std::string &command);

  // The first line of standard output (from line index `from` on) that starts
  // with prefix, waiting up to timeout or until the child closes its output;
  // the index of the line goes to *index.
  std::optional<std::string> WaitForLine(const std::string &prefix, double timeoutSecs,
                                         size_t from = 0, size_t *index = nullptr);
  size_t StdoutLineCount();

  // Sends "label NAME" and returns the label's text as the hook writes it
  // (line breaks as the two characters \r and \n).
  std::optional<std::string> Label(const std::string &name, double timeoutSecs = 5.0);
  // Sends "button NAME" and returns the state and caption as the hook writes
  // them ("enabled Start", "disabled Resume"), or "(no answer)".
  std::string Button(const std::string &name, double timeoutSecs = 5.0);

  // Waits for the child to end: its wait status, or nothing on timeout.
  std::optional<int> WaitExit(double timeoutSecs);
  bool Running();
  void Kill(int signal);

  std::string StdoutText();
  std::string StderrText();
  // All the child wrote on standard error, once it has closed it (it has
  // ended, say): the reader may still be behind when WaitExit returns.
  std::string StderrTextAtEnd(double timeoutSecs = 10.0);

private:
  void ReadPipe(int fd, bool isStdout);
  std::optional<std::string> Query(const std::string &command, const std::string &replyPrefix,
                                   double timeoutSecs);

  pid_t Child = -1;
  int FifoFd = -1;
  std::optional<int> Status;
  std::mutex Lock;
  std::condition_variable Changed;
  std::vector<std::string> OutLines;
  std::string OutPartial, ErrText;
  bool OutClosed = false; // the child closed its standard output
  bool ErrClosed = false; // and its standard error
  std::thread OutReader, ErrReader;
};

// Starts the program on its simulated bench with the settings and bench
// files given, the automation hook and the test hooks on.
TProgram::Options BenchOptions(const TScratch &scratch, const std::filesystem::path &settings,
                               const std::filesystem::path &bench,
                               const std::filesystem::path &journal,
                               const std::filesystem::path &fifo);

// Waits for the window's first paint, then until Start is enabled (detection
// has found both boards and the schedule has settled).
bool WaitUntilStartEnabled(TProgram &program, double timeoutSecs);

// ---- The bench journal -------------------------------------------------------

struct TJournalEntry {
  double T = 0;     // monotonic seconds
  std::string Call; // "WriteOutputs", "ScanVolts", ...
  std::map<std::string, std::string> Args;
  std::string Text; // the whole line
};

// The complete lines of the journal so far.
std::vector<TJournalEntry> ReadJournal(const std::filesystem::path &path);

// The calls of one kind, in order.
std::vector<TJournalEntry> Calls(const std::vector<TJournalEntry> &journal,
                                 const std::string &call);

// Waits until the journal has at least one call of the kind and returns those
// calls; empty when none came within the time.
std::vector<TJournalEntry> WaitForCalls(const std::filesystem::path &journal,
                                        const std::string &call, double timeoutSecs);

// The relay image of a WriteOutputs entry (-1 when it has none).
int Image(const TJournalEntry &entry);

// ---- The settings file --------------------------------------------------------

// A settings store in the registry-export form the program reads.
class TSettingsWriter {
public:
  TSettingsWriter &Int(const std::string &name, int32_t value);
  TSettingsWriter &Text(const std::string &name, const std::string &value);
  TSettingsWriter &Real(const std::string &name, double value);
  std::string Document() const;

private:
  std::string Lines;
};

// A channel's window and target, as the settings store holds them.
struct TChannel {
  int32_t On, Off;
  double TarV, TolV;
};

// Settings for a short run: cycle and overall seconds, log interval,
// identity texts and the channels in use.
std::string ShortRunSettings(int32_t cycleSecs, int32_t totalSecs, const std::string &customer,
                             const std::string &refNum, const std::vector<TChannel> &channels);

// ---- The CSV log --------------------------------------------------------------

// The CSV files in a folder, by name.
std::vector<std::filesystem::path> LogFiles(const std::filesystem::path &folder);

// Splits one record (without its line end) into fields; a quoted field keeps
// its quotes, and commas inside quotes do not split.
std::vector<std::string> SplitCsv(const std::string &line);

// The file's text cut into lines at "\r\n"; a last line without its line end
// goes to *partial.
std::vector<std::string> CsvLines(const std::string &text, std::string *partial);

// The header line of every log file, as the log format gives it.
std::string ExpectedLogHeader();

// H:mm:ss of the local time at a monotonic moment (the log's time field with
// the ":" separator of the locale the tests run the program in).
std::string LocalTimeText(double monoSecs);
// The date field of the locale the tests run the program in (en_US: M/d/yy).
std::string LocalDateText(double monoSecs);

} // namespace e2e
