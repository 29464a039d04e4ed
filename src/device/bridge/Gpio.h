#pragma once
// Relays on Linux GPIO lines (libgpiod 1.6): one line per channel, each
// active-low or not, driven active to close the relay. The chip is a thin
// seam, so the bridge's logic can be tested over a fake chip.

#include "device/bridge/Backends.h"

#include <memory>
#include <string>
#include <vector>

namespace velmio_bridge {

class GpioLines {
public:
  virtual ~GpioLines() = default;
  // Logical values (1 = active), one per requested line; false on failure.
  virtual bool Set(const std::vector<int> &values) = 0;
  virtual bool Get(std::vector<int> *values) = 0;
};

class GpioChips {
public:
  virtual ~GpioChips() = default;
  // Requests the lines as outputs, each keeping the value it has (so a relay
  // closed before the program started is still seen closed); nothing, with
  // *why filled, when the chip or a line cannot be had.
  virtual std::unique_ptr<GpioLines> Request(const std::string &chip,
                                             const std::vector<unsigned> &offsets,
                                             const std::vector<bool> &activeLow,
                                             std::string *why) = 0;
};

// The real chips (libgpiod).
std::unique_ptr<GpioChips> MakeGpiodChips();

class GpioRelays : public RelayBackend {
public:
  GpioRelays(GpioRelayConfig config, bool readBack, std::unique_ptr<GpioChips> chips);

  std::string Open() override;
  ClosedMask Mapped() const override;
  Status Write(ClosedMask closed, Deadline deadline) override;
  Status Read(ClosedMask *closed, Deadline deadline) override;
  bool CanReadBack() const override { return true; }

private:
  GpioRelayConfig Config;
  bool ReadBack;
  std::unique_ptr<GpioChips> Chips;
  std::unique_ptr<GpioLines> Lines;
};

} // namespace velmio_bridge
