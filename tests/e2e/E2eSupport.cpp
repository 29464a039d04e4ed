/*
 * Starts the tested program as a child process, steers it through a FIFO and collects its output,
 * so that end-to-end tests can wait for what it does. Commands leave through Send; two reader
 * threads gather stdout lines and stderr text under Lock and signal Changed, which wakes the
 * waiting calls. A TScratch supplies the folders and the FIFO, and BenchOptions ties them to a
 * TProgram, so the scratch must outlive the program. The remaining helpers write the settings text
 * the program is given and parse the journal and CSV logs. Timeouts run on monotonic time, which
 * is turned into wall time only to compare with logged dates and times.
 */
#include "E2eSupport.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. The array ends with a null pointer, which is where
// ChildEnvironment stops.
extern char **environ;

namespace e2e {

namespace fs = std::filesystem;

double MonoNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Reads both clocks back to back and shifts the wall time by the distance from now: a moment 2.5 s
// ago gives the present wall time less 2500 ms. A wall clock set in between makes the result
// follow the new setting.
int64_t WallMsecsAt(double monoSecs) {
  const double mono = MonoNow();
  const int64_t wall = QDateTime::currentMSecsSinceEpoch();
  return wall + static_cast<int64_t>((monoSecs - mono) * 1000.0);
}

// The condition is tested before the deadline, so it runs at least once even with a timeout of
// zero, and once more after the last sleep. The call can therefore overrun by one step plus the
// time the condition itself takes.
bool PollUntil(const std::function<bool()> &cond, double timeoutSecs, double stepSecs) {
  const double deadline = MonoNow() + timeoutSecs;
  for (;;) {
    if (cond())
      return true;
    if (MonoNow() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::duration<double>(stepSecs));
  }
}

// ---- Scratch folders -------------------------------------------------------------

TScratch::TScratch() {
  // An empty TMPDIR counts as unset.
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kivota-e2e-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so the string must be writable and holds the real folder
  // name afterwards.
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
  Root = pattern;
  Work = Root / "work";
  Runtime = Root / "runtime";
  fs::create_directory(Work);
  fs::create_directory(Runtime);
  // Qt insists on a runtime folder that only its owner may enter.
  fs::permissions(Runtime, fs::perms::owner_all, fs::perm_options::replace);
}

// Any value of KIVOTA_E2E_KEEP, even an empty one, keeps the folder for a later look.
TScratch::~TScratch() {
  if (std::getenv("KIVOTA_E2E_KEEP")) {
    std::fprintf(stderr, "e2e: kept %s\n", Root.c_str());
    return;
  }
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::error_code ec;
  fs::remove_all(Root, ec);
}

// Throws if the name already exists, because mkfifo does not reuse a file.
fs::path TScratch::MakeFifo(const std::string &name) const {
  const fs::path path = File(name);
  if (::mkfifo(path.c_str(), 0600) != 0)
    throw std::runtime_error("mkfifo: " + std::string(std::strerror(errno)));
  return path;
}

// ---- The program as a child process ---------------------------------------------

namespace {

// Builds the child's whole environment: the parent's entries less the dropped ones, then the fixed
// values. The names carry their "=" so that a prefix test matches the full name: "LANG=" does not
// catch "LANGUAGE=en", which is why both are listed.
std::vector<std::string> ChildEnvironment(const TProgram::Options &options) {
  // Everything of ours that could steer the child is set here or dropped.
  const std::vector<std::string> dropped = {"QT_QPA_PLATFORM=",
                                            "XDG_RUNTIME_DIR=",
                                            "KIVOTA_LOCK_DIR=",
                                            "KIVOTA_AUTOMATION=",
                                            "KIVOTA_TEST_HOOKS=",
                                            "VELMIO_SIM_JOURNAL=",
                                            "VELMIO_SIM_CONFIG=",
                                            "LC_ALL=",
                                            "LC_TIME=",
                                            "LANG=",
                                            "LANGUAGE=",
                                            "XDG_CONFIG_HOME="};
  const std::vector<std::string> display = {"DISPLAY=", "WAYLAND_DISPLAY="};
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e) {
    const std::string entry = *e;
    const auto named = [&](const std::string &d) { return entry.starts_with(d); };
    if (std::none_of(dropped.begin(), dropped.end(), named) &&
        (options.WithDisplay || std::none_of(display.begin(), display.end(), named)))
      env.push_back(entry);
  }
  if (options.WithDisplay)
    env.push_back("QT_QPA_PLATFORM=offscreen");
  env.push_back("XDG_RUNTIME_DIR=" + options.Runtime.string());
  // The program's lock is one per machine; each test's copies share one of
  // their own, so that tests running side by side do not meet.
  env.push_back("KIVOTA_LOCK_DIR=" + options.Runtime.string());
  // Keeps the user's own configuration folder out of the test.
  env.push_back("XDG_CONFIG_HOME=" + (options.Runtime / "config").string());
  env.push_back("KIVOTA_TEST_HOOKS=1");
  // A fixed locale, so that the log's date and time fields are known texts.
  env.push_back("LC_ALL=en_US.UTF-8");
  env.push_back("LANG=en_US.UTF-8");
  if (options.Fifo)
    env.push_back("KIVOTA_AUTOMATION=" + options.Fifo->string());
  if (options.Journal)
    env.push_back("VELMIO_SIM_JOURNAL=" + options.Journal->string());
  return env;
}

// The pointers lead into the strings' own buffers, so the vector must stay alive and unchanged
// until the spawn is done. The closing null is how posix_spawn finds the end of the list.
std::vector<char *> CStrings(std::vector<std::string> &strings) {
  std::vector<char *> out;
  for (std::string &s : strings)
    out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

} // namespace

// The environment can name another binary to test; unset or empty falls back to the path fixed at
// build time.
std::string ProgramPath() {
  const char *other = std::getenv("KIVOTA_E2E_PROGRAM");
  return other && *other ? std::string(other) : std::string(KIVOTA6_PATH);
}

TProgram::TProgram(const Options &options) {
  if (options.Fifo) {
    // Held open for reading and writing, so writes never block or fail for
    // want of a reader while the program is still starting.
    FifoFd = ::open(options.Fifo->c_str(), O_RDWR | O_CLOEXEC);
    if (FifoFd < 0)
      throw std::runtime_error("cannot open " + options.Fifo->string());
  }

  // Close-on-exec keeps these descriptors out of the child, and out of children started by other
  // threads. The child gets just the copies made on 1 and 2 below, since dup2 clears the flag on
  // the copy.
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe2 failed");

  const std::string program = ProgramPath();
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), options.Args.begin(), options.Args.end());
  std::vector<std::string> envp = ChildEnvironment(options);
  std::vector<char *> argvC = CStrings(argv), envpC = CStrings(envp);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // The change of folder comes before the exec, so a relative program path would be looked up from
  // WorkDir.
  posix_spawn_file_actions_addchdir_np(&actions, options.WorkDir.c_str());
  const int rc =
      ::posix_spawn(&Child, program.c_str(), &actions, nullptr, argvC.data(), envpC.data());
  // The parent's write ends are closed next: while it held one, ReadPipe would never see the end
  // of the output and the destructor's join would hang.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // posix_spawn returns its error number instead of setting errno. The readers start after this
  // check, so no thread is running when the constructor throws.
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    throw std::runtime_error("posix_spawn: " + std::string(std::strerror(rc)));
  }
  OutReader = std::thread([this, fd = out[0]] { ReadPipe(fd, true); });
  ErrReader = std::thread([this, fd = err[0]] { ReadPipe(fd, false); });
}

