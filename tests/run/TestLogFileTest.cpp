// The log files the window writes in its working folder.
#include "RunBench.h"

#include "platform/Regional.h"
#include "run/TestLog.h"
#include "support/DFileStream.h"

#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

using TestLogFileTest = RunBench;

const QString kToday = QStringLiteral("Log 2026.12.15.csv");

QString Header() {
  return QString::fromStdString(LogHeaderLine()).chopped(2);
}

QString DateText(const QDate &date) {
  return QLocale::system().toString(date, QLocale::ShortFormat);
}

QString TimeText(int h, const char *mmss) {
  const QString sep = SystemRegional().TimeSeparator;
  return QString::number(h) + sep + QString::fromLatin1(mmss).replace(u':', sep);
}

TEST_F(TestLogFileTest, FirstRecordCreatesTheDaysFileWithHeaderAndRecord) {
  Make();
  Form->Setup.PSCount = 2;
  Form->Setup.Channels[1].TarV = 12.0;
  Form->Setup.CustomerStr = "Lab 4";
  Form->Setup.RefNumStr = "R-17";
  Form->Setup.CountdownTotalSecs = 3600;
  Form->Dev.RelayState = 0xFC;
  Form->Run.AdcVolts[0] = 5.02;
  Form->Run.AdcVolts[1] = 11.98;
  Form->Run.OverallLeftSecs = 2712;

  Form->WriteLogRecord();
  EXPECT_EQ(Form->USBReportLabel->Text(), QString());
  // Read back at once: nothing is held back in the program.
  EXPECT_EQ(LogLines(kToday),
            (QStringList{Header(), DateText(QDate(2026, 12, 15)) + "," + TimeText(14, "05:09") +
                                       ",\"Lab 4\",\"R-17\",5,5.02,12,11.98,,,,,,,,,,,,,1:00:00,"
                                       "0:45:12"}));
}

TEST_F(TestLogFileTest, SameDayAppendsAndTheNextDayOpensItsOwnFile) {
  Make();
  Form->WriteLogRecord();
  Bench.Now = QDateTime(QDate(2026, 12, 15), QTime(9, 5, 9));
  Form->Setup.LogDivisor = 7; // a setup change does not reopen the file
  Form->WriteLogRecord();
  const QStringList today = LogLines(kToday);
  ASSERT_EQ(today.size(), 3);
  EXPECT_EQ(today[0], Header());
  EXPECT_TRUE(today[2].startsWith(DateText(QDate(2026, 12, 15)) + "," + TimeText(9, "05:09") + ","))
      << today[2].toStdString();

  Bench.Now = QDateTime(QDate(2026, 12, 16), QTime(0, 0, 1));
  Form->WriteLogRecord();
  EXPECT_EQ(LogLines(kToday).size(), 3);
  const QStringList tomorrow = LogLines(QStringLiteral("Log 2026.12.16.csv"));
  ASSERT_EQ(tomorrow.size(), 2);
  EXPECT_EQ(tomorrow[0], Header());
}

