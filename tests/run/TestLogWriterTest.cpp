// The log writer on a file system in memory that fails on demand.
#include "TestLogFakeFiles.h"

#include "run/TestLog.h"
#include "run/TestLogWriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace {

const std::string kToday = "Log 2026.12.15.csv";
const std::string kTomorrow = "Log 2026.12.16.csv";

// The number makes each record recognisable, so a lost, doubled or misplaced one shows when whole
// files are compared.
std::string Line(int n) {
  return "record " + std::to_string(n) + ",a,b\r\n";
}

// The date travels beside the text and picks the file; the text itself holds no date here.
TLogRecord Rec(int n, int day = 15) {
  return TLogRecord{2026, 12, day, Line(n)};
}

std::string Header() {
  return LogHeaderLine();
}

std::string WriteErrorText(const std::string &name, int error, const std::string &waiting) {
  return "Error writing log file " + name + ": " + std::strerror(error) + " (" + waiting + ")";
}

class TestLogWriterTest : public testing::Test {
protected:
  FakeLogDisk Disk;
  // Disk has to be declared before Writer: Make() hands out a reference to it while the members
  // are being initialised, and it must outlive the writer.
  std::unique_ptr<TTestLogWriter> Writer = Make();

  std::unique_ptr<TTestLogWriter> Make(size_t maxWaiting = TTestLogWriter::kMaxWaiting) {
    return std::make_unique<TTestLogWriter>(std::make_unique<FakeLogFiles>(Disk), maxWaiting);
  }
};

TEST_F(TestLogWriterTest, FirstRecordCreatesTheDaysFileWithItsHeader) {
  EXPECT_EQ(Writer->Write(Rec(1)).Text, "");
  const TLogReport second = Writer->Write(Rec(2));
  EXPECT_EQ(second.Text, "");
  // Resolved reports the end of an earlier failure, so a plain success leaves it false.
  EXPECT_FALSE(second.Resolved);
  EXPECT_EQ(Disk.Text(kToday), Header() + Line(1) + Line(2));
  EXPECT_EQ(Writer->FileName(), kToday);
  EXPECT_EQ(Disk.Creations, 1);
}

// A record the disk will not take, in the ways a disk refuses one.
struct Refusal {
  const char *Name;
  // Start gets the disk as it stands at that moment, so a limit can be set relative to the bytes
  // already used. End lifts the same trouble again.
  std::function<void(FakeLogDisk &)> Start;
  std::function<void(FakeLogDisk &)> End;
  int Error;
};

// The cases differ in what reaches the file before the error: five bytes, nothing, or the whole
// record when only the sync fails. In each one the file must be cut back, since a record counts as
// written only once it is synced.
const Refusal kRefusals[] = {
    {"disk full in the middle of the record", [](FakeLogDisk &d) { d.Capacity = d.Used() + 5; },
     [](FakeLogDisk &d) { d.Capacity = -1; }, ENOSPC},
    {"disk full before the record", [](FakeLogDisk &d) { d.Capacity = d.Used(); },
     [](FakeLogDisk &d) { d.Capacity = -1; }, ENOSPC},
    {"write refused", [](FakeLogDisk &d) { d.WriteError = EIO; },
     [](FakeLogDisk &d) { d.WriteError = 0; }, EIO},
    {"folder turned read-only", [](FakeLogDisk &d) { d.WriteError = EROFS; },
     [](FakeLogDisk &d) { d.WriteError = 0; }, EROFS},
    {"sync fails after the write", [](FakeLogDisk &d) { d.SyncError = EIO; },
     [](FakeLogDisk &d) { d.SyncError = 0; }, EIO},
};

