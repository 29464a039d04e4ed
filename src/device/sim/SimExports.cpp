// The simulated bench as a device library: the seven calls, unmangled, over
// one process-wide bench. The bench is built on the first call from the file
// named by VELMIO_SIM_CONFIG (the default bench without it), and every call
// is appended to the file named by VELMIO_SIM_JOURNAL, if any.

#include "device/Velmio.h"
#include "device/sim/SimBench.h"
#include "support/BoundedRead.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#define VELMIO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using velmio_sim::SimBench;

struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};

struct Global {
  std::mutex Lock;
  std::unique_ptr<std::FILE, FileCloser> Journal;
  std::unique_ptr<SimBench> Bench;
};

Global &State() {
  static Global global;
  return global;
}

// The same clock as the program's own counter, so journal times and the
// program's times can be compared.
double SteadySeconds() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration<double>(now).count();
}

// A bench file is small; anything larger is a mistake (a log named in its
// place, or a device that never ends) and is not read.
constexpr size_t kMaxBenchFileBytes = 16 * kMiB;

velmio_sim::BenchConfig ReadBenchFile(const char *path) {
  const BoundedRead read = ReadFileBounded(path, kMaxBenchFileBytes);
  if (read.Status == BoundedRead::Result::TooLarge) {
    std::fprintf(stderr, "velmio-sim: bench file %s is larger than %s; using the default bench\n",
                 path, SizeText(kMaxBenchFileBytes).c_str());
    return velmio_sim::DefaultBench();
  }
  if (read.Status != BoundedRead::Result::Ok) {
    std::fprintf(stderr, "velmio-sim: cannot read bench file %s; using the default bench\n", path);
    return velmio_sim::DefaultBench();
  }
  velmio_sim::BenchParseResult parsed = velmio_sim::ParseBenchConfig(read.Bytes);
  if (!parsed.Ok)
    std::fprintf(stderr, "velmio-sim: bench file %s, line %d: %s; using the default bench\n", path,
                 parsed.ErrorLine, parsed.Error.c_str());
  return std::move(parsed.Config);
}

SimBench &Bench(Global &global) {
  if (global.Bench)
    return *global.Bench;
  const char *configPath = std::getenv("VELMIO_SIM_CONFIG");
  const bool hasConfig = configPath && *configPath;
  velmio_sim::BenchConfig config =
      hasConfig ? ReadBenchFile(configPath) : velmio_sim::DefaultBench();
  const char *journalPath = std::getenv("VELMIO_SIM_JOURNAL");
  if (journalPath && *journalPath) {
    global.Journal.reset(std::fopen(journalPath, "a"));
    if (!global.Journal)
      std::fprintf(stderr, "velmio-sim: cannot open journal %s\n", journalPath);
  }
  SimBench::Journal journal;
  if (global.Journal) {
    std::FILE *file = global.Journal.get();
    // A reader may look while the program still runs: a line is flushed at
    // once, except a scan's, which waits at most a tenth of a second. A run
    // scans 66 times a second, and a write of the file for each would cost
    // the run more than its own drawing (and blur what the journal is used to
    // measure). Lines read "SECONDS CALL ...".
    journal = [file, flushedAt = 0.0](const std::string &line) mutable {
      std::fputs(line.c_str(), file);
      std::fputc('\n', file);
      const size_t call = line.find(' ') + 1;
      const bool scan = line.compare(call, 10, "ScanVolts ") == 0;
      const double now = SteadySeconds();
      if (!scan || now - flushedAt >= 0.1) {
        std::fflush(file);
        flushedAt = now;
      }
    };
  }
  global.Bench = std::make_unique<SimBench>(std::move(config), SteadySeconds, std::move(journal));
  global.Bench->Note(std::string("PowerUp bench=") + (hasConfig ? configPath : "default"));
  return *global.Bench;
}

template <typename Call> auto WithBench(Call call) {
  Global &global = State();
  std::lock_guard<std::mutex> lock(global.Lock);
  return call(Bench(global));
}

} // namespace

VELMIO_EXPORT uint32_t Velmio_DeviceMask(void) {
  return WithBench([](SimBench &bench) { return bench.DeviceMask(); });
}

VELMIO_EXPORT uint32_t Velmio_ProductId(uint32_t deviceIndex, uint32_t *productId, void *, void *,
                                        void *, void *) {
  return WithBench([&](SimBench &bench) { return bench.ProductId(deviceIndex, productId); });
}

VELMIO_EXPORT uint32_t Velmio_CloseDevice(uint32_t deviceIndex) {
  return WithBench([&](SimBench &bench) { return bench.CloseDevice(deviceIndex); });
}

VELMIO_EXPORT uint32_t Velmio_ReadLines(uint32_t deviceIndex, void *lines) {
  return WithBench([&](SimBench &bench) { return bench.ReadLines(deviceIndex, lines); });
}

VELMIO_EXPORT uint32_t Velmio_WriteOutputs(uint32_t deviceIndex, const void *image) {
  return WithBench([&](SimBench &bench) { return bench.WriteOutputs(deviceIndex, image); });
}

VELMIO_EXPORT uint32_t Velmio_LoadAdcConfig(uint32_t deviceIndex, const void *config,
                                            uint32_t *size) {
  return WithBench([&](SimBench &bench) { return bench.LoadAdcConfig(deviceIndex, config, size); });
}

VELMIO_EXPORT uint32_t Velmio_ScanVolts(uint32_t deviceIndex, double *volts) {
  return WithBench([&](SimBench &bench) { return bench.ScanVolts(deviceIndex, volts); });
}

// Powers the bench down: the next call builds it again from the environment
// as it then stands. Also tells a loader that this library is the simulator.
VELMIO_EXPORT void VelmioSim_Reset(void) {
  Global &global = State();
  std::lock_guard<std::mutex> lock(global.Lock);
  global.Bench.reset();
  global.Journal.reset();
}
