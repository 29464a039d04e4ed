#pragma once
// The run tick's arithmetic: how far the clocks move, when a cycle wraps, when
// a log record is due, when the run is over, which relays the schedule wants
// closed and which readings are out of their band. Decisions only; the tick
// handler carries out the effects. No Qt.

#include "model/Setup.h"
#include "run/RunState.h"

#include <array>
#include <cstdint>
#include <string>

// A late timer tick is allowed to move the clocks by this much at most; the
// rest of the delay is lost to the run instead of making its clocks jump.
constexpr double kMaxTickSecs = 0.1;

struct TickElapsed {
  double Dt = 0.0;   // seconds the clocks move, at most kMaxTickSecs
  bool Late = false; // more than kMaxTickSecs passed: Dt was capped
};

// Time since the previous tick, from two counter readings.
TickElapsed ElapsedSecs(int64_t now, int64_t lastTick, double secsPerTick);

// The run clocks are sums of many small steps over runs of up to a year. A
// plain double sum drifts by up to a second a year against the counter, so
// each clock carries the rounding error of its sum alongside (the clock plus
// its carry is the exact sum of its steps).
void AddToClock(double &clock, double &carry, double secs);

// What one running (not halted) tick's advance brought about. The state
// changes are already made; the caller shows them, in this order.
struct ClockStep {
  bool LeftChanged = false; // OverallLeftSecs took a new value
  int32_t Progress = 0;     // whole seconds of OverallClock, for the progress bar
  bool Wrapped = false;     // a cycle was completed (CyclesCompleted counts it)
  bool LogDue = false;      // a log record is to be written now (LogArmed cleared)
  bool Ended = false;       // the overall time is used up
};

// Moves the clocks by dt: cycle, overall and (when armed) log clock, overall
// seconds left, at most one cycle wrap with its log arming, the log record's
// moment and the end of the run.
ClockStep AdvanceClocks(RunState &run, const SetupState &setup, double dt);

// Second of the cycle at which a record is taken: the middle of the innermost
// used channel's window, when every used relay is closed.
double LogPointSecs(const SetupState &setup);

// The clocks and counters as a run starts.
void ResetRunClocks(RunState &run, const SetupState &setup);

// Back to second 0 of the cycle (Reset and Resume); Reset also restarts the
// overall countdown.
void RestartCycle(RunState &run, bool restartOverall);

// The relay image the schedule wants at cycleClock: bit i clear (closed) for a
// used channel whose window holds cycleClock, ends included; all else open.
uint16_t RelayImage(const SetupState &setup, double cycleClock);

// A reading is good only when it is a number within the tolerance of the
// target; NaN and infinities never pass. A deviation equal to the tolerance
// passes.
bool ReadingAtFault(double reading, double target, double tolerance);

// The fault message for the closed used channels (clear bits of image) whose
// readings are at fault, or an empty text when there is none.
std::string VoltageFaultText(const SetupState &setup, uint32_t image,
                             const std::array<double, 16> &volts);

