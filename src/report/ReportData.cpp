/*
 * Reads the logs into the figures and thinned series the report draws. GatherReport first takes
 * each file's first record to put the files in order, then reads them through once, feeding
 * per-channel accumulators and bins that are turned into results after the last file.
 * BandsFromSettings runs before it and supplies the bands that readings are counted against.
 */
#include "report/ReportData.h"

#include "model/SettingsStore.h"
#include "platform/RegistryFile.h"
#include "run/RunClocks.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

namespace {

constexpr size_t kMaxIdentityTexts = 4;

// Compares with the texts already kept, so repeats cost no space; once four distinct texts are
// held, later ones are dropped. The view is copied into a string, as it need not outlive the
// record's callback.
void NoteText(std::vector<std::string> &texts, std::string_view text) {
  if (texts.size() >= kMaxIdentityTexts)
    return;
  if (std::find(texts.begin(), texts.end(), text) == texts.end())
    texts.emplace_back(text);
}

} // namespace

void TChannelAccumulator::Add(double reading, const std::optional<VoltageBand> &band) {
  // The first reading sets both ends: starting from the zero defaults, a channel running at 5 V
  // would report a minimum of 0.
  if (Stats.Count == 0) {
    Stats.Min = Stats.Max = reading;
  } else {
    Stats.Min = std::min(Stats.Min, reading);
    Stats.Max = std::max(Stats.Max, reading);
  }
  ++Stats.Count;
  const double delta = reading - Stats.Mean;
  Stats.Mean += delta / static_cast<double>(Stats.Count);
  // One factor uses the mean before the update, the other the mean after it, so the order of these
  // lines matters. Readings 2 and 4 give a mean of 3 and M2 of 2, hence a deviation of sqrt(2 / 2)
  // = 1.
  M2 += delta * (reading - Stats.Mean);
  if (band && ReadingAtFault(reading, band->Target, band->Tolerance))
    ++Stats.Outside;
}

ChannelStats TChannelAccumulator::Result() const {
  ChannelStats result = Stats;
  result.StdDev = Stats.Count > 0 ? std::sqrt(M2 / static_cast<double>(Stats.Count)) : 0.0;
  return result;
}

ReportData GatherReport(const ReportInput &input, TDateReader &dates) {
  ReportData data;
  data.SettingsNote = input.SettingsNote;

  // Joined in time order: a run over midnight wrote the later day's file
  // second, whatever order the names were given in.
  struct FileStart {
    std::string Path;
    std::optional<int64_t> First;
  };
  std::vector<FileStart> files;
  for (const std::string &path : input.Files)
    files.push_back({path, FirstRecordSecs(path, path, dates)});
  // Files without records go last; files that start in the same second keep the order in which
  // they were given.
  std::stable_sort(files.begin(), files.end(), [](const FileStart &a, const FileStart &b) {
    if (a.First.has_value() != b.First.has_value())
      return a.First.has_value();
    return a.First && *a.First < *b.First;
  });

  std::array<TChannelAccumulator, kLogChannels> accumulators;
  std::vector<std::unique_ptr<TMinMaxBins>> readings, sets;
  for (int i = 0; i < kLogChannels; ++i) {
    readings.push_back(std::make_unique<TMinMaxBins>(input.ChartColumns));
    sets.push_back(std::make_unique<TMinMaxBins>(input.ChartColumns));
  }
  for (const FileStart &file : files) {
    data.Files.push_back(file.Path);
    ReadLogFile(file.Path, file.Path, dates, [&](const LogRecord &record) {
      if (data.RecordCount == 0) {
        data.FirstSecs = data.LastSecs = record.Secs;
      } else {
        // Minimum and maximum rather than first and last seen, since files may overlap in time.
        data.FirstSecs = std::min(data.FirstSecs, record.Secs);
        data.LastSecs = std::max(data.LastSecs, record.Secs);
      }
      ++data.RecordCount;
      NoteText(data.Customers, record.Customer);
      NoteText(data.References, record.Reference);
      for (int i = 0; i < kLogChannels; ++i) {
        if ((record.Used & (1u << i)) == 0)
          continue;
        data.Channels[i].Used = true;
        readings[i]->Add(record.Secs, record.Read[i]);
        sets[i]->Add(record.Secs, record.Set[i]);
        // With Set at 0 the reading is still charted, but enters neither the statistics nor the
        // outside count.
        if (record.Set[i] != 0.0f)
          accumulators[i].Add(record.Read[i], input.Bands[i]);
      }
    });
  }
  for (int i = 0; i < kLogChannels; ++i) {
    ChannelReport &channel = data.Channels[i];
    channel.Index = i;
    channel.Band = input.Bands[i];
    channel.Stats = accumulators[i].Result();
    channel.Readings = readings[i]->Points();
    channel.SetPoints = sets[i]->Points();
    channel.BinSecs = readings[i]->BinSecs();
  }
  return data;
}

std::array<std::optional<VoltageBand>, kLogChannels> BandsFromSettings(const std::string &path,
                                                                       std::string &note) {
  std::array<std::optional<VoltageBand>, kLogChannels> bands{};
  std::error_code ec;
  if (path.empty() || !std::filesystem::exists(path, ec)) {
    note = "No band shown: no settings file at " + path + ".";
    return bands;
  }
  TRegistryFile store(path);
  if (!store.OpenKey(kSettingsKey, false)) {
    note = "No band shown: " + path + " holds no Kivota settings.";
    return bands;
  }
  store.CloseKey();
  // The report is not limited by this bench's channel count: every stored
  // channel's band is read.
  SetupState setup = DefaultSetup();
  setup.PSMax = kChannelCount;
  LoadSettingsFrom(store, setup, {});
  // The clamp keeps a stored count within the array: 12 would read 8 channels, -1 none.
  for (int i = 0; i < std::clamp(setup.PSCount, 0, kLogChannels); ++i)
    bands[i] = VoltageBand{setup.Channels[i].TarV, setup.Channels[i].TolV};
  note = "Shaded band: target \xC2\xB1 tolerance as stored now in " + path +
         ", which may differ from the band in force when the log was written.";
  return bands;
}
