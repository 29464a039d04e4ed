// The log files the window writes in its working folder.
#include "RunBench.h"
#include "TestLogFakeFiles.h"

#include "platform/Regional.h"
#include "run/TestLog.h"
#include "run/TestLogWriter.h"

#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

using TestLogFileTest = RunBench;

// The expected records carry 14:05:09 on 15 December 2026, so this is the first name tried in
// tests that leave the date alone.
const QString kToday = QStringLiteral("Log 2026.12.15.csv");

// The header line ends in CR LF. LogLines gives lines without their ends, so those two characters
// come off before comparing.
QString Header() {
  return QString::fromStdString(LogHeaderLine()).chopped(2);
}

// Expected dates are built with the system locale, so the tests hold whatever short date format
// the machine uses.
QString DateText(const QDate &date) {
  return QLocale::system().toString(date, QLocale::ShortFormat);
}

// The hour gets no leading zero and the separator is the system's: with "." as separator, 14 and
// "05:09" give "14.05.09", and hour 9 gives "9.05.09".
QString TimeText(int h, const char *mmss) {
  const QString sep = SystemRegional().TimeSeparator;
  return QString::number(h) + sep + QString::fromLatin1(mmss).replace(u':', sep);
}

TEST_F(TestLogFileTest, FirstRecordCreatesTheDaysFileWithHeaderAndRecord) {
  Make();
  Form->Session().MutableSetup().PSCount = 2;
  Form->Session().MutableSetup().Channels[1].TarV = 12.0;
  Form->Session().MutableSetup().CustomerStr = "Lab 4";
  Form->Session().MutableSetup().RefNumStr = "R-17";
  Form->Session().MutableSetup().CountdownTotalSecs = 3600;
  // A clear bit is a closed relay: 0xFC is 1111 1100, so channels 1 and 2 are closed and show
  // their set voltages, 5 (the default) and 12.
  Form->Session().MutableDevices().RelayState = 0xFC;
  Form->Session().MutableRun().AdcVolts[0] = 5.02;
  Form->Session().MutableRun().AdcVolts[1] = 11.98;
  // 2712 s is 45 min 12 s, the "0:45:12" that ends the record; the 3600 s total gives "1:00:00"
  // before it.
  Form->Session().MutableRun().OverallLeftSecs = 2712;

  Form->Session().WriteLogRecord();
  EXPECT_EQ(Form->USBReportLabel->Text(), QString());
  // Read back at once: nothing is held back in the program.
  EXPECT_EQ(LogLines(kToday),
            (QStringList{Header(), DateText(QDate(2026, 12, 15)) + "," + TimeText(14, "05:09") +
                                       ",\"Lab 4\",\"R-17\",5,5.02,12,11.98,,,,,,,,,,,,,1:00:00,"
                                       "0:45:12"}));
}

TEST_F(TestLogFileTest, SameDayAppendsAndTheNextDayOpensItsOwnFile) {
  Make();
  Form->Session().WriteLogRecord();
  // The clock goes back five hours within the same date. The file is chosen by date alone, so the
  // record is still appended, and its hour shows as a single digit.
  Bench.Now = QDateTime(QDate(2026, 12, 15), QTime(9, 5, 9));
  Form->Session().MutableSetup().LogDivisor = 7; // a setup change does not reopen the file
  Form->Session().WriteLogRecord();
  const QStringList today = LogLines(kToday);
  ASSERT_EQ(today.size(), 3);
  EXPECT_EQ(today[0], Header());
  EXPECT_TRUE(today[2].startsWith(DateText(QDate(2026, 12, 15)) + "," + TimeText(9, "05:09") + ","))
      << today[2].toStdString();

  // One second past midnight is enough: the new date gets its own file with its own header, and
  // the old file keeps its three lines.
  Bench.Now = QDateTime(QDate(2026, 12, 16), QTime(0, 0, 1));
  Form->Session().WriteLogRecord();
  EXPECT_EQ(LogLines(kToday).size(), 3);
  const QStringList tomorrow = LogLines(QStringLiteral("Log 2026.12.16.csv"));
  ASSERT_EQ(tomorrow.size(), 2);
  EXPECT_EQ(tomorrow[0], Header());
}

