// The time and whole-number texts. TextToInt and ParseHms are held against
// small readings of their own rules written here independently; SecsToText's
// full form must read back through ParseHms as the same number of seconds.

#include "FuzzCheck.h"
#include "support/TimeText.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Leading blanks; then a sign and decimal digits, or "$", "x", "X", "0x" or
// "0X" and hex digits read as a 32-bit pattern; nothing after.
std::optional<int32_t> ExpectedInt(const std::string &s) {
  size_t i = s.find_first_not_of(' ');
  if (i == std::string::npos)
    return std::nullopt;
  std::string body = s.substr(i);
  std::string hex;
  for (const char *prefix : {"0x", "0X", "$", "x", "X"})
    if (body.rfind(prefix, 0) == 0) {
      hex = body.substr(std::strlen(prefix));
      if (hex.empty())
        return std::nullopt;
      for (char c : hex)
        if (!IsHexDigit(c))
          return std::nullopt;
      hex.erase(0, hex.find_first_not_of('0'));
      if (hex.size() > 8)
        return std::nullopt;
      const uint32_t bits = hex.empty() ? 0 : static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
      return static_cast<int32_t>(bits);
    }
  bool negative = false;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.erase(0, 1);
  }
  if (body.empty())
    return std::nullopt;
  for (char c : body)
    if (!IsDigit(c))
      return std::nullopt;
  body.erase(0, body.find_first_not_of('0'));
  if (body.size() > 10)
    return std::nullopt;
  const int64_t magnitude = body.empty() ? 0 : std::stoll(body);
  const int64_t v = negative ? -magnitude : magnitude;
  if (v < INT32_MIN || v > INT32_MAX)
    return std::nullopt;
  return static_cast<int32_t>(v);
}

std::optional<int32_t> ActualInt(const std::string &s) {
  try {
    return TextToInt(s);
  } catch (const EConvertError &) {
    return std::nullopt;
  }
}

// Hours, minutes and seconds from the right of the last two colons.
HmsResult ExpectedHms(const std::string &s) {
  HmsResult r;
  // One field; false when it is no number (the parse then ends with status 2).
  auto field = [&r](const std::string &t, bool limited, int32_t &out) {
    if (t.empty()) {
      r.Status = std::max<uint8_t>(r.Status, 1);
      out = 0;
      return true;
    }
    const auto v = ExpectedInt(t);
    if (!v) {
      r.Status = 2;
      return false;
    }
    if (*v < 0 || (limited && *v > 59))
      r.Status = std::max<uint8_t>(r.Status, 1);
    out = *v;
    return true;
  };
  const size_t last = s.rfind(':');
  if (!field(last == std::string::npos ? s : s.substr(last + 1), true, r.Seconds))
    return r;
  if (last == std::string::npos)
    return r;
  const std::string rest = s.substr(0, last);
  const size_t middle = rest.rfind(':');
  if (!field(middle == std::string::npos ? rest : rest.substr(middle + 1), true, r.Minutes))
    return r;
  if (middle == std::string::npos)
    return r;
  field(rest.substr(0, middle), false, r.Hours);
  return r;
}

void CheckSecs(int32_t secs) {
  for (uint8_t mode = 0; mode < 4; ++mode)
    FUZZ_CHECK(!SecsToText(secs, mode).empty());
  if (secs < 0)
    return;
  const HmsResult back = ParseHms(SecsToText(secs, 2));
  int32_t total = -1;
  FUZZ_CHECK(back.Status == 0);
  FUZZ_CHECK(HmsToSecs(back, total) && total == secs);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);

  const auto expected = ExpectedInt(text);
  const auto actual = ActualInt(text);
  FUZZ_CHECK(expected == actual);

  const HmsResult hms = ParseHms(text);
  const HmsResult want = ExpectedHms(text);
  FUZZ_CHECK(hms.Status == want.Status);
  FUZZ_CHECK(hms.Hours == want.Hours && hms.Minutes == want.Minutes &&
             hms.Seconds == want.Seconds);
  const int64_t total = (int64_t{hms.Hours} * 60 + hms.Minutes) * 60 + int64_t{hms.Seconds};
  int32_t secs = 0;
  if (HmsToSecs(hms, secs))
    FUZZ_CHECK(total == secs);
  else
    FUZZ_CHECK(total < INT32_MIN || total > INT32_MAX);

  // A number of seconds from the text when it is one, else from its first bytes.
  if (actual) {
    CheckSecs(*actual);
  } else if (size >= 4) {
    uint32_t bits;
    std::memcpy(&bits, data, 4);
    CheckSecs(static_cast<int32_t>(bits));
  }

  const int32_t pos = LastCharPos(':', text, INT32_MAX);
  FUZZ_CHECK(pos >= 0 && static_cast<size_t>(pos) <= text.size());
  FUZZ_CHECK(pos == 0 || text[static_cast<size_t>(pos) - 1] == ':');
  FUZZ_CHECK(text.find(':', static_cast<size_t>(pos)) == std::string::npos);
  return 0;
}
