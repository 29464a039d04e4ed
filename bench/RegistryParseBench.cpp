// What reading a settings file costs as it grows: a key with N distinct
// values, and N keys, up to about the 1 MiB the program reads.
// The reported complexity should be linear (oN); a search of all earlier
// values or keys for each new one shows as quadratic.
//
//   ./RegistryParseBench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "platform/RegistryFile.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string ManyValues(int64_t n) {
  std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\K]\n";
  for (int64_t i = 0; i < n; ++i)
    text += "\"Value" + std::to_string(i) + "\"=dword:00000001\n";
  return text;
}

std::string ManyKeys(int64_t n) {
  std::string text = "Windows Registry Editor Version 5.00\n\n";
  for (int64_t i = 0; i < n; ++i)
    text += "[HKEY_LOCAL_MACHINE\\Software\\K" + std::to_string(i) + "]\n\"V\"=dword:00000001\n";
  return text;
}

void BM_ParseManyValues(benchmark::State &state) {
  const std::string text = ManyValues(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(ParseRegText(text));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// 32000 values make a file of about 1 MiB.
BENCHMARK(BM_ParseManyValues)
    ->RangeMultiplier(4)
    ->Range(500, 32000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_ParseManyKeys(benchmark::State &state) {
  const std::string text = ManyKeys(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(ParseRegText(text));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseManyKeys)
    ->RangeMultiplier(4)
    ->Range(500, 16000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

} // namespace

BENCHMARK_MAIN();