TEST_F(TestLogFileTest, TakenNamesAreSkipped) {
  // Both names are taken before the window first writes, so the search has to pass the plain name
  // and _1 and settle on _2. The earlier contents must stay as they were.
  for (const char *name : {"Log 2026.12.15.csv", "Log 2026.12.15_1.csv"}) {
    QFile file(QString::fromLatin1(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("earlier\r\n");
  }
  Make();
  Form->Session().WriteLogRecord();
  EXPECT_EQ(LogLines(kToday), QStringList{QStringLiteral("earlier")});
  EXPECT_EQ(LogLines(QStringLiteral("Log 2026.12.15_2.csv")).size(), 2);
}

TEST_F(TestLogFileTest, TextsAreWrittenAsUtf8WithQuotesDoubled) {
  Make();
  // The literal is split because a hex escape takes every hex digit that follows: "\xA9e" would be
  // read as one escape, not as a byte and the letter e.
  Form->Session().MutableSetup().CustomerStr = "Lab \"4\", n\xC3\xA9"
                                               "e";
  Form->Session().WriteLogRecord();
  QFile file(kToday);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // Checked on raw bytes, so a different encoding of the accented letter fails here. The empty
  // reference number must still come out as a quoted empty field.
  EXPECT_TRUE(bytes.contains(",\"Lab \"\"4\"\", n\xC3\xA9"
                             "e\",\"\","))
      << bytes.toStdString();
}

TEST_F(TestLogFileTest, LinksNamedLikeTheLogAreTakenNamesAndNeverFollowed) {
  // A link that leads nowhere and one to a file of someone else's: writing
  // through either would put the log where it does not belong.
  ASSERT_EQ(::symlink("planted-target.csv", "Log 2026.12.15.csv"), 0);
  {
    // The inner scope closes the file, so its text is on the disk before the log is written and
    // the file is read back.
    QFile victim(QStringLiteral("victim.csv"));
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("keep\r\n");
  }
  ASSERT_EQ(::symlink("victim.csv", "Log 2026.12.15_1.csv"), 0);
  Make();
  Form->Session().WriteLogRecord();
  EXPECT_EQ(Form->USBReportLabel->Text(), QString());
  // Had the log been opened through the dangling link, the link's target would now exist.
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("planted-target.csv")));
  EXPECT_EQ(LogLines(QStringLiteral("victim.csv")), QStringList{QStringLiteral("keep")});
  const QStringList lines = LogLines(QStringLiteral("Log 2026.12.15_2.csv"));
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], Header());
}

TEST_F(TestLogFileTest, CreationFailureKeepsTheRecordUntilAFileCanBeMade) {
  // The working folder goes away under the program (a stick pulled out).
  Make();
  // rmdir removes only an empty folder, so this works only while nothing has been written there; a
  // first record before this line would make it fail.
  ASSERT_EQ(::rmdir(QDir::currentPath().toLocal8Bit().constData()), 0);
  Form->Session().WriteLogRecord();
  EXPECT_EQ(Form->USBReportLabel->Text(),
            QStringLiteral("Error creating log file Log 2026.12.15.csv:\r\nEFOpenError=Cannot "
                           "create file Log 2026.12.15.csv, error 2: ") +
                QString::fromLocal8Bit(std::strerror(ENOENT)) +
                QStringLiteral(" (1 record waiting)"));
  // With no file open there is no name to give, although the message above names the file that was
  // tried.
  EXPECT_EQ(Form->Session().Log().FileName(), "");

  QTemporaryDir next;
  // Log names carry no folder, so the next attempt to create one lands in whatever folder is
  // current by then.
  ASSERT_TRUE(QDir::setCurrent(next.path()));
  Bench.Now = Bench.Now.addSecs(20);
  Form->Session().WriteLogRecord();
  EXPECT_EQ(Form->USBReportLabel->Text(), QString());
  const QStringList lines = LogLines(kToday);
  // Header, the record that waited and the new one. The times 14:05:09 and 14:05:29 show that a
  // record's text is fixed when it is made, not when it reaches the disk.
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[1].contains(TimeText(14, "05:09"))) << "the waiting record keeps its time";
  EXPECT_TRUE(lines[2].contains(TimeText(14, "05:29")));
}

