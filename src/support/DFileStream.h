#pragma once
// A byte stream over a POSIX file descriptor, opened from a path and one flag
// byte that says whether to create or open, what to read or write and what
// other openers may do meanwhile.
//
// On Linux:
// - Rights: dfRead -> O_RDONLY, dfWrite -> O_WRONLY, both -> O_RDWR; with
//   neither the file is opened O_RDONLY (so it can still be created and hold
//   share locks) but Read and Write are refused (0, LastError EBADF).
// - Sharing: dfDenyRead/dfDenyWrite are honoured between openers that use
//   this class, through open-file-description (OFD) byte-range locks far
//   beyond any real file size. A refused opener gets EFOpenError with error
//   16 (EBUSY), the counterpart of Windows' sharing violation. Other
//   programs are not held back (the locks are advisory).
// - dfCreate without dfAlways (create new) never follows a link: any name
//   that exists, a link included, fails with EEXIST (O_EXCL|O_NOFOLLOW).
// - dfCreateAlways truncates only after the sharing check passed (when the
//   stream has write rights; without them O_TRUNC is used at open).
// - dfNotIndexed and the shell notification have no Linux counterpart and do
//   nothing; ShellNotifyHook lets a test or a port observe the notification.
// - dfDeleteOnClose unlinks the path when the stream is destroyed (if the
//   path still names the stream's file).
// - Every descriptor is opened O_CLOEXEC; new files get mode 0666 less umask.
// - Error texts are strerror's texts in the "C" locale, so they do not
//   change with the user's language.

#include <cstdint>
#include <stdexcept>
#include <string>

enum : uint8_t {
  dfCreate = 0x01,
  dfAlways = 0x02,
  dfRead = 0x04,
  dfWrite = 0x08,
  dfDenyRead = 0x10,
  dfDenyWrite = 0x20,
  dfNotIndexed = 0x40,
  dfDeleteOnClose = 0x80,
  dfCreateAlways = dfCreate | dfAlways,
  dfReadWrite = dfRead | dfWrite,
};

// The open error; its kind's name is shown with its message. Code is the
// system's error number (0 when none is known), so that a caller can tell a
// name that is taken from a folder that cannot be written.
class EFOpenError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
  EFOpenError(const std::string &message, int code) : std::runtime_error(message), Code(code) {}
  static constexpr const char *KindName = "EFOpenError";
  int Code = 0;
};

class TDFileStream {
public:
  TDFileStream(const std::string &path, uint8_t flags); // throws EFOpenError
  ~TDFileStream();
  TDFileStream(const TDFileStream &) = delete;
  TDFileStream &operator=(const TDFileStream &) = delete;

  int64_t Read(void *buffer, int64_t count);        // 0 when refused
  int64_t Write(const void *buffer, int64_t count); // 0 when refused
  // The new position; -1 when refused (as the handle stream's FileSeek).
  int64_t Seek(int64_t offset, int origin); // origin: SEEK_SET/SEEK_CUR/SEEK_END
  int64_t WriteText(const std::string &text);
  // Puts what was written on the disk (fdatasync); false when that failed.
  bool Sync();
  // Cuts the file to length bytes (or extends it with zeros); false when
  // refused. The position is left where it was.
  bool Truncate(int64_t length);

  int Handle() const { return Fd; }
  bool NotifyOnClose = false;
  int LastError = 0; // errno of the last refused read, write, seek or sync
  std::string FileName;

  // Called with FileName by the destructor when NotifyOnClose is set (the
  // place of Windows' SHChangeNotify(SHCNE_UPDATEITEM)); null does nothing.
  static void (*ShellNotifyHook)(const std::string &path);

private:
  int Fd = -1;
  bool DeleteOnClose = false;
  bool CanRead = false;
  bool CanWrite = false;
};
