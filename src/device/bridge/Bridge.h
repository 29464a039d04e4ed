#pragma once
// The seven calls over one relay backend and one voltage source. The
// voltages are polled on a thread of the bridge's own at their own pace, so
// ScanVolts only copies the latest complete set; relay writes happen on the
// caller's thread within a time-out. Every call may come from any thread.

#include "device/bridge/Backends.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace velmio_bridge {

// The product ids the bridge shows: the first of each range the program
// recognises.
constexpr uint32_t kRelayPid = 0x7A10;
constexpr uint32_t kAdcPid = 0x7A40;

class Bridge {
public:
  using Clock = std::function<double()>; // monotonic seconds

  struct Relays {
    std::unique_ptr<RelayBackend> Backend;
    uint32_t Index = 0;
    int TimeoutMs = 250;
  };
  struct Volts {
    std::unique_ptr<VoltageSource> Source;
    uint32_t Index = 1;
    int PollMs = 100;
    int StaleMs = 2000;
    int TimeoutMs = 1000;
    bool HasSetup = false;
  };

  // `file` names the hardware file in messages. Either part may be absent.
  Bridge(std::string file, std::optional<Relays> relays, std::optional<Volts> volts,
         int retryMs = 1000, Clock clock = {});
  // Opens every mapped relay, then stops the poller.
  ~Bridge();
  Bridge(const Bridge &) = delete;
  Bridge &operator=(const Bridge &) = delete;

  uint32_t DeviceMask();
  uint32_t ProductId(uint32_t device, uint32_t *pid);
  uint32_t CloseDevice(uint32_t device);
  uint32_t ReadLines(uint32_t device, void *lines);
  uint32_t WriteOutputs(uint32_t device, const void *image);
  uint32_t LoadAdcConfig(uint32_t device, const void *config, const uint32_t *size);
  uint32_t ScanVolts(uint32_t device, double *volts);

private:
  bool RelaysPresent();
  bool VoltsPresent();
  // Tries a part's Open again while it fails, with one message per new reason.
  bool Present(bool &opened, std::string &lastProblem, const std::function<std::string()> &open);
  void Poll();

  std::string File;
  std::optional<Relays> RelayPart;
  std::optional<Volts> VoltPart;
  std::chrono::milliseconds Retry;
  Clock Now;

  std::mutex PresenceLock;
  bool RelaysOpened = false, VoltsOpened = false;
  std::string RelayProblem, VoltProblem;

  std::mutex RelayLock; // one relay exchange at a time
  ClosedMask LastWritten = 0;
  ClosedMask UnmappedReported = 0;

  // The latest complete set of readings.
  std::mutex SetLock;
  std::optional<double> SetTime;
  Readings Latest{};

  // The poller and its requests.
  std::mutex PollLock;
  std::condition_variable PollWake, SetupDone;
  bool Stopping = false;
  bool SourceUp = false;
  uint64_t SetupRequests = 0, SetupsDone = 0;
  Status SetupStatus = Status::Ok; // of the last request served
  std::thread Poller;
};

} // namespace velmio_bridge
