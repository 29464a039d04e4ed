#pragma once
// What a simulated bench is made of, and the bench file that describes it.
// The parser is a pure function of the file's text.

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace velmio_sim {

constexpr int kSupplyCount = 8; // one per relay
constexpr int kInputCount = 16; // A/D inputs

enum class CallKind : uint8_t {
  DeviceMask,
  ProductId,
  CloseDevice,
  ReadLines,
  WriteOutputs,
  LoadAdcConfig,
  ScanVolts,
};
constexpr int kCallKindCount = 7;
const char *CallName(CallKind kind);

struct SupplyConfig {
  double Volts = 5.0;  // what the supply delivers, before the 1:10 divider
  double Noise = 0.01; // standard deviation of the reading, in supply volts
  double Offset = 0.0; // added to the reading, in supply volts, open or closed
};

enum class BoardKind : uint8_t { Relay, Adc, Other };

struct BoardConfig {
  BoardKind Kind = BoardKind::Other;
  uint32_t Index = 0;
  uint32_t Pid = 0;
};

// From At seconds after the first successful relay write until Until, the
// supply of Channel delivers Volts.
struct FaultConfig {
  double At = 0.0;
  int Channel = 0;
  double Volts = 0.0;
  double Until = std::numeric_limits<double>::infinity();
};

// Calls After+1 .. After+Next of one kind fail, or each fails with
// Probability; either way with Code.
struct FailConfig {
  CallKind Call = CallKind::WriteOutputs;
  uint32_t Code = 0;
  bool ByProbability = false;
  uint64_t After = 0;
  uint64_t Next = 0;
  double Probability = 0.0;
};

struct BenchConfig {
  std::array<SupplyConfig, kSupplyCount> Supplies{};
  std::vector<BoardConfig> Boards; // relay board at 0, A/D board at 1 by default
  uint8_t ClosedAtPowerUp = 0;     // bit k set: relay k closed at power-up
  std::vector<FaultConfig> Faults;
  std::vector<FailConfig> Fails;
  uint64_t Seed = 1;
};

BenchConfig DefaultBench();

struct BenchParseResult {
  bool Ok = false;
  BenchConfig Config; // the parsed bench when Ok, else the default bench
  int ErrorLine = 0;  // 1-based
  std::string Error;
};

BenchParseResult ParseBenchConfig(std::string_view text);

} // namespace velmio_sim
