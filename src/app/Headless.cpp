#include "app/Headless.h"

#include "app/HeadlessProgress.h"
#include "run/BenchSession.h"
#include "run/TestLogWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// A terminal's line is redrawn this often; the run's own tick is far faster
// than anyone reads.
constexpr int kRedrawMsecs = 250;

void Write(const std::string &text) {
  // Unbuffered and unchecked: a closed standard error must not stop a run.
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// ---- SIGINT and SIGTERM --------------------------------------------------------
// The handler only writes the signal's number into a pipe; the event loop
// reads it and ends the run there, where the session may be touched.

int SignalPipe[2] = {-1, -1};

extern "C" void OnEndSignal(int signal) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t n = ::write(SignalPipe[1], &byte, 1);
  errno = saved;
}

class TEndSignals {
public:
  TEndSignals() {
    if (::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      Write("kivota6: cannot watch for SIGINT and SIGTERM: " + std::string(std::strerror(errno)) +
            "\n");
      return;
    }
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &OldInt);
    ::sigaction(SIGTERM, &action, &OldTerm);
    // A hang-up (the SSH connection or the terminal went away) would end the
    // program with the relays as they are: it ends the run as End does. Under
    // nohup, which ignores it, it stays ignored.
    ::sigaction(SIGHUP, nullptr, &OldHup);
    if (OldHup.sa_handler != SIG_IGN)
      ::sigaction(SIGHUP, &action, nullptr);
    // Progress written to a pipe whose reader went away must not end a run
    // with its relays closed.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &OldPipe);
    Installed = true;
  }
  ~TEndSignals() {
    if (!Installed)
      return;
    ::sigaction(SIGINT, &OldInt, nullptr);
    ::sigaction(SIGTERM, &OldTerm, nullptr);
    ::sigaction(SIGHUP, &OldHup, nullptr);
    ::sigaction(SIGPIPE, &OldPipe, nullptr);
    ::close(SignalPipe[0]);
    ::close(SignalPipe[1]);
    SignalPipe[0] = SignalPipe[1] = -1;
  }
  TEndSignals(const TEndSignals &) = delete;
  TEndSignals &operator=(const TEndSignals &) = delete;

  int ReadFd() const { return Installed ? SignalPipe[0] : -1; }
  // The signals that came since the last call, in order.
  std::string Take() const {
    std::string got;
    unsigned char buffer[16];
    ssize_t n;
    while ((n = ::read(SignalPipe[0], buffer, sizeof buffer)) > 0)
      got.append(reinterpret_cast<const char *>(buffer), static_cast<size_t>(n));
    return got;
  }

private:
  bool Installed = false;
  struct sigaction OldInt {
  }, OldTerm{}, OldHup{}, OldPipe{};
};

int TerminalWidth() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return size.ws_col;
  return 80;
}

// ---- the run ------------------------------------------------------------------------

class THeadlessRun : public QObject {
public:
  THeadlessRun(TBenchSession &session, const HeadlessOptions &env)
      : Session(session), Env(env), Terminal(::isatty(STDERR_FILENO) == 1) {
    connect(&Session, &TBenchSession::runStarted, this, [this] { OnStarted(); });
    connect(&Session, &TBenchSession::faultRaised, this,
            [this](const QString &text) { OnFault(text); });
    connect(&Session, &TBenchSession::stateChanged, this, [this] { OnStateChanged(); });
    connect(&Session, &TBenchSession::runEnded, this, [this] { OnEnded(); });
    connect(&Session, &TBenchSession::deviceReportChanged, this,
            [this](const QString &text) { OnDeviceReport(text); });
    if (!Env.Quiet && !Terminal)
      connect(&Session, &TBenchSession::cycleCompleted, this,
              [this] { Event(CycleLine(Snapshot())); });
    if (!Env.Quiet && Terminal) {
      Redraw.setInterval(kRedrawMsecs);
      connect(&Redraw, &QTimer::timeout, this, [this] { DrawProgress(); });
    }
    if (Signals.ReadFd() >= 0) {
      SignalNotifier.emplace(Signals.ReadFd(), QSocketNotifier::Read);
      connect(&*SignalNotifier, &QSocketNotifier::activated, this, [this] {
        for (const char signal : Signals.Take())
          OnSignal(static_cast<unsigned char>(signal));
      });
    }
  }

