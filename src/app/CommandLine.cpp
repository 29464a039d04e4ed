/*
 * Turns the argument list into one result: an action, the options it needs, and the text to show
 * for help, version or a usage error. Nothing is printed and the process does not exit here; that
 * is left to the caller. After parsing, the checks run in a fixed order and the first that applies
 * returns, so help beats version, both beat conflicts between options, and reports are settled
 * before the checks that concern a run. A result that passes them all keeps the default action Run
 * unless --headless was given.
 */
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
// These take no value. An option that takes one must stand in the list above: if platform were
// here, the offscreen of "-platform offscreen" would be left over as a positional argument and
// refused.
constexpr const char *kQtFlagOptions[] = {"reverse", "widgetcount", "nograb",
                                          "dograb",  "sync",        "testability"};

// Keeps an option out of the help text while the parser still accepts it.
QCommandLineOption Hidden(QCommandLineOption option) {
  option.setFlags(QCommandLineOption::HiddenFromHelp);
  return option;
}

// Both values go in through one arg call, so a %1 typed by the user and quoted in text is not
// taken for a placeholder.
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

  // With single-dash words read as long options, short ones do not combine: -hv is looked up as
  // one option named hv and refused.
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
  const QCommandLineOption headless(
      QStringLiteral("headless"),
      QStringLiteral("Run the stored setup from start to end without a window, as Start would, "
                     "with progress and the summary on standard error. Needs no display."));
  const QCommandLineOption onFault(
      QStringLiteral("on-fault"),
      QStringLiteral("With --headless, what follows a voltage fault once the relays are open: "
                     "stop (end the run, exit status 3; the default), resume (go on as Resume "
                     "does) or reset (go on as Reset does)."),
      QStringLiteral("ACTION"));
  const QCommandLineOption quiet(
      QStringLiteral("quiet"),
      QStringLiteral("With --headless, print only faults and the summary."));
  parser.addOptions({help, versionOption, settings, deviceLibrary, bench, hardware, headless,
                     onFault, quiet, report, output});
  // Registered so that parsing accepts them; their values are not copied into the result.
  for (const char *name : kQtValueOptions)
    parser.addOption(
        Hidden(QCommandLineOption(QLatin1String(name), QString(), QStringLiteral("value"))));
  for (const char *name : kQtFlagOptions)
    parser.addOption(Hidden(QCommandLineOption(QLatin1String(name))));

  CommandLineResult result;
  // parse only reports a failure, where process would print and exit by itself. An unknown option
  // fails here even beside --help, since this check comes first.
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
    // Drops the parser's first line and puts the fixed one in its place. If there were no line
    // break, indexOf would give -1 and mid(0) would keep the whole text.
    result.Text = QStringLiteral("Usage: %1 [options]\n").arg(QLatin1String(kProgramName)) +
                  text.mid(text.indexOf(QLatin1Char('\n')) + 1);
    // The codes must agree with the constants in the header, and the signal ones are 128 plus the
    // signal's number: SIGINT 2 gives 130, SIGTERM 15 gives 143, SIGHUP 1 gives 129.
    result.Text += QStringLiteral(
        "\nQt's own options, such as -platform NAME, -style NAME and -display DISPLAY,\n"
        "are accepted too. See kivota6(1) for the files and the environment.\n"
        "\nExit status:\n"
        "  0    the window was closed; with --headless, the run ended by itself at\n"
        "       its overall time with no fault\n"
        "  1    another copy is running on this machine (or --report failed)\n"
        "  2    usage error; with --headless also an invalid stored schedule or a\n"
        "       board missing (nothing was switched)\n"
        "  3    --headless: a voltage fault; the run stopped on it, or went on\n"
        "       (--on-fault resume or reset) and ended after it\n"
        "  130  --headless: ended by SIGINT (the relays were opened first)\n"
        "  143  --headless: ended by SIGTERM (the relays were opened first)\n"
        "  129  --headless: ended by SIGHUP, the terminal or connection gone (relays opened "
        "first)\n");
    return result;
  }
  if (parser.isSet(versionOption)) {
    result.Action = CommandLineAction::ShowVersion;
    result.Text = QStringLiteral("%1 %2\n").arg(QLatin1String(kProgramName), version);
    return result;
  }
  // Converts to the byte encoding of file names, as the options hold std::string paths. An option
  // not given yields an empty path, and one given twice yields its last value.
  const auto path = [&parser](const QCommandLineOption &option) {
    return QFile::encodeName(parser.value(option)).toStdString();
  };
  // Checked before either is acted on: the report branch returns first and would otherwise drop
  // --headless without a word.
  if (parser.isSet(headless) && parser.isSet(report)) {
    result.Action = CommandLineAction::UsageError;
    result.Text = UsageError(QStringLiteral("--headless and --report cannot be used together."));
    return result;
  }
  // This also refuses both options beside --report, which cannot come with --headless past the
  // check above. When both are present, the message names --on-fault.
  if (!parser.isSet(headless) && (parser.isSet(onFault) || parser.isSet(quiet))) {
    result.Action = CommandLineAction::UsageError;
    result.Text = UsageError(
        QStringLiteral("--%1 is used with --headless only.")
            .arg(parser.isSet(onFault) ? QStringLiteral("on-fault") : QStringLiteral("quiet")));
    return result;
  }
  // Reached only with --headless. The words are matched exactly, so "Stop" is refused; without the
  // option the policy stays at its default, Stop.
  if (parser.isSet(onFault)) {
    const QString value = parser.value(onFault);
    if (value == QLatin1String("stop")) {
      result.Options.OnFault = FaultPolicy::Stop;
    } else if (value == QLatin1String("resume")) {
      result.Options.OnFault = FaultPolicy::Resume;
    } else if (value == QLatin1String("reset")) {
      result.Options.OnFault = FaultPolicy::Reset;
    } else {
      result.Action = CommandLineAction::UsageError;
      result.Text = UsageError(
          QStringLiteral("--on-fault takes stop, resume or reset, not '%1'.").arg(value));
      return result;
    }
  }
  // Log files are the only positional arguments accepted, so this branch has to return before the
  // checks below, which refuse --output and leftover arguments. Only the settings path goes along;
  // the device paths stay empty.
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
  // Only the first stray argument is named: "kivota6 a b" complains about a.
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
  if (parser.isSet(headless)) {
    result.Action = CommandLineAction::Headless;
    result.Options.Quiet = parser.isSet(quiet);
  }
  // Filled for a windowed and a headless run alike. The files are not opened or checked here, so a
  // wrong path passes unnoticed at this point.
  result.Options.SettingsPath = path(settings);
  result.Options.DeviceLibrary = path(deviceLibrary);
  result.Options.BenchFile = path(bench);
  result.Options.HardwareFile = path(hardware);
  return result;
}
