/*
 * Imitates a bench's boards in memory, with calls that read or change Board records and return a
 * status, 0 for success. The boards meet in the scan: the relays last written decide which
 * supplies the A/D inputs see, and the first successful write starts the time that faults are
 * measured from. A status call first asks for a scripted failure, then checks the device and
 * whatever else it needs, acts, and journals the outcome. Noise and random failures come from
 * seeded generators, so the same configuration, clock readings and calls give the same results.
 */
#include "device/sim/SimBench.h"

#include "device/DeviceState.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>

namespace velmio_sim {

namespace {

// Pads to `width` but does not cut: Hex(0x1F, 4) gives "0x001f", while a longer number keeps all
// its digits. 64 bits need at most 16 digits, so the buffer has room.
std::string Hex(uint64_t value, int width) {
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, value, 16);
  std::string text(digits, result.ptr);
  if (static_cast<int>(text.size()) < width)
    text.insert(0, static_cast<size_t>(width) - text.size(), '0');
  return "0x" + text;
}

// Locale-independent, so the journal reads the same under any locale. Room
// for any double: the largest has 309 digits before the point.
std::string Fixed(double value, int decimals) {
  // 309 digits, a sign and the point make 311, so 312 plus the decimals is enough.
  std::string text(312 + static_cast<size_t>(std::max(decimals, 0)), '\0');
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value,
                                    std::chars_format::fixed, decimals);
  if (result.ec != std::errc())
    return "?";
  text.resize(static_cast<size_t>(result.ptr - text.data()));
  return text;
}

std::string Status(uint32_t status) {
  return " status=" + std::to_string(status);
}

} // namespace

