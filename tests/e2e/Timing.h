#pragma once
// How late the program may act against its own clock, as the end-to-end
// tests measure it in the bench journal.

#include <algorithm>
#include <cmath>
#include <vector>

namespace e2e {

// The run tick comes every 15 ms and a relay edge is written by the first
// tick at or after its moment, so by design an edge is up to one tick late.
constexpr double kTickSecs = 0.015;

// On top of that the tick's timer may fire late: a busy event loop (a log
// record with its fsync, a repaint) or a loaded machine delays it. On a
// shared 2-core machine with a load average of 8 to 19 we measured edges 6 to
// 10 ms late in the median and 16 to 20 ms at worst over a run, with single
// ticks delayed by 50 to 90 ms a few times a minute at the highest load
// (beyond 100 ms the run drops the delay from its clock by design, which the
// tests account for). Every edge must come from the first tick that reached
// it, whatever the machine; 35 ms of timer lateness is allowed for all but
// kLateEdgesAllowed edges of a run, so that a rare stall of the machine does
// not fail the test while a tick that skips or slows down regularly does.
constexpr double kTimerLateSecs = 0.035;
constexpr double kEdgeLateSecs = kTickSecs + kTimerLateSecs;
constexpr int kLateEdgesAllowed = 2;

// The period of the run tick: half of all ticks follow the previous one
// within this range (the timer is a precise 15 ms one).
constexpr double kTickPeriodMinSecs = 0.014;
constexpr double kTickPeriodMaxSecs = 0.017;

// The journal stamps a call with six decimals, a moment before the program
// reads the clock for its own step, so an event may appear this much off the
// moment computed from other journal lines.
constexpr double kClockSlackSecs = 0.002;

// Relay recovery switches one relay per tick of a 1000 ms timer. What counts
// is one relay a second, not the millisecond: the same machine stalls that
// delay a run tick now and then (up to 90 ms measured) delay a recovery step,
// and the next step, due a second after the previous one was due, comes
// early by as much. 100 ms still tells a second from half a second or two.
constexpr double kRecoverSecs = 1.0;
constexpr double kRecoverLateSecs = 0.1;
// As with the edges, a couple of steps of a run may be thrown further by a
// stall; even they must still be one relay a second, not half or two.
constexpr int kRecoverOffStepsAllowed = 2;
constexpr double kRecoverOutlierSecs = 0.4;

// The steps of relay recovery, each meant to follow the one before by a
// second. Steps off by more than kRecoverLateSecs are counted, not failed.
struct RecoverySteps {
  std::vector<double> Off; // step minus a second
  // A step must lie within kRecoverOutlierSecs of a second; returns false
  // when it does not.
  bool Add(double step) {
    Off.push_back(step - kRecoverSecs);
    return std::abs(step - kRecoverSecs) <= kRecoverOutlierSecs;
  }
  int OffSteps() const {
    return static_cast<int>(std::count_if(
        Off.begin(), Off.end(), [](double off) { return std::abs(off) > kRecoverLateSecs; }));
  }
  double Worst() const {
    double worst = 0;
    for (double off : Off)
      worst = std::max(worst, std::abs(off));
    return worst;
  }
};

} // namespace e2e
