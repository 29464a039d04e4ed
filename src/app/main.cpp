// Entry: command line, single-instance lock, application title, error box,
// event loop.
#include "app/Automation.h"
#include "app/CommandLine.h"
#include "app/ErrorBox.h"
#include "app/Headless.h"
#include "app/MainForm.h"
#include "device/DeviceTable.h"
#include "platform/DisplayTransport.h"
#include "platform/RunOnceLock.h"
#include "report/Report.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

// Errors that escape a handler are shown in the standard error box (on
// standard error without a window) and the program goes on with the next
// event.
template <class Application> class TCatchingApplication : public Application {
public:
  using Application::Application;
  bool notify(QObject *receiver, QEvent *event) override {
    try {
      return Application::notify(receiver, event);
    } catch (const std::exception &e) {
      ReportError(QString::fromUtf8(e.what()));
    } catch (...) {
      ReportError(QStringLiteral("Unknown error"));
    }
    return false;
  }
};
using TKivotaApplication = TCatchingApplication<QApplication>;

std::string DefaultSettingsPath() {
  const char *config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config && *config)
    base = config;
  else
    base = QDir::homePath().toStdString() + "/.config";
  return base + "/Tamsk/Kivota_6.reg";
}

// Tests that drive the real program set KIVOTA_TEST_HOOKS so that boxes,
// which nobody could close, are written to standard error instead.
bool TestHooks() {
  const char *hooks = std::getenv("KIVOTA_TEST_HOOKS");
  return hooks && *hooks && std::string(hooks) != "0";
}

int WriteReport(int argc, char **argv, const CommandLineOptions &options) {
  const bool platformChosen =
      std::getenv("QT_QPA_PLATFORM") || std::any_of(argv + 1, argv + argc, [](const char *arg) {
        return std::string(arg) == "-platform" || std::string(arg) == "--platform";
      });
  if (!platformChosen)
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
  QApplication::setApplicationVersion(QStringLiteral(KIVOTA_VERSION));
  ReportOptions report;
  report.Logs = options.ReportLogs;
  report.Output = options.ReportOutput;
  report.SettingsPath = options.SettingsPath.empty() ? DefaultSettingsPath() : options.SettingsPath;
  report.Version = QApplication::applicationVersion();
  std::string message;
  const int status = RunReport(report, message);
  if (status != 0)
    std::fprintf(stderr, "kivota6: %s\n", message.c_str());
  return status;
}

// The device library, found as the window and a run without one both find it.
DeviceLibrary LoadDevices(const CommandLineOptions &options) {
  DeviceLibraryChoice choice;
  choice.ExplicitPath = options.DeviceLibrary;
  choice.BenchFile = options.BenchFile;
  choice.HardwareFile = options.HardwareFile;
  DeviceLibrary devices = LoadDeviceLibrary(choice);
  // Tells tests (of an installed program, say) which library was found.
  if (TestHooks() && devices.Loaded())
    std::fprintf(stderr, "kivota6: device library %s%s\n", devices.Path().c_str(),
                 devices.Simulated() ? " (simulated bench)" : "");
  if (!devices.Error().empty())
    std::fprintf(stderr, "kivota6: %s\n", devices.Error().c_str());
  return devices;
}

// What the session of the window and of a run without one is given alike.
void FillSessionEnv(BenchSessionEnv &env, const CommandLineOptions &options,
                    const DeviceLibrary &devices) {
  env.SettingsPath = options.SettingsPath.empty() ? DefaultSettingsPath() : options.SettingsPath;
  env.Devices = &devices.Api();
  env.DeviceLoadError = QString::fromStdString(devices.Error());
}

const QString kRunningTitle = QStringLiteral("Kivota_6 Running");
const QString kRunningText = QStringLiteral(
    "Kivota_6 is already running; please close it before running another. (You might need "
    "to kill it in Task Manager.)");

