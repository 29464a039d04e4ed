#pragma once
// Modbus hardware with libmodbus: one link per connection (a TCP endpoint or
// a serial line, shared by every unit behind it, since a bus carries one
// exchange at a time), kept up by a thread of its own; coils as relays and
// registers as voltage inputs.

#include "device/bridge/Backends.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _modbus modbus_t;

namespace velmio_bridge {

// A serial line whose device is not there is missing hardware (a network
// device is only unreachable): "line N: no serial device ...", else empty.
std::string MissingSerialLine(const ModbusEndpoint &endpoint);

class ModbusLink {
public:
  // Connects once at once (so detection right after loading finds the
  // hardware), then keeps reconnecting in the background while down.
  ModbusLink(ModbusEndpoint endpoint, int retryMs, StateReporter::Sink sink = {});
  ~ModbusLink();
  ModbusLink(const ModbusLink &) = delete;
  ModbusLink &operator=(const ModbusLink &) = delete;

  // The units that use this link, for its messages; before Start.
  void AddUnit(int unit);
  void Start();

  // Runs one exchange with the unit: `exchange` returns libmodbus's -1 on
  // failure. Waits for the link no longer than the deadline; a failure other
  // than the unit's own exception reply drops the connection, which the
  // background thread then re-establishes.
  Status Run(int unit, Deadline deadline, const std::function<int(modbus_t *)> &exchange,
             std::string *why = nullptr);

  bool IsUp();
  std::string Describe() const;

private:
  modbus_t *NewContext() const;
  void Keep();
  void TryConnect();
  void Replace(modbus_t *next);
  void MarkDown(bool down);
  void Drop(const std::string &reason);

  ModbusEndpoint Endpoint;
  std::chrono::milliseconds Retry;
  std::vector<int> Units;
  std::unique_ptr<StateReporter> Reporter;
  StateReporter::Sink Sink;

  std::timed_mutex Io; // held for one exchange
  modbus_t *Context = nullptr;

  std::mutex KeeperLock;
  std::condition_variable KeeperWake;
  bool Stopping = false;
  bool Down = true;
  std::thread Keeper;
};

class ModbusRelays : public RelayBackend {
public:
  ModbusRelays(ModbusRelayConfig config, bool readBack, std::shared_ptr<ModbusLink> link);
  std::string Open() override { return MissingSerialLine(Config.Endpoint); }
  ClosedMask Mapped() const override;
  Status Write(ClosedMask closed, Deadline deadline) override;
  Status Read(ClosedMask *closed, Deadline deadline) override;
  bool CanReadBack() const override { return true; }

private:
  // Coils in address order, split into runs of consecutive addresses so
  // that a board wired in order takes one request.
  struct Run {
    int First = 0;
    std::vector<int> Channels; // channel of coil First + k
  };
  Status ReadCoils(modbus_t *context, ClosedMask *closed) const;

  ModbusRelayConfig Config;
  bool ReadBack;
  std::shared_ptr<ModbusLink> Link;
  std::vector<Run> Runs;
};

class ModbusVolts : public VoltageSource {
public:
  ModbusVolts(ModbusVoltConfig config, int timeoutMs, std::shared_ptr<ModbusLink> link);
  std::string Describe() const override;
  std::string Open() override { return MissingSerialLine(Config.Endpoint); }
  std::string Connect() override;
  void Disconnect() override {}
  std::string Scan(Readings *volts) override;

  // The value a channel's register(s) hold, before scaling.
  static double Decode(RegisterFormat format, const uint16_t *words);

private:
  ModbusVoltConfig Config;
  std::chrono::milliseconds Timeout;
  std::shared_ptr<ModbusLink> Link;
  int First = 0, Count = 0; // the span read in one request, when it fits
};

} // namespace velmio_bridge
