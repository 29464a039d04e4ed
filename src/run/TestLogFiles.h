#pragma once
// What the test log asks of the file system, behind an interface so that the
// log writer can be tried on a disk that fills up, a folder that vanishes or a
// file that is moved away under it. MakePosixLogFiles gives the real one,
// which works on names relative to the current folder.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Which file a name or an open file is: two that compare equal are one file.
struct TLogFileId {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  bool operator==(const TLogFileId &) const = default;
};

// One open log file.
class TLogFile {
public:
  virtual ~TLogFile() = default;
  virtual const std::string &Name() const = 0;
  // The file's length now; -1 when it cannot be told.
  virtual int64_t Size() = 0;
  // Writes bytes at offset and returns how many were written: fewer than
  // asked when the disk filled up or the write failed.
  virtual int64_t WriteAt(int64_t offset, const std::string &bytes) = 0;
  virtual bool Truncate(int64_t length) = 0;
  // Puts what was written on the disk.
  virtual bool Sync() = 0;
  // The open file's identity (fstat); none when it cannot be told.
  virtual std::optional<TLogFileId> Id() = 0;
  // The system error number of the last call that failed or wrote short.
  virtual int LastError() const = 0;
};

class TLogFiles {
public:
  virtual ~TLogFiles() = default;
  // Whether anything at all has that name: a file, a folder, a link, also a
  // link that leads nowhere.
  virtual bool Exists(const std::string &name) = 0;
  // Creates a file that must not exist yet, never through a link; throws
  // EFOpenError (with the system's error number) when it cannot.
  virtual std::unique_ptr<TLogFile> CreateNew(const std::string &name) = 0;
  // The identity of the file the name leads to now (stat); none when
  // nothing is there or it cannot be told.
  virtual std::optional<TLogFileId> IdAt(const std::string &name) = 0;
  // Puts the folder's entries on the disk (a new file's name). 0 or errno.
  virtual int SyncFolder() = 0;
};

std::unique_ptr<TLogFiles> MakePosixLogFiles();
