#pragma once
// USB-HID relay boards of the common kind (16c0:05df, product "USBRelayN"),
// chosen by their 5-character serial. The bus and the device are a thin
// seam over hidapi, so the bridge's logic can be tested over a fake board.

#include "device/bridge/Backends.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmio_bridge {

constexpr uint16_t kHidRelayVendor = 0x16c0;
constexpr uint16_t kHidRelayProduct = 0x05df;
constexpr size_t kHidReportSize = 9;

struct HidBoardInfo {
  std::string Path;
  std::string Product; // "USBRelay2"
};

class HidDevice {
public:
  virtual ~HidDevice() = default;
  // hidapi's hid_write: the report (report id first); bytes written or -1.
  virtual int Write(const uint8_t *data, size_t length) = 0;
  // hidapi's hid_get_feature_report: data[0] holds the report id on entry;
  // bytes read or -1.
  virtual int GetFeature(uint8_t *data, size_t length) = 0;
};

class HidBus {
public:
  virtual ~HidBus() = default;
  virtual std::vector<HidBoardInfo> Enumerate(uint16_t vendor, uint16_t product) = 0;
  virtual std::unique_ptr<HidDevice> Open(const std::string &path) = 0;
};

// The real bus (hidapi, hidraw backend).
std::unique_ptr<HidBus> MakeHidapiBus();

class HidRelays : public RelayBackend {
public:
  HidRelays(HidRelayConfig config, bool readBack, std::unique_ptr<HidBus> bus,
            StateReporter::Sink sink = {});

  std::string Open() override;
  ClosedMask Mapped() const override;
  Status Write(ClosedMask closed, Deadline deadline) override;
  Status Read(ClosedMask *closed, Deadline deadline) override;
  bool CanReadBack() const override { return true; }

  // The report that closes or opens one relay (numbered from 1).
  static std::array<uint8_t, kHidReportSize> SwitchReport(int relay, bool close);

private:
  // The board's state report: its serial and relay bits (bit k = relay k+1).
  struct BoardState {
    std::string Serial;
    uint8_t Bits = 0;
  };
  static std::optional<BoardState> ReadState(HidDevice &device);
  // Finds the board again after it was lost; an empty text when it is there.
  std::string Reopen();
  Status EnsureOpen();
  Status Lost(const std::string &why);

  HidRelayConfig Config;
  bool ReadBack;
  std::unique_ptr<HidBus> Bus;
  std::unique_ptr<HidDevice> Device;
  std::optional<uint8_t> Known; // relay bits as last written or read
  StateReporter Reporter;
};

} // namespace velmio_bridge
