// kivota6 --report: the command line, and the real program writing a report
// or refusing a bad log with a message and exit code 2.
#include "LogFixture.h"
#include "TestFiles.h"

#include "CommandLineArgs.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// Tests the report mode at two levels: argument lists without a program name go to the parser and
// its result is inspected, and the built program is started through the shell and judged by its
// exit code, its stderr and the files it leaves. RunProgram works inside the temporary folder it
// is given, so relative names in its arguments mean files there, and a log has to be written
// before the call. Exit code 0 goes with a written report, 2 with a refused log or output name, 1
// with an output that cannot be written.
CommandLineResult Parse(const std::vector<const char *> &args) { return ParseArgs(args); }

TEST(ReportCommandLine, TakesTheLogsTheOutputAndTheSettings) {
  const CommandLineResult result = Parse({"--report", "Log 2026.12.16.csv", "Log 2026.12.17.csv",
                                          "--output", "r.pdf", "--settings", "k.reg"});
  ASSERT_EQ(result.Action, CommandLineAction::Report) << result.Text.toStdString();
  EXPECT_EQ(result.Options.ReportLogs,
            (std::vector<std::string>{"Log 2026.12.16.csv", "Log 2026.12.17.csv"}));
  EXPECT_EQ(result.Options.ReportOutput, "r.pdf");
  EXPECT_EQ(result.Options.SettingsPath, "k.reg");
  // Without --settings the program's default file is meant.
  EXPECT_EQ(Parse({"--output=r.png", "--report", "a.csv"}).Options.SettingsPath, "");
}

TEST(ReportCommandLine, RefusesAReportWithoutLogsOrOutput) {
  // --report needs both a log and --output, and --output without --report is refused too, with or
  // without a log name beside it. The message has to point to --help.
  for (const std::vector<const char *> &args :
       {std::vector<const char *>{"--report", "--output", "r.pdf"},
        std::vector<const char *>{"--report", "a.csv"},
        std::vector<const char *>{"--output", "r.pdf"},
        std::vector<const char *>{"--output", "r.pdf", "a.csv"}}) {
    const CommandLineResult result = Parse(args);
    EXPECT_EQ(result.Action, CommandLineAction::UsageError) << args[0];
    EXPECT_NE(result.Text.toStdString().find("Try 'kivota6 --help'"), std::string::npos);
  }
  EXPECT_NE(Parse({"--help"}).Text.toStdString().find("--output <FILE>"), std::string::npos);
}

struct Outcome {
  // -1 stands for a program that did not exit by itself, for example one ended by a signal.
  int Status = -1;
  std::string Stderr;
};

// Runs the built program with no display and no runtime folder of its own:
// a report needs neither.
Outcome RunProgram(const std::string &args, const QTemporaryDir &dir) {
  const std::string errFile = dir.filePath(QStringLiteral("stderr.txt")).toStdString();
  // The folder and program paths are quoted for the shell, while args goes in bare so that the
  // shell splits it into words. XDG_CONFIG_HOME points into the temporary folder, so that
  // configuration looked up there is not the user's own.
  const std::string command = "cd '" + dir.path().toStdString() +
                              "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "
                              "XDG_CONFIG_HOME='" +
                              dir.path().toStdString() + "' '" KIVOTA6_PATH "' " + args + " 2>'" +
                              errFile + "'";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(errFile)};
}

TEST(ReportProgram, WritesAPngAndAPdfWithoutADisplay) {
  QTemporaryDir dir;
  WriteFile(dir.filePath(QStringLiteral("log.csv")).toStdString(),
            kLogHeader +
                "2026-12-16,10:00:00,\"Lab\",\"R\",5,5.01,,,,,,,,,,,,,,,1:00:00,0:59:00\r\n" +
                "2026-12-16,10:01:00,\"Lab\",\"R\",5,4.99,,,,,,,,,,,,,,,1:00:00,0:58:00\r\n");
  const Outcome png = RunProgram("--report log.csv --output r.png", dir);
  EXPECT_EQ(png.Status, 0) << png.Stderr;
  const QImage image(dir.filePath(QStringLiteral("r.png")));
  EXPECT_GT(image.width(), 1000);
  EXPECT_GT(image.height(), 500);

  const Outcome pdf = RunProgram("--report log.csv --output r.pdf", dir);
  EXPECT_EQ(pdf.Status, 0) << pdf.Stderr;
  EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("r.pdf")).toStdString()).substr(0, 5), "%PDF-");
}

TEST(ReportProgram, ABadLogEndsWithItsFileAndLineAndExitCode2) {
  QTemporaryDir dir;
  WriteFile(dir.filePath(QStringLiteral("log.csv")).toStdString(),
            kLogHeader + "2026-12-16,10:00:00,\"Lab\",\"R\",5,5.01\r\n");
  const Outcome bad = RunProgram("--report log.csv --output r.png", dir);
  EXPECT_EQ(bad.Status, 2);
  EXPECT_NE(bad.Stderr.find("kivota6: log.csv: line 2: 6 fields, a record has 22"),
            std::string::npos)
      << bad.Stderr;
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("r.png"))));

  const Outcome missing = RunProgram("--report nothing.csv --output r.png", dir);
  EXPECT_EQ(missing.Status, 2);
  EXPECT_NE(missing.Stderr.find("nothing.csv: cannot be read"), std::string::npos)
      << missing.Stderr;

  // log.csv is still the bad log from above, yet the message is about the suffix: the output name
  // is checked before the log's error is reported.
  const Outcome suffix = RunProgram("--report log.csv --output r.jpg", dir);
  EXPECT_EQ(suffix.Status, 2);
  EXPECT_NE(suffix.Stderr.find(".pdf or .png"), std::string::npos) << suffix.Stderr;
}

TEST(ReportProgram, AnOutputThatCannotBeWrittenFails) {
  QTemporaryDir dir;
  // A log with just its header is valid, which leaves the missing output folder as the one cause
  // of failure.
  WriteFile(dir.filePath(QStringLiteral("log.csv")).toStdString(), kLogHeader);
  const Outcome result = RunProgram("--report log.csv --output no/such/folder/r.png", dir);
  EXPECT_EQ(result.Status, 1);
  EXPECT_NE(result.Stderr.find("cannot write no/such/folder/r.png"), std::string::npos)
      << result.Stderr;
}

} // namespace
