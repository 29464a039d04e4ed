#pragma once
// What stands behind the two boards: a relay backend that switches the
// mapped relays on the caller's thread within a deadline, and a voltage
// source that the bridge polls on a thread of its own.

#include "device/bridge/BridgeConfig.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace velmio_bridge {

// The status codes of the bridge's calls (0 is success).
enum class Status : uint32_t {
  Ok = 0,
  NoDevice = 1,       // no board at that index (or the hardware file is unusable)
  WrongBoard = 2,     // a relay call to the A/D board or the other way round
  BadArgument = 3,    // a null buffer or a configuration block of the wrong size
  Unmapped = 5,       // the image closes a relay that the file maps to nothing
  Disconnected = 10,  // the hardware is not reachable now; being reconnected
  IoFailed = 11,      // the exchange failed or ran out of time
  ReadBackDiffers = 12,
  Stale = 13,         // no complete set of readings within the staleness limit
};

constexpr uint32_t Code(Status status) { return static_cast<uint32_t>(status); }

using SteadyClock = std::chrono::steady_clock;
using Deadline = SteadyClock::time_point;

// Bit i set = relay of channel i closed. (The program's images have the
// opposite sense; the bridge converts at its edge.)
using ClosedMask = uint8_t;

class RelayBackend {
public:
  virtual ~RelayBackend() = default;
  // Makes the hardware usable (finds the board, requests the lines); an
  // empty text on success, else why not. Called again while it fails.
  virtual std::string Open() = 0;
  // The channels the file maps, as a mask.
  virtual ClosedMask Mapped() const = 0;
  virtual Status Write(ClosedMask closed, Deadline deadline) = 0;
  // Reads the relays back; Status::Ok with *closed filled.
  virtual Status Read(ClosedMask *closed, Deadline deadline) = 0;
  // Whether Read asks the hardware (or only repeats the last write).
  virtual bool CanReadBack() const = 0;

protected:
  // Reads the relays after a write: ReadBackDiffers when they do not stand
  // as written.
  Status Verify(ClosedMask closed, Deadline deadline) {
    ClosedMask now = 0;
    const Status status = Read(&now, deadline);
    if (status != Status::Ok)
      return status;
    return now == (closed & Mapped()) ? Status::Ok : Status::ReadBackDiffers;
  }
};

// The mask of the channels a backend's list maps.
template <typename Channels> ClosedMask MaskOf(const Channels &channels) {
  ClosedMask mask = 0;
  for (const auto &c : channels)
    mask |= static_cast<ClosedMask>(1u << c.Channel);
  return mask;
}

// Readings in volts per channel, as the hardware measures them (scaled).
using Readings = std::array<double, kChannelCount>;

class VoltageSource {
public:
  virtual ~VoltageSource() = default;
  // "scpi 127.0.0.1:5025": names the hardware in messages.
  virtual std::string Describe() const = 0;
  // Finds the hardware when it is local (an empty text when found, else
  // "line N: why not"); network hardware is always there, reachable or not.
  virtual std::string Open() { return {}; }
  // Reaches the hardware, unless it is reached already; an empty text on success, else why not.
  virtual std::string Connect() = 0;
  virtual void Disconnect() = 0;
  // The instrument's set-up before a run; an empty text on success.
  virtual std::string Setup() { return {}; }
  // One complete scan; an empty text on success, else why it failed (the
  // poller then disconnects and reconnects).
  virtual std::string Scan(Readings *volts) = 0;
};

// One line on standard error at each change of a link's state, with the
// reason; the same state again says nothing.
class StateReporter {
public:
  using Sink = std::function<void(const std::string &line)>;
  explicit StateReporter(std::string what, Sink sink = {});
  void Up();
  void Down(const std::string &reason);

private:
  enum class State { Unknown, Up, Down };
  std::mutex Lock;
  State Now = State::Unknown;
  std::string What;
  Sink Write;
};

// Prints "velmio-bridge: TEXT" on standard error.
void Announce(const std::string &text);

} // namespace velmio_bridge
