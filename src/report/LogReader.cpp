/*
 * Turns a CSV log back into records and hands them one at a time to a callback, reading the file a
 * buffer at a time. The CSV reader splits bytes into fields; the first record must equal the
 * header the program writes, and each later one is checked and converted. Full reads and
 * first-record lookups share that loop and differ in when they stop. Unreadable content ends the
 * read with an ELogError. The caller's date reader keeps its last date between calls.
 */
#include "report/LogReader.h"

#include "platform/Regional.h"
#include "run/TestLog.h"

#include <QDate>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr int64_t kUnixEpochJulianDay = 2440588;

struct FileCloser {
  void operator()(std::FILE *f) const { std::fclose(f); }
};

std::string Quoted(const std::string &text) {
  return "'" + text + "'";
}

// Parses all of text as a number with "." as the decimal point.
std::optional<float> ParseVolts(const std::string &text) {
  double value = 0.0;
  const char *first = text.data();
  const char *last = first + text.size();
  if (first != last && *first == '+')
    return std::nullopt;
  // The fixed format takes no exponent: "1e3" stops at the e, so end != last refuses it. Empty
  // text fails too, while "nan" and "inf" parse and need the isfinite check.
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
  if (ec != std::errc() || end != last || !std::isfinite(value))
    return std::nullopt;
  return static_cast<float>(value);
}

// The header's field names, as the program writes them.
const std::vector<std::string> &HeaderNames() {
  // Split by the same reader as the file, so a difference in quoting alone does not fail the
  // header check.
  static const std::vector<std::string> names = CsvFields(LogHeaderLine());
  return names;
}

// Reads the log, calling onRecord until it returns false.
void ReadLog(const std::string &path, const std::string &name, TDateReader &dates,
             const std::function<bool(const LogRecord &)> &onRecord) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file)
    throw ELogError(name + ": cannot be read: " + std::strerror(errno));
  TCsvReader csv(file.get());
  std::vector<std::string> fields;
  const auto fail = [&](const std::string &what) {
    throw ELogError(name + ": line " + std::to_string(csv.RecordLine()) + ": " + what);
  };
  const auto next = [&]() {
    try {
      return csv.Next(fields);
    } catch (const std::runtime_error &e) {
      fail(e.what());
    }
    return false;
  };
  if (!next())
    throw ELogError(name + ": not a Kivota log: the file is empty");
  if (fields != HeaderNames())
    fail("not a Kivota log: the first line is not the log's header");

  // One record is refilled for every line, so a callback must copy what it wants to keep.
  LogRecord record;
  while (next()) {
    record.Line = csv.RecordLine();
    if (fields.size() != kLogFieldCount)
      fail(std::to_string(fields.size()) + " fields, a record has " +
           std::to_string(kLogFieldCount));
    const std::optional<int64_t> days = dates.Days(fields[0]);
    if (!days)
      fail("the date " + Quoted(fields[0]) + " cannot be read");
    const std::optional<int32_t> secs = ParseLogTime(fields[1]);
    if (!secs)
      fail("the time " + Quoted(fields[1]) + " cannot be read");
    // Wall-clock seconds since 1970-01-01, with no time zone applied: 1970-01-02 01:00:00 gives 1
    // * 86400 + 3600 = 90000.
    record.Secs = *days * 86400 + *secs;
    record.Customer = fields[2];
    record.Reference = fields[3];
    record.Used = 0;
    for (int i = 0; i < kLogChannels; ++i) {
      const std::string &set = fields[4 + 2 * i];
      const std::string &read = fields[5 + 2 * i];
      record.Set[i] = record.Read[i] = 0.0f;
      // With both fields empty the channel's bit in Used stays clear. When only one is empty,
      // ParseVolts refuses it and the line fails.
      if (set.empty() && read.empty())
        continue;
      const std::optional<float> setVolts = ParseVolts(set);
      const std::optional<float> readVolts = ParseVolts(read);
      if (!setVolts)
        fail("PS" + std::to_string(i + 1) + " Set " + Quoted(set) + " is not a number");
      if (!readVolts)
        fail("PS" + std::to_string(i + 1) + " Read " + Quoted(read) + " is not a number");
      record.Set[i] = *setVolts;
      record.Read[i] = *readVolts;
      record.Used |= static_cast<uint8_t>(1u << i);
    }
    if (!onRecord(record))
      return;
  }
}

} // namespace

bool TCsvReader::Refill() {
  End = std::fread(Buffer.data(), 1, Buffer.size(), File);
  Pos = 0;
  return End > 0;
}

