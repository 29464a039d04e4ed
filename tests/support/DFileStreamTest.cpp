// The flagged file stream.
#include "support/DFileStream.h"

#include <QDir>
#include <QTemporaryDir>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The tests open temporary files through TDFileStream and compare what the stream reports with
// what the file system shows. The fixture makes a fresh folder per test and installs a
// process-wide hook that appends the path of each notified close to this list. A stream notifies
// from its destructor, so many tests keep it in an inner block and check the list or the file
// after the block ends. Failed opens are turned into message strings by OpenError, which the error
// and sharing tests compare with the expected text.
std::vector<std::string> g_notified;

class DFileStreamTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // The list outlives a test, so paths left by the previous one are dropped before the hook can
    // add new ones.
    g_notified.clear();
    TDFileStream::ShellNotifyHook = [](const std::string &path) { g_notified.push_back(path); };
  }
  // The hook is static and would otherwise stay installed for whatever runs next in this process.
  void TearDown() override { TDFileStream::ShellNotifyHook = nullptr; }

  std::string Path(const char *name) const { return dir_.path().toStdString() + "/" + name; }

  // Truncates an existing file. The stream closes on return, so the text is on file before the
  // caller's next step.
  static void Put(const std::string &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
  }
  // Reads past TDFileStream, through a plain ifstream. A missing or unreadable file gives "" just
  // like an empty one, so a test that must tell them apart also uses Exists.
  static std::string Get(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // Any failure of stat counts as absent, not just a missing name.
  static bool Exists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }
  // The message of the EFOpenError that opening throws, or "" when it opens.
  static std::string OpenError(const std::string &path, uint8_t flags) {
    // A successful open is closed again at the end of the try block. Its share is therefore given
    // back before the next call, and if it could write, the hook has been called too.
    try {
      TDFileStream s(path, flags);
    } catch (const EFOpenError &e) {
      return e.what();
    }
    return "";
  }
  // The expected refusal when another opener stands in the way. 16 is EBUSY on Linux, and create
  // picks the wording used for the creating modes.
  static std::string Busy(const std::string &path, bool create = false) {
    return std::string(create ? "Cannot create file " : "Cannot open file ") + path +
           ", error 16: Device or resource busy";
  }
  // The count includes "." and ".." and the descriptor opendir itself uses, so it is meaningful
  // just as a difference between two calls.
  static int OpenFdCount() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
      while (readdir(d))
        ++n;
      closedir(d);
    }
    return n;
  }

  // Removes the folder and its contents when the fixture is destroyed, so tests need not clean up
  // after themselves.
  QTemporaryDir dir_;
};

// ---- Opening modes ----------------------------------------------------------

TEST_F(DFileStreamTest, CreateAlwaysReadWriteEmptiesAnExistingFile) {
  const std::string p = Path("log.csv");
  Put(p, "old contents");
  {
    TDFileStream s(p, dfCreateAlways | dfReadWrite); // 15
    EXPECT_EQ(s.FileName, p);
    EXPECT_TRUE(s.NotifyOnClose);
    EXPECT_GE(s.Handle(), 0);
    // Checked before anything is written: the open itself empties the file, not the first write.
    EXPECT_EQ(Get(p), "");
    EXPECT_EQ(s.WriteText("a;b\r\n"), 5);
    // The write left the position at 5, so without going back the read would find the end of the
    // file.
    EXPECT_EQ(s.Seek(0, SEEK_SET), 0);
    char buf[16] = {};
    EXPECT_EQ(s.Read(buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "a;b\r\n");
    // Others may read and write it meanwhile.
    TDFileStream reader(p, dfRead);
    // This one writes nothing, yet its close is notified: the right to write counts, not the use
    // of it.
    TDFileStream writer(p, dfWrite);
    EXPECT_EQ(Get(p), "a;b\r\n");
    EXPECT_TRUE(g_notified.empty());
  }
  // The stream and the writer notify, the reader does not.
  EXPECT_EQ(g_notified, (std::vector<std::string>{p, p}));
}

TEST_F(DFileStreamTest, CreateAlwaysMakesAMissingFile) {
  const std::string p = Path("new.csv");
  {
    TDFileStream s(p, dfCreateAlways | dfWrite);
    // The file is there as soon as the stream is open, before any write.
    EXPECT_TRUE(Exists(p));
  }
  EXPECT_EQ(Get(p), "");
}

TEST_F(DFileStreamTest, CreateNewMakesAMissingFileWithMode0666LessUmask) {
  const std::string p = Path("fresh.csv");
  // The mask can be read just by setting it, so it is set to a throwaway value and put back on the
  // next line.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  {
    TDFileStream s(p, dfCreate | dfWrite);
    EXPECT_EQ(s.WriteText("x"), 1);
  }
  struct stat st;
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  // With a mask of 022 the file gets 0666 & ~022 = 0644.
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
  EXPECT_EQ(Get(p), "x");
}

