#pragma once
// ADC channels of the Linux IIO subsystem, read through their sysfs files
// (in_voltageN_raw, _scale, _offset) under a device folder of a root that
// tests may point at a tree of plain files.

#include "device/bridge/Backends.h"

#include <filesystem>
#include <string>

namespace velmio_bridge {

class IioVolts : public VoltageSource {
public:
  explicit IioVolts(IioVoltConfig config, StateReporter::Sink sink = {});

  std::string Describe() const override;
  std::string Open() override;
  std::string Connect() override { return {}; }
  void Disconnect() override {}
  std::string Scan(Readings *volts) override;

private:
  // A channel's reading in volts; an empty text on success.
  std::string ReadChannel(int input, double *volts) const;

  IioVoltConfig Config;
  std::filesystem::path Folder;
  StateReporter Reporter;
};

} // namespace velmio_bridge
