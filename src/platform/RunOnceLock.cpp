#include "platform/RunOnceLock.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens the lock file, creating it for everyone when missing. An existing
// file is opened without O_CREAT: in a sticky shared folder the kernel
// refuses O_CREAT on another user's file (fs.protected_regular), and flock()
// needs only a read handle.
int OpenLockFile(const std::string &path) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT)
      return fd;
    fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::fchmod(fd, 0644); // whatever the umask, other users can open it too
      return fd;
    }
    if (errno != EEXIST)
      return -1;
  }
  return -1;
}

} // namespace

std::string RunOnceLockFolder() {
  std::error_code ec;
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime && std::filesystem::is_directory(runtime, ec))
    return runtime;
  return std::filesystem::temp_directory_path(ec).string();
}

TRunOnceLock::TRunOnceLock(const std::string &name, const std::string &folder) {
  std::string file = name;
  std::replace(file.begin(), file.end(), '/', '_');
  Path = folder + "/" + file;
  Fd = OpenLockFile(Path);
}

TRunOnceLock::~TRunOnceLock() {
  if (Fd >= 0)
    ::close(Fd);
}

bool TRunOnceLock::TryTake() {
  if (IsHeld)
    return true;
  if (Fd < 0)
    return false;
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