TEST_F(DFileStreamTest, OpenAlwaysOpensOrCreates) {
  const std::string p = Path("a.csv");
  {
    TDFileStream s(p, dfAlways | dfWrite);
    EXPECT_EQ(s.WriteText("first"), 5);
  }
  {
    TDFileStream s(p, dfAlways | dfReadWrite); // existing: contents kept
    // Zeroed and larger than the 5 bytes in the file, so the text stays terminated for the string
    // built from it below. Asking for 8 also shows that a short read returns the count it got.
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 5);
    EXPECT_EQ(std::string(buf), "first");
    // The end is at 5, so the "+" lands behind the old text and gives "first+".
    EXPECT_EQ(s.Seek(0, SEEK_END), 5);
    EXPECT_EQ(s.WriteText("+"), 1);
  }
  EXPECT_EQ(Get(p), "first+");
}

// What stands at the path before the open.
enum class Before { Nothing, File, LockedFile, FileAsFolder };

// One refused open. The expected message is put together from create, the path and error, so a row
// holds just the part that differs.
struct OpenErrorCase {
  const char *name; // below the folder; "" is the folder itself
  Before before;
  uint8_t flags;
  bool create; // "Cannot create file" rather than "Cannot open file"
  const char *error;
};

void PrintTo(const OpenErrorCase &c, std::ostream *os) {
  *os << (*c.name ? c.name : "folder") << " flags " << int(c.flags);
}

// The wording follows the creation mode: dfCreate and dfCreateAlways say "create", while dfAlways
// says "open" even though it may create. A missing parent folder gives error 2, a plain file used
// as a folder gives error 20, and a folder opened as a file gives error 21 even with no rights
// asked for.
const OpenErrorCase kOpenErrorCases[] = {
    {"x.csv", Before::File, dfCreate | dfWrite, true, "error 17: File exists"},
    {"x.csv", Before::File, dfCreate, true, "error 17: File exists"},
    {"x.csv", Before::Nothing, dfRead, false, "error 2: No such file or directory"},
    {"x.csv", Before::Nothing, dfReadWrite, false, "error 2: No such file or directory"},
    {"x.csv", Before::Nothing, 0, false, "error 2: No such file or directory"},
    {"no/such/x.csv", Before::Nothing, dfCreateAlways | dfWrite, true,
     "error 2: No such file or directory"},
    {"no/such/x.csv", Before::Nothing, dfAlways | dfWrite, false,
     "error 2: No such file or directory"},
    {"", Before::Nothing, dfRead, false, "error 21: Is a directory"},
    {"", Before::Nothing, 0, false, "error 21: Is a directory"},
    {"", Before::Nothing, dfWrite, false, "error 21: Is a directory"},
    {"plain/x.csv", Before::FileAsFolder, dfAlways | dfWrite, false, "error 20: Not a directory"},
    {"plain/x.csv", Before::FileAsFolder, dfCreate | dfWrite, true, "error 20: Not a directory"},
    {"locked.csv", Before::LockedFile, dfRead, false, "error 13: Permission denied"},
    {"locked.csv", Before::LockedFile, dfCreateAlways | dfWrite, true,
     "error 13: Permission denied"},
};

class DFileStreamOpenError : public DFileStreamTest,
                             public testing::WithParamInterface<OpenErrorCase> {};