// The order matters: the child is killed and reaped first, so that its ends of the pipes close and
// the readers can finish, and only then are the threads joined.
TProgram::~TProgram() {
  if (Running()) {
    Kill(SIGKILL);
    WaitExit(10.0);
  }
  if (OutReader.joinable())
    OutReader.join();
  if (ErrReader.joinable())
    ErrReader.join();
  if (FifoFd >= 0)
    ::close(FifoFd);
  // ErrText needs no lock here, as both readers have ended.
  if (std::getenv("KIVOTA_E2E_VERBOSE"))
    std::fprintf(stderr, "---- program stderr ----\n%s------------------------\n", ErrText.c_str());
}

// Runs on its own thread until end of file or a read error, and then closes the descriptor. Stdout
// is cut at newlines, whatever the chunks: "ready\nla" followed by "bel\n" gives the lines "ready"
// and "label". The lock is taken after the blocking read, so waiters can look at the lines
// meanwhile.
void TProgram::ReadPipe(int fd, bool isStdout) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    std::lock_guard<std::mutex> guard(Lock);
    if (isStdout) {
      OutPartial.append(buffer, static_cast<size_t>(n));
      size_t eol;
      while ((eol = OutPartial.find('\n')) != std::string::npos) {
        OutLines.push_back(OutPartial.substr(0, eol));
        OutPartial.erase(0, eol + 1);
      }
    } else {
      ErrText.append(buffer, static_cast<size_t>(n));
    }
    Changed.notify_all();
  }
  ::close(fd);
  // The flag is set under the lock, so a waiter cannot test it and then miss the signal before it
  // goes to sleep.
  std::lock_guard<std::mutex> guard(Lock);
  if (isStdout)
    OutClosed = true;
  else
    ErrClosed = true;
  Changed.notify_all();
}

