#pragma once
// Writes the test log's records to the daily files, whole or not at all, and
// keeps in memory, in order, the records the disk would not take until it
// takes them again. It knows no window: what it has to say comes back as a
// report text for whoever shows it.
//
// - One file per local date, found by the name search of LogBaseName and
//   FreeLogFileName, created new (never through a link, never over anything
//   that has the name) and kept open while the dates of the records match.
// - A file always begins with its header: it goes out with the first record
//   that reaches an empty file.
// - A record is written and synced, or the file is cut back to its length
//   before the record; a record that could not be written waits, and the
//   waiting ones go out oldest first, each into the file of its own date,
//   before any newer one.
// - Before each record the open file must still be the one at its name; a
//   file that was moved or removed is followed by a new one.

#include "run/TestLogFiles.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

struct TLogRecord {
  int Year = 0, Month = 0, Day = 0; // the local date it was taken on
  std::string Line;                 // the record with its line end
};

// What a write has to say.
struct TLogReport {
  std::string Text;      // to show now; empty when there is nothing new
  bool Resolved = false; // the error shown before is over: every record is on the disk
};

class TTestLogWriter {
public:
  // Records kept while the disk refuses them: a weekend of records every
  // second cycle and more; past it the oldest waiting record is dropped.
  static constexpr size_t kMaxWaiting = 100000;

  explicit TTestLogWriter(std::unique_ptr<TLogFiles> files, size_t maxWaiting = kMaxWaiting);

  TLogReport Write(TLogRecord record);
  // Tries the waiting records again; nothing happens when none waits.
  TLogReport Flush();

  size_t Waiting() const { return Queue.size(); }
  uint64_t Dropped() const { return DroppedTotal; }
  // The open file's name; empty while none is open.
  std::string FileName() const;
  // The error and how many records wait; empty while none waits.
  std::string ErrorReport() const;
  // Lines for standard error when the program ends: the records that never
  // reached the disk; empty when there are none.
  std::string ExitSummary() const;

private:
  bool OpenFor(const TLogRecord &record, std::string &notice);
  bool Append(const TLogRecord &record);
  TLogReport Drain();

  std::unique_ptr<TLogFiles> Files;
  std::unique_ptr<TLogFile> File;
  int FileDate = 0;             // year, month, day of File as yyyymmdd
  bool NameSynced = false;      // File's name is on the disk too
  std::optional<int64_t> CutTo; // a torn record still to be cut away
  std::deque<TLogRecord> Queue; // records not on the disk yet, oldest first
  size_t MaxWaiting;
  uint64_t DroppedTotal = 0;
  uint64_t DroppedNow = 0; // dropped since the records last all went out
  bool Failing = false;
  std::string LastError; // the error that keeps records waiting
  std::string MovedFrom; // a file that went from under the log, not yet followed
};
