// The log's texts; pure, no Qt.
#include "run/TestLog.h"

#include "support/TimeText.h"

#include <cstdio>

std::string LogBaseName(int year, int month, int day) {
  char text[64];
  std::snprintf(text, sizeof text, "Log %.4d.%.2d.%.2d", year, month, day);
  return text;
}

// Tries base.csv, then base_1.csv, base_2.csv and so on, and returns the first name that exists
// turns down; with the first two taken, the result ends in _2.csv. The loop has no limit of its
// own, so exists must turn down some name in the end.
std::string FreeLogFileName(const std::string &base,
                            const std::function<bool(const std::string &)> &exists) {
  std::string name = base + ".csv";
  for (int number = 1; exists(name); ++number)
    name = base + "_" + std::to_string(number) + ".csv";
  return name;
}

std::string LogHeaderLine() {
  std::string line = "\"Date\",\"Time\",\"Customer\",\"Reference Number\"";
  // Two columns per channel up to kChannelCount, in the order LogRecordLine appends its fields; a
  // change to one needs the same change in the other.
  for (int n = 1; n <= kChannelCount; ++n) {
    const std::string ps = "PS" + std::to_string(n);
    line += ",\"" + ps + " Set\",\"" + ps + " Read\"";
  }
  line += ",\"Time Set\",\"Time Left\"\r\n";
  return line;
}

std::string CsvQuoted(const std::string &text) {
  std::string quoted = "\"";
  for (char c : text) {
    // A quote inside the text is doubled, so a"b comes out as "a""b"; commas need no more than the
    // enclosing quotes.
    if (c == '"')
      quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string LogRecordLine(const std::string &dateText, const std::string &timeText,
                          const SetupState &setup, uint32_t relayState,
                          const std::array<double, 16> &volts, int32_t overallLeftSecs) {
  // Appended field by field: GCC 12 at -O3 misreads the inlined
  // `"," + std::string` temporaries as overlapping copies (-Wrestrict).
  std::string line = dateText;
  const auto field = [&line](const std::string &text) {
    line += ',';
    line += text;
  };
  field(timeText);
  field(CsvQuoted(setup.CustomerStr));
  field(CsvQuoted(setup.RefNumStr));
  for (int i = 0; i < kChannelCount; ++i) {
    // An unused channel still takes its two columns, left empty, so that the two times stay under
    // their headings.
    if (i >= ChannelsInUse(setup)) {
      line += ",,";
      continue;
    }
    // A set bit i logs the set voltage as 0; the reading is logged either way.
    const bool open = (relayState & (1u << i)) != 0;
    field(open ? std::string("0") : FloatToFixedText(setup.Channels[i].TarV, 2));
    field(FloatToFixedText(volts[i], 2));
  }
  field(SecsToText(setup.CountdownTotalSecs, 2));
  field(SecsToText(overallLeftSecs, 2));
  line += "\r\n";
  return line;
}
