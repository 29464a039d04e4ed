#include "run/TestLogWriter.h"

#include "run/TestLog.h"
#include "support/DFileStream.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace {

std::string Records(uint64_t count) {
  return std::to_string(count) + (count == 1 ? " record" : " records");
}

std::string WriteError(const std::string &name, int error) {
  return "Error writing log file " + name + ": " + std::strerror(error != 0 ? error : EIO);
}

// Standard error takes one line per message.
std::string OneLine(const std::string &text) {
  std::string line;
  line.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      line += ' ';
      ++i;
    } else {
      line += text[i];
    }
  }
  return line;
}

} // namespace

TTestLogWriter::TTestLogWriter(std::unique_ptr<TLogFiles> files, size_t maxWaiting)
    : Files(std::move(files)), MaxWaiting(maxWaiting < 1 ? 1 : maxWaiting) {}

TLogReport TTestLogWriter::Write(TLogRecord record) {
  Queue.push_back(std::move(record));
  TLogReport report = Drain();
  // Only what the disk refused counts against the bound.
  if (Queue.size() > MaxWaiting) {
    while (Queue.size() > MaxWaiting) {
      Queue.pop_front();
      ++DroppedTotal;
      ++DroppedNow;
    }
    report.Text = ErrorReport();
  }
  return report;
}

TLogReport TTestLogWriter::Flush() {
  return Queue.empty() ? TLogReport{} : Drain();
}

std::string TTestLogWriter::FileName() const {
  return File ? File->Name() : std::string();
}

std::string TTestLogWriter::ErrorReport() const {
  if (Queue.empty())
    return {};
  std::string text = LastError + " (" + Records(Queue.size()) + " waiting";
  if (DroppedNow > 0)
    text += ", " + std::to_string(DroppedNow) + " dropped";
  return text + ")";
}

std::string TTestLogWriter::ExitSummary() const {
  std::string text;
  if (!Queue.empty())
    text += Records(Queue.size()) + " of the test log could not be written and " +
            (Queue.size() == 1 ? "is" : "are") + " lost: " + OneLine(LastError) + "\n";
  if (DroppedTotal > 0)
    text += Records(DroppedTotal) + " of the test log " + (DroppedTotal == 1 ? "was" : "were") +
            " dropped while the log file could not be written\n";
  return text;
}

TLogReport TTestLogWriter::Drain() {
  std::string notice;
  while (!Queue.empty()) {
    if (!OpenFor(Queue.front(), notice) || !Append(Queue.front())) {
      Failing = true;
      return {ErrorReport(), false};
    }
    Queue.pop_front();
  }
  TLogReport report{notice, false};
  if (Failing) {
    Failing = false;
    report.Resolved = true;
    LastError.clear();
    if (DroppedNow > 0) {
      const std::string dropped = Records(DroppedNow) + " of the test log " +
                                  (DroppedNow == 1 ? "was" : "were") +
                                  " dropped while the log file could not be written.";
      report.Text = notice.empty() ? dropped : notice + "\r\n" + dropped;
      DroppedNow = 0;
    }
  }
  return report;
}

bool TTestLogWriter::OpenFor(const TLogRecord &record, std::string &notice) {
  const int date = record.Year * 10000 + record.Month * 100 + record.Day;
  if (File && date != FileDate)
    File.reset();
  if (File) {
    // Someone may have renamed or deleted the file, or put another in its
    // place; records written on would then go where nobody looks.
    const auto mine = File->Id();
    const auto named = Files->IdAt(File->Name());
    if (!mine || !named || *mine != *named) {
      MovedFrom = File->Name();
      File.reset();
    }
  }
  if (File)
    return true;

  const std::string base = LogBaseName(record.Year, record.Month, record.Day);
  // A name can be taken between the look and the creation (or be a link
  // that leads nowhere, which the look may miss): then the next one is tried.
  std::set<std::string> taken;
  for (;;) {
    const std::string name = FreeLogFileName(
        base, [&](const std::string &n) { return taken.count(n) != 0 || Files->Exists(n); });
    try {
      File = Files->CreateNew(name);
      break;
    } catch (const EFOpenError &error) {
      if (error.Code != EEXIST || taken.size() >= 1000) {
        LastError = "Error creating log file " + name + ":\r\n" + EFOpenError::KindName + "=" +
                    error.what();
        return false;
      }
      taken.insert(name);
    }
  }
  FileDate = date;
  NameSynced = false;
  CutTo.reset();
  if (!MovedFrom.empty()) {
    notice =
        "Log file " + MovedFrom + " was moved or removed; the log goes on in " + File->Name() + ".";
    MovedFrom.clear();
  }
  return true;
}

bool TTestLogWriter::Append(const TLogRecord &record) {
  TLogFile &file = *File;
  const auto fail = [&](int error) {
    LastError = WriteError(file.Name(), error);
    return false;
  };
  if (CutTo) {
    if (!file.Truncate(*CutTo))
      return fail(file.LastError());
    CutTo.reset();
  }
  const int64_t size = file.Size();
  if (size < 0)
    return fail(file.LastError());

  const std::string text = size == 0 ? LogHeaderLine() + record.Line : record.Line;
  bool ok = file.WriteAt(size, text) == static_cast<int64_t>(text.size()) && file.Sync();
  int error = ok ? 0 : file.LastError();
  // Without its name on the disk a power cut can lose the new file, synced
  // records and all.
  if (ok && !NameSynced) {
    error = Files->SyncFolder();
    ok = error == 0;
    NameSynced = ok;
  }
  if (ok)
    return true;
  // The file must end in a whole line; if it cannot be cut back now, the cut
  // comes first at the next try.
  if (!file.Truncate(size) || !file.Sync())
    CutTo = size;
  return fail(error);
}