// Returns once the line is in the FIFO, without waiting for the program to read or answer it.
void TProgram::Send(const std::string &command) {
  if (FifoFd < 0)
    throw std::runtime_error("no automation FIFO");
  const std::string line = command + "\n";
  size_t done = 0;
  // A write may take part of the line; the loop goes on from the first byte not yet written.
  while (done < line.size()) {
    const ssize_t n = ::write(FifoFd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      throw std::runtime_error("write to the automation FIFO failed");
    done += static_cast<size_t>(n);
  }
}

// Finds the first complete line at or after `from` that starts with the prefix. `index` is set on
// a match alone; passing it plus one as the next `from` continues the search behind that line.
// Text without its newline is not seen.
std::optional<std::string> TProgram::WaitForLine(const std::string &prefix, double timeoutSecs,
                                                 size_t from, size_t *index) {
  std::unique_lock<std::mutex> guard(Lock);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSecs);
  bool timedOut = false;
  for (;;) {
    for (size_t i = from; i < OutLines.size(); ++i)
      if (OutLines[i].starts_with(prefix)) {
        if (index)
          *index = i;
        return OutLines[i];
      }
    // Lines already looked at are not searched again. With `from` at 5 and two lines so far, max
    // keeps it at 5, so the next three lines are still passed over.
    from = std::max(from, OutLines.size());
    // Tested after the search, so a line that came just before the output closed or the time ran
    // out is still found.
    if (OutClosed || timedOut)
      return std::nullopt;
    timedOut = Changed.wait_until(guard, deadline) == std::cv_status::timeout;
  }
}

size_t TProgram::StdoutLineCount() {
  std::lock_guard<std::mutex> guard(Lock);
  return OutLines.size();
}

// The line count is taken before sending: later, a quick reply could be missed; without it, an old
// reply to the same command would match. Returns the rest of the line behind the prefix.
std::optional<std::string> TProgram::Query(const std::string &command,
                                           const std::string &replyPrefix, double timeoutSecs) {
  const size_t from = StdoutLineCount();
  Send(command);
  const auto line = WaitForLine(replyPrefix, timeoutSecs, from);
  if (!line)
    return std::nullopt;
  return line->substr(replyPrefix.size());
}

// The space after the name keeps a reply for a longer name with the same beginning from matching.
std::optional<std::string> TProgram::Label(const std::string &name, double timeoutSecs) {
  return Query("label " + name, "label " + name + " ", timeoutSecs);
}

std::string TProgram::Button(const std::string &name, double timeoutSecs) {
  return Query("button " + name, "button " + name + " ", timeoutSecs).value_or("(no answer)");
}

// Also reaps the child: the first call after its exit stores the status, and later calls answer
// from it without waitpid. If waitpid fails, the child counts as not running while Status stays
// empty.
bool TProgram::Running() {
  if (Status || Child <= 0)
    return false;
  int status = 0;
  const pid_t r = ::waitpid(Child, &status, WNOHANG);
  if (r == Child) {
    Status = status;
    return false;
  }
  return r == 0;
}

// The result is the raw waitpid status, to be read with WIFEXITED and its relatives; it is empty
// if the child is still running at the timeout.
std::optional<int> TProgram::WaitExit(double timeoutSecs) {
  PollUntil([this] { return !Running(); }, timeoutSecs, 0.005);
  return Status;
}

// Once the child is reaped its number may belong to another process, so nothing is sent after
// Status is set.
void TProgram::Kill(int signal) {
  if (Child > 0 && !Status)
    ::kill(Child, signal);
}

std::string TProgram::StdoutText() {
  std::lock_guard<std::mutex> guard(Lock);
  std::string text;
  for (const std::string &line : OutLines)
    text += line + "\n";
  // Adds the unfinished last line, which WaitForLine does not see.
  return text + OutPartial;
}

