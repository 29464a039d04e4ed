#include "model/FieldRules.h"

#include "support/TimeText.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <system_error>

namespace {
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
} // namespace

bool ReadDecimal(const std::string &text, double &value) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && text[begin] == ' ')
    ++begin;
  while (end > begin && text[end - 1] == ' ')
    --end;

  size_t i = begin;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const size_t numberBegin = i;
  size_t digits = 0;
  bool point = false;
  for (; i < end; ++i) {
    if (IsDigit(text[i]))
      ++digits;
    else if (text[i] == '.' && !point)
      point = true;
    else
      break;
  }
  if (digits == 0)
    return false;
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < end && (text[i] == '+' || text[i] == '-'))
      ++i;
    size_t expDigits = 0;
    for (; i < end && IsDigit(text[i]); ++i)
      ++expDigits;
    if (expDigits == 0)
      return false;
  }
  if (i != end)
    return false;

  // from_chars reads the C locale's form and takes no "+", so the sign is
  // applied here; the grammar above already rules out what it would accept
  // beyond ours (inf, nan, hexadecimal).
  double magnitude = 0.0;
  const char *first = text.data() + numberBegin;
  const char *last = text.data() + end;
  const auto [ptr, ec] = std::from_chars(first, last, magnitude, std::chars_format::general);
  if (ec != std::errc() || ptr != last)
    return false;
  value = negative ? -magnitude : magnitude;
  return true;
}

qsizetype CharsPrefixUnits(const QString &text, int maxChars) {
  qsizetype units = 0;
  for (int chars = 0; chars < maxChars && units < text.size(); ++chars) {
    const bool pair = text[units].isHighSurrogate() && units + 1 < text.size() &&
                      text[units + 1].isLowSurrogate();
    units += pair ? 2 : 1;
  }
  return units;
}

namespace {

// A time field: an optional trailing lower-case "s", then h:mm:ss, m:ss or
// seconds, as ParseHms reads it. A total beyond 32 bits cannot be held and
// counts as unreadable.
FieldReading<int32_t> ReadTimeField(const QString &text) {
  std::string s = text.toStdString();
  if (!s.empty() && s.back() == 's')
    s.pop_back();
  const HmsResult hms = ParseHms(s);
  FieldReading<int32_t> r;
  if (hms.Status >= 2 || !HmsToSecs(hms, r.Value))
    return {};
  r.State = hms.Status == 0 ? FieldState::Valid : FieldState::Corrected;
  return r;
}

// Raises a taken value to its lowest allowed value.
FieldReading<int32_t> AtLeast(FieldReading<int32_t> r, int32_t lowest) {
  if (r.Taken() && r.Value < lowest) {
    r.Value = lowest;
    r.State = FieldState::Corrected;
  }
  return r;
}

bool ReadWholeNumber(const QString &text, int32_t &n) {
  try {
    n = TextToInt(text.toStdString());
  } catch (const EConvertError &) {
    return false;
  }
  return true;
}

FieldReading<double> ReadVolts(const QString &text, double lowest, double highest) {
  const std::string typed = text.toStdString();
  FieldReading<double> r;
  if (!ReadDecimal(typed, r.Value))
    return {};
  if (r.Value < lowest || r.Value > highest)
    return {};
  r.State = typed == FloatToFixedText(r.Value, 2) ? FieldState::Valid : FieldState::Corrected;
  return r;
}

} // namespace

FieldReading<int32_t> ReadRepeatCycle(const QString &text, const SetupState &setup) {
  // A channel 0 that ends at the last second a cycle can hold leaves no room:
  // the cycle stays at that second rather than wrapping around.
  const int32_t off = setup.Channels[0].Off;
  return AtLeast(ReadTimeField(text), off < INT32_MAX ? off + 1 : off);
}

FieldReading<int32_t> ReadTotalTime(const QString &text, const SetupState &setup) {
  return AtLeast(ReadTimeField(text), setup.RepeatCycleSecs);
}

FieldReading<int32_t> ReadLogDivisor(const QString &text) {
  FieldReading<int32_t> r;
  if (!ReadWholeNumber(text, r.Value))
    return {};
  r.State = r.Value < 1 || r.Value > 100 ? FieldState::Corrected : FieldState::Valid;
  r.Value = std::clamp(r.Value, 1, 100);
  return r;
}

FieldReading<int32_t> ReadRelayCount(const QString &text, const SetupState &setup) {
  int32_t n = 0;
  if (!ReadWholeNumber(text, n))
    return {};
  const int32_t count = n < 1 ? 1 : (n > setup.PSMax ? setup.PSMax : n);
  return {count, text == CountFieldText(count) ? FieldState::Valid : FieldState::Corrected};
}

int32_t RelayCountUp(const SetupState &setup) {
  return setup.PSCount < setup.PSMax ? setup.PSCount + 1 : 1;
}

int32_t RelayCountDown(const SetupState &setup) {
  return setup.PSCount > 1 ? setup.PSCount - 1 : setup.PSMax;
}

FieldReading<double> ReadTargetVolts(const QString &text) {
  return ReadVolts(text, -10.0, 10.0);
}

FieldReading<double> ReadToleranceVolts(const QString &text) {
  return ReadVolts(text, 0.01, 10.0);
}

QString IdentityText(const QString &text) {
  return text.left(CharsPrefixUnits(text, kIdentityMaxChars));
}

QString TimeFieldText(int32_t secs) {
  return QString::fromStdString(SecsToText(secs, 2));
}

QString CountFieldText(int32_t n) {
  return QString::number(n);
}

QString VoltsFieldText(double volts) {
  return QString::fromStdString(FloatToFixedText(volts, 2));
}
