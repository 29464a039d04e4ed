// Writing the test log: one file per local day, one record per call.
#include "run/TestLog.h"

#include "app/MainForm.h"
#include "platform/Regional.h"
#include "support/DFileStream.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// The user's short date, and the time as hour (no leading zero, 24-hour
// clock), minutes and seconds joined by the user's time separator.
void RegionalTexts(const QDateTime &now, std::string &dateText, std::string &timeText) {
  const TRegional regional = SystemRegional();
  dateText = QLocale::system().toString(now.date(), regional.ShortDatePattern).toStdString();
  const QString sep = QLatin1Char('\'') + regional.TimeSeparator + QLatin1Char('\'');
  timeText = now.time().toString(QStringLiteral("H") + sep + "mm" + sep + "ss").toStdString();
}

// A new file's name lives in its folder; without syncing the folder a power
// cut can lose the whole file, synced records and all. Returns 0 or errno.
int SyncWorkingFolder() {
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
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
    Log.NameSynced = false;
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
  if (newFile) {
    const std::string header = LogHeaderLine();
    if (stream.WriteText(header) != static_cast<int64_t>(header.size()))
      fail();
  }
  if (stream.WriteText(record) != static_cast<int64_t>(record.size()))
    fail();
  if (!failed && !stream.Sync())
    fail();
  if (!failed && !Log.NameSynced) {
    error = SyncWorkingFolder();
    failed = error != 0;
    Log.NameSynced = !failed;
  }
  if (failed)
    USBReportLabel->SetText(QString::fromStdString("Error writing log file " + stream.FileName +
                                                   ": " + std::strerror(error)));
}