std::string TProgram::StderrText() {
  std::lock_guard<std::mutex> guard(Lock);
  return ErrText;
}

// Waits for the reader to reach the end of the pipe, since text can still be on its way when the
// child has exited. On a timeout it returns what has arrived.
std::string TProgram::StderrTextAtEnd(double timeoutSecs) {
  std::unique_lock<std::mutex> guard(Lock);
  Changed.wait_for(guard, std::chrono::duration<double>(timeoutSecs), [this] { return ErrClosed; });
  return ErrText;
}

TProgram::Options BenchOptions(const TScratch &scratch, const fs::path &settings,
                               const fs::path &bench, const fs::path &journal,
                               const fs::path &fifo) {
  // Settings and bench travel on the command line, journal and FIFO through the environment. The
  // child starts in the scratch work folder, so relative paths would be resolved from there.
  TProgram::Options options;
  options.Args = {"--settings", settings.string(), "--bench", bench.string()};
  options.WorkDir = scratch.Work;
  options.Runtime = scratch.Runtime;
  options.Fifo = fifo;
  options.Journal = journal;
  return options;
}

// Both waits share one deadline: with 10 s allowed and the first paint after 4 s, about 6 s remain
// for the button.
bool WaitUntilStartEnabled(TProgram &program, double timeoutSecs) {
  const double deadline = MonoNow() + timeoutSecs;
  if (!program.WaitForLine("first-paint ", timeoutSecs))
    return false;
  return PollUntil(
      [&] {
        // A query gets at least 0.1 s, so that the last attempt near the deadline still has time
        // for an answer.
        return program.Button("GoButton", std::max(0.1, deadline - MonoNow())) == "enabled Start";
      },
      std::max(0.0, deadline - MonoNow()), 0.05);
}

// ---- The bench journal -----------------------------------------------------------

