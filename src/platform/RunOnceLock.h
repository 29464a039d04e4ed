#pragma once
// The system-wide named lock that lets one copy of the program run at a
// time, in place of a named mutex: an advisory flock() on a file named after
// the lock in a folder every user shares. The system drops it when the
// holding process ends, however it ends, so a crashed copy never blocks the
// next start.

#include <string>

inline constexpr const char *kRunOnceLockName = "Kivota RunOnce Mutex";
inline constexpr const char *kRunOnceLockFolder = "/tmp";

// The folder that holds the program's lock.
std::string RunOnceLockFolder();

class TRunOnceLock {
public:
  // Creates the lock, or opens it when it exists, without taking it. A "/"
  // in the name becomes "_".
  explicit TRunOnceLock(const std::string &name = kRunOnceLockName,
                        const std::string &folder = kRunOnceLockFolder);
  ~TRunOnceLock(); // closes the handle, which also releases the lock
  TRunOnceLock(const TRunOnceLock &) = delete;
  TRunOnceLock &operator=(const TRunOnceLock &) = delete;

  // Takes the lock without waiting. False when another holder has it or the
  // lock could not be created or opened.
  bool TryTake();
  // Releases the lock when it is held; the handle stays open.
  void Release();
  bool Held() const { return IsHeld; }
  const std::string &FilePath() const { return Path; }

private:
  std::string Path;
  int Fd = -1;
  bool IsHeld = false;
};
