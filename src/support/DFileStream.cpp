#include "support/DFileStream.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

void (*TDFileStream::ShellNotifyHook)(const std::string &path) = nullptr;

namespace {

// ---- Share modes ------------------------------------------------------------
//
// Windows lets a second opener in when what it wants to do is allowed by the
// sharing of every opener before it, and what every opener before it does is
// allowed by its own sharing. Four facts about the openers of a file are
// therefore kept, each as a slot of open-file-description (OFD) locks at
// offsets no real file reaches:
//
//   HasRead     an opener reads          DeniesRead   an opener denies reading
//   HasWrite    an opener writes         DeniesWrite  an opener denies writing
//
// An opener holds a lock in every slot that describes it and, after taking
// them, checks the opposite slots for locks of other openers: reading needs
// DeniesRead free, writing DeniesWrite, denying reading HasRead, denying
// writing HasWrite. Taking before checking means two openers racing each other
// can at worst both be refused, never both let in. OFD locks belong to the
// open file description, so two streams in one process see each other, and
// closing the descriptor drops them.
//
// A shared lock needs a descriptor opened for reading; all but the write-only
// streams have one and share the slot's first byte. A write-only stream takes
// an exclusive lock on a byte of its own, chosen at random in the slot. The
// check asks (F_OFD_GETLK) whether an exclusive lock over the whole slot would
// conflict, which any other lock in the slot does.
//
// Where the file system has no such locks, sharing is not enforced.

constexpr off_t kLockBase = off_t(1) << 62;
constexpr off_t kSlotLen = off_t(1) << 40;
enum Slot { HasRead = 0, HasWrite = 1, DeniesRead = 2, DeniesWrite = 3 };

constexpr off_t SlotStart(Slot s) {
  return kLockBase + off_t(s) * kSlotLen;
}

enum class LockResult { Ok, Busy, Unsupported };

LockResult Hold(int fd, bool readable, Slot slot) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_whence = SEEK_SET;
  fl.l_len = 1;
  if (readable) {
    fl.l_type = F_RDLCK;
    fl.l_start = SlotStart(slot);
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0)
      return LockResult::Ok;
    return errno == EAGAIN || errno == EACCES ? LockResult::Busy : LockResult::Unsupported;
  }
  thread_local std::mt19937_64 rng{(uint64_t(std::random_device{}()) << 32) ^
                                   std::random_device{}() ^ uint64_t(getpid())};
  for (int tries = 0; tries < 16; ++tries) {
    fl.l_type = F_WRLCK;
    fl.l_start = SlotStart(slot) + 1 + off_t(rng() % uint64_t(kSlotLen - 1));
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0)
      return LockResult::Ok;
    if (errno != EAGAIN && errno != EACCES)
      return LockResult::Unsupported;
  }
  return LockResult::Busy;
}

// Whether another open file description holds a lock in the slot.
bool Taken(int fd, Slot slot) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = SlotStart(slot);
  fl.l_len = kSlotLen;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0)
    return false;
  return fl.l_type != F_UNLCK;
}

// 0 when the opener may share the file as it asks, else the errno to report.
int CheckSharing(int fd, bool readable, bool wantRead, bool wantWrite, bool denyRead,
                 bool denyWrite) {
  const struct {
    bool On;
    Slot Mine, Against;
  } roles[] = {
      {wantRead, HasRead, DeniesRead},
      {wantWrite, HasWrite, DeniesWrite},
      {denyRead, DeniesRead, HasRead},
      {denyWrite, DeniesWrite, HasWrite},
  };
  for (const auto &r : roles) {
    if (!r.On)
      continue;
    switch (Hold(fd, readable, r.Mine)) {
    case LockResult::Ok:
      break;
    case LockResult::Busy:
      return EBUSY;
    case LockResult::Unsupported:
      return 0;
    }
  }
  for (const auto &r : roles)
    if (r.On && Taken(fd, r.Against))
      return EBUSY;
  return 0;
}

// ---- Error texts ------------------------------------------------------------

std::string ErrorText(int err) {
  // The "C" locale's texts, whatever language the user runs in (QApplication
  // calls setlocale(LC_ALL, "")).
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  if (cLocale != locale_t(0))
    return strerror_l(err, cLocale);
  char buf[256];
  const int saved = errno;
  std::string text = strerror_r(err, buf, sizeof buf); // GNU form: returns the text
  errno = saved;
  return text;
}

[[noreturn]] void FailOpen(const std::string &path, uint8_t flags, int err) {
  std::string msg = (flags & dfCreate) ? "Cannot create file " : "Cannot open file ";
  msg += path;
  msg += ", error ";
  msg += std::to_string(static_cast<uint32_t>(err));
  msg += ": ";
  msg += ErrorText(err);
  throw EFOpenError(msg, err);
}

// Not-content-indexed has no Linux counterpart (a port to a system with a
// desktop search index would mark the new file here).
void MarkNotIndexed(int /*fd*/) {}

} // namespace

