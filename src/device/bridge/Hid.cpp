/*
 * Finds one USB relay board by the serial in its state report and switches its relays one report
 * at a time. Known mirrors the board's relay bits, so Write sends reports only for relays that
 * have to change. A failed transfer drops the handle and the mirror together, and the next Write
 * or Read searches the bus again through EnsureOpen.
 */
#include "device/bridge/Hid.h"

namespace velmio_bridge {

namespace {

constexpr uint8_t kCloseCommand = 0xFF;
constexpr uint8_t kOpenCommand = 0xFD;
constexpr uint8_t kStateReportId = 0x01;
constexpr size_t kStateBitsByte = 7;

// N of "USBRelayN"; 0 when the product string is of another device.
int RelayCountOf(const std::string &product) {
  const std::string prefix = "USBRelay";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // "USBRelay2" gives 2, while "USBRelay" and "USBRelay2x" give 0.
  if (product.rfind(prefix, 0) != 0 || product.size() == prefix.size())
    return 0;
  int count = 0;
  for (size_t i = prefix.size(); i < product.size(); ++i) {
    if (product[i] < '0' || product[i] > '9')
      return 0;
    count = count * 10 + (product[i] - '0');
  }
  return count;
}

} // namespace

HidRelays::HidRelays(HidRelayConfig config, bool readBack, std::unique_ptr<HidBus> bus,
                     StateReporter::Sink sink)
    : Config(std::move(config)), ReadBack(readBack), Bus(std::move(bus)),
      Reporter("hid relay board " + Config.Serial, std::move(sink)) {}

// Byte 0, the report id, stays 0, as do the bytes after the relay number: closing relay 2 sends 00
// FF 02 and six zero bytes.
std::array<uint8_t, kHidReportSize> HidRelays::SwitchReport(int relay, bool close) {
  std::array<uint8_t, kHidReportSize> report{};
  report[1] = close ? kCloseCommand : kOpenCommand;
  report[2] = static_cast<uint8_t>(relay);
  return report;
}

std::optional<HidRelays::BoardState> HidRelays::ReadState(HidDevice &device) {
  uint8_t report[kHidReportSize] = {kStateReportId};
  // The index counts from 0, so at least 8 bytes must arrive before byte 7 means anything.
  if (device.GetFeature(report, sizeof report) < static_cast<int>(kStateBitsByte + 1))
    return std::nullopt;
  return BoardState{std::string(reinterpret_cast<const char *>(report), 5), report[kStateBitsByte]};
}

std::string HidRelays::Reopen() {
  // The old handle is closed before the search opens boards again, and the mirror goes with it
  // because relays may have changed while the board was away.
  Device.reset();
  Known.reset();
  std::string seen;
  for (const HidBoardInfo &board : Bus->Enumerate(kHidRelayVendor, kHidRelayProduct)) {
    const int relays = RelayCountOf(board.Product);
    if (relays == 0)
      continue;
    std::unique_ptr<HidDevice> device = Bus->Open(board.Path);
    if (!device)
      continue;
    const auto state = ReadState(*device);
    if (!state)
      continue;
    if (state->Serial != Config.Serial) {
      seen += (seen.empty() ? "" : ", ") + state->Serial;
      continue;
    }
    // This has to wait until the board is found, since the relay count comes from its product
    // string.
    for (const HidRelayChannel &c : Config.Channels)
      if (c.Relay > relays)
        return "line " + std::to_string(Config.SerialLine) + ": board " + Config.Serial + " has " +
               std::to_string(relays) + " relays; relay " + std::to_string(c.Relay) + " is mapped";
    Device = std::move(device);
    Known = state->Bits;
    return {};
  }
  return "line " + std::to_string(Config.SerialLine) + ": no USB relay board with serial \"" +
         Config.Serial + "\"" + (seen.empty() ? std::string(" (none found)") : " (found: " + seen + ")");
}

std::string HidRelays::Open() {
  const std::string why = Reopen();
  if (why.empty())
    Reporter.Up();
  return why;
}

ClosedMask HidRelays::Mapped() const { return MaskOf(Config.Channels); }

Status HidRelays::EnsureOpen() {
  if (Device)
    return Status::Ok;
  // A board unplugged and plugged in again is found on the next call.
  const std::string why = Reopen();
  if (!why.empty()) {
    Reporter.Down(why);
    return Status::Disconnected;
  }
  Reporter.Up();
  return Status::Ok;
}

Status HidRelays::Lost(const std::string &why) {
  Device.reset();
  Known.reset();
  Reporter.Down(why);
  return Status::IoFailed;
}

Status HidRelays::Write(ClosedMask closed, Deadline deadline) {
  if (const Status status = EnsureOpen(); status != Status::Ok)
    return status;
  for (const HidRelayChannel &c : Config.Channels) {
    const bool close = (closed >> c.Channel) & 1u;
    // Relays count from 1 and bits from 0: relay 3 is 1 << 2 = 0x04.
    const uint8_t bit = static_cast<uint8_t>(1u << (c.Relay - 1));
    if (Known && ((*Known & bit) != 0) == close)
      continue; // already so
    // Checked before each report, so a late call can stop with some relays switched. Known already
    // includes those, and a repeated call sends only the rest.
    if (SteadyClock::now() > deadline)
      return Status::IoFailed;
    const auto report = SwitchReport(c.Relay, close);
    if (Device->Write(report.data(), report.size()) < 0)
      return Lost("cannot write to the board");
    if (Known)
      Known = close ? (*Known | bit) : (*Known & static_cast<uint8_t>(~bit));
  }
  return ReadBack ? Verify(closed, deadline) : Status::Ok;
}

Status HidRelays::Read(ClosedMask *closed, Deadline) {
  if (const Status status = EnsureOpen(); status != Status::Ok)
    return status;
  const auto state = ReadState(*Device);
  if (!state)
    return Lost("cannot read the board's state");
  // The reading replaces the mirror, so the next Write compares against what the board really
  // shows.
  Known = state->Bits;
  ClosedMask mask = 0;
  for (const HidRelayChannel &c : Config.Channels)
    if ((state->Bits >> (c.Relay - 1)) & 1u)
      mask |= static_cast<ClosedMask>(1u << c.Channel);
  *closed = mask;
  return Status::Ok;
}

} // namespace velmio_bridge
