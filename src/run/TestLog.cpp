// Writing the test log: one file per local day, one record per call.
#include "run/TestLog.h"

#include "app/MainForm.h"
#include "platform/Regional.h"
#include "support/DFileStream.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <cstring>
#include <memory>

namespace {

// The user's short date, and the time as hour (no leading zero, 24-hour
// clock), minutes and seconds joined by the user's time separator.
void RegionalTexts(const QDateTime &now, std::string &dateText, std::string &timeText) {
  const TRegional regional = SystemRegional();
  dateText = now.date().toString(regional.ShortDatePattern).toStdString();
  const QString sep = QLatin1Char('\'') + regional.TimeSeparator + QLatin1Char('\'');
  timeText = now.time().toString(QStringLiteral("H") + sep + "mm" + sep + "ss").toStdString();
}

} // namespace

void TMainForm::WriteLogRecord() {
  const QDateTime now = LocalNow();
  const double day = static_cast<double>(now.date().toJulianDay());
  bool newFile = false;
  if (day != Log.LogDate) {
    Log.LogStream.reset();
    const std::string name = FreeLogFileName(
        LogBaseName(now.date().year(), now.date().month(), now.date().day()), LogFileExists);
    try {
      Log.LogStream = std::make_unique<TDFileStream>(name, dfCreateAlways | dfReadWrite);
    } catch (const EFOpenError &error) {
      USBReportLabel->SetText(QString::fromStdString("Error creating log file " + name + ":\r\n" +
                                                     EFOpenError::KindName + "=" + error.what()));
      return;
    }
    Log.LogDate = day;
    newFile = true;
  }
  if (!Log.LogStream)
    return;

  std::string dateText, timeText;
  RegionalTexts(now, dateText, timeText);
  const std::string record =
      LogRecordLine(dateText, timeText, Setup, Dev.RelayState, Run.AdcVolts, Run.OverallLeftSecs);

  // A record that was due must survive a crash or a power cut, so it goes to
  // the disk now; a failure is shown and the next record tries again.
  TDFileStream &stream = *Log.LogStream;
  bool failed = false;
  int error = 0;
  const auto fail = [&] {
    if (!failed)
      error = stream.LastError;
    failed = true;
  };
  if (newFile && stream.WriteText(LogHeaderLine()) != static_cast<int64_t>(LogHeaderLine().size()))
    fail();
  if (stream.WriteText(record) != static_cast<int64_t>(record.size()))
    fail();
  if (!failed && !stream.Sync())
    fail();
  if (failed)
    USBReportLabel->SetText(QString::fromStdString("Error writing log file " + stream.FileName +
                                                   ": " + std::strerror(error)));
}
