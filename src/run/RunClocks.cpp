/*
 * Keeps a run's time as pairs of doubles, a clock and the carry that holds its rounding error, and
 * derives from them what is due at a given moment. ElapsedSecs turns a counter difference into a
 * capped step, AdvanceClocks adds that step to the clocks in RunState and reports what changed,
 * and RelayImage works from the resulting cycle clock. ResetRunClocks must come before the first
 * AdvanceClocks of a run, because it sets the log point and countdown that a cycle wrap relies on.
 */
#include "run/RunClocks.h"

#include "support/TimeText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Casting a double outside the int32_t range is undefined, so both limits are tested first. A NaN
// would pass both tests, so x must be a number.
int32_t ClampToInt32(double x) {
  if (x >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (x <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}

// a + b = sum + err exactly (Knuth's two-sum; no ordering of a and b needed).
double TwoSum(double a, double b, double &err) {
  const double sum = a + b;
  // The share of b that reached the sum. With a = 1e16 and b = 1, sum stays 1e16, bPart is 0 and
  // err becomes 1. Floating-point optimisations that reorder these lines would cancel err to 0.
  const double bPart = sum - a;
  err = (a - (sum - bPart)) + (b - bPart);
  return sum;
}

void SetClock(double &clock, double &carry, double value) {
  clock = value;
  carry = 0.0;
}

} // namespace

TickElapsed ElapsedSecs(int64_t now, int64_t lastTick, double secsPerTick) {
  TickElapsed result;
  // Subtracting as integers keeps large counter values exact. A gap of 0.25 s gives Dt 0.1 and
  // Late; exactly 0.1 s is not late.
  result.Dt = static_cast<double>(now - lastTick) * secsPerTick;
  if (result.Dt > kMaxTickSecs) {
    result.Dt = kMaxTickSecs;
    result.Late = true;
  }
  return result;
}

void AddToClock(double &clock, double &carry, double secs) {
  double err = 0.0;
  const double sum = TwoSum(clock, secs, err);
  double foldErr = 0.0;
  clock = TwoSum(sum, carry + err, foldErr);
  carry = foldErr;
}

ClockStep AdvanceClocks(RunState &run, const SetupState &setup, double dt) {
  ClockStep step;
  AddToClock(run.CycleClock, run.CycleCarry, dt);
  if (run.LogArmed)
    AddToClock(run.LogClock, run.LogCarry, -dt);
  AddToClock(run.OverallClock, run.OverallCarry, dt);

  // ceil(total - clock) is total - floor(clock) for a whole total, and the
  // latter has no rounding of its own.
  const double wholeSecs = std::floor(run.OverallClock);
  const int32_t left = ClampToInt32(static_cast<double>(setup.CountdownTotalSecs) - wholeSecs);
  if (left != run.OverallLeftSecs) {
    run.OverallLeftSecs = left;
    step.LeftChanged = true;
  }
  step.Progress = ClampToInt32(wholeSecs);

  if (run.CycleClock >= static_cast<double>(setup.RepeatCycleSecs)) {
    // Subtracting instead of zeroing keeps the overshoot: a 10 s cycle at 10.005 goes on from
    // 0.005.
    AddToClock(run.CycleClock, run.CycleCarry, -static_cast<double>(setup.RepeatCycleSecs));
    step.Wrapped = true;
    --run.LogCountdown;
    // With LogDivisor 3, the first cycle records, then the third wrap arms the log again for cycle
    // 4.
    if (run.LogCountdown <= 0) {
      run.LogCountdown = setup.LogDivisor;
      run.LogArmed = true;
    }
    // Re-aligned whether armed or not, so a record that a halt delayed is
    // taken at its proper second of the next cycle.
    SetClock(run.LogClock, run.LogCarry, run.LogPoint);
    AddToClock(run.LogClock, run.LogCarry, -run.CycleClock);
    // The cycle's carry is taken off too, so that both clocks keep describing the same instant.
    run.LogCarry -= run.CycleCarry;
    ++run.CyclesCompleted;
  }

  if (run.LogArmed && run.LogClock <= 0.0) {
    run.LogArmed = false;
    step.LogDue = true;
  }
  step.Ended = run.OverallClock >= static_cast<double>(setup.CountdownTotalSecs);
  return step;
}

double LogPointSecs(const SetupState &setup) {
  // At least one channel must be in use, or the index is -1.
  const int innermost = ChannelsInUse(setup) - 1;
  const TPData &channel = setup.Channels[innermost];
  return (static_cast<double>(channel.On) + static_cast<double>(channel.Off)) * 0.5;
}

void ResetRunClocks(RunState &run, const SetupState &setup) {
  run.CyclesCompleted = 0;
  SetClock(run.CycleClock, run.CycleCarry, 0.0);
  SetClock(run.OverallClock, run.OverallCarry, 0.0);
  run.OverallLeftSecs = setup.CountdownTotalSecs;
  run.LogArmed = true;
  run.LogPoint = LogPointSecs(setup);
  SetClock(run.LogClock, run.LogCarry, run.LogPoint);
  run.LogCountdown = setup.LogDivisor;
}

// The log clock and its arming stay as they were until the next wrap, and OverallLeftSecs follows
// at the next AdvanceClocks.
void RestartCycle(RunState &run, bool restartOverall) {
  if (restartOverall)
    SetClock(run.OverallClock, run.OverallCarry, 0.0);
  SetClock(run.CycleClock, run.CycleCarry, 0.0);
}

uint16_t RelayImage(const SetupState &setup, double cycleClock) {
  // Only the low eight bits start set. With channels 0 and 1 closed the image goes 255, 254, 252.
  uint16_t image = 255;
  for (int i = 0; i < ChannelsInUse(setup); ++i) {
    const TPData &channel = setup.Channels[i];
    if (channel.On <= cycleClock && cycleClock <= channel.Off)
      image &= static_cast<uint16_t>(~(1u << i));
  }
  return image;
}

bool ReadingAtFault(double reading, double target, double tolerance) {
  // Written as "not within" so that a NaN deviation is a fault.
  return !(std::fabs(reading - target) <= tolerance);
}

std::string VoltageFaultText(const SetupState &setup, uint32_t image,
                             const std::array<double, 16> &volts) {
  std::string text;
  for (int i = 0; i < ChannelsInUse(setup); ++i) {
    const TPData &channel = setup.Channels[i];
    if ((image & (1u << i)) != 0 || !ReadingAtFault(volts[i], channel.TarV, channel.TolV))
      continue;
    if (!text.empty())
      text += "V; ";
    // The last reading's unit is left off here; the next fault's separator or the closing sentence
    // supplies it.
    text += channel.Name + ", expected " + FloatToFixedText(channel.TarV, 2) + "V, got " +
            FloatToFixedText(volts[i], 2);
  }
  if (!text.empty())
    text += "V. Click Reset or Resume to clear this fault.";
  return text;
}
