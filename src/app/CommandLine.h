#pragma once
// The program's command line. It is read before the application object
// exists (the single-instance lock comes first, and --help and --version
// need no display), so Qt's own options (-platform, -style, -display ...)
// are recognised here only to be let through: QApplication takes them out
// of the arguments itself later.

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

struct CommandLineOptions {
  std::string SettingsPath;            // --settings FILE
  std::string DeviceLibrary;           // --device-library PATH
  std::string BenchFile;               // --bench FILE
  std::string HardwareFile;            // --hardware FILE
  std::vector<std::string> ReportLogs; // --report LOG.csv ...
  std::string ReportOutput;            // --output FILE
};

enum class CommandLineAction {
  Run,         // start the program with Options
  Report,      // write the report of Options.ReportLogs to Options.ReportOutput
  ShowHelp,    // print Text on standard output, exit 0
  ShowVersion, // print Text on standard output, exit 0
  UsageError,  // print Text on standard error, exit kUsageExitCode
};

struct CommandLineResult {
  CommandLineAction Action = CommandLineAction::Run;
  CommandLineOptions Options;
  QString Text;
};

inline constexpr int kUsageExitCode = 2;

// arguments[0] is the program's name, as in argv.
CommandLineResult ParseCommandLine(const QStringList &arguments, const QString &version);
