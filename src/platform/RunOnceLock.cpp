#include "platform/RunOnceLock.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Never waits (a FIFO planted at the path would block a plain open until a
// writer came), never follows a link (another user may have planted one to a
// file of theirs or of ours), never leaks into a child process.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;

std::string NotAFile(const std::string &path) {
  return "the lock " + path + " is not a regular file; remove it so that the program can start";
}

// Opens the lock file, creating it for everyone when missing. An existing
// file is opened without O_CREAT: in a sticky shared folder the kernel
// refuses O_CREAT on another user's file (fs.protected_regular), and flock()
// needs only a read handle. problem says why when it returns -1.
int OpenLockFile(const std::string &path, std::string &problem) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::open(path.c_str(), kOpenFlags);
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0666);
      if (fd < 0 && errno == EEXIST)
        continue; // made meanwhile, or a dangling link: look again
      // Whatever the umask, every user of the machine can open it.
      if (fd >= 0)
        ::fchmod(fd, 0666);
    }
    if (fd < 0) {
      problem = errno == ELOOP ? NotAFile(path)
                               : "cannot open the lock " + path + ": " + std::strerror(errno);
      return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      problem = NotAFile(path);
      return -1;
    }
    return fd;
  }
  problem = NotAFile(path);
  return -1;
}

} // namespace

std::string RunOnceLockFolder() {
  // Tests that start several copies side by side give each its own folder.
  const char *own = std::getenv("KIVOTA_LOCK_DIR");
  if (own && *own)
    return own;
  // The same folder for every user, whatever their runtime or temporary
  // folder: one copy per machine, not per user.
  struct stat st {};
  if (::stat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode) &&
      ::access("/run/lock", W_OK | X_OK) == 0)
    return "/run/lock";
  return P_tmpdir;
}

TRunOnceLock::TRunOnceLock(const std::string &name, const std::string &folder) {
  std::string file = name;
  std::replace(file.begin(), file.end(), '/', '_');
  Path = folder + "/" + file;
  Fd = OpenLockFile(Path, Problem);
}

TRunOnceLock::~TRunOnceLock() {
  if (Fd >= 0)
    ::close(Fd);
}

bool TRunOnceLock::TryTake() {
  if (IsHeld)
    return true;
  if (Fd < 0) {
    std::fprintf(stderr, "kivota6: %s\n", Problem.c_str());
    return false;
  }
  int rc;
  do
    rc = ::flock(Fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  IsHeld = rc == 0;
  return IsHeld;
}

void TRunOnceLock::Release() {
  if (IsHeld)
    ::flock(Fd, LOCK_UN);
  IsHeld = false;
}
