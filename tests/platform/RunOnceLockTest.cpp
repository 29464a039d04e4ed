/*
 * Checks a lock, held through a file, that lets one copy of a program run at a time. Lock objects
 * compete within this process and with a child process, and a lock must become free when it is
 * released or its holder goes away. Further tests settle which folder the lock lives in, so that
 * different users meet at the same file, and which permissions the file gets. The last test puts
 * other kinds of file at the lock's path and expects a refusal with a message.
 */
#include "platform/RunOnceLock.h"
#include "ChildProcess.h"
#include "TestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class RunOnceLockTest : public testing::Test {
protected:
  QTemporaryDir Dir;
  std::string Folder = Dir.path().toStdString();
};

// Whether a separate process can take the lock.
bool OtherProcessTakes(const std::string &name, const std::string &folder) {
  // The lock object is made inside the child, so it opens the file itself instead of sharing a
  // handle with the parent.
  return InChildProcess([&] {
    TRunOnceLock lock(name, folder);
    return lock.TryTake();
  });
}

} // namespace

TEST_F(RunOnceLockTest, OneHolderAtATime) {
  TRunOnceLock first(kRunOnceLockName, Folder);
  EXPECT_EQ(first.FilePath(), Folder + "/Kivota RunOnce Mutex");
  ASSERT_TRUE(first.TryTake());
  EXPECT_TRUE(first.Held());
  EXPECT_TRUE(first.TryTake()); // the holder may take it again

  TRunOnceLock second(kRunOnceLockName, Folder);
  // The second object is refused although it is in the same process, so the lock must belong to
  // the open handle. Classic fcntl record locks belong to the process and would let it through.
  EXPECT_FALSE(second.TryTake());
  EXPECT_FALSE(second.Held());
  EXPECT_FALSE(OtherProcessTakes(kRunOnceLockName, Folder));

  first.Release();
  EXPECT_FALSE(first.Held());
  EXPECT_TRUE(second.TryTake());
}

TEST_F(RunOnceLockTest, ClosingTheHandleReleasesIt) {
  {
    TRunOnceLock first(kRunOnceLockName, Folder);
    ASSERT_TRUE(first.TryTake());
  }
  EXPECT_TRUE(OtherProcessTakes(kRunOnceLockName, Folder));
  TRunOnceLock again(kRunOnceLockName, Folder);
  EXPECT_TRUE(again.TryTake());
}

TEST_F(RunOnceLockTest, AHolderThatEndsLeavesTheLockFree) {
  // The other process takes the lock and ends without releasing it.
  ASSERT_TRUE(OtherProcessTakes(kRunOnceLockName, Folder));
  TRunOnceLock lock(kRunOnceLockName, Folder);
  EXPECT_TRUE(lock.TryTake());
}

TEST_F(RunOnceLockTest, NamesAreIndependent) {
  TRunOnceLock a("Lock A", Folder), b("Lock/B", Folder);
  // A slash would name a subfolder, so it becomes an underscore in the file name.
  EXPECT_EQ(b.FilePath(), Folder + "/Lock_B");
  EXPECT_TRUE(a.TryTake());
  EXPECT_TRUE(b.TryTake());
}

TEST_F(RunOnceLockTest, ALockThatCannotBeMadeIsNotTaken) {
  TRunOnceLock lock(kRunOnceLockName, Folder + "/missing");
  EXPECT_FALSE(lock.TryTake());
  // Releasing a lock that was never taken must be harmless.
  lock.Release();
  EXPECT_FALSE(lock.Held());
}

// ---- one lock for the whole machine -------------------------------------------------

