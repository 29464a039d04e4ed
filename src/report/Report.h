#pragma once
// kivota6 --report: reads logs, gathers what they hold and writes the
// report as a PDF or a PNG. Needs a QApplication (the offscreen platform
// will do), since the charts are graphics-scene widgets.

#include <QString>

#include <string>
#include <vector>

struct ReportOptions {
  std::vector<std::string> Logs;
  std::string Output;       // ends in .pdf or .png
  std::string SettingsPath; // where the stored bands are read
  QString Version;
};

inline constexpr int kReportBadInputExitCode = 2;
inline constexpr int kReportWriteFailedExitCode = 1;

// 0 when the report was written; otherwise the exit code, with message
// saying what went wrong (a bad log names its file and line).
int RunReport(const ReportOptions &options, std::string &message);