TEST_F(TestLogWriterTest, RefusedRecordLeavesTheFileWholeWaitsAndGoesOutFirst) {
  for (const Refusal &refusal : kRefusals) {
    SCOPED_TRACE(refusal.Name);
    Disk = FakeLogDisk();
    // A new writer for each case, so no waiting records or earlier error carry over from the case
    // before.
    Writer = Make();
    ASSERT_EQ(Writer->Write(Rec(1)).Text, "");
    refusal.Start(Disk);

    EXPECT_EQ(Writer->Write(Rec(2)).Text,
              WriteErrorText(kToday, refusal.Error, "1 record waiting"));
    EXPECT_EQ(Disk.Text(kToday), Header() + Line(1)) << "the file ends in a whole record";
    const TLogReport stillFull = Writer->Write(Rec(3));
    EXPECT_EQ(stillFull.Text, WriteErrorText(kToday, refusal.Error, "2 records waiting"));
    EXPECT_FALSE(stillFull.Resolved);
    EXPECT_EQ(Disk.Text(kToday), Header() + Line(1));
    EXPECT_EQ(Writer->Waiting(), 2u);

    refusal.End(Disk);
    // The waiting records go out ahead of the new one, which keeps the file in the order 2, 3, 4.
    const TLogReport back = Writer->Write(Rec(4));
    EXPECT_TRUE(back.Resolved);
    EXPECT_EQ(back.Text, "");
    EXPECT_EQ(Writer->Waiting(), 0u);
    EXPECT_EQ(Disk.Text(kToday), Header() + Line(1) + Line(2) + Line(3) + Line(4));
    EXPECT_EQ(Disk.Creations, 1) << "the same file goes on";
    // Once all is out, the next record reports nothing new.
    const TLogReport after = Writer->Write(Rec(5));
    EXPECT_FALSE(after.Resolved);
    EXPECT_EQ(after.Text, "");
  }
}

TEST_F(TestLogWriterTest, HeaderGoesOutWithTheFirstRecordThatSucceeds) {
  // The header is longer than 40 bytes, so the first case breaks inside it and the second three
  // bytes into the record. In the third all bytes are written, but the folder's entry for the new
  // file is not yet synced.
  const Refusal firstWriteRefusals[] = {
      {"header cut off by a full disk", [](FakeLogDisk &d) { d.Capacity = 40; },
       [](FakeLogDisk &d) { d.Capacity = -1; }, ENOSPC},
      {"record cut off after the header",
       [](FakeLogDisk &d) { d.Capacity = static_cast<int64_t>(Header().size()) + 3; },
       [](FakeLogDisk &d) { d.Capacity = -1; }, ENOSPC},
      {"new file's name not synced", [](FakeLogDisk &d) { d.FolderSyncError = EIO; },
       [](FakeLogDisk &d) { d.FolderSyncError = 0; }, EIO},
  };
  for (const Refusal &refusal : firstWriteRefusals) {
    SCOPED_TRACE(refusal.Name);
    Disk = FakeLogDisk();
    Writer = Make();
    refusal.Start(Disk);
    EXPECT_EQ(Writer->Write(Rec(1)).Text,
              WriteErrorText(kToday, refusal.Error, "1 record waiting"));
    // The header is taken back together with the record. It goes out again with the next attempt,
    // so a header left here would appear twice.
    EXPECT_EQ(Disk.Text(kToday), "") << "the new file is left empty";
    refusal.End(Disk);
    EXPECT_TRUE(Writer->Write(Rec(2)).Resolved);
    EXPECT_EQ(Disk.Text(kToday), Header() + Line(1) + Line(2));
  }
}

