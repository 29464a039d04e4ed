/*
 * Shares one Modbus connection among relay and voltage backends, with a keeper thread that
 * reconnects it after a loss. Backends hand their exchanges to ModbusLink::Run, which lets one
 * through at a time, limits it by the caller's deadline and drops the connection on errors other
 * than exception replies. ModbusRelays groups coils into runs of consecutive addresses;
 * ModbusVolts reads its registers as one block or channel by channel. Units are to be added before
 * Start, which fixes the label and launches the thread.
 */
#include "device/bridge/Modbus.h"

#include <modbus/modbus.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <unistd.h>

namespace velmio_bridge {

namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kMaxRegistersPerRead = 125;

// A reply of the unit itself ("illegal data address"): the link is sound.
bool IsExceptionReply(int error) {
  // libmodbus numbers these replies consecutively, so a range test is enough. System errors such
  // as ETIMEDOUT lie below the range, and library errors such as a bad CRC above it.
  return error >= EMBXILFUN && error <= EMBXGPATH;
}

void SetTimeouts(modbus_t *context, std::chrono::microseconds budget) {
  // libmodbus refuses a response time-out of zero, hence the floor of 1. It also wants the
  // microsecond part below one million, so 2500000 is passed as 2 s and 500000 us.
  const auto us = static_cast<uint32_t>(std::max<int64_t>(budget.count(), 1));
  modbus_set_response_timeout(context, us / 1000000, us % 1000000);
  // Without a byte time-out libmodbus would wait for the rest of a cut reply
  // for ever.
  modbus_set_byte_timeout(context, us / 1000000, us % 1000000);
}

std::string Reason(int error) { return modbus_strerror(error); }

} // namespace

// A TCP endpoint has no device file and passes. The test is for existence alone; a device that
// exists but cannot be opened shows up when connecting.
std::string MissingSerialLine(const ModbusEndpoint &endpoint) {
  const auto *rtu = std::get_if<ModbusRtu>(&endpoint.Link);
  if (!rtu || ::access(rtu->Device.c_str(), F_OK) == 0)
    return {};
  return "line " + std::to_string(endpoint.Line) + ": no serial device " + rtu->Device;
}

// ---- The link ------------------------------------------------------------------------

ModbusLink::ModbusLink(ModbusEndpoint endpoint, int retryMs, StateReporter::Sink sink)
    : Endpoint(std::move(endpoint)), Retry(retryMs), Sink(std::move(sink)) {}

// The flag is set under KeeperLock so that the keeper cannot miss the wake-up between testing it
// and going to sleep. The thread is joined before the context is freed because it may still be
// inside TryConnect.
ModbusLink::~ModbusLink() {
  {
    std::lock_guard<std::mutex> guard(KeeperLock);
    Stopping = true;
  }
  KeeperWake.notify_all();
  if (Keeper.joinable())
    Keeper.join();
  Replace(nullptr);
}

void ModbusLink::AddUnit(int unit) {
  if (std::find(Units.begin(), Units.end(), unit) == Units.end())
    Units.push_back(unit);
}

std::string ModbusLink::Describe() const {
  std::string text = "modbus " + Endpoint.Where() + (Units.size() > 1 ? " units " : " unit ");
  for (size_t i = 0; i < Units.size(); ++i) {
    if (i)
      text += ',';
    text += std::to_string(Units[i]);
  }
  return text;
}

void ModbusLink::Start() {
  // The reporter must exist before the first attempt, which reports through it. The keeper starts
  // last, so the two attempts cannot overlap.
  Reporter = std::make_unique<StateReporter>(Describe(), Sink);
  TryConnect();
  Keeper = std::thread([this] { Keep(); });
}

modbus_t *ModbusLink::NewContext() const {
  if (const auto *tcp = std::get_if<ModbusTcp>(&Endpoint.Link))
    return modbus_new_tcp_pi(tcp->Host.c_str(), std::to_string(tcp->Port).c_str());
  const auto &rtu = std::get<ModbusRtu>(Endpoint.Link);
  return modbus_new_rtu(rtu.Device.c_str(), rtu.Baud, rtu.Parity, rtu.DataBits, rtu.StopBits);
}

// Connects on a private context without holding Io, so a slow attempt does not keep Run waiting;
// Run answers "not connected" meanwhile.
void ModbusLink::TryConnect() {
  modbus_t *context = NewContext();
  if (!context) {
    Reporter->Down(Reason(errno));
    return;
  }
  SetTimeouts(context, std::chrono::milliseconds(kConnectTimeoutMs));
  if (modbus_connect(context) != 0) {
    // Saved first, because modbus_free may change errno.
    const int error = errno;
    modbus_free(context);
    Reporter->Down(Reason(error));
    return;
  }
  {
    std::lock_guard<std::timed_mutex> guard(Io);
    Replace(context);
  }
  MarkDown(false);
  Reporter->Up();
}

