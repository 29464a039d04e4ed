#pragma once
// A fake bench behind a table of plain functions: a relay board at index 0
// and an A/D board at index 1, whose calls the run tests script and record.

#include "device/DeviceState.h"

#include <array>
#include <cstring>
#include <deque>
#include <vector>

struct FakeBoards {
  uint32_t Lines = 0xFF;              // relay board as read; writes change it
  std::vector<uint32_t> Written;      // images of successful relay writes
  std::deque<uint32_t> WriteStatuses; // statuses of the next writes; then 0
  uint32_t ConfigStatus = 0;
  int ConfigCalls = 0;
  std::vector<uint8_t> ConfigBlock;
  uint32_t ConfigSize = 0;
  std::array<double, 16> LibraryVolts{}; // what a scan gives (a tenth of the volts)
  uint32_t ScanStatus = 0;

  // Reading of channel i, in volts as the run sees them.
  void SetVolts(int i, double volts) { LibraryVolts[i] = volts / 10.0; }

  static FakeBoards &State() {
    static FakeBoards state;
    return state;
  }

  static const VelmioApi &Api() {
    static const VelmioApi api = {
        [] { return 0b11u; },
        [](uint32_t dev, uint32_t *pid, void *, void *, void *, void *) -> uint32_t {
          *pid = dev == 0 ? kRelayPidFirst : kAdcPidFirst;
          return 0;
        },
        [](uint32_t) -> uint32_t { return 0; },
        [](uint32_t, void *lines) -> uint32_t {
          const uint8_t bytes[4] = {static_cast<uint8_t>(State().Lines), 0, 0, 0};
          std::memcpy(lines, bytes, 4);
          return 0;
        },
        [](uint32_t, const void *image) -> uint32_t {
          FakeBoards &s = State();
          if (!s.WriteStatuses.empty()) {
            const uint32_t status = s.WriteStatuses.front();
            s.WriteStatuses.pop_front();
            if (status != 0)
              return status;
          }
          const auto *bytes = static_cast<const uint8_t *>(image);
          const uint32_t value = bytes[0] | (static_cast<uint32_t>(bytes[1]) << 8);
          s.Written.push_back(value);
          s.Lines = value & 0xFF;
          return 0;
        },
        [](uint32_t, const void *config, uint32_t *size) -> uint32_t {
          FakeBoards &s = State();
          ++s.ConfigCalls;
          s.ConfigSize = *size;
          const auto *bytes = static_cast<const uint8_t *>(config);
          s.ConfigBlock.assign(bytes, bytes + *size);
          return s.ConfigStatus;
        },
        [](uint32_t, double *volts) -> uint32_t {
          for (int i = 0; i < 16; ++i)
            volts[i] = State().LibraryVolts[i];
          return State().ScanStatus;
        },
    };
    return api;
  }
};