TEST_F(TestLogWriterTest, ATornRecordThatCouldNotBeCutIsCutBeforeTheNextWrite) {
  Writer->Write(Rec(1));
  // Room for four more bytes lets "reco" through, and with cuts refused that fragment stays in the
  // file.
  Disk.Capacity = Disk.Used() + 4;
  Disk.TruncateError = EIO;
  // The report gives the error that stopped the record, not the one from the cut that failed after
  // it.
  EXPECT_EQ(Writer->Write(Rec(2)).Text, WriteErrorText(kToday, ENOSPC, "1 record waiting"));
  ASSERT_EQ(Disk.Text(kToday), Header() + Line(1) + Line(2).substr(0, 4));

  // The disk has room again but still refuses the cut: nothing is appended
  // to the fragment.
  Disk.Capacity = -1;
  // Now the error is the cut's: it is tried again before anything is written, and while it fails
  // both records wait.
  EXPECT_EQ(Writer->Write(Rec(3)).Text, WriteErrorText(kToday, EIO, "2 records waiting"));
  EXPECT_EQ(Disk.Text(kToday), Header() + Line(1) + Line(2).substr(0, 4));

  Disk.TruncateError = 0;
  EXPECT_TRUE(Writer->Write(Rec(4)).Resolved);
  EXPECT_EQ(Disk.Text(kToday), Header() + Line(1) + Line(2) + Line(3) + Line(4));
}

TEST_F(TestLogWriterTest, PastTheBoundTheOldestWaitingRecordsAreDroppedAndCounted) {
  Writer = Make(3);
  Writer->Write(Rec(1));
  Disk.WriteError = ENOSPC;
  std::string last;
  // With a bound of three, records 2, 3 and 4 fill the queue; 5 pushes out 2 and 6 pushes out 3,
  // so 4, 5 and 6 are left.
  for (int n = 2; n <= 6; ++n)
    last = Writer->Write(Rec(n)).Text;
  EXPECT_EQ(last, WriteErrorText(kToday, ENOSPC, "3 records waiting, 2 dropped"));
  EXPECT_EQ(Writer->Waiting(), 3u);
  EXPECT_EQ(Writer->Dropped(), 2u);

  Disk.WriteError = 0;
  // Record 7 comes while three are waiting, yet 4 is not dropped: the bound counts only what still
  // waits after the attempt to write.
  const TLogReport back = Writer->Write(Rec(7));
  EXPECT_TRUE(back.Resolved);
  // A resolved report can still carry a text: the gap in the file is told once writing works
  // again.
  EXPECT_EQ(back.Text,
            "2 records of the test log were dropped while the log file could not be written.");
  EXPECT_EQ(Disk.Text(kToday), Header() + Line(1) + Line(4) + Line(5) + Line(6) + Line(7));
  // The loss is kept for the exit as well, although nothing is waiting any more.
  EXPECT_EQ(Writer->ExitSummary(),
            "2 records of the test log were dropped while the log file could not be written\n");
}

TEST_F(TestLogWriterTest, AHundredThousandRecordsWaitBeforeAnyIsDropped) {
  Disk.WriteError = ENOSPC;
  for (int n = 1; n <= 100000; ++n)
    Writer->Write(Rec(n));
  EXPECT_EQ(Writer->Waiting(), 100000u);
  EXPECT_EQ(Writer->Dropped(), 0u);
  // One past the default bound: record 1 is dropped, so the file will begin with record 2.
  EXPECT_EQ(Writer->Write(Rec(100001)).Text,
            WriteErrorText(kToday, ENOSPC, "100000 records waiting, 1 dropped"));

  Disk.WriteError = 0;
  // Flush writes what is waiting without needing a new record to set it off.
  EXPECT_TRUE(Writer->Flush().Resolved);
  const std::string text = Disk.Text(kToday);
  EXPECT_EQ(text.substr(0, Header().size() + Line(2).size()), Header() + Line(2));
  EXPECT_TRUE(text.ends_with(Line(99999) + Line(100000) + Line(100001)));
  // Start and end are compared above; the total size shows that nothing in between is missing or
  // doubled. It is summed line by line because a record grows with the digits of its number.
  EXPECT_EQ(
      text.size(), Header().size() + [] {
        size_t bytes = 0;
        for (int n = 2; n <= 100001; ++n)
          bytes += Line(n).size();
        return bytes;
      }());
}

