// The simulated bench's file reader: a bench it accepts keeps the limits the
// file's rules promise, a refused one names a line of the file and leaves the
// default bench, and line ends written the Windows way or a closing comment
// change nothing.

#include "FuzzCheck.h"
#include "device/sim/BenchConfig.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace velmio_sim;

namespace {

// Values are compared exactly, with no tolerance, because both benches come from the same numbers
// in the text or from the same defaults. Boards, faults and fails must also stand in the same
// order.
bool SameBench(const BenchConfig &a, const BenchConfig &b) {
  for (int k = 0; k < kSupplyCount; ++k) {
    const SupplyConfig &x = a.Supplies[k];
    const SupplyConfig &y = b.Supplies[k];
    if (x.Volts != y.Volts || x.Noise != y.Noise || x.Offset != y.Offset)
      return false;
  }
  // The sizes must match before the loops below, which index b's lists by a's lengths.
  if (a.Boards.size() != b.Boards.size() || a.Faults.size() != b.Faults.size() ||
      a.Fails.size() != b.Fails.size())
    return false;
  for (size_t i = 0; i < a.Boards.size(); ++i)
    if (a.Boards[i].Kind != b.Boards[i].Kind || a.Boards[i].Index != b.Boards[i].Index ||
        a.Boards[i].Pid != b.Boards[i].Pid)
      return false;
  for (size_t i = 0; i < a.Faults.size(); ++i)
    if (a.Faults[i].At != b.Faults[i].At || a.Faults[i].Channel != b.Faults[i].Channel ||
        a.Faults[i].Volts != b.Faults[i].Volts || a.Faults[i].Until != b.Faults[i].Until)
      return false;
  for (size_t i = 0; i < a.Fails.size(); ++i) {
    const FailConfig &x = a.Fails[i];
    const FailConfig &y = b.Fails[i];
    if (x.Call != y.Call || x.Code != y.Code || x.ByProbability != y.ByProbability ||
        x.After != y.After || x.Next != y.Next || x.Probability != y.Probability)
      return false;
  }
  return a.ClosedAtPowerUp == b.ClosedAtPowerUp && a.Seed == b.Seed;
}

// Refusals are compared too, down to the message and line number, so a rewritten text must fail at
// the same place as the original.
bool SameResult(const BenchParseResult &a, const BenchParseResult &b) {
  return a.Ok == b.Ok && a.ErrorLine == b.ErrorLine && a.Error == b.Error &&
         SameBench(a.Config, b.Config);
}

void CheckLimits(const BenchConfig &config) {
  for (const SupplyConfig &s : config.Supplies)
    FUZZ_CHECK(std::isfinite(s.Volts) && std::isfinite(s.Noise) && s.Noise >= 0 &&
               std::isfinite(s.Offset));
  for (size_t i = 0; i < config.Boards.size(); ++i) {
    FUZZ_CHECK(config.Boards[i].Index <= 31);
    // Each board is held against the earlier ones only, which covers every pair once.
    for (size_t j = 0; j < i; ++j)
      FUZZ_CHECK(config.Boards[j].Index != config.Boards[i].Index);
  }
  // Until must be strictly later than At, so a fault from 5 until 5 breaks the property.
  for (const FaultConfig &f : config.Faults)
    FUZZ_CHECK(f.Channel >= 0 && f.Channel < kSupplyCount && f.At >= 0 && f.Until > f.At &&
               std::isfinite(f.Volts));
  for (const FailConfig &f : config.Fails) {
    FUZZ_CHECK(f.Call != CallKind::DeviceMask && f.Code != 0);
    // Probability is held to its range only for fails that use it.
    if (f.ByProbability)
      FUZZ_CHECK(f.Probability >= 0 && f.Probability <= 1);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Built with its size, so zero bytes in the input stay in the text.
  const std::string text(reinterpret_cast<const char *>(data), size);

  const BenchParseResult result = ParseBenchConfig(text);
  if (result.Ok) {
    FUZZ_CHECK(result.ErrorLine == 0 && result.Error.empty());
    CheckLimits(result.Config);
  } else {
    const auto lines = std::count(text.begin(), text.end(), '\n') + 1;
    FUZZ_CHECK(result.ErrorLine >= 1 && result.ErrorLine <= lines);
    FUZZ_CHECK(!result.Error.empty());
    FUZZ_CHECK(SameBench(result.Config, DefaultBench()));
  }

  std::string crlf;
  // A line that already ends in "\r\n" becomes "\r\r\n", and that must change nothing either.
  for (char c : text) {
    if (c == '\n')
      crlf += '\r';
    crlf += c;
  }
  FUZZ_CHECK(SameResult(ParseBenchConfig(crlf), result));
  // The leading newline keeps the comment off an unfinished last line, and text added at the end
  // moves no earlier line number.
  FUZZ_CHECK(SameResult(ParseBenchConfig(text + "\n# end of the bench\n"), result));
  return 0;
}
