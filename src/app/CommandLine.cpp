#include "app/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>

namespace {

constexpr const char *kProgramName = "kivota6";

// The options QGuiApplication and QApplication read from the command line and
// take out of it. Any other option is refused here as unknown, where Qt
// would silently ignore it.
constexpr const char *kQtValueOptions[] = {"platform",        "platformpluginpath",
                                           "platformtheme",   "plugin",
                                           "qwindowgeometry", "geometry",
                                           "qwindowtitle",    "title",
                                           "qwindowicon",     "icon",
                                           "display",         "name",
                                           "session",         "style",
                                           "stylesheet",      "qmljsdebugger"};
constexpr const char *kQtFlagOptions[] = {"reverse", "widgetcount", "nograb",
                                          "dograb",  "sync",        "testability"};

QCommandLineOption Hidden(QCommandLineOption option) {
  option.setFlags(QCommandLineOption::HiddenFromHelp);
  return option;
}

QString UsageError(const QString &text) {
  return QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n")
      .arg(QLatin1String(kProgramName), text);
}

} // namespace

CommandLineResult ParseCommandLine(const QStringList &arguments, const QString &version) {
  QCommandLineParser parser;
  // Qt's options are written with one dash (-platform offscreen).
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(QStringLiteral(
      "Cycles power supplies through a relay board on a schedule, checks their voltages\n"
      "on an A/D board and logs the test. Without hardware it runs on a simulated bench."));

  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Show this help and exit."));
  const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                         QStringLiteral("Show the version and exit."));
  const QCommandLineOption settings(
      QStringLiteral("settings"),
      QStringLiteral("Keep the settings in FILE instead of the default settings file."),
      QStringLiteral("FILE"));
  const QCommandLineOption deviceLibrary(
      QStringLiteral("device-library"),
      QStringLiteral("Load the device library PATH instead of searching for one."),
      QStringLiteral("PATH"));
  const QCommandLineOption bench(QStringLiteral("bench"),
                                 QStringLiteral("Describe the simulated bench with FILE."),
                                 QStringLiteral("FILE"));
  const QCommandLineOption hardware(
      QStringLiteral("hardware"),
      QStringLiteral("Drive real hardware through the bridge library, configured by FILE."),
      QStringLiteral("FILE"));
  const QCommandLineOption report(
      QStringLiteral("report"),
      QStringLiteral("Write a report of the logs given as arguments (LOG.csv ...) to the file\n"
                     "named by --output, a .pdf or a .png, and exit. Needs no display."));
  const QCommandLineOption output(QStringLiteral("output"),
                                  QStringLiteral("The report's file (.pdf or .png)."),
                                  QStringLiteral("FILE"));
  parser.addOptions(
      {help, versionOption, settings, deviceLibrary, bench, hardware, report, output});
  for (const char *name : kQtValueOptions)
    parser.addOption(
        Hidden(QCommandLineOption(QLatin1String(name), QString(), QStringLiteral("value"))));
  for (const char *name : kQtFlagOptions)
    parser.addOption(Hidden(QCommandLineOption(QLatin1String(name))));

  CommandLineResult result;
  if (!parser.parse(arguments)) {
    result.Action = CommandLineAction::UsageError;
    result.Text = UsageError(parser.errorText());
    return result;
  }
  if (parser.isSet(help)) {
    result.Action = CommandLineAction::ShowHelp;
    // The parser's own usage line names the program by argv[0] when an
    // application object exists and not at all before: ours is fixed.
    const QString text = parser.helpText();
    result.Text = QStringLiteral("Usage: %1 [options]\n").arg(QLatin1String(kProgramName)) +
                  text.mid(text.indexOf(QLatin1Char('\n')) + 1);
    result.Text += QStringLiteral(
        "\nQt's own options, such as -platform NAME, -style NAME and -display DISPLAY,\n"
        "are accepted too. See kivota6(1) for the files, the environment and the exit codes.\n");
    return result;
  }
  if (parser.isSet(versionOption)) {
    result.Action = CommandLineAction::ShowVersion;
    result.Text = QStringLiteral("%1 %2\n").arg(QLatin1String(kProgramName), version);
    return result;
  }
  const auto path = [&parser](const QCommandLineOption &option) {
    return QFile::encodeName(parser.value(option)).toStdString();
  };
  if (parser.isSet(report)) {
    if (parser.positionalArguments().isEmpty() || !parser.isSet(output)) {
      result.Action = CommandLineAction::UsageError;
      result.Text = UsageError(
          QStringLiteral("--report needs one or more log files and --output FILE (.pdf or .png)."));
      return result;
    }
    result.Action = CommandLineAction::Report;
    for (const QString &log : parser.positionalArguments())
      result.Options.ReportLogs.push_back(QFile::encodeName(log).toStdString());
    result.Options.ReportOutput = path(output);
    result.Options.SettingsPath = path(settings);
    return result;
  }
  if (parser.isSet(output)) {
    result.Action = CommandLineAction::UsageError;
    result.Text = UsageError(QStringLiteral("--output is used with --report only."));
    return result;
  }
  if (!parser.positionalArguments().isEmpty()) {
    result.Action = CommandLineAction::UsageError;
    result.Text = UsageError(
        QStringLiteral("unexpected argument '%1'.").arg(parser.positionalArguments()[0]));
    return result;
  }
  if (parser.isSet(hardware) && parser.isSet(deviceLibrary)) {
    result.Action = CommandLineAction::UsageError;
    result.Text = UsageError(QStringLiteral(
        "--hardware and --device-library cannot be used together: --hardware loads the bridge "
        "library."));
    return result;
  }
  result.Options.SettingsPath = path(settings);
  result.Options.DeviceLibrary = path(deviceLibrary);
  result.Options.BenchFile = path(bench);
  result.Options.HardwareFile = path(hardware);
  return result;
}