TEST_F(TestLogWriterTest, RecordsWaitingOverMidnightGoIntoTheFileOfTheirOwnDate) {
  Writer->Write(Rec(1, 15));
  Disk.WriteError = ENOSPC;
  Writer->Write(Rec(2, 15));
  Writer->Write(Rec(3, 16));
  // The message names the file of the 15th although the new record is from the 16th: the oldest
  // record is tried first and the later ones stay behind it.
  EXPECT_EQ(Writer->Write(Rec(4, 16)).Text, WriteErrorText(kToday, ENOSPC, "3 records waiting"));
  EXPECT_EQ(Disk.Names.count(kTomorrow), 0u) << "no file for tomorrow while today's records wait";

  Disk.WriteError = 0;
  // One call finishes the file of the 15th and then opens that of the 16th, so the writer ends on
  // the later name.
  EXPECT_TRUE(Writer->Write(Rec(5, 16)).Resolved);
  EXPECT_EQ(Disk.Text(kToday), Header() + Line(1) + Line(2));
  EXPECT_EQ(Disk.Text(kTomorrow), Header() + Line(3) + Line(4) + Line(5));
  EXPECT_EQ(Writer->FileName(), kTomorrow);
}

TEST_F(TestLogWriterTest, VanishedFolderMakesRecordsWaitAndTheNameSearchRunsAgain) {
  Writer->Write(Rec(1, 15));
  Disk.Vanish();
  const std::string cannot = "Error creating log file " + kToday +
                             ":\r\nEFOpenError=Cannot create file " + kToday +
                             ", error 2: " + std::strerror(ENOENT);
  // The open file's name is gone, so the writer tries to make a new file, and it is that creation
  // which fails.
  EXPECT_EQ(Writer->Write(Rec(2, 15)).Text, cannot + " (1 record waiting)");
  EXPECT_EQ(Writer->FileName(), "");
  EXPECT_EQ(Writer->Write(Rec(3, 15)).Text, cannot + " (2 records waiting)");
  Writer->Write(Rec(4, 16));

  // A new folder where the old one was (a stick plugged in again).
  Disk.FolderGone = false;
  // Two files are made in this call, but the text names only the one that follows the lost file.
  // Record 1 had already been written, so it is not written again.
  const TLogReport back = Writer->Write(Rec(5, 16));
  EXPECT_TRUE(back.Resolved);
  EXPECT_EQ(back.Text,
            "Log file " + kToday + " was moved or removed; the log goes on in " + kToday + ".");
  EXPECT_EQ(Disk.Text(kToday), Header() + Line(2) + Line(3));
  EXPECT_EQ(Disk.Text(kTomorrow), Header() + Line(4) + Line(5));
}

TEST_F(TestLogWriterTest, FolderMissingFromTheStartKeepsRecordsForTheirOwnDates) {
  // No file has been open yet, so the later success must not claim that one was moved or removed.
  Disk.FolderGone = true;
  Writer->Write(Rec(1, 15));
  Writer->Write(Rec(2, 16));
  EXPECT_EQ(Writer->Waiting(), 2u);
  Disk.FolderGone = false;
  const TLogReport back = Writer->Flush();
  EXPECT_TRUE(back.Resolved);
  EXPECT_EQ(back.Text, "") << "no file went away: nothing to say about one";
  EXPECT_EQ(Disk.Text(kToday), Header() + Line(1));
  EXPECT_EQ(Disk.Text(kTomorrow), Header() + Line(2));
}

