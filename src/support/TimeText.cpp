#include "support/TimeText.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

static_assert(LDBL_MANT_DIG >= 64, "FloatToFixedText needs a long double of 64 significand bits");

int32_t RoundAway(long double x) {
  if (std::isnan(x))
    return 0; // no size and no sign: the value that moves nothing (documented)
  // Saturate before rounding: every x above INT32_MAX rounds (away from zero)
  // to at least INT32_MAX + 1, so it is clamped; likewise below INT32_MIN.
  if (x > static_cast<long double>(INT32_MAX))
    return INT32_MAX;
  if (x < static_cast<long double>(INT32_MIN))
    return INT32_MIN;
  const long double r = x >= 0 ? std::ceil(x) : std::floor(x);
  // In range here: ceil of a value <= INT32_MAX is <= INT32_MAX (it is an
  // integer), floor of a value >= INT32_MIN is >= INT32_MIN.
  return static_cast<int32_t>(r);
}

int32_t LastCharPos(char ch, const std::string &s, int32_t maxPos) {
  const size_t len = s.size();
  int64_t i = maxPos;
  if (i > 0 && static_cast<uint64_t>(len) < static_cast<uint64_t>(i))
    i = static_cast<int64_t>(len);
  // With i at most INT32_MAX and len possibly larger, s[i - 1] is in range.
  while (i >= 1 && s[static_cast<size_t>(i - 1)] != ch)
    --i;
  return i < 1 ? 0 : static_cast<int32_t>(i);
}

std::string SecsToText(int32_t secs, uint8_t mode) {
  // 64-bit arithmetic throughout; division and remainder truncate toward zero
  // as the Part asks (C++ does so by definition).
  const int64_t s = secs;
  std::string t = std::to_string(s % 60);
  const int64_t q = s / 60;
  if (q != 0 || mode == 2) {
    if (t.size() < 2)
      t.insert(0, 1, '0');
    t = std::to_string(q % 60) + ":" + t;
    const int64_t h = q / 60;
    if (h != 0 || mode == 2) {
      if (t.size() < 5)
        t.insert(0, 1, '0');
      t = std::to_string(h) + ":" + t;
    }
  } else if (mode == 1) {
    t += 's';
  }
  return t;
}

namespace {

// One field of ParseHms. Returns false on a conversion failure.
bool ReadField(const std::string &t, bool limited, uint8_t &status, int32_t &value) {
  if (t.empty()) {
    status = 1;
    value = 0;
    return true;
  }
  int32_t v;
  try {
    v = TextToInt(t);
  } catch (const EConvertError &) {
    return false;
  }
  if (v < 0 || (limited && v > 59))
    status = 1;
  value = v;
  return true;
}

} // namespace

HmsResult ParseHms(const std::string &s) {
  HmsResult r;
  std::string rest = s;
  int32_t p = LastCharPos(':', rest, INT32_MAX);
  if (!ReadField(rest.substr(static_cast<size_t>(p)), true, r.Status, r.Seconds)) {
    r.Status = 2;
    return r;
  }
  if (p == 0)
    return r;
  rest.resize(static_cast<size_t>(p - 1));
  p = LastCharPos(':', rest, INT32_MAX);
  if (!ReadField(rest.substr(static_cast<size_t>(p)), true, r.Status, r.Minutes)) {
    r.Status = 2;
    return r;
  }
  if (p == 0)
    return r;
  rest.resize(static_cast<size_t>(p - 1));
  // Any colon still in rest makes TextToInt fail, hence status 2.
  if (!ReadField(rest, false, r.Status, r.Hours))
    r.Status = 2;
  return r;
}

bool HmsToSecs(const HmsResult &hms, int32_t &secs) {
  // |Hours| * 3600 stays below 2^43, so the 64-bit sum cannot overflow.
  const int64_t total = (static_cast<int64_t>(hms.Hours) * 60 + hms.Minutes) * 60 + hms.Seconds;
  if (total < INT32_MIN || total > INT32_MAX)
    return false;
  secs = static_cast<int32_t>(total);
  return true;
}