void ModbusLink::Keep() {
  std::unique_lock<std::mutex> guard(KeeperLock);
  while (!Stopping) {
    KeeperWake.wait_for(guard, Retry, [this] { return Stopping; });
    if (Stopping || !Down)
      continue;
    // TryConnect calls MarkDown, which takes this same mutex, so holding it here would deadlock.
    // It would also make IsUp wait for the whole attempt.
    guard.unlock();
    TryConnect();
    guard.lock();
  }
}

// Called with Io held (or by the destructor).
void ModbusLink::Replace(modbus_t *next) {
  if (Context) {
    // modbus_free does not close the connection, so the close has to come first.
    modbus_close(Context);
    modbus_free(Context);
  }
  Context = next;
}

void ModbusLink::MarkDown(bool down) {
  std::lock_guard<std::mutex> guard(KeeperLock);
  Down = down;
}

// Called with Io held.
void ModbusLink::Drop(const std::string &reason) {
  // Without a context the next Run fails at once as Disconnected; the down mark is what makes the
  // keeper try again.
  Replace(nullptr);
  MarkDown(true);
  Reporter->Down(reason);
}

bool ModbusLink::IsUp() {
  std::lock_guard<std::mutex> guard(KeeperLock);
  return !Down;
}

Status ModbusLink::Run(int unit, Deadline deadline,
                       const std::function<int(modbus_t *)> &exchange, std::string *why) {
  std::unique_lock<std::timed_mutex> guard(Io, std::defer_lock);
  // Waiting for the link counts against the same deadline as the exchange: of 250 ms, 200 spent
  // queueing leave 50 for the reply.
  if (!guard.try_lock_until(deadline)) {
    if (why)
      *why = "busy past the time-out";
    return Status::IoFailed;
  }
  if (!Context) {
    if (why)
      *why = "not connected";
    return Status::Disconnected;
  }
  const auto budget =
      std::chrono::duration_cast<std::chrono::microseconds>(deadline - SteadyClock::now());
  // The lock may be gained just as time runs out. Going on would send a request with a 1 us
  // time-out, and its failure would drop a working connection.
  if (budget.count() <= 0) {
    if (why)
      *why = "time-out";
    return Status::IoFailed;
  }
  SetTimeouts(Context, budget);
  // Set for each exchange, since several units can share the context.
  modbus_set_slave(Context, unit);
  if (exchange(Context) != -1)
    return Status::Ok;
  const int error = errno;
  if (why)
    *why = Reason(error);
  if (!IsExceptionReply(error)) {
    // A reply that may still come would be taken for the next one's.
    Drop(Reason(error));
  }
  return Status::IoFailed;
}

// ---- Coils as relays ---------------------------------------------------------------

ModbusRelays::ModbusRelays(ModbusRelayConfig config, bool readBack,
                           std::shared_ptr<ModbusLink> link)
    : Config(std::move(config)), ReadBack(readBack), Link(std::move(link)) {
  // The map sorts the channels by coil, which the grouping below depends on. Coils 0, 1, 2 and 5
  // become two runs: three channels from coil 0 and one from coil 5.
  std::map<int, int> byCoil;
  for (const ModbusCoilChannel &c : Config.Channels)
    byCoil[c.Coil] = c.Channel;
  for (const auto &[coil, channel] : byCoil) {
    if (Runs.empty() || Runs.back().First + static_cast<int>(Runs.back().Channels.size()) != coil)
      Runs.push_back({coil, {}});
    Runs.back().Channels.push_back(channel);
  }
}

ClosedMask ModbusRelays::Mapped() const { return MaskOf(Config.Channels); }

Status ModbusRelays::ReadCoils(modbus_t *context, ClosedMask *closed) const {
  // Gathered locally, so *closed changes only once every run has been read.
  ClosedMask mask = 0;
  for (const Run &run : Runs) {
    // The buffer limits a run to kChannelCount coils.
    uint8_t bits[kChannelCount] = {};
    const int n = static_cast<int>(run.Channels.size());
    if (modbus_read_bits(context, run.First, n, bits) != n)
      return Status::IoFailed;
    for (int k = 0; k < n; ++k)
      if (bits[k])
        mask |= static_cast<ClosedMask>(1u << run.Channels[static_cast<size_t>(k)]);
  }
  *closed = mask;
  return Status::Ok;
}

