// The test log's file system calls on POSIX, over TDFileStream.
#include "run/TestLogFiles.h"

#include "support/DFileStream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Inode numbers are unique only within one device, so both are needed.
TLogFileId IdOf(const struct stat &st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// An open log file over a TDFileStream that it owns. Error is set when a call fails and is not
// cleared by a later success, so LastError means something only right after a failure.
class TPosixLogFile : public TLogFile {
public:
  explicit TPosixLogFile(const std::string &name) : Stream(name, dfCreate | dfReadWrite) {}

  const std::string &Name() const override { return Stream.FileName; }

  // Asks the open handle, not the name, so the answer holds even after the file is renamed.
  int64_t Size() override {
    struct stat st;
    if (::fstat(Stream.Handle(), &st) != 0) {
      Error = errno;
      return -1;
    }
    return st.st_size;
  }

  int64_t WriteAt(int64_t offset, const std::string &bytes) override {
    if (Stream.Seek(offset, SEEK_SET) < 0) {
      Error = Stream.LastError;
      return 0;
    }
    const int64_t written = Stream.WriteText(bytes);
    // A short write may come without a system error; EIO then stands in, so that the caller does
    // not read 0 as success.
    if (written < static_cast<int64_t>(bytes.size()))
      Error = Stream.LastError != 0 ? Stream.LastError : EIO;
    return written;
  }

  bool Truncate(int64_t length) override { return Check(Stream.Truncate(length)); }
  bool Sync() override { return Check(Stream.Sync()); }

  std::optional<TLogFileId> Id() override {
    struct stat st;
    if (::fstat(Stream.Handle(), &st) != 0) {
      Error = errno;
      return std::nullopt;
    }
    return IdOf(st);
  }

  int LastError() const override { return Error; }

private:
  bool Check(bool ok) {
    if (!ok)
      Error = Stream.LastError;
    return ok;
  }

  TDFileStream Stream;
  int Error = 0;
};

class TPosixLogFiles : public TLogFiles {
public:
  // lstat examines a link itself instead of its target. Any failure, not just a missing name,
  // gives false.
  bool Exists(const std::string &name) override {
    struct stat st;
    return ::lstat(name.c_str(), &st) == 0;
  }

  std::unique_ptr<TLogFile> CreateNew(const std::string &name) override {
    return std::make_unique<TPosixLogFile>(name);
  }

  // Follows links, unlike Exists. Comparing the result with an open file's Id tells whether the
  // name still leads to that file.
  std::optional<TLogFileId> IdAt(const std::string &name) override {
    struct stat st;
    if (::stat(name.c_str(), &st) != 0)
      return std::nullopt;
    return IdOf(st);
  }

  int SyncFolder() override {
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
      return errno;
    // errno is saved before close, which could overwrite it.
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
  }
};

} // namespace

std::unique_ptr<TLogFiles> MakePosixLogFiles() {
  return std::make_unique<TPosixLogFiles>();
}
