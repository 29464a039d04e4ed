#pragma once
// Finding the boards and bringing the relays to a wanted image, as decisions
// over a device table; the window's handlers only apply them.

#include "device/DeviceState.h"

#include <cstdint>
#include <string>

struct DetectionResult {
  uint32_t RelayDevice = kNoDevice;
  uint32_t AdcDevice = kNoDevice;
  // The outcome of the last relay board read; the given image when no relay
  // board answered to its product id.
  uint32_t RelayState = kAllOpen;
  std::string Label; // the three lines for DetectLabel, "\r\n" between them
};

// Closes every index, then takes the A/D board and the readable relay board
// with the highest indices. relayState is the image known before.
DetectionResult DetectDevices(const VelmioApi &api, uint32_t relayState);

std::string DetectionLabel(uint32_t relayDevice, uint32_t adcDevice);

// The relay that the next recovery step switches: the highest of the eight
// whose state differs from the target, or -1 when none does. All eight are
// examined, not only those in use, so a relay left closed above the relay
// count is opened too and recovery always reaches its target.
int NextRecoveryRelay(uint32_t relayState, uint32_t relayTarget);

// The 16-bit image after switching that relay.
uint16_t SwitchRelay(uint32_t relayState, int relay);

// Writes the low 16 bits of image as the board's two image bytes, low byte
// first whatever the host's byte order. Returns the call's status.
uint32_t WriteRelayImage(const VelmioApi &api, uint32_t device, uint32_t image);

// "Error " + status in decimal + suffix, as every device failure is shown.
std::string DeviceErrorText(uint32_t status, const char *suffix);