// Every refused open names the path as given and the system's error, creates
// nothing, leaves an existing file as it was and notifies nobody.
TEST_P(DFileStreamOpenError, SaysWhyAndChangesNothing) {
  const OpenErrorCase &c = GetParam();
  // Root could open the file despite mode 0, and the expected error 13 would not come.
  if (c.before == Before::LockedFile && ::geteuid() == 0)
    GTEST_SKIP() << "root ignores file permissions";
  // For the folder itself no slash is added, because the message must repeat the path exactly as
  // it was passed.
  const std::string p = *c.name ? Path(c.name) : dir_.path().toStdString();
  switch (c.before) {
  case Before::Nothing:
    break;
  case Before::File:
    Put(p, "keep");
    break;
  case Before::LockedFile:
    Put(p, "keep");
    // Mode 0 takes away both reading and writing, so the same setup serves the dfRead row and the
    // create-always row.
    ASSERT_EQ(::chmod(p.c_str(), 0), 0);
    break;
  case Before::FileAsFolder:
    // The file goes where the path expects a folder: "plain" exists as a file and "plain/x.csv"
    // can't be reached through it.
    Put(Path("plain"), "");
    break;
  }
  EXPECT_EQ(OpenError(p, c.flags),
            std::string(c.create ? "Cannot create file " : "Cannot open file ") + p + ", " +
                c.error);
  EXPECT_TRUE(g_notified.empty()); // no stream came into being
  if (c.before == Before::LockedFile) {
    // The rights must come back first, or Get could not read the file and would return "" instead
    // of "keep".
    ASSERT_EQ(::chmod(p.c_str(), 0600), 0);
  }
  if (c.before == Before::File || c.before == Before::LockedFile) {
    EXPECT_EQ(Get(p), "keep");
  }
  // The empty name is left out because it stands for the folder, which does exist.
  if (c.before == Before::Nothing && *c.name) {
    EXPECT_FALSE(Exists(p));
  }
}

INSTANTIATE_TEST_SUITE_P(DFileStream, DFileStreamOpenError, testing::ValuesIn(kOpenErrorCases));

TEST_F(DFileStreamTest, MessageCarriesThePathAsGiven) {
  // The current folder belongs to the whole process. It is put back before the messages are
  // compared, so a mismatch doesn't leave later tests in a folder that is about to be removed.
  const QString old = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir_.path()));
  const std::string relMissing = OpenError("x.csv", dfRead | dfWrite);
  // Also a relative path, so it lands in the temporary folder that is current now.
  Put("y.csv", "");
  const std::string relExists = OpenError("y.csv", dfCreate | dfReadWrite);
  ASSERT_TRUE(QDir::setCurrent(old));
  EXPECT_EQ(relMissing, "Cannot open file x.csv, error 2: No such file or directory");
  EXPECT_EQ(relExists, "Cannot create file y.csv, error 17: File exists");
}

TEST_F(DFileStreamTest, FailedOpensLeaveNoDescriptorOpen) {
  const std::string p = Path("f.csv");
  Put(p, "abc");
  TDFileStream holder(p, dfRead | dfDenyWrite);
  // Taken with the holder already open, so its descriptor is in both counts and cancels out.
  const int before = OpenFdCount();
  // Four different refusals per round: busy, already existing, missing, and a folder. One leaked
  // descriptor per round would raise the count by 20.
  for (int i = 0; i < 20; ++i) {
    EXPECT_NE(OpenError(p, dfWrite), "");
    EXPECT_NE(OpenError(p, dfCreate), "");
    EXPECT_NE(OpenError(Path("missing"), dfRead), "");
    EXPECT_NE(OpenError(dir_.path().toStdString(), dfRead), "");
  }
  EXPECT_EQ(OpenFdCount(), before);
}

TEST_F(DFileStreamTest, DescriptorIsCloseOnExec) {
  const std::string p = Path("c.csv");
  TDFileStream s(p, dfCreateAlways | dfReadWrite);
  const int fdFlags = ::fcntl(s.Handle(), F_GETFD);
  // A failed fcntl returns -1, which has the close-on-exec bit set and would pass the next check.
  ASSERT_GE(fdFlags, 0);
  EXPECT_TRUE(fdFlags & FD_CLOEXEC);
}

// ---- Reading and writing ----------------------------------------------------