namespace {

// The exact decimal digits of a non-negative integral long double.
std::string IntegralDigits(long double v) {
  if (v < 18446744073709551616.0L) // 2^64
    return std::to_string(static_cast<unsigned long long>(v));
  // glibc prints the exact value of a binary floating-point number; an
  // integral value needs no rounding and has no decimal point.
  // LDBL_MAX has 4933 digits.
  std::vector<char> buf(LDBL_MAX_10_EXP + 16);
  const int len = std::snprintf(buf.data(), buf.size(), "%.0Lf", v);
  return std::string(buf.data(), static_cast<size_t>(len));
}

// Rounds a non-negative finite p to an integer, ties to the even integer,
// whatever the floating-point environment's rounding mode.
long double RoundHalfEven(long double p) {
  long double r = std::floor(p);
  const long double frac = p - r; // exact
  if (frac > 0.5L || (frac == 0.5L && std::fmod(r, 2.0L) != 0))
    r += 1;
  return r;
}

// Digits d and a count of decimals dec with value = d / 10^dec, for
// |x| rounded to n decimals, ties to even.
//
// The Part forms scale * x with at least a 64-bit significand; the result
// here is that of an exact product, which such a significand gives for n = 2
// (53 + 5 bits) and for every n where long double holds the product exactly.
// Those cases are done in long double; for the rest (many decimals, or values
// whose product needs more bits) the exact decimal expansion of x is rounded
// instead, which is what a wide enough significand would give.
void FixedDigits(double ax, int32_t n, std::string &d, int32_t &dec) {
  if (n <= 27) { // 10^27 needs 63 significand bits: the loop is exact
    long double scale = 1;
    for (int32_t i = 0; i < n; ++i)
      scale *= 10;
    const long double p = static_cast<long double>(ax) * scale;
    // The product is exact when its rounding error, which fmal computes
    // exactly, is zero.
    if (std::isfinite(p) && std::fma(static_cast<long double>(ax), scale, -p) == 0) {
      d = IntegralDigits(RoundHalfEven(p));
      dec = n;
      return;
    }
  }
  // glibc prints the exact decimal value of a double rounded to the asked
  // decimals, ties to even (in the default rounding mode, which the program
  // never changes). A double has at most 1074 decimals, so more than 1100
  // would only add zeros that are removed anyway.
  dec = n > 1100 ? 1100 : n;
  // At most DBL_MAX's 309 digits, the point and 1100 decimals.
  std::vector<char> buf(DBL_MAX_10_EXP + 1100 + 16);
  const int len = std::snprintf(buf.data(), buf.size(), "%.*f", static_cast<int>(dec), ax);
  d.clear();
  for (int i = 0; i < len; ++i)
    if (buf[static_cast<size_t>(i)] >= '0' && buf[static_cast<size_t>(i)] <= '9')
      d += buf[static_cast<size_t>(i)];
}

} // namespace

std::string FloatToFixedText(double x, int32_t n) {
  if (std::isnan(x))
    return "NaN";
  if (std::isinf(x))
    return x < 0 ? "-INF" : "INF";
  if (n < 0)
    n = 0;
  const bool negative = x < 0; // -0.0 is not below 0
  const double ax = negative ? -x : x;

  std::string d;
  int32_t dec = 0;
  FixedDigits(ax, n, d, dec);

  std::string whole, fraction;
  const int64_t k = static_cast<int64_t>(d.size()) - dec;
  if (k <= 0) {
    whole = "0";
    fraction.assign(static_cast<size_t>(-k), '0');
    fraction += d;
  } else {
    whole = d.substr(0, static_cast<size_t>(k));
    fraction = d.substr(static_cast<size_t>(k));
  }
  const size_t last = fraction.find_last_not_of('0');
  fraction.resize(last == std::string::npos ? 0 : last + 1);

  std::string t = negative ? "-" : "";
  t += whole;
  if (!fraction.empty()) {
    t += '.';
    t += fraction;
  }
  return t;
}

namespace {

[[noreturn]] void Fail(const std::string &s) {
  throw EConvertError("'" + s + "' is not a valid integer value");
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

} // namespace

int32_t TextToInt(const std::string &s) {
  size_t i = 0;
  const size_t len = s.size();
  while (i < len && s[i] == ' ')
    ++i;
  if (i == len)
    Fail(s);

  // Hexadecimal: "$", "x", "X", "0x" or "0X", then hex digits, no sign.
  size_t hexStart = 0;
  if (s[i] == '$' || s[i] == 'x' || s[i] == 'X')
    hexStart = i + 1;
  else if (s[i] == '0' && i + 1 < len && (s[i + 1] == 'x' || s[i + 1] == 'X'))
    hexStart = i + 2;
  if (hexStart != 0) {
    if (hexStart == len)
      Fail(s);
    uint64_t v = 0;
    for (size_t j = hexStart; j < len; ++j) {
      const int h = HexDigit(s[j]);
      if (h < 0)
        Fail(s);
      v = v * 16 + static_cast<uint64_t>(h);
      if (v > 0xFFFFFFFFu) // leading zeros keep v at 0 and do not count
        Fail(s);
    }
    return static_cast<int32_t>(static_cast<uint32_t>(v)); // two's complement (C++20)
  }

  // Decimal: an optional sign, then one or more digits.
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') {
    negative = s[i] == '-';
    ++i;
  }
  if (i == len)
    Fail(s);
  const int64_t limit = negative ? int64_t(2147483648) : int64_t(2147483647);
  int64_t v = 0;
  for (; i < len; ++i) {
    const char c = s[i];
    if (c < '0' || c > '9')
      Fail(s);
    v = v * 10 + (c - '0');
    if (v > limit)
      Fail(s);
  }
  return static_cast<int32_t>(negative ? -v : v);
}
