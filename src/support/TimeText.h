#pragma once
// Text forms of times and numbers. Pure functions, no Qt.

#include <cstdint>
#include <stdexcept>
#include <string>

// A text that is not a whole number (TextToInt).
class EConvertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Rounds away from zero: the smallest integer not below x when x >= 0, else
// the largest integer not above x. Saturates: x above 2147483647 gives
// 2147483647, x below -2147483648 gives -2147483648 (infinities too). NaN is
// not a number of any size or sign and gives 0.
int32_t RoundAway(long double x);

// The 1-based position of the last ch among the first min(length, maxPos)
// characters of s; 0 when absent (and for maxPos < 1).
int32_t LastCharPos(char ch, const std::string &s, int32_t maxPos);

// Whole seconds as "5", "1:05", "1:02:05" (mode 0), the same with "5s" for bare
// seconds (mode 1), or always "h:mm:ss" (mode 2). Any other mode acts as 0.
// Defined for every secs, INT32_MIN included.
std::string SecsToText(int32_t secs, uint8_t mode);

struct HmsResult {
  uint8_t Status = 0; // 0 read, 1 read with a field empty/negative/over 59, 2 unreadable
  int32_t Hours = 0;
  int32_t Minutes = 0;
  int32_t Seconds = 0;
};
HmsResult ParseHms(const std::string &s);

// secs := (Hours * 60 + Minutes) * 60 + Seconds, computed without overflow.
// Returns false (secs untouched) when that total does not fit in 32 bits;
// callers then treat the text as unreadable (status 2). Status is not looked
// at: callers check it first.
bool HmsToSecs(const HmsResult &hms, int32_t &secs);

// x rounded to n decimals (ties to even, product formed in long double), no
// trailing zeros, "." as the decimal point, "-" kept on a negative value that
// rounds to zero ("-0"). Beyond the Part: values of 2^31 and more are shown
// with all their digits; NaN gives "NaN", infinities "INF" and "-INF"; n < 0
// acts as 0.
std::string FloatToFixedText(double x, int32_t n);

// Throws EConvertError when s is not a whole number.
int32_t TextToInt(const std::string &s);