// kivota6 --headless: a core application only, so that no display and no
// window system plugin is needed.
int RunWithoutWindow(int argc, char **argv, const CommandLineOptions &options) {
  TRunOnceLock lock(kRunOnceLockName, RunOnceLockFolder());
  if (!lock.TryTake()) {
    std::fprintf(stderr, "kivota6: %s\n", qPrintable(kRunningText));
    return kAlreadyRunningExitCode;
  }
  // Qt's own event loop costs less per wake-up than GLib's, and a run wakes
  // 66 times a second for nothing else; no plugin or library of ours needs GLib's.
  if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
    qputenv("QT_NO_GLIB", "1");
  TCatchingApplication<QCoreApplication> app(argc, argv);
  SetErrorReporter(
      [](const QString &text) { std::fprintf(stderr, "kivota6: %s\n", qPrintable(text)); });
  QCoreApplication::setApplicationName(QString::fromLatin1(kAppTitle));
  QCoreApplication::setApplicationVersion(QStringLiteral(KIVOTA_VERSION));
  const DeviceLibrary devices = LoadDevices(options);
  HeadlessEnv env;
  FillSessionEnv(env, options, devices);
  env.Run.OnFault = options.OnFault;
  env.Run.Quiet = options.Quiet;
  int status = kUsageExitCode;
  try {
    status = RunHeadless(std::move(env));
  } catch (const std::exception &e) {
    // Before the run started (the settings store, say): nothing was switched.
    std::fprintf(stderr, "kivota6: %s\n", e.what());
  }
  lock.Release();
  return status;
}

} // namespace

int main(int argc, char **argv) {
  // Read before the lock and the application object: --help, --version and a
  // usage error need neither a display nor the lock a running copy holds.
  QStringList arguments;
  for (int i = 0; i < argc; ++i)
    arguments << QFile::decodeName(argv[i]);
  const CommandLineResult command = ParseCommandLine(arguments, QStringLiteral(KIVOTA_VERSION));
  switch (command.Action) {
  case CommandLineAction::Run:
  case CommandLineAction::Headless:
  case CommandLineAction::Report:
    break;
  case CommandLineAction::ShowHelp:
  case CommandLineAction::ShowVersion:
    std::fputs(qPrintable(command.Text), stdout);
    return 0;
  case CommandLineAction::UsageError:
    std::fputs(qPrintable(command.Text), stderr);
    return kUsageExitCode;
  }
  const CommandLineOptions &options = command.Options;

  // A report opens no window and takes no lock: it may be made while a run
  // goes on, on a machine without a display.
  if (command.Action == CommandLineAction::Report)
    return WriteReport(argc, argv, options);
  if (command.Action == CommandLineAction::Headless)
    return RunWithoutWindow(argc, argv, options);

  // 1-2. One copy per machine.
  TRunOnceLock lock(kRunOnceLockName, RunOnceLockFolder());
  if (!lock.TryTake()) {
    QApplication warnApp(argc, argv);
    if (TestHooks()) {
      std::fprintf(stderr, "%s: %s\n", qPrintable(kRunningTitle), qPrintable(kRunningText));
    } else {
      QMessageBox box(QMessageBox::Warning, kRunningTitle, kRunningText, QMessageBox::Ok);
      box.exec();
    }
    return kAlreadyRunningExitCode;
  }

  // 3. The application and its window. On X11, a moving run line costs less
  // through the socket than through shared memory.
  ApplyXSharedMemoryChoice();
  TKivotaApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
  QApplication::setApplicationVersion(QStringLiteral(KIVOTA_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("kivota6"));
  if (TestHooks())
    SetErrorReporter(
        [](const QString &text) { std::fprintf(stderr, "%s: %s\n", kAppTitle, qPrintable(text)); });

  DeviceLibrary devices = LoadDevices(options);
  MainFormEnv env;
  FillSessionEnv(env, options, devices);
  env.SimulatedBench = devices.Simulated();

  int status = 0;
  {
    TMainForm form(std::move(env));
    const QRect screen = form.screen()->availableGeometry();
    form.move(screen.center() - form.rect().center());
    InstallAutomation(form);
    form.show();
    status = QApplication::exec();
    // 4. Release the lock before the window goes.
    lock.Release();
  }
  return status;
}
