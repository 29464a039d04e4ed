/*
 * Answers the device calls from two independent halves. Relay calls run on the caller's thread
 * under RelayLock, while a poller thread connects to and scans the voltage source. The poller
 * publishes each complete scan under SetLock, and ScanVolts copies it without waiting for
 * hardware. LoadAdcConfig leaves the poller a numbered request under PollLock and waits until it
 * is served. Hardware that did not open at the start is tried again on later calls, through
 * Present. Relay images carry 0 for closed, whereas the masks used inside carry 1.
 */
#include "device/bridge/Bridge.h"

#include "device/DeviceState.h"

#include <cstring>

namespace velmio_bridge {

namespace {

double SteadySeconds() {
  return std::chrono::duration<double>(SteadyClock::now().time_since_epoch()).count();
}

Deadline After(int ms) { return SteadyClock::now() + std::chrono::milliseconds(ms); }

} // namespace

Bridge::Bridge(std::string file, std::optional<Relays> relays, std::optional<Volts> volts,
               int retryMs, Clock clock)
    : File(std::move(file)), RelayPart(std::move(relays)), VoltPart(std::move(volts)),
      Retry(retryMs), Now(clock ? std::move(clock) : Clock(SteadySeconds)) {
  // A failed Open is not fatal here: the bridge still comes up, and DeviceMask starts the poller
  // later if the voltage source is found then.
  RelaysPresent();
  if (VoltsPresent())
    Poller = std::thread([this] { Poll(); });
}

Bridge::~Bridge() {
  {
    // Setting the flag under the lock keeps the poller from testing it, missing the notification
    // and sleeping on. The join must finish before the members go, since Poll uses them.
    std::lock_guard<std::mutex> guard(PollLock);
    Stopping = true;
  }
  PollWake.notify_all();
  if (Poller.joinable())
    Poller.join();
  // Nothing may stay powered once the program has let go of the hardware.
  std::lock_guard<std::mutex> guard(RelayLock);
  if (RelayPart && RelaysOpened)
    RelayPart->Backend->Write(0, After(RelayPart->TimeoutMs));
}

bool Bridge::Present(bool &opened, std::string &lastProblem,
                     const std::function<std::string()> &open) {
  // Success is kept for good: once open has returned an empty text it is not called again, even if
  // the link is lost later.
  if (opened)
    return true;
  const std::string problem = open();
  if (problem.empty()) {
    opened = true;
    if (!lastProblem.empty())
      Announce(File + ": found now");
    lastProblem.clear();
    return true;
  }
  if (problem != lastProblem)
    Announce(File + ", " + problem);
  lastProblem = problem;
  return false;
}

bool Bridge::RelaysPresent() {
  if (!RelayPart)
    return false;
  std::lock_guard<std::mutex> guard(PresenceLock);
  return Present(RelaysOpened, RelayProblem, [this] { return RelayPart->Backend->Open(); });
}

bool Bridge::VoltsPresent() {
  if (!VoltPart)
    return false;
  std::lock_guard<std::mutex> guard(PresenceLock);
  return Present(VoltsOpened, VoltProblem, [this] { return VoltPart->Source->Open(); });
}

uint32_t Bridge::DeviceMask() {
  uint32_t mask = 0;
  if (RelaysPresent())
    mask |= 1u << RelayPart->Index;
  if (VoltsPresent()) {
    mask |= 1u << VoltPart->Index;
    // Hardware found only now (plugged in before a redetection).
    std::lock_guard<std::mutex> guard(PollLock);
    // Assigning to a thread that is still joinable would terminate the process, so the check and
    // the start share one lock.
    if (!Poller.joinable() && !Stopping)
      Poller = std::thread([this] { Poll(); });
  }
  return mask;
}

uint32_t Bridge::ProductId(uint32_t device, uint32_t *pid) {
  if (!pid)
    return Code(Status::BadArgument);
  if (RelayPart && device == RelayPart->Index && RelaysPresent()) {
    *pid = kRelayPid;
    return Code(Status::Ok);
  }
  if (VoltPart && device == VoltPart->Index && VoltsPresent()) {
    *pid = kAdcPid;
    return Code(Status::Ok);
  }
  return Code(Status::NoDevice);
}

uint32_t Bridge::CloseDevice(uint32_t device) {
  // Nothing is released here: the relays keep their state and the poller goes on. The answer only
  // tells whether the index is configured.
  const bool ours = (RelayPart && device == RelayPart->Index) || (VoltPart && device == VoltPart->Index);
  return Code(ours ? Status::Ok : Status::NoDevice);
}

uint32_t Bridge::ReadLines(uint32_t device, void *lines) {
  if (!lines)
    return Code(Status::BadArgument);
  if (VoltPart && device == VoltPart->Index)
    return Code(Status::WrongBoard);
  if (!RelayPart || device != RelayPart->Index || !RelaysPresent())
    return Code(Status::NoDevice);
  std::lock_guard<std::mutex> guard(RelayLock);
  ClosedMask closed = LastWritten;
  if (RelayPart->Backend->CanReadBack()) {
    const Status status = RelayPart->Backend->Read(&closed, After(RelayPart->TimeoutMs));
    if (status != Status::Ok)
      return Code(status);
  }
  // The complement is taken as an int, so the cast drops its upper ones: closed 0x05 gives the
  // image 0x000000FA. Without read-back and before any write, it is 0xFF, all open.
  const uint32_t image = static_cast<uint8_t>(~closed);
  std::memcpy(lines, &image, sizeof image);
  return Code(Status::Ok);
}

uint32_t Bridge::WriteOutputs(uint32_t device, const void *image) {
  if (!image)
    return Code(Status::BadArgument);
  if (VoltPart && device == VoltPart->Index)
    return Code(Status::WrongBoard);
  if (!RelayPart || device != RelayPart->Index || !RelaysPresent())
    return Code(Status::NoDevice);
  uint8_t bytes[2];
  std::memcpy(bytes, image, sizeof bytes);
  // A first byte of 0xFE becomes the mask 0x01, closing channel 1 alone. The second byte plays no
  // part.
  const ClosedMask closed = static_cast<ClosedMask>(~bytes[0]);
  std::lock_guard<std::mutex> guard(RelayLock);
  // One unmapped relay refuses the whole image, before anything is switched.
  const ClosedMask unmapped = closed & static_cast<ClosedMask>(~RelayPart->Backend->Mapped());
  if (unmapped) {
    // Each channel is announced once per bridge: with unmapped 0x06 and 0x02 already reported,
    // only bit 2 passes and PS3 is named.
    for (int i = 0; i < kChannelCount; ++i)
      if ((unmapped >> i) & 1u & ~(UnmappedReported >> i))
        Announce(File + ": PS" + std::to_string(i + 1) +
                 " is to be switched on, but [relays] maps no relay to it");
    UnmappedReported |= unmapped;
    return Code(Status::Unmapped);
  }
  const Status status = RelayPart->Backend->Write(closed, After(RelayPart->TimeoutMs));
  // A failed write leaves the old mask, so without read-back ReadLines repeats the last write that
  // succeeded.
  if (status == Status::Ok)
    LastWritten = closed;
  return Code(status);
}

uint32_t Bridge::LoadAdcConfig(uint32_t device, const void *config, const uint32_t *size) {
  if (!config || !size || *size != kAdcConfigSize)
    return Code(Status::BadArgument);
  if (RelayPart && device == RelayPart->Index)
    return Code(Status::WrongBoard);
  if (!VoltPart || device != VoltPart->Index || !VoltsPresent())
    return Code(Status::NoDevice);
  // The poller reaches the hardware and sends the set-up between two scans
  // (a scan under way is waited for, within bounds), so a run started right
  // after loading still finds out whether the hardware answers.
  std::unique_lock<std::mutex> guard(PollLock);
  // The ticket tells this request from earlier ones: if it is 5, the wait ends once SetupsDone
  // reaches 5. One pass of the poller may serve several tickets together.
  const uint64_t ticket = ++SetupRequests;
  PollWake.notify_all();
  // With the default times this allows 2 * 1000 + 100 = 2100 ms.
  const auto wait = std::chrono::milliseconds(2 * VoltPart->TimeoutMs + VoltPart->PollMs);
  if (!SetupDone.wait_for(guard, wait, [&] { return SetupsDone >= ticket || Stopping; }))
    return Code(Status::IoFailed);
  return Code(SetupStatus);
}

uint32_t Bridge::ScanVolts(uint32_t device, double *volts) {
  if (!volts)
    return Code(Status::BadArgument);
  if (RelayPart && device == RelayPart->Index)
    return Code(Status::WrongBoard);
  if (!VoltPart || device != VoltPart->Index)
    return Code(Status::NoDevice);
  std::lock_guard<std::mutex> guard(SetLock);
  // The program multiplies by ten what the board reports. A failed call
  // still leaves the last set there: the program's tick takes the buffer as
  // read whatever the status, and the last set is the least wrong reading.
  for (int i = 0; i < kAdcInputCount; ++i)
    volts[i] = i < kChannelCount ? Latest[static_cast<size_t>(i)] / 10.0 : 0.0;
  // SetTime stays empty until the first complete scan, so until then the caller gets zeros and
  // Stale. With a limit of 2000 ms, a set 2.0 s old still passes.
  if (!SetTime || Now() - *SetTime > VoltPart->StaleMs / 1000.0)
    return Code(Status::Stale);
  return Code(Status::Ok);
}

void Bridge::Poll() {
  VoltageSource &source = *VoltPart->Source;
  const auto period = std::chrono::milliseconds(VoltPart->PollMs);
  uint64_t setupsSeen = 0;
  std::unique_lock<std::mutex> guard(PollLock);
  while (!Stopping) {
    // Requests are noted before the exchange. One that arrives during it is not counted as served
    // and gets a pass of its own.
    const uint64_t wanted = SetupRequests;
    // This is also true on the very first pass, but the set-up is repeated only if an earlier
    // request was served, so none is sent unasked.
    const bool metAgain = !SourceUp;
    // The hardware is used without the lock, so callers can queue requests meanwhile.
    guard.unlock();

    const auto started = SteadyClock::now();
    const std::string connectProblem = source.Connect();
    std::string problem = connectProblem;
    // The set-up asked for, or the last one again on an instrument that was
    // lost (it may have been switched off meanwhile).
    const bool setUp = problem.empty() && VoltPart->HasSetup &&
                       (wanted != setupsSeen || (metAgain && setupsSeen > 0));
    std::string setupProblem;
    if (setUp) {
      setupProblem = source.Setup();
      problem = setupProblem;
    }
    // The scan fills a local set, so one that fails midway cannot mix into Latest.
    Readings readings{};
    if (problem.empty())
      problem = source.Scan(&readings);
    if (problem.empty()) {
      std::lock_guard<std::mutex> setGuard(SetLock);
      Latest = readings;
      SetTime = Now();
    } else {
      source.Disconnect();
    }

    guard.lock();
    SourceUp = problem.empty();
    // The status covers connecting and set-up only; a failed scan after them still answers Ok.
    if (wanted != setupsSeen) {
      SetupStatus = !connectProblem.empty() ? Status::Disconnected
                    : !setupProblem.empty() ? Status::IoFailed
                                            : Status::Ok;
      SetupsDone = setupsSeen = wanted;
      SetupDone.notify_all();
    }
    // Time counts from the start of the pass. After a failure the longer wait holds: 100 ms period
    // and 1000 ms retry give 1000 ms.
    const auto next = started + (SourceUp ? period : std::max(period, Retry));
    PollWake.wait_until(guard, next, [&] { return Stopping || SetupRequests != setupsSeen; });
  }
  // Releases a LoadAdcConfig call still waiting when the loop ends.
  SetupDone.notify_all();
}

} // namespace velmio_bridge