TEST_F(DFileStreamTest, WriteTextWritesExactlyTheBytes) {
  const std::string p = Path("t.csv");
  {
    TDFileStream s(p, dfCreateAlways | dfWrite);
    EXPECT_EQ(s.WriteText(""), 0);
    EXPECT_EQ(s.WriteText("Date;Time\r\n"), 11);
    // The length is given because a string built from the bare literal would end at the NUL and
    // hold just "a".
    EXPECT_EQ(s.WriteText(std::string("a\0b", 3)), 3); // its length, NULs included
    EXPECT_EQ(s.WriteText(""), 0);
  }
  // 11 bytes from the first text and 3 from the second make 14; the empty writes add nothing.
  EXPECT_EQ(Get(p), std::string("Date;Time\r\na\0b", 14));
}

// The read and write rights choose the descriptor's access mode; a call the
// rights do not allow fails with EBADF and changes nothing. Seeking needs no
// right, and only a stream that may write notifies when it closes.
TEST_F(DFileStreamTest, RightsDecideWhatTheStreamMayDo) {
  const std::string p = Path("m.csv");
  struct Case {
    uint8_t flags;
    int mode;
    bool read, write;
  } const cases[] = {
      {dfRead, O_RDONLY, true, false},
      {dfWrite, O_WRONLY, false, true},
      {dfReadWrite, O_RDWR, true, true},
      {0, O_RDONLY, false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags));
    // Rewritten for each row, since a row with the write right turns the text into "Xbc".
    Put(p, "abc");
    g_notified.clear();
    {
      TDFileStream s(p, c.flags);
      // With no rights the descriptor is still opened O_RDONLY, as the system has no mode for
      // neither. The EBADF that Read gives in that row must therefore come from the stream's own
      // check.
      EXPECT_EQ(::fcntl(s.Handle(), F_GETFL) & O_ACCMODE, c.mode);
      EXPECT_EQ(s.NotifyOnClose, c.write);
      char buf[4] = {};
      // Cleared before each attempt so that a code found afterwards belongs to that attempt.
      s.LastError = 0;
      if (c.read) {
        EXPECT_EQ(s.Read(buf, 3), 3);
        EXPECT_EQ(std::string(buf), "abc");
        EXPECT_EQ(s.Read(buf, 3), 0); // end of file
      } else {
        EXPECT_EQ(s.Read(buf, 3), 0);
        EXPECT_EQ(s.LastError, EBADF);
      }
      EXPECT_EQ(s.Seek(0, SEEK_END), 3);
      // Back to the start, so that the one-byte write replaces the "a" and leaves "Xbc".
      EXPECT_EQ(s.Seek(0, SEEK_SET), 0);
      s.LastError = 0;
      if (c.write) {
        EXPECT_EQ(s.WriteText("X"), 1);
      } else {
        EXPECT_EQ(s.WriteText("xyz"), 0);
        EXPECT_EQ(s.LastError, EBADF);
        s.LastError = 0;
        EXPECT_EQ(s.Write("q", 1), 0);
        EXPECT_EQ(s.LastError, EBADF);
      }
      // An empty write gives 0 whether or not writing is allowed.
      EXPECT_EQ(s.WriteText(""), 0);
    }
    EXPECT_EQ(Get(p), c.write ? "Xbc" : "abc");
    EXPECT_EQ(g_notified, c.write ? std::vector<std::string>{p} : std::vector<std::string>{});
  }
  { TDFileStream s(p, dfCreateAlways); } // create always empties it without any right
  EXPECT_EQ(Get(p), "");
}

TEST_F(DFileStreamTest, NegativeAndZeroCounts) {
  const std::string p = Path("z.csv");
  TDFileStream s(p, dfCreateAlways | dfReadWrite);
  char buf[4] = {};
  EXPECT_EQ(s.Write(buf, 0), 0);
  EXPECT_EQ(s.Read(buf, 0), 0);
  // Zero counts are not errors, and a newly opened stream starts with no error recorded.
  EXPECT_EQ(s.LastError, 0);
  // A negative count is refused with the return value 0, not -1, so LastError is what tells it
  // from an empty transfer.
  EXPECT_EQ(s.Write(buf, -1), 0);
  EXPECT_EQ(s.LastError, EINVAL);
  s.LastError = 0;
  EXPECT_EQ(s.Read(buf, -1), 0);
  EXPECT_EQ(s.LastError, EINVAL);
}

