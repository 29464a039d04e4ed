#pragma once
// Reading a whole file, but never more than a limit: a settings or bench file
// that is huge, or a device such as /dev/zero named in its place, is refused
// instead of filling the memory. Header-only, so that the simulated bench's
// library can use it too.

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

inline constexpr size_t kMiB = size_t{1} << 20;

struct BoundedRead {
  enum class Result { Ok, Missing, Failed, TooLarge };
  Result Status = Result::Failed;
  std::string Bytes; // the whole file when Ok
  int Error = 0;     // errno when Missing or Failed
};

// The file's bytes when it holds at most maxBytes; TooLarge as soon as more
// than that arrive. Reads whatever the path names (a pipe is read to its end).
inline BoundedRead ReadFileBounded(const std::string &path, size_t maxBytes) {
  BoundedRead out;
  int fd;
  do
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    out.Error = errno;
    out.Status = errno == ENOENT ? BoundedRead::Result::Missing : BoundedRead::Result::Failed;
    return out;
  }
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      out.Error = errno;
      out.Status = BoundedRead::Result::Failed;
      out.Bytes.clear();
      break;
    }
    if (n == 0) {
      out.Status = BoundedRead::Result::Ok;
      break;
    }
    if (static_cast<size_t>(n) > maxBytes - out.Bytes.size()) {
      out.Status = BoundedRead::Result::TooLarge;
      out.Bytes.clear();
      break;
    }
    out.Bytes.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// "1 MiB", "16 MiB": how a limit is named in messages.
inline std::string SizeText(size_t bytes) {
  return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB"
                           : std::to_string(bytes) + " bytes";
}