bool TCsvReader::Next(std::vector<std::string> &fields) {
  if (!Started) {
    Started = true;
    static const char bom[] = "\xEF\xBB\xBF";
    // A byte order mark left in place would become part of the first field, and the header would
    // not match.
    if (Peek() == 0xEF) {
      for (int i = 0; i < 3 && Peek() == static_cast<unsigned char>(bom[i]); ++i)
        Get();
    }
  }
  // Blank lines between records carry nothing.
  while (Peek() == '\r' || Peek() == '\n')
    Get();
  if (Peek() == EOF)
    return false;
  // Taken after the blank lines, so it is the line where the record starts even when a quoted
  // field spans several.
  StartLine = Line;
  size_t count = 0;
  // Reuses the strings of the previous record. Adding one may move the others, so current must be
  // set again from each call's result.
  const auto field = [&]() -> std::string & {
    if (count == fields.size())
      fields.emplace_back();
    std::string &f = fields[count++];
    f.clear();
    return f;
  };
  std::string *current = &field();
  for (;;) {
    int c = Get();
    // A quote is special only as a field's first character; later ones in an unquoted field are
    // kept as text. Quoted, "a ""b""" reads as a "b".
    if (c == '"' && current->empty()) {
      // A quoted field runs to the quote that is not doubled.
      for (;;) {
        c = Get();
        if (c == EOF)
          throw std::runtime_error("a quoted field is not closed before the end of the file");
        if (c == '"') {
          if (Peek() != '"')
            break;
          Get();
        }
        *current += static_cast<char>(c);
      }
      c = Get();
      if (c != ',' && c != '\r' && c != '\n' && c != EOF)
        throw std::runtime_error("text after the closing quote of a field");
    }
    if (c == ',') {
      current = &field();
      continue;
    }
    // CR LF counts as one line end; a lone CR or LF also ends the record, and so does the end of
    // the file.
    if (c == '\r' && Peek() == '\n')
      c = Get();
    if (c == '\r' || c == '\n' || c == EOF)
      break;
    *current += static_cast<char>(c);
  }
  fields.resize(count);
  return true;
}

std::vector<std::string> CsvFields(const std::string &text) {
  std::unique_ptr<std::FILE, FileCloser> file(
      fmemopen(const_cast<char *>(text.data()), text.size(), "rb"));
  std::vector<std::string> fields;
  if (file)
    TCsvReader(file.get()).Next(fields);
  return fields;
}

TDateReader::TDateReader(const QLocale &locale, const QString &shortDatePattern, int currentYear)
    : Locale(locale), Pattern(shortDatePattern),
      TwoDigitYear(!shortDatePattern.contains(QStringLiteral("yyyy")) &&
                   shortDatePattern.contains(QStringLiteral("yy"))),
      CurrentYear(currentYear) {}

TDateReader TDateReader::ForSystem() {
  const QLocale locale = QLocale::system();
  return TDateReader(locale, locale.dateFormat(QLocale::ShortFormat), QDate::currentDate().year());
}

std::optional<int64_t> TDateReader::Days(std::string_view text) {
  // Only a date that could be read is remembered, so an unreadable text is parsed again each time.
  if (!LastText.empty() && text == LastText)
    return LastDays;
  const QString qtext = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QDate date = QDate::fromString(qtext, Qt::ISODate);
  if (!date.isValid()) {
    date = Locale.toDate(qtext, Pattern);
    // Qt reads "yy" as 19yy.
    if (date.isValid() && TwoDigitYear) {
      // With CurrentYear 2024, "24" read as 1924 is below 1944 and becomes 2024, while "50" stays
      // 1950; results run from 1944 to 2043.
      while (date.year() < CurrentYear - 80)
        date = date.addYears(100);
    }
  }
  if (!date.isValid())
    return std::nullopt;
  LastText.assign(text);
  LastDays = date.toJulianDay() - kUnixEpochJulianDay;
  return LastDays;
}

// The separator may be any one non-digit byte, the same both times: "9:05:07" gives 32400 + 300 +
// 7 = 32707.
std::optional<int32_t> ParseLogTime(std::string_view text) {
  size_t i = 0;
  const auto digits = [&](size_t minCount, size_t maxCount) -> std::optional<int32_t> {
    int32_t value = 0;
    size_t n = 0;
    while (i < text.size() && n < maxCount && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + (text[i++] - '0');
      ++n;
    }
    if (n < minCount)
      return std::nullopt;
    return value;
  };
  const std::optional<int32_t> h = digits(1, 2);
  // Without the digit check, the third digit of an overlong hour would be taken as the separator.
  if (!h || i >= text.size() || (text[i] >= '0' && text[i] <= '9'))
    return std::nullopt;
  const char sep = text[i++];
  const std::optional<int32_t> m = digits(2, 2);
  if (!m || i >= text.size() || text[i++] != sep)
    return std::nullopt;
  const std::optional<int32_t> s = digits(2, 2);
  if (!s || i != text.size() || *h > 23 || *m > 59 || *s > 59)
    return std::nullopt;
  return *h * 3600 + *m * 60 + *s;
}

// Records before a bad line have already been passed on when ELogError is thrown, so a caller that
// wants all or nothing must discard them.
void ReadLogFile(const std::string &path, const std::string &name, TDateReader &dates,
                 const std::function<void(const LogRecord &)> &onRecord) {
  ReadLog(path, name, dates, [&](const LogRecord &record) {
    onRecord(record);
    return true;
  });
}

// Later lines are not checked. A log with only a header gives nothing; a bad header or first
// record still throws.
std::optional<int64_t> FirstRecordSecs(const std::string &path, const std::string &name,
                                       TDateReader &dates) {
  std::optional<int64_t> first;
  ReadLog(path, name, dates, [&](const LogRecord &record) {
    first = record.Secs;
    return false;
  });
  return first;
}