Status ModbusRelays::Write(ClosedMask closed, Deadline deadline) {
  // Carried out of the exchange by reference, because a differing coil is no transfer error:
  // returning -1 for it would make Run treat it as a failure of the link.
  bool differs = false;
  const Status status = Link->Run(Config.Endpoint.Unit, deadline, [&](modbus_t *context) {
    for (const Run &run : Runs) {
      uint8_t bits[kChannelCount] = {};
      const int n = static_cast<int>(run.Channels.size());
      for (int k = 0; k < n; ++k)
        bits[k] = (closed >> run.Channels[static_cast<size_t>(k)]) & 1u;
      const int rc = n == 1 ? modbus_write_bit(context, run.First, bits[0])
                            : modbus_write_bits(context, run.First, n, bits);
      if (rc == -1)
        return -1;
    }
    // The read-back happens inside the same exchange, so no other user of the link can get between
    // it and the write.
    if (!ReadBack)
      return 0;
    ClosedMask now = 0;
    if (ReadCoils(context, &now) != Status::Ok)
      return -1;
    // Bits of channels without a coil are masked off: closed = 0b101 with only channel 0 mapped is
    // compared as 0b001.
    differs = now != (closed & Mapped());
    return 0;
  });
  if (status != Status::Ok)
    return status;
  return differs ? Status::ReadBackDiffers : Status::Ok;
}

Status ModbusRelays::Read(ClosedMask *closed, Deadline deadline) {
  return Link->Run(Config.Endpoint.Unit, deadline, [&](modbus_t *context) {
    return ReadCoils(context, closed) == Status::Ok ? 0 : -1;
  });
}

// ---- Registers as voltage inputs ------------------------------------------------------

namespace {

int Width(RegisterFormat format) {
  return format == RegisterFormat::S16 || format == RegisterFormat::U16 ? 1 : 2;
}

int ReadRegisters(modbus_t *context, RegisterKind kind, int first, int count, uint16_t *words) {
  const int rc = kind == RegisterKind::Input ? modbus_read_input_registers(context, first, count, words)
                                             : modbus_read_registers(context, first, count, words);
  return rc == count ? 0 : -1;
}

} // namespace

ModbusVolts::ModbusVolts(ModbusVoltConfig config, int timeoutMs, std::shared_ptr<ModbusLink> link)
    : Config(std::move(config)), Timeout(timeoutMs), Link(std::move(link)) {
  // The block reaches from the lowest address to the last register of the highest value: 32-bit
  // floats at 10 and 14 give First = 10, last = 15 and Count = 6.
  int last = 0;
  First = 65535;
  for (const ModbusRegisterChannel &c : Config.Channels) {
    First = std::min(First, c.Address);
    last = std::max(last, c.Address + Width(Config.Format) - 1);
  }
  Count = last - First + 1;
}

std::string ModbusVolts::Describe() const { return Link->Describe(); }

// Only tells the link's state. Reconnecting is the keeper's work, so this does not wait for an
// attempt.
std::string ModbusVolts::Connect() { return Link->IsUp() ? std::string() : "not connected"; }

double ModbusVolts::Decode(RegisterFormat format, const uint16_t *words) {
  switch (format) {
  case RegisterFormat::S16:
    // The cast takes the top bit as the sign: 0xFFFF is -1 here and 65535 as U16.
    return static_cast<int16_t>(words[0]);
  case RegisterFormat::U16:
    return words[0];
  case RegisterFormat::F32HighFirst:
  case RegisterFormat::F32LowFirst: {
    const bool high = format == RegisterFormat::F32HighFirst;
    // 1.0 is 0x3F800000: it arrives as {0x3F80, 0x0000} with the high word first and as {0x0000,
    // 0x3F80} with the low word first. The bits are then copied, not converted, into the float.
    const uint32_t bits = (uint32_t{words[high ? 0 : 1]} << 16) | words[high ? 1 : 0];
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  }
  return 0;
}

std::string ModbusVolts::Scan(Readings *volts) {
  std::string why;
  const Deadline deadline = SteadyClock::now() + Timeout;
  const int width = Width(Config.Format);
  const Status status = Link->Run(Config.Endpoint.Unit, deadline, [&](modbus_t *context) {
    // Registers in the gaps between channels are read along and ignored. S16 channels at 0 and 200
    // would need 201 registers and take the other path.
    if (Count <= kMaxRegistersPerRead) {
      std::vector<uint16_t> words(static_cast<size_t>(Count));
      if (ReadRegisters(context, Config.Kind, First, Count, words.data()) != 0)
        return -1;
      for (const ModbusRegisterChannel &c : Config.Channels)
        (*volts)[static_cast<size_t>(c.Channel)] =
            c.Scale.Apply(Decode(Config.Format, &words[static_cast<size_t>(c.Address - First)]));
      return 0;
    }
    // Spread too far for one request: one per channel.
    for (const ModbusRegisterChannel &c : Config.Channels) {
      uint16_t words[2] = {};
      if (ReadRegisters(context, Config.Kind, c.Address, width, words) != 0)
        return -1;
      (*volts)[static_cast<size_t>(c.Channel)] = c.Scale.Apply(Decode(Config.Format, words));
    }
    return 0;
  }, &why);
  // Run fills why on each failing path, so a failure does not come back as the empty text that
  // means success.
  return status == Status::Ok ? std::string() : why;
}

} // namespace velmio_bridge