TEST_F(TestLogFileTest, LogFileRenamedDuringTheRunIsFollowedByANewOne) {
  Make();
  Form->Session().WriteLogRecord();
  // The rename frees the day's name, so the new file can take it again. That is why the message
  // gives the same name twice.
  ASSERT_TRUE(QFile::rename(kToday, QStringLiteral("moved.csv")));
  Form->Session().WriteLogRecord();
  EXPECT_EQ(Form->USBReportLabel->Text(),
            QStringLiteral("Log file Log 2026.12.15.csv was moved or removed; the log goes on in "
                           "Log 2026.12.15.csv."));
  // The moved file keeps its header and first record; the second record goes only into the new
  // file, below a header of its own.
  EXPECT_EQ(LogLines(QStringLiteral("moved.csv")).size(), 2);
  const QStringList lines = LogLines(kToday);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], Header());
}

// The window's side of a disk that will not take the records.
class TestLogFullDiskTest : public TestLogFileTest {
protected:
  // The fake files keep a reference to this object, so an error set here in the middle of a test
  // takes effect on the log file already open.
  FakeLogDisk Disk;
  // Takes the place of Make(): the file system has to be in the environment before the form is
  // built from it.
  void MakeOnFakeDisk() {
    MainFormEnv env = Bench.Env(&FakeBoards::Api());
    env.LogFiles = std::make_unique<FakeLogFiles>(Disk);
    Form = std::make_unique<TMainForm>(std::move(env));
  }
  // A run whose two records (8 s into each 20 s cycle) meet a full disk.
  void RunTwoRecordsOnAFullDisk() {
    MakeOnFakeDisk();
    UseCycle(20, 50);
    // Only writes fail; creating the file still works. The message is therefore about writing and
    // the file's name is known.
    Disk.WriteError = ENOSPC;
    Form->GoButton->click();
    // Records fall due at 8, 28 and 48 s, so stopping at 30 s leaves exactly two waiting and the
    // 50 s run still going.
    RunUntil(30.0);
    ASSERT_TRUE(Form->Session().RunActive());
    ASSERT_EQ(Form->Session().Log().Waiting(), 2u);
  }
  // Builds the whole label text; the argument is the part in brackets, such as "2 records
  // waiting".
  QString Full(const char *waiting) const {
    return QStringLiteral("Error writing log file Log 2026.12.15.csv: ") +
           QString::fromLocal8Bit(std::strerror(ENOSPC)) + " (" + waiting + ")";
  }
};

TEST_F(TestLogFullDiskTest, WaitingCountIsShownAndClearedWhenAllAreOnTheDisk) {
  MakeOnFakeDisk();
  Form->Session().WriteLogRecord();
  Disk.WriteError = ENOSPC;
  Form->Session().WriteLogRecord();
  EXPECT_EQ(Form->USBReportLabel->Text(), Full("1 record waiting"));
  Form->Session().WriteLogRecord();
  EXPECT_EQ(Form->USBReportLabel->Text(), Full("2 records waiting"));

  Disk.WriteError = 0;
  Form->Session().WriteLogRecord();
  EXPECT_EQ(Form->USBReportLabel->Text(), QString());
  // One line end for the header and four for the records: the first, the two that waited and the
  // one that found room again.
  EXPECT_EQ(QString::fromStdString(Disk.Text("Log 2026.12.15.csv")).count(QStringLiteral("\r\n")),
            5);
}

TEST_F(TestLogFullDiskTest, ADeviceErrorShownMeanwhileIsNotClearedByTheLog) {
  MakeOnFakeDisk();
  Form->GoButton->click();
  ASSERT_TRUE(Form->Session().RunActive());
  Disk.WriteError = ENOSPC;
  Form->Session().WriteLogRecord();
  Boards.ScanStatus = 5;
  // The failed reading puts the device's message over the log's in the one label both use.
  Tick(0.015);
  const QString device = QStringLiteral("Error 5 reading from A/D (will retry).");
  ASSERT_EQ(Form->USBReportLabel->Text(), device);
  Disk.WriteError = 0;
  // This write succeeds and ends the log's trouble, but the label no longer shows the log's own
  // text, so it has to stay.
  Form->Session().WriteLogRecord();
  EXPECT_EQ(Form->USBReportLabel->Text(), device);
}