TEST_F(TestLogFileTest, TakenNamesAreSkipped) {
  for (const char *name : {"Log 2026.12.15.csv", "Log 2026.12.15_1.csv"}) {
    QFile file(QString::fromLatin1(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("earlier\r\n");
  }
  Make();
  Form->WriteLogRecord();
  EXPECT_EQ(LogLines(kToday), QStringList{QStringLiteral("earlier")});
  EXPECT_EQ(LogLines(QStringLiteral("Log 2026.12.15_2.csv")).size(), 2);
}

TEST_F(TestLogFileTest, TextsAreWrittenAsUtf8WithQuotesDoubled) {
  Make();
  Form->Setup.CustomerStr = "Lab \"4\", n\xC3\xA9"
                            "e";
  Form->WriteLogRecord();
  QFile file(kToday);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  EXPECT_TRUE(bytes.contains(",\"Lab \"\"4\"\", n\xC3\xA9"
                             "e\",\"\","))
      << bytes.toStdString();
}

TEST_F(TestLogFileTest, CreationFailureIsShownAndRetriedAtTheNextRecord) {
  // A name that is free but cannot be created: a link into a missing folder.
  ASSERT_EQ(::symlink("missing-folder/file", "Log 2026.12.15.csv"), 0);
  Make();
  Form->WriteLogRecord();
  EXPECT_EQ(Form->USBReportLabel->Text(),
            QStringLiteral("Error creating log file Log 2026.12.15.csv:\r\nEFOpenError=Cannot "
                           "create file Log 2026.12.15.csv, error 2: ") +
                QString::fromLocal8Bit(std::strerror(ENOENT)));
  EXPECT_EQ(Form->Log.LogStream, nullptr);
  EXPECT_EQ(Form->Log.LogDate, 0.0);

  ASSERT_EQ(::unlink("Log 2026.12.15.csv"), 0);
  Form->WriteLogRecord();
  EXPECT_NE(Form->Log.LogStream, nullptr);
  EXPECT_EQ(LogLines(kToday).size(), 2);
}

TEST_F(TestLogFileTest, FailedWriteIsShownAndTheNextRecordTriesAgain) {
  Make();
  Form->WriteLogRecord(); // today's file is open
  ASSERT_NE(Form->Log.LogStream, nullptr);
  const std::string name = Form->Log.LogStream->FileName;
  Form->Log.LogStream = std::make_unique<TDFileStream>("/dev/full", dfCreateAlways | dfReadWrite);

  Form->WriteLogRecord();
  const QString shown = QStringLiteral("Error writing log file /dev/full: ") +
                        QString::fromLocal8Bit(std::strerror(ENOSPC));
  EXPECT_EQ(Form->USBReportLabel->Text(), shown);
  ASSERT_NE(Form->Log.LogStream, nullptr) << "the file stays open for the next record";

  Form->USBReportLabel->SetText(QString());
  Form->WriteLogRecord();
  EXPECT_EQ(Form->USBReportLabel->Text(), shown);

  // Back on a good file, the next record goes out.
  Form->Log.LogStream = std::make_unique<TDFileStream>(name, dfAlways | dfReadWrite);
  Form->Log.LogStream->Seek(0, SEEK_END);
  Form->WriteLogRecord();
  EXPECT_EQ(LogLines(QString::fromStdString(name)).size(), 3);
}

// Cycles of 20 s over 200 s with a record every third cycle: records in cycles
// 1, 4, 7 and 10, each 8 s into its cycle.
TEST_F(TestLogFileTest, RunWithLogDivisorThreeRecordsCyclesOneFourSeven) {
  Make();
  UseCycle(20, 200);
  Form->Setup.LogDivisor = 3;
  Form->GoButton->click();
  RunUntil(1000.0, 0.015);
  Recover();
  EXPECT_FALSE(Form->RunActive());
  const QStringList lines = LogLines(kToday);
  ASSERT_EQ(lines.size(), 5);
  const char *left[] = {"0:03:12", "0:02:12", "0:01:12", "0:00:12"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(lines[i + 1].endsWith(QStringLiteral(",0:03:20,") + left[i]));
    EXPECT_TRUE(lines[i + 1].contains(QStringLiteral(",5,5,5,5,5,5,5,5,5,5,5,5,,,,,")));
  }
}

TEST_F(TestLogFileTest, RecordDueInTheEndingTickIsWritten) {
  Make();
  UseCycle(20, 28); // the second record falls due 8 s into cycle 2: the end
  Form->GoButton->click();
  RunUntil(27.95);
  ASSERT_TRUE(Form->RunActive());
  ASSERT_LT(Form->Run.OverallClock, 28.0);
  ASSERT_EQ(LogLines(kToday).size(), 2);
  Tick(0.1);
  EXPECT_EQ(Form->ProcessReportLabel->Text(), QStringLiteral("Stopping..."));
  const QStringList lines = LogLines(kToday);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[2].endsWith(QStringLiteral(",0:00:28,0:00:00")));
}

} // namespace
