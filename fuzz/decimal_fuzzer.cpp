// The voltage fields' decimal reader. Its grammar is held against a reading
// of the same rules written here independently, its value against strtod in
// the C locale, and whatever it reads must come back from the two-decimal
// text that the field shows when it is left.

#include "FuzzCheck.h"
#include "model/FieldRules.h"
#include "support/TimeText.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Blanks around; a sign; digits with at most one point and at least one
// digit; an exponent of "e" or "E", a sign and digits.
bool Grammar(const std::string &s, std::string &number) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos)
    return false;
  number = s.substr(first, s.find_last_not_of(' ') - first + 1);
  size_t i = 0;
  if (i < number.size() && (number[i] == '+' || number[i] == '-'))
    ++i;
  size_t digits = 0, points = 0;
  for (; i < number.size() && (IsDigit(number[i]) || number[i] == '.'); ++i)
    (number[i] == '.' ? points : digits)++;
  if (digits == 0 || points > 1)
    return false;
  if (i == number.size())
    return true;
  if (number[i] != 'e' && number[i] != 'E')
    return false;
  ++i;
  if (i < number.size() && (number[i] == '+' || number[i] == '-'))
    ++i;
  if (i == number.size())
    return false;
  for (; i < number.size(); ++i)
    if (!IsDigit(number[i]))
      return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);

  constexpr double kUntouched = -12345.678;
  double value = kUntouched;
  const bool read = ReadDecimal(text, value);
  std::string number;
  const bool grammar = Grammar(text, number);
  if (!read) {
    FUZZ_CHECK(value == kUntouched);
    if (grammar) { // only a number out of a double's range may be refused
      errno = 0;
      const double v = std::strtod(number.c_str(), nullptr);
      FUZZ_CHECK(errno == ERANGE || !std::isfinite(v));
    }
    return 0;
  }
  FUZZ_CHECK(grammar);
  FUZZ_CHECK(std::isfinite(value));
  errno = 0;
  const double expected = std::strtod(number.c_str(), nullptr);
  FUZZ_CHECK(value == expected && std::signbit(value) == std::signbit(expected));

  // The text a field shows for the value reads back, and shows as itself;
  // only "-0" (a small negative value) comes back as 0, which shows as "0".
  const std::string shown = FloatToFixedText(value, 2);
  double again = kUntouched;
  FUZZ_CHECK(ReadDecimal(shown, again));
  FUZZ_CHECK(FloatToFixedText(again, 2) == (shown == "-0" ? "0" : shown));
  return 0;
}