std::vector<TJournalEntry> ReadJournal(const fs::path &path) {
  // A line holds a time, a call and name=value words: "12.5 Foo image=3f" gives T 12.5, Call "Foo"
  // and Args["image"] "3f". Text after the last newline is left out, because the program may still
  // be writing it. Words without "=" remain in Text alone.
  const std::string text = ReadFile(path);
  std::vector<TJournalEntry> entries;
  size_t start = 0, eol;
  while ((eol = text.find('\n', start)) != std::string::npos) {
    const std::string line = text.substr(start, eol - start);
    start = eol + 1;
    std::istringstream words(line);
    TJournalEntry entry;
    entry.Text = line;
    std::string t;
    // Skips lines with fewer than two words.
    if (!(words >> t >> entry.Call))
      continue;
    entry.T = std::strtod(t.c_str(), nullptr);
    std::string word;
    while (words >> word) {
      const size_t eq = word.find('=');
      if (eq != std::string::npos)
        entry.Args[word.substr(0, eq)] = word.substr(eq + 1);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<TJournalEntry> Calls(const std::vector<TJournalEntry> &journal,
                                 const std::string &call) {
  std::vector<TJournalEntry> out;
  for (const TJournalEntry &entry : journal)
    if (entry.Call == call)
      out.push_back(entry);
  return out;
}

std::vector<TJournalEntry> WaitForCalls(const std::filesystem::path &journal,
                                        const std::string &call, double timeoutSecs) {
  // Each poll reads the whole journal again, so the result holds every matching call up to that
  // moment, and is empty on a timeout.
  std::vector<TJournalEntry> calls;
  PollUntil(
      [&] {
        calls = Calls(ReadJournal(journal), call);
        return !calls.empty();
      },
      timeoutSecs);
  return calls;
}

// Reads the argument as hexadecimal, "3f" being 63; -1 stands for a missing argument or a "-".
int Image(const TJournalEntry &entry) {
  const auto it = entry.Args.find("image");
  if (it == entry.Args.end() || it->second == "-")
    return -1;
  return static_cast<int>(std::strtol(it->second.c_str(), nullptr, 16));
}

// ---- The settings file ------------------------------------------------------------

TSettingsWriter &TSettingsWriter::Int(const std::string &name, int32_t value) {
  // Eight hex digits in two's complement: 16 becomes 00000010 and -1 becomes ffffffff.
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<uint32_t>(value));
  Lines += "\"" + name + "\"=dword:" + hex + "\r\n";
  return *this;
}

// The value is written as given, without escaping quotes or backslashes.
TSettingsWriter &TSettingsWriter::Text(const std::string &name, const std::string &value) {
  Lines += "\"" + name + "\"=\"" + value + "\"\r\n";
  return *this;
}

// Stores the double's eight bytes, lowest first, by shifting, so the host's byte order does not
// matter: 5.0 is 0x4014000000000000 and becomes 00,00,00,00,00,00,14,40.
TSettingsWriter &TSettingsWriter::Real(const std::string &name, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  Lines += "\"" + name + "\"=hex:";
  for (int i = 0; i < 8; ++i) {
    char item[4];
    std::snprintf(item, sizeof item, "%02x", static_cast<unsigned>((bits >> (8 * i)) & 0xFF));
    Lines += std::string(i ? "," : "") + item;
  }
  Lines += "\r\n";
  return *this;
}

std::string TSettingsWriter::Document() const {
  const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
  return header + "[HKEY_LOCAL_MACHINE\\Software\\Tamsk\\Kivota_6\\1.0]\r\n" + Lines + "\r\n";
}

std::string ShortRunSettings(int32_t cycleSecs, int32_t totalSecs, const std::string &customer,
                             const std::string &refNum, const std::vector<TChannel> &channels) {
  TSettingsWriter w;
  w.Int("ViewCycles", 1)
      .Int("RepeatCycleSecs", cycleSecs)
      .Int("CountdownTotalSecs", totalSecs)
      .Int("LogDivisor", 1)
      .Text("CustomerStr", customer)
      .Text("RefNumStr", refNum)
      .Int("PSCount", static_cast<int32_t>(channels.size()));
  // Channels are numbered from 1 in the file, so element 0 is written as PS1, and PSCount always
  // agrees with the entries that follow.
  for (size_t k = 0; k < channels.size(); ++k) {
    const std::string n = "PS" + std::to_string(k + 1);
    w.Int(n + ".On", channels[k].On)
        .Int(n + ".Off", channels[k].Off)
        .Real(n + ".TarV", channels[k].TarV)
        .Real(n + ".TolV", channels[k].TolV);
  }
  return w.Document();
}

// ---- The CSV log -------------------------------------------------------------------

std::vector<fs::path> LogFiles(const fs::path &folder) {
  std::vector<fs::path> files;
  for (const auto &entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".csv")
      files.push_back(entry.path());
  // Directory iteration has no defined order; sorting makes the result repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

// Commas inside quotes do not split, and the quotes stay in the field: "a,b",c gives "a,b" with
// its quotes, and c. An empty line gives one empty field.
std::vector<std::string> SplitCsv(const std::string &line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (char c : line) {
    if (c == '"')
      quoted = !quoted;
    if (c == ',' && !quoted)
      fields.emplace_back();
    else
      fields.back().push_back(c);
  }
  return fields;
}

// Takes only lines ended by CR LF; the remainder goes to `partial`, so "a\r\nb" gives the line "a"
// and the partial "b". An empty partial means the text ended with a complete line.
std::vector<std::string> CsvLines(const std::string &text, std::string *partial) {
  std::vector<std::string> lines;
  size_t start = 0, eol;
  while ((eol = text.find("\r\n", start)) != std::string::npos) {
    lines.push_back(text.substr(start, eol - start));
    start = eol + 2;
  }
  if (partial)
    *partial = text.substr(start);
  return lines;
}

// Names 22 columns: four in front, a Set and Read pair for each of eight channels, however many
// are in use, and two times at the end.
std::string ExpectedLogHeader() {
  std::string header = "\"Date\",\"Time\",\"Customer\",\"Reference Number\"";
  for (int n = 1; n <= 8; ++n)
    header += ",\"PS" + std::to_string(n) + " Set\",\"PS" + std::to_string(n) + " Read\"";
  return header + ",\"Time Set\",\"Time Left\"";
}

// Local time with no leading zero on the hour, as in 9:05:07; fractions of a second are cut off,
// not rounded.
std::string LocalTimeText(double monoSecs) {
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(WallMsecsAt(monoSecs));
  return at.time().toString(QStringLiteral("H:mm:ss")).toStdString();
}

// Month and day have no leading zeros and the year has two digits: 3 February 2031 is 2/3/31.
std::string LocalDateText(double monoSecs) {
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(WallMsecsAt(monoSecs));
  return at.date().toString(QStringLiteral("M/d/yy")).toStdString();
}

} // namespace e2e