TEST_F(DFileStreamTest, SeekReportsPositionsAndRefusals) {
  const std::string p = Path("s.csv");
  TDFileStream s(p, dfCreateAlways | dfReadWrite);
  EXPECT_EQ(s.WriteText("0123456789"), 10);
  // From here the position goes 10, then 10 - 4 = 6, then 6 + 2 = 8, then 3, and the one-byte read
  // moves it to 4.
  EXPECT_EQ(s.Seek(0, SEEK_CUR), 10);
  EXPECT_EQ(s.Seek(-4, SEEK_END), 6);
  EXPECT_EQ(s.Seek(2, SEEK_CUR), 8);
  EXPECT_EQ(s.Seek(3, SEEK_SET), 3);
  char c = 0;
  EXPECT_EQ(s.Read(&c, 1), 1);
  EXPECT_EQ(c, '3');
  EXPECT_EQ(s.Seek(-1, SEEK_SET), -1);
  EXPECT_EQ(s.LastError, EINVAL);
  s.LastError = 0;
  // 42 is none of the SEEK_ constants used here, and is refused like the negative position above.
  EXPECT_EQ(s.Seek(0, 42), -1);
  EXPECT_EQ(s.LastError, EINVAL);
  EXPECT_EQ(s.Seek(0, SEEK_CUR), 4); // unchanged by the refusals
}

TEST_F(DFileStreamTest, SyncFlushesAndReportsFailure) {
  const std::string p = Path("sync.csv");
  {
    TDFileStream s(p, dfCreateAlways | dfWrite);
    EXPECT_EQ(s.WriteText("line\r\n"), 6);
    EXPECT_TRUE(s.Sync());
    EXPECT_EQ(s.LastError, 0);
  }
  // fdatasync is not defined on a FIFO: Sync says so.
  const std::string fifo = Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TDFileStream f(fifo, dfReadWrite); // O_RDWR does not wait for a partner on Linux
  EXPECT_FALSE(f.Sync());
  EXPECT_EQ(f.LastError, EINVAL);
}

