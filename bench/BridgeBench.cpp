// What the bridge's calls cost the program's thread: ScanVolts, which only
// copies the latest set that the poller read (goal: at most 20 us), and
// WriteOutputs to Modbus coils on a loopback server, written and read back
// before the call returns (goal: at most 2 ms at p99). The servers are
// libmodbus's own, on threads of this process.
//
//   ./BridgeBench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "ModbusPeer.h"
#include "device/bridge/BridgeFactory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using bridge_test::ModbusPeer;

// A relay module and an input module, eight channels each, on two servers.
struct Bench {
  ModbusPeer Relays = ModbusPeer::Tcp();
  ModbusPeer Inputs = ModbusPeer::Tcp();
  std::string Path;
  std::unique_ptr<velmio_bridge::Bridge> Bridge;

  Bench() {
    for (int i = 0; i < 8; ++i)
      Inputs.SetInput(i, static_cast<uint16_t>(5000 + i));
    Path = "/tmp/bridge-bench-" + std::to_string(::getpid()) + ".toml";
    std::ofstream file(Path);
    file << "[relays]\nbackend = \"modbus\"\nhost = \"127.0.0.1\"\nport = " << Relays.Port()
         << "\nchannels = [\n";
    for (int i = 0; i < 8; ++i)
      file << "  { channel = " << i + 1 << ", coil = " << i << " },\n";
    file << "]\n[volts]\nbackend = \"modbus\"\nhost = \"127.0.0.1\"\nport = " << Inputs.Port()
         << "\npoll_ms = 20\nchannels = [\n";
    for (int i = 0; i < 8; ++i)
      file << "  { channel = " << i + 1 << ", address = " << i << ", gain = 0.001 },\n";
    file << "]\n";
    file.close();
    Bridge = velmio_bridge::BuildBridge(Path);
    Bridge->DeviceMask();
    // The first set.
    double volts[16];
    while (Bridge->ScanVolts(1, volts) != 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~Bench() {
    Bridge.reset();
    std::remove(Path.c_str());
  }
};

void Percentiles(benchmark::State &state, std::vector<double> &micros) {
  if (micros.empty())
    return;
  std::sort(micros.begin(), micros.end());
  const auto at = [&](double q) { return micros[static_cast<size_t>(q * (micros.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = micros.back();
}

void BM_ScanVolts(benchmark::State &state) {
  Bench bench;
  double volts[16];
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const uint32_t status = bench.Bridge->ScanVolts(1, volts);
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    if (status != 0)
      state.SkipWithError("ScanVolts failed");
    benchmark::DoNotOptimize(volts);
  }
  Percentiles(state, micros);
}
BENCHMARK(BM_ScanVolts);

// Every call changes the image, so every call writes all eight coils and
// reads them back.
void BM_WriteOutputs_ModbusLoopback(benchmark::State &state) {
  Bench bench;
  std::vector<double> micros;
  uint8_t image[2] = {0xAA, 0};
  for (auto _ : state) {
    image[0] = static_cast<uint8_t>(~image[0]);
    const auto start = std::chrono::steady_clock::now();
    const uint32_t status = bench.Bridge->WriteOutputs(0, image);
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    if (status != 0)
      state.SkipWithError("WriteOutputs failed");
  }
  Percentiles(state, micros);
}
BENCHMARK(BM_WriteOutputs_ModbusLoopback)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