TEST_F(TestLogWriterTest, FileMovedRemovedOrReplacedIsFollowedByANewOne) {
  struct Case {
    const char *Name;
    std::function<void(FakeLogDisk &)> Act;
    // A renamed or removed file frees its name, which is then used again; a replaced one leaves
    // the name taken, so the log moves on to _1.
    std::string NewName;
  };
  const Case cases[] = {
      {"renamed", [](FakeLogDisk &d) { d.Rename(kToday, "kept.csv"); }, kToday},
      {"removed", [](FakeLogDisk &d) { d.Names.erase(kToday); }, kToday},
      {"replaced by another file",
       [](FakeLogDisk &d) {
         // The file put here gets a new inode under the old name, so a check of the name alone
         // would not notice the exchange; the file's identity has to be compared.
         d.Names.erase(kToday);
         d.Put(kToday, "planted\r\n");
       },
       "Log 2026.12.15_1.csv"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    Disk = FakeLogDisk();
    Writer = Make();
    Writer->Write(Rec(1));
    // Keeps the node alive after its name is gone, so its contents can still be checked.
    const std::shared_ptr<FakeNode> first = Disk.Names.at(kToday);
    c.Act(Disk);
    const TLogReport report = Writer->Write(Rec(2));
    EXPECT_EQ(report.Text, "Log file " + kToday + " was moved or removed; the log goes on in " +
                               c.NewName + ".");
    EXPECT_FALSE(report.Resolved);
    EXPECT_EQ(first->Data, Header() + Line(1)) << "nothing more into the file that went away";
    EXPECT_EQ(Disk.Text(c.NewName), Header() + Line(2));
    // The move is told once; the next record goes into the new file without a message.
    EXPECT_EQ(Writer->Write(Rec(3)).Text, "");
    EXPECT_EQ(Disk.Text(c.NewName), Header() + Line(2) + Line(3));
  }
  // The disk is still that of the last case, where the file put in the log's place must be
  // untouched.
  EXPECT_EQ(Disk.Text(kToday), "planted\r\n");
}

TEST_F(TestLogWriterTest, AnyTakenNameIsSkippedAlsoOneTheLookMisses) {
  Disk.Put(kToday, "earlier\r\n");
  // The look calls _1 free, but creating it fails with EEXIST. The writer has to go on to the next
  // number and not report an error.
  Disk.Hidden = {"Log 2026.12.15_1.csv"};
  EXPECT_EQ(Writer->Write(Rec(1)).Text, "");
  EXPECT_EQ(Writer->FileName(), "Log 2026.12.15_2.csv");
  EXPECT_EQ(Disk.Text("Log 2026.12.15_2.csv"), Header() + Line(1));
  EXPECT_EQ(Disk.Text(kToday), "earlier\r\n");
}

// With nothing waiting there is no date to name a file after, so not even an empty one may be
// made.
TEST_F(TestLogWriterTest, FlushWithNothingWaitingTouchesNoFile) {
  const TLogReport report = Writer->Flush();
  EXPECT_EQ(report.Text, "");
  EXPECT_FALSE(report.Resolved);
  EXPECT_EQ(Disk.Creations, 0);
  EXPECT_TRUE(Disk.Names.empty());
}

TEST_F(TestLogWriterTest, ExitSummaryNamesTheRecordsThatNeverReachedTheDisk) {
  EXPECT_EQ(Writer->ExitSummary(), "");
  Writer->Write(Rec(1));
  EXPECT_EQ(Writer->ExitSummary(), "");
  Disk.WriteError = ENOSPC;
  Writer->Write(Rec(2));
  Writer->Write(Rec(3));
  // The summary uses the last error without its bracketed count, since the count already stands at
  // the start.
  EXPECT_EQ(Writer->ExitSummary(), "2 records of the test log could not be written and are lost: "
                                   "Error writing log file " +
                                       kToday + ": " + std::strerror(ENOSPC) + "\n");
  // A creation error's two lines become one.
  Disk.WriteError = 0;
  Disk.Vanish();
  // The failed creation replaces the write error as the last one, and records 2, 3 and 4 are now
  // waiting.
  Writer->Write(Rec(4));
  EXPECT_EQ(Writer->ExitSummary(), "3 records of the test log could not be written and are lost: "
                                   "Error creating log file " +
                                       kToday + ": EFOpenError=Cannot create file " + kToday +
                                       ", error 2: " + std::strerror(ENOENT) + "\n");
}

} // namespace