TEST_F(DFileStreamTest, WriteFailureReturnsZero) {
  // /dev/full refuses every write with ENOSPC.
  if (!Exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full";
  // Opening the device succeeds; the refusal comes with the write, so the constructor doesn't
  // throw here.
  TDFileStream s("/dev/full", dfWrite);
  EXPECT_EQ(s.WriteText("abc"), 0);
  EXPECT_EQ(s.LastError, ENOSPC);
}

// ---- Notification and delete-on-close ---------------------------------------

TEST_F(DFileStreamTest, NotifyOnCloseFollowsWriteAndDeleteOnClose) {
  const std::string p = Path("n.csv");
  Put(p, "");
  // The right to write turns notification on. The sharing and indexing flags make no difference,
  // whether it is on or off.
  struct {
    uint8_t flags;
    bool notify;
  } const cases[] = {
      {0, false},
      {dfRead, false},
      {dfWrite, true},
      {dfReadWrite, true},
      {dfRead | dfDenyRead | dfDenyWrite | dfNotIndexed, false},
      {dfWrite | dfNotIndexed, true},
  };
  for (const auto &c : cases) {
    g_notified.clear();
    {
      TDFileStream s(p, c.flags);
      EXPECT_EQ(s.NotifyOnClose, c.notify) << int(c.flags);
    }
    EXPECT_EQ(g_notified.size(), c.notify ? 1u : 0u) << int(c.flags);
  }
  g_notified.clear();
  {
    // Kept out of the table and run last, because closing this stream removes the file the rows
    // above open. Deleting changes the folder, so it notifies even with just the read right.
    TDFileStream s(p, dfRead | dfDeleteOnClose);
    EXPECT_TRUE(s.NotifyOnClose);
  }
  EXPECT_EQ(g_notified, std::vector<std::string>{p});
}

TEST_F(DFileStreamTest, NoHookNoNotification) {
  // Takes away the hook that SetUp installed. The stream still sets NotifyOnClose, so its
  // destructor has to cope with having nobody to call.
  TDFileStream::ShellNotifyHook = nullptr;
  TDFileStream s(Path("h.csv"), dfCreateAlways | dfWrite); // destroyed without a hook: fine
  EXPECT_TRUE(s.NotifyOnClose);
}

TEST_F(DFileStreamTest, DeleteOnCloseRemovesTheFile) {
  const std::string p = Path("tmp.csv");
  {
    TDFileStream s(p, dfCreateAlways | dfReadWrite | dfDeleteOnClose);
    EXPECT_EQ(s.WriteText("scratch"), 7);
    EXPECT_TRUE(Exists(p));
    // Others may open it meanwhile.
    TDFileStream other(p, dfRead);
    // The second opener sees the 7 bytes while the file still has its name. It is declared later
    // and so closes first, and being a reader it adds no notification.
    char buf[8] = {};
    EXPECT_EQ(other.Read(buf, 7), 7);
  }
  EXPECT_FALSE(Exists(p));
  EXPECT_EQ(g_notified, std::vector<std::string>{p});
}

TEST_F(DFileStreamTest, DeleteOnCloseSparesAFileThatTookThePath) {
  const std::string p = Path("d.csv");
  const std::string moved = Path("moved.csv");
  {
    TDFileStream s(p, dfCreateAlways | dfWrite | dfDeleteOnClose);
    ASSERT_EQ(::rename(p.c_str(), moved.c_str()), 0); // others may rename it
    // A different file now stands at the old path. Deleting by name alone would remove it, so the
    // stream must recognise that it is not the file it opened.
    Put(p, "someone else's");
  }
  EXPECT_EQ(Get(p), "someone else's");
  EXPECT_TRUE(Exists(moved));
}

TEST_F(DFileStreamTest, DeleteOnCloseAfterTheFileWasDeleted) {
  const std::string p = Path("gone.csv");
  {
    TDFileStream s(p, dfCreateAlways | dfWrite | dfDeleteOnClose);
    // The name is already gone when the destructor wants to delete it, and the close must get
    // through that quietly.
    ASSERT_EQ(::unlink(p.c_str()), 0);
  }
  EXPECT_FALSE(Exists(p));
}

// ---- Sharing ----------------------------------------------------------------

TEST_F(DFileStreamTest, DenyWriteRefusesLaterWritersUntilClosed) {
  const std::string p = Path("share.csv");
  Put(p, "abc");
  // Held by pointer so that reset can close it in the middle of the test and show that the
  // refusals end with it.
  auto first = std::make_unique<TDFileStream>(p, dfRead | dfDenyWrite);
  EXPECT_EQ(OpenError(p, dfWrite), Busy(p));
  EXPECT_EQ(OpenError(p, dfReadWrite), Busy(p));
  EXPECT_EQ(OpenError(p, dfAlways | dfWrite), Busy(p));
  EXPECT_EQ(OpenError(p, dfCreateAlways | dfWrite), Busy(p, true));
  EXPECT_EQ(Get(p), "abc");                          // the refused create-always emptied nothing
  EXPECT_EQ(OpenError(p, dfRead), "");               // reading is shared
  EXPECT_EQ(OpenError(p, dfRead | dfDenyWrite), ""); // so is denying writes
  EXPECT_EQ(OpenError(p, 0), "");
  // A share can be refused in either direction: here the newcomer denies what the first opener is
  // already doing.
  EXPECT_EQ(OpenError(p, dfRead | dfDenyRead), Busy(p)); // first one reads
  first.reset();
  EXPECT_EQ(OpenError(p, dfWrite), "");
  // Asks for both rights and denies both, which works just because nobody else has the file open.
  EXPECT_EQ(OpenError(p, dfReadWrite | dfDenyRead | dfDenyWrite), "");
}

TEST_F(DFileStreamTest, DenyReadRefusesLaterReadersUntilClosed) {
  const std::string p = Path("log.csv");
  // This opener writes but doesn't deny writing, so later writers get in while readers are kept
  // out.
  auto first = std::make_unique<TDFileStream>(p, dfCreateAlways | dfWrite | dfDenyRead);
  EXPECT_EQ(OpenError(p, dfRead), Busy(p));
  EXPECT_EQ(OpenError(p, dfReadWrite), Busy(p));
  EXPECT_EQ(OpenError(p, dfWrite), ""); // writing is shared
  EXPECT_EQ(OpenError(p, dfWrite | dfDenyRead), "");
  EXPECT_EQ(OpenError(p, dfWrite | dfDenyWrite), Busy(p)); // first one writes
  first.reset();
  EXPECT_EQ(OpenError(p, dfRead), "");
}

TEST_F(DFileStreamTest, ALaterOpenerMayNotDenyWhatAnEarlierOneDoes) {
  const std::string p = Path("e.csv");
  Put(p, "");
  {
    TDFileStream reader(p, dfRead);
    EXPECT_EQ(OpenError(p, dfWrite | dfDenyRead), Busy(p));
    // Denying without asking for a right of its own is refused too: what counts is that a reader
    // is already there.
    EXPECT_EQ(OpenError(p, dfDenyRead), Busy(p));
    // Denying writes is no conflict here, since the earlier opener just reads.
    EXPECT_EQ(OpenError(p, dfWrite | dfDenyWrite), "");
  }
  {
    TDFileStream writer(p, dfWrite);
    EXPECT_EQ(OpenError(p, dfRead | dfDenyWrite), Busy(p));
    EXPECT_EQ(OpenError(p, dfDenyWrite), Busy(p));
    EXPECT_EQ(OpenError(p, dfRead | dfDenyRead), "");
  }
  // Openers without rights that deny both do not get in each other's way,
  // but keep readers and writers out.
  {
    TDFileStream a(p, dfDenyRead | dfDenyWrite);
    TDFileStream b(p, dfDenyRead | dfDenyWrite);
    EXPECT_EQ(OpenError(p, dfRead), Busy(p));
    EXPECT_EQ(OpenError(p, dfWrite), Busy(p));
    // An opener with no rights does nothing that the two denials forbid.
    EXPECT_EQ(OpenError(p, 0), "");
  }
  EXPECT_EQ(OpenError(p, dfReadWrite), "");
}

TEST_F(DFileStreamTest, ManyWriteOnlyOpenersShareAndAreAllSeen) {
  const std::string p = Path("many.csv");
  Put(p, "");
  std::vector<std::unique_ptr<TDFileStream>> writers;
  // Each one writes and denies reading. None of them reads or denies writing, so they don't
  // conflict with each other.
  for (int i = 0; i < 10; ++i)
    writers.push_back(std::make_unique<TDFileStream>(p, dfWrite | dfDenyRead));
  EXPECT_EQ(OpenError(p, dfRead), Busy(p));
  EXPECT_EQ(OpenError(p, dfDenyWrite), Busy(p));
  // Checked after each close with 9 down to 1 writers left, so closing one must not release the
  // claim of those that remain.
  while (writers.size() > 1) {
    writers.pop_back();
    EXPECT_EQ(OpenError(p, dfDenyWrite), Busy(p));
  }
  writers.clear();
  EXPECT_EQ(OpenError(p, dfRead | dfDenyWrite), "");
}

TEST_F(DFileStreamTest, SharingHoldsAcrossProcesses) {
  const std::string p = Path("x.csv");
  Put(p, "abc");
  auto first = std::make_unique<TDFileStream>(p, dfRead | dfDenyWrite);
  // The child's exit code: 0 opened, 1 refused as busy, 2 anything else.
  auto childOpens = [&](uint8_t flags) {
    // The child works on copies of the test's objects and leaves through _exit, so their
    // destructors don't run there and the temporary folder is not removed under the parent.
    const pid_t pid = ::fork();
    if (pid == 0) {
      int code = 2;
      try {
        TDFileStream s(p, flags);
        code = 0;
      } catch (const EFOpenError &e) {
        // Just the exact busy message counts as a refusal; another error keeps the code at 2 and
        // fails the comparison.
        code = std::string(e.what()) == Busy(p) ? 1 : 2;
      }
      ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // -1 stands for a child that did not exit normally, for example one ended by a signal, and
    // matches none of the three codes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(childOpens(dfWrite), 1);
  EXPECT_EQ(childOpens(dfRead), 0);
  first.reset();
  EXPECT_EQ(childOpens(dfWrite), 0);
}

} // namespace
