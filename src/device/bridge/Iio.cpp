/*
 * Reads ADC voltages from sysfs attribute files. Open settles the device folder once, by folder
 * name or by searching the "name" files; Scan then opens the attribute files anew each time and
 * applies the channel's own gain and offset to the volts. No file stays open between scans, and
 * the first channel that fails ends the scan with its reason.
 */
#include "device/bridge/Iio.h"

#include <fstream>
#include <optional>

namespace velmio_bridge {

namespace fs = std::filesystem;

namespace {

// The number a sysfs attribute holds; nothing when it is absent or unreadable.
std::optional<double> ReadNumber(const fs::path &path) {
  std::ifstream in(path);
  double value = 0;
  // Extraction also fails on a file that did not open, so one test covers both cases.
  if (!(in >> value))
    return std::nullopt;
  return value;
}

std::string FirstLine(const fs::path &path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

} // namespace

IioVolts::IioVolts(IioVoltConfig config, StateReporter::Sink sink)
    : Config(std::move(config)),
      Reporter("iio " + (fs::path(Config.Root) / (Config.Device.empty() ? Config.Name : Config.Device)).string(),
               std::move(sink)) {}

std::string IioVolts::Describe() const { return "iio " + Folder.string(); }

std::string IioVolts::Open() {
  const fs::path root = Config.Root;
  // With an error code passed, a missing root or folder does not throw: the directory test is
  // false or the iteration is empty, and a message is returned.
  std::error_code ec;
  const std::string where = "line " + std::to_string(Config.DeviceLine) + ": ";
  if (!Config.Device.empty()) {
    if (!fs::is_directory(root / Config.Device, ec))
      return where + "no IIO device " + (root / Config.Device).string();
    Folder = root / Config.Device;
    return {};
  }
  for (const fs::directory_entry &entry : fs::directory_iterator(root, ec))
    if (FirstLine(entry.path() / "name") == Config.Name) {
      Folder = entry.path();
      return {};
    }
  return where + "no IIO device named \"" + Config.Name + "\" under " + root.string();
}

std::string IioVolts::ReadChannel(int input, double *volts) const {
  const std::string stem = "in_voltage" + std::to_string(input);
  const fs::path rawPath = Folder / (stem + "_raw");
  const auto raw = ReadNumber(rawPath);
  if (!raw)
    return "cannot read " + rawPath.string();
  // Per-channel attributes first, then the ones shared by all channels; the
  // scale gives millivolts per count.
  const double scale = ReadNumber(Folder / (stem + "_scale"))
                           .value_or(ReadNumber(Folder / "in_voltage_scale").value_or(1.0));
  // The offset is in counts and is added before scaling: raw 1000, offset 24 and scale 0.5 give
  // 1024 * 0.5 / 1000 = 0.512 V.
  const double offset = ReadNumber(Folder / (stem + "_offset"))
                            .value_or(ReadNumber(Folder / "in_voltage_offset").value_or(0.0));
  *volts = (*raw + offset) * scale / 1000.0;
  return {};
}

std::string IioVolts::Scan(Readings *volts) {
  // Values are stored as they are read, so after a failure the earlier channels already hold new
  // ones; only an empty text means a full set.
  for (const IioChannel &c : Config.Channels) {
    double value = 0;
    const std::string why = ReadChannel(c.Input, &value);
    if (!why.empty()) {
      Reporter.Down(why);
      return why;
    }
    (*volts)[static_cast<size_t>(c.Channel)] = c.Scale.Apply(value);
  }
  Reporter.Up();
  return {};
}

} // namespace velmio_bridge
