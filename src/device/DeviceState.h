#pragma once
// The program reaches the boards only through this table of the library's
// seven calls, so tests can hand it a fake board without any library.

#include <array>
#include <cstdint>

struct VelmioApi {
  uint32_t (*DeviceMask)() = nullptr;
  uint32_t (*ProductId)(uint32_t, uint32_t *, void *, void *, void *, void *) = nullptr;
  uint32_t (*CloseDevice)(uint32_t) = nullptr;
  uint32_t (*ReadLines)(uint32_t, void *) = nullptr;
  uint32_t (*WriteOutputs)(uint32_t, const void *) = nullptr;
  uint32_t (*LoadAdcConfig)(uint32_t, const void *, uint32_t *) = nullptr;
  uint32_t (*ScanVolts)(uint32_t, double *) = nullptr;
};

constexpr uint32_t kNoDevice = 0xFFFFFFFFu;
constexpr uint32_t kAllOpen = 255;

// What the relay recovery carries out once the relays reach their target.
enum class PendingAction : uint8_t {
  None,
  Start, // a run waits to start with every relay open
  End,   // the run ends once every relay is open
  Halt,  // a halted run offers Reset and Resume once every relay is open
};

struct DeviceState {
  uint32_t RelayDevice = kNoDevice;
  uint32_t AdcDevice = kNoDevice;
  uint32_t RelayState = kAllOpen; // bit i set = relay i open
  uint32_t RelayTarget = kAllOpen;
  PendingAction Pending = PendingAction::None;
};

// The maker's product ids. An A/D board is recognised with bit 8 cleared,
// since its variants differ only in that bit.
constexpr uint32_t kAdcPidFirst = 0x7A40;
constexpr uint32_t kAdcPidLast = 0x7A44;
constexpr uint32_t kAdcPidMask = 0xFEFF;
constexpr uint32_t kRelayPidFirst = 0x7A10;
constexpr uint32_t kRelayPidLast = 0x7A1F;

constexpr bool IsAdcPid(uint32_t pid) {
  const uint32_t masked = pid & kAdcPidMask;
  return masked >= kAdcPidFirst && masked <= kAdcPidLast;
}
constexpr bool IsRelayPid(uint32_t pid) {
  return pid >= kRelayPidFirst && pid <= kRelayPidLast;
}

// The block that Velmio_LoadAdcConfig takes before every run: one byte per
// input, then the board's scan settings.
constexpr uint32_t kAdcConfigSize = 20;
constexpr std::array<uint8_t, kAdcConfigSize> kAdcConfigBlock = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0x14, 0x70, 0x0F};

constexpr int kAdcInputCount = 16;
constexpr int kRelayCount = 8;

// What the calls of the "no board" table answer (and what the simulated bench
// answers for an index where nothing is attached).
constexpr uint32_t kStatusNoDevice = 1;
