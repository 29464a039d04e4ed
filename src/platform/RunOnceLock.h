#pragma once
// The system-wide named lock that lets one copy of the program run at a
// time, in place of a named mutex: an advisory flock() on a file named after
// the lock in a folder every user of the machine shares. The system drops it
// when the holding process ends, however it ends, so a crashed copy never
// blocks the next start. The file is made so that any user may open it, and
// only a regular file is accepted at its path: not a link, a folder or a
// FIFO that someone planted there.

#include <string>

inline constexpr const char *kRunOnceLockName = "Kivota RunOnce Mutex";

// The folder that holds the program's lock: /run/lock, or the system's
// temporary folder where that is missing, the same for every user;
// KIVOTA_LOCK_DIR names another (tests run copies side by side).
std::string RunOnceLockFolder();

class TRunOnceLock {
public:
  // Creates the lock, or opens it when it exists, without taking it. A "/"
  // in the name becomes "_".
  explicit TRunOnceLock(const std::string &name = kRunOnceLockName,
                        const std::string &folder = RunOnceLockFolder());
  ~TRunOnceLock(); // closes the handle, which also releases the lock
  TRunOnceLock(const TRunOnceLock &) = delete;
  TRunOnceLock &operator=(const TRunOnceLock &) = delete;

  // Takes the lock without waiting. False when another holder has it or the
  // lock could not be created or opened; the latter is also told on
  // standard error.
  bool TryTake();
  // Releases the lock when it is held; the handle stays open.
  void Release();
  bool Held() const { return IsHeld; }
  const std::string &FilePath() const { return Path; }

private:
  std::string Path;
  std::string Problem; // why the lock could not be opened
  int Fd = -1;
  bool IsHeld = false;
};
