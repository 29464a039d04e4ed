// The HID seam over hidapi's hidraw backend.
#include "device/bridge/Hid.h"

#include <hidapi/hidapi.h>

#include <cwchar>

namespace velmio_bridge {

namespace {

// A null text gives an empty string, and characters from 128 up become '?'.
std::string Narrow(const wchar_t *text) {
  std::string out;
  for (; text && *text; ++text)
    out.push_back(*text < 128 ? static_cast<char>(*text) : '?');
  return out;
}

// Takes over an open, non-null handle and closes it when destroyed.
class HidapiDevice : public HidDevice {
public:
  explicit HidapiDevice(hid_device *device) : Device(device) {}
  ~HidapiDevice() override { hid_close(Device); }
  int Write(const uint8_t *data, size_t length) override { return hid_write(Device, data, length); }
  int GetFeature(uint8_t *data, size_t length) override {
    return hid_get_feature_report(Device, data, length);
  }

private:
  hid_device *Device;
};

class HidapiBus : public HidBus {
public:
  HidapiBus() { hid_init(); }
  std::vector<HidBoardInfo> Enumerate(uint16_t vendor, uint16_t product) override {
    std::vector<HidBoardInfo> boards;
    // No match gives a null list, which skips the loop and may be freed like any other.
    hid_device_info *list = hid_enumerate(vendor, product);
    // Path and product are copied into strings here, because the list and its texts are gone after
    // hid_free_enumeration.
    for (hid_device_info *info = list; info; info = info->next)
      boards.push_back({info->path ? info->path : "", Narrow(info->product_string)});
    hid_free_enumeration(list);
    return boards;
  }
  std::unique_ptr<HidDevice> Open(const std::string &path) override {
    hid_device *device = hid_open_path(path.c_str());
    return device ? std::make_unique<HidapiDevice>(device) : nullptr;
  }
};

} // namespace

std::unique_ptr<HidBus> MakeHidapiBus() { return std::make_unique<HidapiBus>(); }

} // namespace velmio_bridge