TEST_F(TestLogFullDiskTest, EndNamesTheWaitingRecordsAndExitWritesThemToStandardError) {
  // A failed ASSERT in the helper leaves only the helper; the wrapper is what stops the test
  // itself.
  ASSERT_NO_FATAL_FAILURE(RunTwoRecordsOnAFullDisk());
  Form->StopButton->click();
  Recover();
  ASSERT_FALSE(Form->Session().RunActive());
  EXPECT_EQ(Form->USBReportLabel->Text(), Full("2 records waiting"));

  testing::internal::CaptureStderr();
  // Destroying the form is what writes the summary, so the capture has to be running before this
  // line. The summary gives the count at its start and leaves out the bracketed part of the label.
  Form.reset();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kivota6: 2 records of the test log could not be written and are lost: Error writing "
            "log file Log 2026.12.15.csv: " +
                std::string(std::strerror(ENOSPC)) + "\n");
}

TEST_F(TestLogFullDiskTest, EndWritesWhatWaitsWhenTheDiskHasRoomAgain) {
  ASSERT_NO_FATAL_FAILURE(RunTwoRecordsOnAFullDisk());
  Disk.WriteError = 0;
  // No new record falls due after the disk recovers, so it is the stop itself that has to write
  // the two waiting ones: header plus two records make three line ends.
  Form->StopButton->click();
  Recover();
  EXPECT_EQ(Form->USBReportLabel->Text(), QString());
  EXPECT_EQ(Form->Session().Log().Waiting(), 0u);
  EXPECT_EQ(QString::fromStdString(Disk.Text("Log 2026.12.15.csv")).count(QStringLiteral("\r\n")),
            3);
  testing::internal::CaptureStderr();
  Form.reset();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Cycles of 20 s over 200 s with a record every third cycle: records in cycles
// 1, 4, 7 and 10, each 8 s into its cycle.
TEST_F(TestLogFileTest, RunWithLogDivisorThreeRecordsCyclesOneFourSeven) {
  Make();
  UseCycle(20, 200);
  Form->Session().MutableSetup().LogDivisor = 3;
  Form->GoButton->click();
  // The limit lies far past the 200 s total, so the run ends by itself.
  RunUntil(1000.0, 0.015);
  Recover();
  EXPECT_FALSE(Form->Session().RunActive());
  const QStringList lines = LogLines(kToday);
  ASSERT_EQ(lines.size(), 5);
  // Records come at 8, 68, 128 and 188 s; 200 less each leaves 192, 132, 72 and 12 s.
  const char *left[] = {"0:03:12", "0:02:12", "0:01:12", "0:00:12"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(lines[i + 1].endsWith(QStringLiteral(",0:03:20,") + left[i]));
    // Six channels in use give twelve fives. The five commas after them enclose the four empty
    // fields of channels 7 and 8.
    EXPECT_TRUE(lines[i + 1].contains(QStringLiteral(",5,5,5,5,5,5,5,5,5,5,5,5,,,,,")));
  }
}

TEST_F(TestLogFileTest, RecordDueInTheEndingTickIsWritten) {
  Make();
  UseCycle(20, 28); // the second record falls due 8 s into cycle 2: the end
  Form->GoButton->click();
  RunUntil(27.95);
  ASSERT_TRUE(Form->Session().RunActive());
  // Guards the setup: the clock must still be short of 28 s, or the record and the end would not
  // fall into the one tick below.
  ASSERT_LT(Form->Session().MutableRun().OverallClock, 28.0);
  ASSERT_EQ(LogLines(kToday).size(), 2);
  // This tick carries the clock past 28 s, where the second record falls due and the run's time is
  // up. The record must be written although the same tick starts the stopping.
  Tick(0.1);
  EXPECT_EQ(Form->ProcessReportLabel->Text(), QStringLiteral("Stopping..."));
  const QStringList lines = LogLines(kToday);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[2].endsWith(QStringLiteral(",0:00:28,0:00:00")));
}

} // namespace
