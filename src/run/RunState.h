#pragma once
// The run's clocks, counters and flags, owned by the run tick and run control.

#include <array>
#include <cstdint>

struct RunState {
  // Clocks in seconds. Kept in double precision so that a run of any length
  // up to a year keeps time to the counter's accuracy.
  double CycleClock = 0.0;
  double OverallClock = 0.0;
  double LogPoint = 0.0;
  double LogClock = 0.0;
  // Rounding errors of the clock sums, so that clock + carry is exact.
  double CycleCarry = 0.0;
  double OverallCarry = 0.0;
  double LogCarry = 0.0;
  int32_t OverallLeftSecs = 0;
  int32_t CyclesCompleted = 0;
  int32_t LogCountdown = 0;
  bool LogArmed = false;
  std::array<double, 16> AdcVolts{};
  int64_t LastTick = 0;
  int64_t SettleDeadline = 0;
};
