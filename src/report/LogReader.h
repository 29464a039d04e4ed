#pragma once
// Reading the daily CSV test logs back: RFC 4180 records streamed from the
// file, the header checked to be our log's, each record turned into a time
// and the eight channels' set and read voltages. Nothing of a record is kept
// once its callback has returned, so a year of records reads in the memory
// of one record.

#include <QLocale>
#include <QString>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kLogFieldCount = 22;
inline constexpr int kLogChannels = 8;

// A log that cannot be read: what() names the file and, where there is one,
// the line, e.g. "Log 2026.12.16.csv: line 7: 21 fields, a record has 22".
class ELogError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// RFC 4180 records from a file: fields separated by commas, records by CRLF
// or LF, fields in double quotes may hold commas, line breaks and doubled
// quotes. Blank lines are skipped; a UTF-8 byte order mark is skipped.
class TCsvReader {
public:
  explicit TCsvReader(std::FILE *file) : File(file), Buffer(1 << 16) {}

  // The next record's fields (their storage is reused); false at the end of
  // the file. Throws std::runtime_error on a quote that is not closed or
  // text after a closing quote.
  bool Next(std::vector<std::string> &fields);
  // The line on which the record last returned by Next starts (1-based).
  int64_t RecordLine() const { return StartLine; }

private:
  // Byte by byte, inline: a year of records is some 70 MB of them.
  bool Refill(); // false at the end of the file
  bool Fill() { return Pos < End || Refill(); }
  int Get() {
    if (!Fill())
      return EOF;
    const int c = static_cast<unsigned char>(Buffer[Pos++]);
    if (c == '\n')
      ++Line;
    return c;
  }
  int Peek() { return Fill() ? static_cast<unsigned char>(Buffer[Pos]) : EOF; }

  std::FILE *File;
  std::vector<char> Buffer;
  size_t Pos = 0, End = 0;
  int64_t Line = 1, StartLine = 0;
  bool Started = false;
};

// The fields of a whole text, for texts at hand (the log's header line).
std::vector<std::string> CsvFields(const std::string &text);

// The Date field: the short date format of a locale (a two-digit year is
// taken within 80 years before and 19 after the current year), or an ISO
// date (2026-12-16). The last text and its day are kept, since a day's
// records all carry the same date.
class TDateReader {
public:
  TDateReader(const QLocale &locale, const QString &shortDatePattern, int currentYear);
  // The system locale's short date format.
  static TDateReader ForSystem();
  // Days since 1970-01-01, or nothing when the text is no date.
  std::optional<int64_t> Days(std::string_view text);

private:
  QLocale Locale;
  QString Pattern;
  bool TwoDigitYear;
  int CurrentYear;
  std::string LastText;
  int64_t LastDays = 0;
};

// "h:mm:ss" with any one separator that is not a digit (the log writes the
// locale's time separator): seconds of the day, or nothing.
std::optional<int32_t> ParseLogTime(std::string_view text);

struct LogRecord {
  // Local date and time as written, as seconds since 1970-01-01 00:00 of
  // the same clock (no time zone applied).
  int64_t Secs = 0;
  std::string_view Customer, Reference;
  uint8_t Used = 0; // bit i: channel i's fields are filled
  std::array<float, kLogChannels> Set{}, Read{};
  int64_t Line = 0; // where the record starts in its file
};

// Reads one log file, calling onRecord for each record in file order.
// Throws ELogError naming the file (as `name`) and line when the file cannot
// be opened, its first line is not our header, a record has not 22 fields,
// or a date, time or voltage cannot be read.
void ReadLogFile(const std::string &path, const std::string &name, TDateReader &dates,
                 const std::function<void(const LogRecord &)> &onRecord);

// The time of the file's first record, or nothing when it has none; the
// same errors as ReadLogFile for the header and that record.
std::optional<int64_t> FirstRecordSecs(const std::string &path, const std::string &name,
                                       TDateReader &dates);
