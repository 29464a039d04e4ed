#pragma once
// A model of a bench behind the seven device calls: relay boards with
// read-back, A/D boards, and eight supplies, supply k wired through relay k
// of the highest-indexed relay board to input k of every A/D board through a
// 1:10 divider.

#include "device/sim/BenchConfig.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmio_sim {

// Status codes of the bench itself; failing calls of the bench file add
// their own.
constexpr uint32_t kNoSuchDevice = 1;
constexpr uint32_t kWrongBoard = 2;
constexpr uint32_t kBadArgument = 3;
constexpr uint32_t kNotConfigured = 4;

// A small deterministic generator, so a bench file with a seed behaves the
// same on every machine and with every standard library.
class SplitMix64 {
public:
  explicit SplitMix64(uint64_t seed) : State(seed) {}
  uint64_t Next();
  double Uniform();  // [0, 1)
  double Gaussian(); // mean 0, deviation 1

private:
  uint64_t State;
};

class SimBench {
public:
  using Clock = std::function<double()>; // monotonic seconds
  using Journal = std::function<void(const std::string &line)>;

  SimBench(BenchConfig config, Clock clock, Journal journal = {});

  uint32_t DeviceMask();
  uint32_t ProductId(uint32_t device, uint32_t *pid);
  uint32_t CloseDevice(uint32_t device);
  uint32_t ReadLines(uint32_t device, void *lines);
  uint32_t WriteOutputs(uint32_t device, const void *image);
  uint32_t LoadAdcConfig(uint32_t device, const void *config, const uint32_t *size);
  uint32_t ScanVolts(uint32_t device, double *volts);

  // Journals a free-form event (start-up of the bench) under the same clock.
  void Note(const std::string &what);

  // Relay image of a relay board (bit set = open); nullopt for other indices.
  std::optional<uint8_t> Relays(uint32_t device) const;
  // The supply's voltage now, faults applied.
  double SupplyVolts(int channel) const;

private:
  struct Board {
    BoardConfig Config;
    uint8_t Relays = 0xFF;
    bool Configured = false;
  };

  Board *Find(uint32_t device);
  const Board *WiredRelayBoard() const;
  // The status a scripted failure imposes on this call, or 0.
  uint32_t ScriptedFailure(CallKind kind);
  void Log(const std::string &text);

  BenchConfig Config;
  Clock Now;
  Journal Write;
  std::vector<Board> Boards;
  std::array<uint64_t, kCallKindCount> CallCounts{};
  std::optional<double> FirstWrite;
  SplitMix64 NoiseRandom;
  SplitMix64 FailRandom;
};

} // namespace velmio_sim
