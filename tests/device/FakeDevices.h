#pragma once
// A scripted set of boards behind a VelmioApi table of plain functions. One
// FakeDevices lives at a time; the table reaches it through Current().

#include "device/DeviceState.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

struct FakeDevices {
  uint32_t Mask = 0;
  std::map<uint32_t, uint32_t> Pids;              // product id by index
  std::set<uint32_t> PidFails;                    // indices whose ProductId fails
  std::map<uint32_t, uint32_t> Lines;             // what a read of the board gives
  std::map<uint32_t, std::deque<uint32_t>> Reads; // statuses of the next reads; then 0
  std::deque<uint32_t> Writes;                    // statuses of the next writes; then 0
  std::vector<uint32_t> Written;                  // images of successful writes
  std::vector<std::string> Calls;                 // "Close 3", "Mask", "Pid 1", "Read 0", "Write 0"

  FakeDevices() { Current() = this; }
  ~FakeDevices() { Current() = nullptr; }
  FakeDevices(const FakeDevices &) = delete;
  FakeDevices &operator=(const FakeDevices &) = delete;

  void Board(uint32_t index, uint32_t pid, uint32_t lines = 0xFF) {
    Mask |= 1u << index;
    Pids[index] = pid;
    Lines[index] = lines;
  }

  static FakeDevices *&Current() {
    static FakeDevices *current = nullptr;
    return current;
  }

  static const VelmioApi &Api() {
    static const VelmioApi api = {
        [] {
          Current()->Calls.push_back("Mask");
          return Current()->Mask;
        },
        [](uint32_t dev, uint32_t *pid, void *, void *, void *, void *) -> uint32_t {
          FakeDevices &f = *Current();
          f.Calls.push_back("Pid " + std::to_string(dev));
          if (f.PidFails.count(dev) || !f.Pids.count(dev))
            return 9;
          *pid = f.Pids[dev];
          return 0;
        },
        [](uint32_t dev) -> uint32_t {
          Current()->Calls.push_back("Close " + std::to_string(dev));
          return 0;
        },
        [](uint32_t dev, void *lines) -> uint32_t {
          FakeDevices &f = *Current();
          f.Calls.push_back("Read " + std::to_string(dev));
          std::deque<uint32_t> &script = f.Reads[dev];
          const uint32_t status = script.empty() ? 0 : script.front();
          if (!script.empty())
            script.pop_front();
          // A failed read leaves rubbish behind; the caller must not use it.
          const uint32_t value = status == 0 ? f.Lines[dev] : 0x00000000u;
          const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                    static_cast<uint8_t>(value >> 16),
                                    static_cast<uint8_t>(value >> 24)};
          std::memcpy(lines, bytes, 4);
          return status;
        },
        [](uint32_t dev, const void *image) -> uint32_t {
          FakeDevices &f = *Current();
          f.Calls.push_back("Write " + std::to_string(dev));
          const uint32_t status = f.Writes.empty() ? 0 : f.Writes.front();
          if (!f.Writes.empty())
            f.Writes.pop_front();
          if (status != 0)
            return status;
          const auto *bytes = static_cast<const uint8_t *>(image);
          const uint32_t value = bytes[0] | (static_cast<uint32_t>(bytes[1]) << 8);
          f.Written.push_back(value);
          f.Lines[dev] = (f.Lines[dev] & 0xFFFFFF00u) | (value & 0xFFu);
          return 0;
        },
        [](uint32_t, const void *, uint32_t *) -> uint32_t { return 0; },
        [](uint32_t, double *volts) -> uint32_t {
          for (int i = 0; i < kAdcInputCount; ++i)
            volts[i] = 0.0;
          return 0;
        },
    };
    return api;
  }
};