// The state moves by a fixed odd step, so it passes through all 2^64 values before repeating; the
// shifts and products then scramble it. Unsigned wrap-around is part of the method. Changing a
// constant changes the results a seed gives.
uint64_t SplitMix64::Next() {
  uint64_t z = (State += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double SplitMix64::Uniform() {
  // Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2^-53. The result
  // runs from 0 up to but not including 1.
  return static_cast<double>(Next() >> 11) * 0x1.0p-53;
}

double SplitMix64::Gaussian() {
  // Box-Muller; 1 - u keeps the logarithm's argument above 0.
  const double u = 1.0 - Uniform();
  // Two statements fix the order of the draws, which a single expression would leave to the
  // compiler.
  const double v = Uniform();
  return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * v);
}

// Separate generators keep the failure draws from shifting the noise, and the XOR gives them
// different starting states from one seed. Both read Config, so Config must be declared before
// them in the class.
SimBench::SimBench(BenchConfig config, Clock clock, Journal journal)
    : Config(std::move(config)), Now(std::move(clock)), Write(std::move(journal)),
      NoiseRandom(Config.Seed), FailRandom(Config.Seed ^ 0x5DEECE66Dull) {
  for (const BoardConfig &board : Config.Boards) {
    Board state;
    state.Config = board;
    // A relay bit of 0 means closed, so the closed mask is inverted: ClosedAtPowerUp 0x05 gives
    // the output byte 0xFA.
    if (board.Kind == BoardKind::Relay)
      state.Relays = static_cast<uint8_t>(~Config.ClosedAtPowerUp);
    Boards.push_back(state);
  }
}

SimBench::Board *SimBench::Find(uint32_t device) {
  for (Board &board : Boards)
    if (board.Config.Index == device)
      return &board;
  return nullptr;
}

// With several relay boards the highest index is the wired one: of boards at 0 and 3, the one at 3
// switches the supplies. With none the result is null, and the scan treats the inputs as open.
const SimBench::Board *SimBench::WiredRelayBoard() const {
  const Board *wired = nullptr;
  for (const Board &board : Boards)
    if (board.Config.Kind == BoardKind::Relay &&
        (!wired || board.Config.Index > wired->Config.Index))
      wired = &board;
  return wired;
}

uint32_t SimBench::ScriptedFailure(CallKind kind) {
  // Counted before the other checks, so a call that later fails for a bad argument uses up a
  // number too. The first rule that hits ends the search, and probability rules after it make no
  // draw.
  const uint64_t n = ++CallCounts[static_cast<size_t>(kind)];
  for (const FailConfig &fail : Config.Fails) {
    if (fail.Call != kind)
      continue;
    if (fail.ByProbability) {
      if (FailRandom.Uniform() < fail.Probability)
        return fail.Code;
    } else if (n > fail.After && n - fail.After <= fail.Next) {
      // With After 3 and Next 2 this is reached for n = 4 and 5. Subtracting from n, already known
      // to be larger, avoids the overflow that After + Next could have.
      return fail.Code;
    }
  }
  return 0;
}

void SimBench::Log(const std::string &text) {
  if (Write)
    Write(Fixed(Now(), 6) + " " + text);
}

void SimBench::Note(const std::string &what) {
  Log(what);
}

std::optional<uint8_t> SimBench::Relays(uint32_t device) const {
  for (const Board &board : Boards)
    if (board.Config.Index == device && board.Config.Kind == BoardKind::Relay)
      return board.Relays;
  return std::nullopt;
}

double SimBench::SupplyVolts(int channel) const {
  double volts = Config.Supplies[static_cast<size_t>(channel)].Volts;
  // Faults are timed from the first successful relay write, so before it the configured voltage
  // holds.
  if (!FirstWrite)
    return volts;
  const double since = Now() - *FirstWrite;
  // Among overlapping faults the latest start wins, and for equal starts the one listed last. With
  // 3 V from 1 s to 10 s and 0 V from 2 s to 4 s, the supply gives 0 V at 3 s and 3 V again at 5
  // s.
  double latestStart = -1.0;
  for (const FaultConfig &fault : Config.Faults)
    if (fault.Channel == channel && since >= fault.At && since < fault.Until &&
        fault.At >= latestStart) {
      latestStart = fault.At;
      volts = fault.Volts;
    }
  return volts;
}

uint32_t SimBench::DeviceMask() {
  uint32_t mask = 0;
  // The shift is defined only for indexes up to 31, the range the bench file allows.
  for (const Board &board : Boards)
    mask |= 1u << board.Config.Index;
  Log("DeviceMask mask=" + Hex(mask, 8));
  return mask;
}

uint32_t SimBench::ProductId(uint32_t device, uint32_t *pid) {
  uint32_t status = ScriptedFailure(CallKind::ProductId);
  const Board *board = Find(device);
  // Each check runs only while status is still 0, so the first failure is the one reported. Code
  // under status == 0 further down can use `board`, since a null one has set a status here.
  if (status == 0 && !board)
    status = kNoSuchDevice;
  if (status == 0 && !pid)
    status = kBadArgument;
  if (status == 0)
    *pid = board->Config.Pid;
  Log("ProductId dev=" + std::to_string(device) +
      " pid=" + (status == 0 ? Hex(board->Config.Pid, 4) : "-") + Status(status));
  return status;
}

// Closing leaves the board as it was: its relays and its loaded A/D configuration stay.
uint32_t SimBench::CloseDevice(uint32_t device) {
  uint32_t status = ScriptedFailure(CallKind::CloseDevice);
  if (status == 0 && !Find(device))
    status = kNoSuchDevice;
  Log("CloseDevice dev=" + std::to_string(device) + Status(status));
  return status;
}

uint32_t SimBench::ReadLines(uint32_t device, void *lines) {
  uint32_t status = ScriptedFailure(CallKind::ReadLines);
  const Board *board = Find(device);
  if (status == 0 && !board)
    status = kNoSuchDevice;
  if (status == 0 && board->Config.Kind != BoardKind::Relay)
    status = kWrongBoard;
  if (status == 0 && !lines)
    status = kBadArgument;
  uint32_t value = 0;
  if (status == 0) {
    // The board's other input lines float high; only the low byte is relays.
    const uint8_t bytes[4] = {board->Relays, 0xFF, 0xFF, 0xFF};
    std::memcpy(lines, bytes, sizeof bytes);
    // The same four bytes as a little-endian number, for the journal: relays 0xFE show as
    // 0xfffffffe.
    value = 0xFFFFFF00u | board->Relays;
  }
  Log("ReadLines dev=" + std::to_string(device) + " lines=" + (status == 0 ? Hex(value, 8) : "-") +
      Status(status));
  return status;
}

uint32_t SimBench::WriteOutputs(uint32_t device, const void *image) {
  uint32_t status = ScriptedFailure(CallKind::WriteOutputs);
  Board *board = Find(device);
  if (status == 0 && !board)
    status = kNoSuchDevice;
  if (status == 0 && board->Config.Kind != BoardKind::Relay)
    status = kWrongBoard;
  uint32_t value = 0;
  // Read even when the call has already failed, so the journal shows what was to be written. A
  // non-null image must hold two bytes.
  if (image) {
    const auto *bytes = static_cast<const uint8_t *>(image);
    value = bytes[0] | (static_cast<uint32_t>(bytes[1]) << 8);
  }
  // There are only eight relays: an image with its high byte set is a fault
  // of the caller.
  if (status == 0 && (!image || value > 0xFF))
    status = kBadArgument;
  if (status == 0) {
    board->Relays = static_cast<uint8_t>(value);
    // Later writes leave the time alone, so switching relays does not restart the faults.
    if (!FirstWrite)
      FirstWrite = Now();
  }
  Log("WriteOutputs dev=" + std::to_string(device) + " image=" + (image ? Hex(value, 4) : "-") +
      Status(status));
  return status;
}

uint32_t SimBench::LoadAdcConfig(uint32_t device, const void *config, const uint32_t *size) {
  uint32_t status = ScriptedFailure(CallKind::LoadAdcConfig);
  Board *board = Find(device);
  if (status == 0 && !board)
    status = kNoSuchDevice;
  if (status == 0 && board->Config.Kind != BoardKind::Adc)
    status = kWrongBoard;
  // The order matters: the pointers are tested before size is read, and the size before memcmp,
  // which then stays within the length the caller gave.
  if (status == 0 && (!config || !size || *size != kAdcConfigSize ||
                      std::memcmp(config, kAdcConfigBlock.data(), kAdcConfigSize) != 0))
    status = kBadArgument;
  if (status == 0)
    board->Configured = true;
  Log("LoadAdcConfig dev=" + std::to_string(device) +
      " size=" + (size ? std::to_string(*size) : "-") + Status(status));
  return status;
}

uint32_t SimBench::ScanVolts(uint32_t device, double *volts) {
  uint32_t status = ScriptedFailure(CallKind::ScanVolts);
  const Board *board = Find(device);
  if (status == 0 && !board)
    status = kNoSuchDevice;
  if (status == 0 && board->Config.Kind != BoardKind::Adc)
    status = kWrongBoard;
  if (status == 0 && !volts)
    status = kBadArgument;
  // A scan needs an earlier successful LoadAdcConfig on the same board.
  if (status == 0 && !board->Configured)
    status = kNotConfigured;
  // The readings' text is made only for a journal: the scan comes 66 times a
  // second, and without one it would be the bench's largest cost.
  const bool journaled = static_cast<bool>(Write);
  std::string readings;
  if (status == 0) {
    const Board *relays = WiredRelayBoard();
    // Inputs 8 to 15 take the default noise and offset from this, so they hover around 0 V; its 5
    // V is not used because `closed` is false for them.
    const SupplyConfig unwired;
    for (int i = 0; i < kInputCount; ++i) {
      const SupplyConfig &supply =
          i < kSupplyCount ? Config.Supplies[static_cast<size_t>(i)] : unwired;
      const bool closed = i < kSupplyCount && relays && (relays->Relays & (1u << i)) == 0;
      const double source = closed ? SupplyVolts(i) : 0.0;
      // Offset and noise apply with the relay open or closed. One Gaussian is drawn per input even
      // when its noise is 0, so changing one supply's noise leaves the other inputs' draws as they
      // were.
      const double reading = source + supply.Offset + supply.Noise * NoiseRandom.Gaussian();
      // The 1:10 divider: a closed 5 V supply with offset 0.1 and no noise reads 0.51.
      volts[i] = reading / 10.0;
      if (!journaled)
        continue;
      // Two appends: `"," + Fixed(...)` trips GCC 12's -Wrestrict at -O3.
      if (i)
        readings += ',';
      readings += Fixed(volts[i], 6);
    }
  }
  if (journaled)
    Log("ScanVolts dev=" + std::to_string(device) + Status(status) +
        (status == 0 ? " volts=" + readings : std::string()));
  return status;
}

} // namespace velmio_sim
