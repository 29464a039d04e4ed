#pragma once
// The monotonic high-resolution counter that the run measures time with.
// Injected into the window so tests can drive time by hand.

#include <cstdint>

class TCounter {
public:
  virtual ~TCounter() = default;
  virtual int64_t Now() = 0;              // counter ticks
  virtual int64_t Frequency() const = 0;  // ticks per second
};

// std::chrono::steady_clock in nanoseconds.
class TSteadyCounter : public TCounter {
public:
  int64_t Now() override;
  int64_t Frequency() const override { return 1000000000; }
};

// A counter that only moves when told to; for tests and benchmarks.
class TManualCounter : public TCounter {
public:
  explicit TManualCounter(int64_t frequency = 1000000000) : Freq(frequency) {}
  int64_t Now() override { return Ticks; }
  int64_t Frequency() const override { return Freq; }
  void Advance(int64_t ticks) { Ticks += ticks; }
  void AdvanceSecs(double secs) { Ticks += static_cast<int64_t>(secs * static_cast<double>(Freq)); }
  int64_t Ticks = 1000;
  int64_t Freq;
};