  // Starts the run and waits for its end; the exit status.
  int Exec() {
    if (!Session.Start()) {
      Write("kivota6: the run could not start.\n");
      return kUsageExitCode;
    }
    if (!Session.RunActive() && !Session.Recovering()) {
      // The start was refused by the A/D board (its configuration failed).
      Write("kivota6: the run could not start: " +
            Session.DeviceReport().simplified().toStdString() + "\n");
      return kUsageExitCode;
    }
    if (!Session.RunActive() && !Env.Quiet)
      Event("waiting for the relays to open before the run starts");
    return QCoreApplication::exec();
  }

private:
  ProgressSnapshot Snapshot() const {
    return SnapshotOf(Session.Setup(), Session.Run(), Session.Devices(), Session.Halted(),
                      Session.Recovering());
  }

  // A line for the journal (or above a terminal's progress line).
  void Event(const std::string &text) {
    const std::string stamp =
        Session.LocalNow().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    const std::string line = Stamped(stamp, text) + "\n";
    if (Terminal && ProgressShown)
      Write("\r\x1b[K" + line + "\r" + LastProgress + "\x1b[K");
    else
      Write(line);
  }

  void DrawProgress() {
    if (!Session.RunActive())
      return;
    LastProgress = ProgressLine(Snapshot(), TerminalWidth());
    Write("\r" + LastProgress + "\x1b[K");
    ProgressShown = true;
  }

  void ClearProgress() {
    if (ProgressShown)
      Write("\r\x1b[K");
    ProgressShown = false;
  }

  void OnStarted() {
    Clock.start();
    if (!Env.Quiet) {
      const SetupState &setup = Session.Setup();
      Event("run started: " + std::to_string(ChannelsInUse(setup)) + " channels, cycle " +
            std::to_string(setup.RepeatCycleSecs) + " s, overall " +
            std::to_string(setup.CountdownTotalSecs) + " s, a log record every " +
            std::to_string(setup.LogDivisor) + " cycle(s)");
      if (Terminal) {
        Redraw.start();
        DrawProgress();
      }
    }
    // A signal that came while the start waited for the relays.
    if (Reason != RunEnd::ByItself)
      EndRun();
  }

  void OnFault(const QString &text) {
    // The window's second line says the relays are being reset; here the
    // next lines say what follows.
    QString message = text;
    const qsizetype cr = message.indexOf(QLatin1Char('\r'));
    if (cr >= 0)
      message.truncate(cr);
    Event("fault: " + message.toStdString());
    if (Ending)
      return;
    FaultWaiting = true;
    if (!Env.Quiet)
      Event("opening the relays, one a second");
    OnStateChanged(); // no relay was closed: nothing to wait for
  }

  void OnStateChanged() {
    if (!FaultWaiting || !Session.HaltClearable())
      return;
    FaultWaiting = false;
    switch (Env.OnFault) {
    case FaultPolicy::Stop:
      Reason = RunEnd::FaultStop;
      if (!Env.Quiet)
        Event("relays open; ending the run (--on-fault stop)");
      EndRun();
      break;
    case FaultPolicy::Resume:
      if (!Env.Quiet)
        Event("relays open; resuming the run (--on-fault resume)");
      Session.Resume();
      break;
    case FaultPolicy::Reset:
      if (!Env.Quiet)
        Event("relays open; restarting the overall countdown (--on-fault reset)");
      Session.Reset();
      break;
    }
  }

  void OnDeviceReport(const QString &text) {
    const std::string report = text.simplified().toStdString();
    if (!Env.Quiet && !report.empty() && report != LastDeviceReport)
      Event(report);
    LastDeviceReport = report;
  }

