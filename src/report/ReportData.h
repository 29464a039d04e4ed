#pragma once
// What a report shows, gathered from one or more log files in one pass over
// each: per channel the statistics of its readings while its relay was
// closed and the thinned series for its chart; overall the identity texts,
// the first and last record and the number of records.

#include "report/LogReader.h"
#include "report/MinMaxBins.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The band a channel's readings are held to, as the settings store holds it.
struct VoltageBand {
  double Target = 0.0;
  double Tolerance = 0.0;
};

struct ChannelStats {
  int64_t Count = 0; // readings with the relay closed (Set not 0)
  double Min = 0.0, Max = 0.0, Mean = 0.0;
  double StdDev = 0.0; // population standard deviation
  int64_t Outside = 0; // of Count, outside the band (when there is one)
};

// Running statistics (Welford's method, so a year of readings loses no
// precision to a sum of squares).
class TChannelAccumulator {
public:
  void Add(double reading, const std::optional<VoltageBand> &band);
  ChannelStats Result() const;

private:
  ChannelStats Stats;
  double M2 = 0.0;
};

struct ChannelReport {
  int Index = 0; // 0 for PS1
  bool Used = false;
  std::optional<VoltageBand> Band;
  ChannelStats Stats;
  std::vector<TimedValue> Readings; // thinned, in time order
  std::vector<TimedValue> SetPoints;
  int64_t BinSecs = 1; // the time one point of the thinned series stands for
};

struct ReportData {
  std::vector<std::string> Files;                 // as named, in time order of their first records
  std::vector<std::string> Customers, References; // distinct texts in order of appearance
  int64_t RecordCount = 0;
  int64_t FirstSecs = 0, LastSecs = 0; // local time as written, seconds since 1970
  std::array<ChannelReport, kLogChannels> Channels{};
  std::string SettingsNote; // where the bands come from, or why there are none
};

struct ReportInput {
  std::vector<std::string> Files;
  std::array<std::optional<VoltageBand>, kLogChannels> Bands{};
  std::string SettingsNote;
  int ChartColumns = 800; // bins per chart
};

// Reads every file (errors as ReadLogFile's) and gathers the report.
ReportData GatherReport(const ReportInput &input, TDateReader &dates);

// The bands the settings file at path holds now: channels beyond its stored
// channel count, or all of them when the file or its key is missing, have
// none. note says which.
std::array<std::optional<VoltageBand>, kLogChannels> BandsFromSettings(const std::string &path,
                                                                       std::string &note);
