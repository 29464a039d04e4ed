/*
 * Scans the device indices for boards and supplies the steps of relay recovery: NextRecoveryRelay
 * picks a relay that differs, SwitchRelay flips its bit and WriteRelayImage sends the result. No
 * state is kept here between calls, so the caller carries the relay state, the target and the
 * device index.
 */
#include "device/Detection.h"

namespace {

constexpr uint32_t kIndexCount = 32;

// One relay board read, 4 bytes of which the low byte holds the relays.
bool ReadRelays(const VelmioApi &api, uint32_t device, uint32_t &image) {
  uint8_t lines[4] = {0, 0, 0, 0};
  if (api.ReadLines(device, lines) != 0)
    return false;
  image = lines[0];
  return true;
}

} // namespace

DetectionResult DetectDevices(const VelmioApi &api, uint32_t relayState) {
  DetectionResult result;
  result.RelayState = relayState;
  for (uint32_t j = 0; j < kIndexCount; ++j)
    api.CloseDevice(j);
  const uint32_t mask = api.DeviceMask();
  for (uint32_t j = 0; j < kIndexCount; ++j) {
    if ((mask & (1u << j)) == 0)
      continue;
    uint32_t pid = 0;
    if (api.ProductId(j, &pid, nullptr, nullptr, nullptr, nullptr) != 0)
      continue;
    if (IsAdcPid(pid)) {
      result.AdcDevice = j;
    } else if (IsRelayPid(pid)) {
      uint32_t image = 0;
      // A failed read is tried once more before the board counts as unreadable.
      if (ReadRelays(api, j, image) || ReadRelays(api, j, image)) {
        result.RelayState = image;
        result.RelayDevice = j;
      } else {
        result.RelayState = kAllOpen;
      }
    }
  }
  result.Label = DetectionLabel(result.RelayDevice, result.AdcDevice);
  return result;
}

std::string DetectionLabel(uint32_t relayDevice, uint32_t adcDevice) {
  std::string label = "Detected:";
  label +=
      relayDevice == kNoDevice ? "\r\nNO Relays" : "\r\nRelays @ " + std::to_string(relayDevice);
  label += adcDevice == kNoDevice ? "\r\nNO A/D" : "\r\nA/D @ " + std::to_string(adcDevice);
  return label;
}

int NextRecoveryRelay(uint32_t relayState, uint32_t relayTarget) {
  // State 0xFF and target 0xFA differ in bits 0 and 2, so relay 2 is returned first and relay 0
  // once bit 2 matches.
  const uint32_t differ = (relayState ^ relayTarget) & 0xFFFFu;
  for (int i = kRelayCount - 1; i >= 0; --i)
    if (differ & (1u << i))
      return i;
  return -1;
}

uint16_t SwitchRelay(uint32_t relayState, int relay) {
  // Flipping relay 2 in 0xFF gives 0xFB, which closes it, since a set bit means open. The -1 from
  // NextRecoveryRelay must be caught before this shift.
  return static_cast<uint16_t>((relayState & 0xFFFFu) ^ (1u << relay));
}

uint32_t WriteRelayImage(const VelmioApi &api, uint32_t device, uint32_t image) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(image & 0xFFu),
                            static_cast<uint8_t>((image >> 8) & 0xFFu)};
  return api.WriteOutputs(device, bytes);
}

std::string DeviceErrorText(uint32_t status, const char *suffix) {
  return "Error " + std::to_string(status) + suffix;
}
