#include "platform/RunOnceLock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

class RunOnceLockTest : public testing::Test {
protected:
  QTemporaryDir Dir;
  std::string Folder = Dir.path().toStdString();
};

// Whether a separate process can take the lock.
bool OtherProcessTakes(const std::string &name, const std::string &folder) {
  pid_t pid = fork();
  if (pid == 0) {
    TRunOnceLock lock(name, folder);
    _exit(lock.TryTake() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST_F(RunOnceLockTest, OneHolderAtATime) {
  TRunOnceLock first(kRunOnceLockName, Folder);
  EXPECT_EQ(first.FilePath(), Folder + "/Kivota RunOnce Mutex");
  ASSERT_TRUE(first.TryTake());
  EXPECT_TRUE(first.Held());
  EXPECT_TRUE(first.TryTake()); // the holder may take it again

  TRunOnceLock second(kRunOnceLockName, Folder);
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
  pid_t pid = fork();
  if (pid == 0) {
    TRunOnceLock lock(kRunOnceLockName, Folder);
    _exit(lock.TryTake() ? 0 : 1); // ends without releasing
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  TRunOnceLock lock(kRunOnceLockName, Folder);
  EXPECT_TRUE(lock.TryTake());
}

TEST_F(RunOnceLockTest, NamesAreIndependent) {
  TRunOnceLock a("Lock A", Folder), b("Lock/B", Folder);
  EXPECT_EQ(b.FilePath(), Folder + "/Lock_B");
  EXPECT_TRUE(a.TryTake());
  EXPECT_TRUE(b.TryTake());
}

TEST_F(RunOnceLockTest, ALockThatCannotBeMadeIsNotTaken) {
  TRunOnceLock lock(kRunOnceLockName, Folder + "/missing");
  EXPECT_FALSE(lock.TryTake());
  lock.Release();
  EXPECT_FALSE(lock.Held());
}
