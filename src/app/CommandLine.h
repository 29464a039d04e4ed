#pragma once
// The program's command line. It is read before the application object
// exists (the single-instance lock comes first, and --help and --version
// need no display), so Qt's own options (-platform, -style, -display ...)
// are recognised here only to be let through: QApplication takes them out
// of the arguments itself later.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

// What a run without a window does once a voltage fault has opened the relays.
enum class FaultPolicy : uint8_t {
  Stop,   // end the run (exit status kFaultExitCode)
  Resume, // go on as Resume does; the run counts its faults
  Reset,  // go on as Reset does: the overall countdown starts again
};

struct CommandLineOptions {
  std::string SettingsPath;                // --settings FILE
  std::string DeviceLibrary;               // --device-library PATH
  std::string BenchFile;                   // --bench FILE
  std::string HardwareFile;                // --hardware FILE
  std::vector<std::string> ReportLogs;     // --report LOG.csv ...
  std::string ReportOutput;                // --output FILE
  FaultPolicy OnFault = FaultPolicy::Stop; // --on-fault, with --headless
  bool Quiet = false;                      // --quiet, with --headless
};

enum class CommandLineAction {
  Run,         // start the program with Options
  Headless,    // run the stored setup without a window, by Options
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

// Exit statuses. A run without a window ends with one of them (or with 128 +
// the signal that ended it, as a shell reports it), so that a script or a
// service manager can tell how the run went.
inline constexpr int kUsageExitCode = 2; // also: boards, stored setup
inline constexpr int kAlreadyRunningExitCode = 1;
inline constexpr int kFaultExitCode = 3; // stopped on a voltage fault

// arguments[0] is the program's name, as in argv.
CommandLineResult ParseCommandLine(const QStringList &arguments, const QString &version);