  void OnSignal(int signal) {
    const char *name = signal == SIGINT ? "SIGINT" : signal == SIGHUP ? "SIGHUP" : "SIGTERM";
    if (Ending || Reason != RunEnd::ByItself) {
      // However often it comes, the relays are opened, one a second.
      Event(std::string(name) + ": the run is already ending; the relays are being opened");
      return;
    }
    Reason = signal == SIGINT   ? RunEnd::Interrupted
             : signal == SIGHUP ? RunEnd::HungUp
                                : RunEnd::Terminated;
    if (!Env.Quiet)
      Event(std::string(name) + ": ending the run; the relays are opened one a second");
    if (Session.RunActive()) {
      EndRun();
    } else if (!Session.Recovering()) {
      // Nothing runs and nothing is being switched: nothing to wait for.
      Finish();
    }
    // Otherwise the start waits for the relays; OnStarted ends it.
  }

  void EndRun() {
    Ending = true;
    FaultWaiting = false;
    Session.End();
  }

  void OnEnded() {
    RunSecs = static_cast<int32_t>(Session.Run().OverallClock);
    Finish();
  }

  void Finish() {
    Redraw.stop();
    ClearProgress();
    RunSummary summary;
    summary.End = Reason;
    summary.RunSecs = RunSecs;
    summary.TotalSecs = Session.Setup().CountdownTotalSecs;
    summary.WallSecs = Clock.isValid() ? Clock.elapsed() / 1000 : 0;
    summary.Cycles = Session.Run().CyclesCompleted;
    summary.Records = Session.RecordsWritten();
    summary.Faults = Session.FaultCount();
    const std::string file = Session.Log().FileName();
    if (!file.empty())
      summary.LogFile = QFileInfo(QString::fromStdString(file)).absoluteFilePath().toStdString();
    summary.LogWaiting = Session.Log().ErrorReport();
    if (!Env.Quiet)
      Event("run ended");
    Write(SummaryText(summary));
    QCoreApplication::exit(ExitStatusOf(summary));
  }

  TBenchSession &Session;
  const HeadlessOptions Env;
  const bool Terminal;
  TEndSignals Signals;
  std::optional<QSocketNotifier> SignalNotifier;
  QTimer Redraw;
  QElapsedTimer Clock;
  std::string LastProgress;
  std::string LastDeviceReport;
  bool ProgressShown = false;
  bool FaultWaiting = false; // a fault's relays are being opened
  bool Ending = false;       // End was called
  RunEnd Reason = RunEnd::ByItself;
  int32_t RunSecs = 0;
};

// What keeps the run from starting, or empty.
std::string Obstacle(const TBenchSession &session, const std::string &settingsPath) {
  if (ScheduleStatusOf(session.Setup()) != ScheduleStatus::Valid)
    return "the stored schedule in " + settingsPath +
           " is not valid; open it in the window, which corrects it";
  const bool relays = session.Devices().RelayDevice != kNoDevice;
  const bool adc = session.Devices().AdcDevice != kNoDevice;
  if (!relays && !adc)
    return "no relay board and no A/D board found";
  if (!relays)
    return "no relay board found";
  if (!adc)
    return "no A/D board found";
  return {};
}

} // namespace

int RunHeadless(HeadlessEnv env) {
  const std::string settingsPath = env.SettingsPath;
  const QString deviceLoadError = env.DeviceLoadError;
  const HeadlessOptions options = env.Run;
  TBenchSession session(std::move(env));
  session.ReadIniFile();
  const StoredPlace stored = session.LoadSettings();
  // The setup is saved as the window saves it; the window's place stays as
  // the file had it.
  WindowPlace place;
  place.ClientWidth = stored.ClientWidth.value_or(kDefaultClientWidth);
  place.ClientHeight = stored.ClientHeight.value_or(kDefaultClientHeight);
  place.Left = stored.Left.value_or(0);
  place.Top = stored.Top.value_or(0);
  session.SetPlaceSource([place] { return place; });
  session.SettleView();
  session.Redetect();

  const std::string obstacle = Obstacle(session, settingsPath);
  if (!obstacle.empty()) {
    std::string why = "kivota6: " + obstacle;
    if (!deviceLoadError.isEmpty() && obstacle.find("board") != std::string::npos)
      why += " (" + deviceLoadError.toStdString() + ")";
    Write(why + "; nothing was switched.\n");
    return kUsageExitCode;
  }
  THeadlessRun run(session, options);
  return run.Exec();
}
