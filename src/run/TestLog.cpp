// The window's side of the test log: a record from the run's state, and the
// log writer's reports in USBReportLabel.
#include "run/TestLog.h"

#include "app/MainForm.h"
#include "platform/Regional.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

#include <cstdio>

namespace {

// The user's short date, and the time as hour (no leading zero, 24-hour
// clock), minutes and seconds joined by the user's time separator.
void RegionalTexts(const QDateTime &now, std::string &dateText, std::string &timeText) {
  const TRegional regional = SystemRegional();
  dateText = ShortDateAsciiText(UserLocale(), now.date()).toStdString();
  const QString sep = QLatin1Char('\'') + regional.TimeSeparator + QLatin1Char('\'');
  timeText = now.time().toString(QStringLiteral("H") + sep + "mm" + sep + "ss").toStdString();
}

} // namespace

void TMainForm::WriteLogRecord() {
  const QDateTime now = LocalNow();
  std::string dateText, timeText;
  RegionalTexts(now, dateText, timeText);
  TLogRecord record;
  record.Year = now.date().year();
  record.Month = now.date().month();
  record.Day = now.date().day();
  record.Line =
      LogRecordLine(dateText, timeText, Setup, Dev.RelayState, Run.AdcVolts, Run.OverallLeftSecs);
  ShowLogReport(Log.Writer->Write(std::move(record)));
}

void TMainForm::ShowLogReport(const TLogReport &report) {
  // A device error shown since the log's own text stays.
  if (report.Resolved && USBReportLabel->Text().toStdString() == Log.ShownReport)
    USBReportLabel->SetText(QString());
  if (!report.Text.empty()) {
    USBReportLabel->SetText(QString::fromStdString(report.Text));
    Log.ShownReport = report.Text;
  }
}

void TMainForm::CloseLog() {
  if (!Log.Writer)
    return;
  Log.Writer->Flush();
  const std::string lost = Log.Writer->ExitSummary();
  if (!lost.empty()) {
    // One line per kind of loss, each on its own line of standard error.
    size_t start = 0, eol;
    while ((eol = lost.find('\n', start)) != std::string::npos) {
      std::fprintf(stderr, "kivota6: %s\n", lost.substr(start, eol - start).c_str());
      start = eol + 1;
    }
  }
  Log.Writer.reset();
}
