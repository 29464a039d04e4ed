/*
 * Checks typed text against a strict decimal grammar before converting it, and measures how much
 * of a text fits a character limit without splitting a surrogate pair.
 */
#include "setup/FieldText.h"

#include <charconv>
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
  // The conversion starts here, past the sign, which from_chars would refuse if it were "+".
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
  // Digits on either side of the point count, so ".5" and "5." pass while "." and "-" do not.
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
  // Whatever the scan stopped at is refused, such as the second point in "1.2.3" or the inner
  // blank in "1 2".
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
    // A surrogate without its partner counts as one character of one unit. With maxChars 2, a
    // letter followed by a pair gives 1 + 2 = 3 units.
    const bool pair = text[units].isHighSurrogate() && units + 1 < text.size() &&
                      text[units + 1].isLowSurrogate();
    units += pair ? 2 : 1;
  }
  return units;
}
