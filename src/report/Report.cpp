/*
 * Runs a report from options to finished file. The output's ending picks PDF or PNG before a log
 * is opened, the bands are read from the settings, GatherReport reads the logs, and the renderer
 * writes the result. Each failure handled here returns its exit code with the message filled in.
 */
#include "report/Report.h"

#include "report/ReportData.h"
#include "report/ReportRender.h"

#include <QDateTime>

int RunReport(const ReportOptions &options, std::string &message) {
  const QString output = QString::fromStdString(options.Output);
  const bool pdf = output.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive);
  const bool png = output.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive);
  if (!pdf && !png) {
    message = "the report's file must end in .pdf or .png: " + options.Output;
    return kReportBadInputExitCode;
  }
  ReportInput input;
  input.Files = options.Logs;
  // A missing settings file does not stop the report: no channel gets a band and SettingsNote says
  // why.
  input.Bands = BandsFromSettings(options.SettingsPath, input.SettingsNote);
  ReportData data;
  try {
    TDateReader dates = TDateReader::ForSystem();
    data = GatherReport(input, dates);
  } catch (const ELogError &e) {
    message = e.what();
    return kReportBadInputExitCode;
  }
  ReportHeader header;
  header.Version = options.Version;
  header.CreatedAt = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  if (pdf) {
    QString error;
    if (!WriteReportPdf(data, header, output, error)) {
      message = error.toStdString();
      return kReportWriteFailedExitCode;
    }
    return 0;
  }
  if (!RenderReportImage(data, header).Image.save(output, "PNG")) {
    message = "cannot write " + options.Output;
    return kReportWriteFailedExitCode;
  }
  return 0;
}