TDFileStream::TDFileStream(const std::string &path, uint8_t flags) {
  FileName = path;
  CanRead = (flags & dfRead) != 0;
  CanWrite = (flags & dfWrite) != 0;
  const bool denyRead = (flags & dfDenyRead) != 0;
  const bool denyWrite = (flags & dfDenyWrite) != 0;
  // Other openers may always delete or rename a file on Linux, so the
  // delete-sharing that dfDeleteOnClose adds needs nothing here.
  NotifyOnClose = (flags & (dfWrite | dfDeleteOnClose)) != 0;

  int oflags = O_CLOEXEC | O_NOCTTY;
  if (CanRead && CanWrite)
    oflags |= O_RDWR;
  else if (CanWrite)
    oflags |= O_WRONLY;
  else
    oflags |= O_RDONLY; // also with neither right: Read and Write refuse below

  bool truncateAfterCheck = false;
  switch (flags & dfCreateAlways) {
  case dfCreateAlways: // CREATE_ALWAYS
    oflags |= O_CREAT;
    if (CanWrite)
      truncateAfterCheck = true; // keep the old contents if sharing refuses us
    else
      oflags |= O_TRUNC;
    break;
  case dfCreate: // CREATE_NEW
    // O_EXCL alone already refuses a link; O_NOFOLLOW says so outright.
    oflags |= O_CREAT | O_EXCL | O_NOFOLLOW;
    break;
  case dfAlways: // OPEN_ALWAYS
    oflags |= O_CREAT;
    break;
  default: // OPEN_EXISTING
    break;
  }

  int fd;
  do
    fd = ::open(path.c_str(), oflags, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0)
    FailOpen(path, flags, errno);

  int err = 0;
  struct stat st;
  if (fstat(fd, &st) != 0)
    err = errno;
  else if (S_ISDIR(st.st_mode))
    err = EISDIR; // CreateFile refuses a folder too
  if (err == 0)
    err =
        CheckSharing(fd, (oflags & O_ACCMODE) != O_WRONLY, CanRead, CanWrite, denyRead, denyWrite);
  if (err == 0 && truncateAfterCheck && S_ISREG(st.st_mode) && st.st_size != 0 &&
      ftruncate(fd, 0) != 0)
    err = errno;
  if (err != 0) {
    ::close(fd);
    FailOpen(path, flags, err);
  }

  if (flags & dfNotIndexed)
    MarkNotIndexed(fd);
  DeleteOnClose = (flags & dfDeleteOnClose) != 0;
  Fd = fd; // at the start of the file
}

TDFileStream::~TDFileStream() {
  if (Fd < 0)
    return;
  if (DeleteOnClose) {
    // Only while the path still names this stream's file: another opener may
    // have renamed it and put something else there.
    struct stat mine, named;
    if (fstat(Fd, &mine) == 0 && stat(FileName.c_str(), &named) == 0 &&
        mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
      ::unlink(FileName.c_str());
  }
  ::close(Fd); // the result is ignored
  Fd = -1;
  // SHChangeNotify(SHCNE_UPDATEITEM) has no Linux counterpart; the hook is
  // where a port would tell its desktop.
  if (NotifyOnClose && ShellNotifyHook)
    ShellNotifyHook(FileName);
}

namespace {
constexpr int64_t kMaxChunk = int64_t(1) << 30;
}

int64_t TDFileStream::Read(void *buffer, int64_t count) {
  if (!CanRead) {
    LastError = EBADF;
    return 0;
  }
  if (count <= 0) {
    if (count < 0)
      LastError = EINVAL;
    return 0;
  }
  char *p = static_cast<char *>(buffer);
  int64_t done = 0;
  while (done < count) {
    const int64_t chunk = count - done < kMaxChunk ? count - done : kMaxChunk;
    const ssize_t r = ::read(Fd, p + done, static_cast<size_t>(chunk));
    if (r < 0) {
      if (errno == EINTR)
        continue;
      LastError = errno;
      break;
    }
    done += r;
    if (r < chunk) // end of file, or all a pipe had: as ReadFile, return it
      break;
  }
  return done;
}

int64_t TDFileStream::Write(const void *buffer, int64_t count) {
  if (!CanWrite) {
    LastError = EBADF;
    return 0;
  }
  if (count <= 0) {
    if (count < 0)
      LastError = EINVAL;
    return 0;
  }
  const char *p = static_cast<const char *>(buffer);
  int64_t done = 0;
  while (done < count) {
    const int64_t chunk = count - done < kMaxChunk ? count - done : kMaxChunk;
    const ssize_t r = ::write(Fd, p + done, static_cast<size_t>(chunk));
    if (r < 0) {
      if (errno == EINTR)
        continue;
      LastError = errno;
      break;
    }
    if (r == 0) { // nothing taken and no error: do not spin
      LastError = EIO;
      break;
    }
    done += r;
  }
  return done;
}

int64_t TDFileStream::Seek(int64_t offset, int origin) {
  if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END) {
    LastError = EINVAL;
    return -1;
  }
  const off_t r = ::lseek(Fd, static_cast<off_t>(offset), origin);
  if (r < 0) {
    LastError = errno;
    return -1;
  }
  return r;
}

int64_t TDFileStream::WriteText(const std::string &text) {
  if (text.empty())
    return 0;
  return Write(text.data(), static_cast<int64_t>(text.size()));
}

bool TDFileStream::Sync() {
  if (fdatasync(Fd) != 0) {
    LastError = errno;
    return false;
  }
  return true;
}

bool TDFileStream::Truncate(int64_t length) {
  if (!CanWrite) {
    LastError = EBADF;
    return false;
  }
  int r;
  do
    r = ::ftruncate(Fd, static_cast<off_t>(length));
  while (r != 0 && errno == EINTR);
  if (r != 0) {
    LastError = errno;
    return false;
  }
  return true;
}
