// Entry: command line, single-instance lock, application title, error box,
// event loop.
#include "app/Automation.h"
#include "app/CommandLine.h"
#include "app/ErrorBox.h"
#include "app/MainForm.h"
#include "device/DeviceTable.h"
#include "platform/RunOnceLock.h"
#include "report/Report.h"

#include <QApplication>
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

// Errors that escape a handler are shown in the standard error box and the
// program goes on with the next event.
class TKivotaApplication : public QApplication {
public:
  using QApplication::QApplication;
  bool notify(QObject *receiver, QEvent *event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
      ReportError(QString::fromUtf8(e.what()));
    } catch (...) {
      ReportError(QStringLiteral("Unknown error"));
    }
    return false;
  }
};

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

  // 1-2. One copy per machine.
  TRunOnceLock lock(kRunOnceLockName, RunOnceLockFolder());
  if (!lock.TryTake()) {
    QApplication warnApp(argc, argv);
    const QString title = QStringLiteral("Kivota_6 Running");
    const QString text = QStringLiteral(
        "Kivota_6 is already running; please close it before running another. (You might need "
        "to kill it in Task Manager.)");
    if (TestHooks()) {
      std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    } else {
      QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok);
      box.exec();
    }
    return 1;
  }

  // 3. The application and its window.
  TKivotaApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
  QApplication::setApplicationVersion(QStringLiteral(KIVOTA_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("kivota6"));
  if (TestHooks())
    SetErrorReporter(
        [](const QString &text) { std::fprintf(stderr, "%s: %s\n", kAppTitle, qPrintable(text)); });

  DeviceLibraryChoice choice;
  choice.ExplicitPath = options.DeviceLibrary;
  choice.BenchFile = options.BenchFile;
  choice.HardwareFile = options.HardwareFile;
  DeviceLibrary devices = LoadDeviceLibrary(choice);
  // Tells tests (of an installed program, say) which library was found.
  if (TestHooks() && devices.Loaded())
    std::fprintf(stderr, "kivota6: device library %s%s\n", devices.Path().c_str(),
                 devices.Simulated() ? " (simulated bench)" : "");
  MainFormEnv env;
  env.SettingsPath = options.SettingsPath.empty() ? DefaultSettingsPath() : options.SettingsPath;
  env.Devices = &devices.Api();
  env.SimulatedBench = devices.Simulated();
  if (!devices.Error().empty()) {
    std::fprintf(stderr, "kivota6: %s\n", devices.Error().c_str());
    env.DeviceLoadError = QString::fromStdString(devices.Error());
  }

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