namespace {

// Sets an environment variable for the test's length.
class EnvSetting {
public:
  // A null value removes the variable. The name is kept as a pointer, so it has to outlive the
  // object; the callers pass literals. The old value is copied, because changing the environment
  // can invalidate what getenv returned.
  EnvSetting(const char *name, const char *value) : Name(name) {
    if (const char *old = std::getenv(name))
      Old = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~EnvSetting() {
    if (Old)
      ::setenv(Name, Old->c_str(), 1);
    else
      ::unsetenv(Name);
  }

private:
  const char *Name;
  std::optional<std::string> Old;
};

std::string SharedFolder() {
  // Repeats the expected choice, since whether /run/lock can be written to differs between
  // machines.
  return ::access("/run/lock", W_OK | X_OK) == 0 ? "/run/lock" : "/tmp";
}

} // namespace

TEST(RunOnceLockFolderTest, EveryUserFindsTheSameFolder) {
  // An override from the caller's environment would decide each result below, so it is removed
  // first.
  EnvSetting noOverride("KIVOTA_LOCK_DIR", nullptr);
  QTemporaryDir a, b;
  std::vector<std::string> seen;
  // Two runtime folders stand for two users; the block after the loop adds a session that has
  // neither variable.
  for (const QString &runtime : {a.path(), b.path()}) {
    const std::string folder = runtime.toStdString();
    EnvSetting xdg("XDG_RUNTIME_DIR", folder.c_str());
    EnvSetting tmp("TMPDIR", folder.c_str());
    seen.push_back(RunOnceLockFolder());
  }
  {
    EnvSetting xdg("XDG_RUNTIME_DIR", nullptr);
    EnvSetting tmp("TMPDIR", nullptr);
    seen.push_back(RunOnceLockFolder());
  }
  for (const std::string &folder : seen)
    EXPECT_EQ(folder, SharedFolder());
}

TEST(RunOnceLockFolderTest, ARunOfTestsMayGiveEachCopyItsOwnFolder) {
  EnvSetting own("KIVOTA_LOCK_DIR", "/some/where");
  EXPECT_EQ(RunOnceLockFolder(), "/some/where");
}

TEST_F(RunOnceLockTest, ANewLockFileIsOpenToEveryUserWhateverTheUmask) {
  // This umask would cut a requested mode of 0666 down to 0600, so asking for it on creation is
  // not enough.
  const mode_t old = ::umask(077);
  {
    TRunOnceLock lock(kRunOnceLockName, Folder);
    // EXPECT and not ASSERT: an early return would leave the umask changed for later tests.
    EXPECT_TRUE(lock.TryTake());
  }
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat((Folder + "/Kivota RunOnce Mutex").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
}

TEST_F(RunOnceLockTest, APathThatIsNotARegularFileIsRefusedAndSaysSo) {
  const std::string path = Folder + "/Kivota RunOnce Mutex";
  const std::string target = Folder + "/target";
  WriteFile(target, "keep");
  struct Case {
    const char *What;
    // The actions return nothing because ASSERT can be used only in void functions.
    std::function<void()> Make;
  };
  const std::vector<Case> cases = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }},
      {"a folder", [&] { ASSERT_EQ(::mkdir(path.c_str(), 0777), 0); }},
      {"a link to a file", [&] { ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0); }},
      {"a dangling link",
       [&] { ASSERT_EQ(::symlink((Folder + "/nothing").c_str(), path.c_str()), 0); }},
  };
  for (const Case &c : cases) {
    // The path is cleared of the previous case: rmdir removes a folder and unlink the other kinds.
    // The call that does not apply fails and is ignored.
    SCOPED_TRACE(c.What);
    ::rmdir(path.c_str());
    ::unlink(path.c_str());
    c.Make();
    const std::string err = Folder + "/stderr";
    // The child ends false when the lock was taken, or when opening it hangs.
    EXPECT_TRUE(InChildProcess(
        [&] {
          // Standard error is redirected in the child, so the parent's own stays as it was.
          const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          ::dup2(fd, 2);
          TRunOnceLock lock(kRunOnceLockName, Folder);
          return !lock.TryTake();
        },
        5));
    EXPECT_EQ(ReadFile(err), "kivota6: the lock " + path +
                                 " is not a regular file; remove it so that the program can "
                                 "start\n");
    EXPECT_EQ(ReadFile(target), "keep");
    // Opening with O_CREAT follows a dangling link and would create the file it points to.
    EXPECT_FALSE(std::filesystem::exists(Folder + "/nothing"));
  }
}
