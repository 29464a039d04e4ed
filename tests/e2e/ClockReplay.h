#pragma once
// The run clock as the program keeps it, replayed from the bench journal.
//
// Every run tick scans the A/D board once (one ScanVolts line), then moves the
// clock by the time since the previous tick, or since the start for the
// first, at most 0.1 s: a tick that comes later than that drops the rest, so
// the run's clock falls behind the wall clock by design. Replaying the ticks
// gives the clock each tick saw, the moment the clock reached a given second,
// and the time dropped up to then, so the tests can tell a late edge from a
// late machine.

#include "E2eSupport.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace e2e {

struct TReplayTick {
  double T = 0;       // monotonic time of the tick's scan
  double Clock = 0;   // the run clock after the tick
  double Dropped = 0; // time dropped by this and earlier ticks
};

class TClockReplay {
public:
  // start: the moment the clock was last set (to clockAtStart); ticks: the
  // scan times of the ticks that advanced it.
  TClockReplay(double start, double clockAtStart, const std::vector<double> &ticks)
      : Start(start), ClockAtStart(clockAtStart) {
    double last = start, clock = clockAtStart, dropped = 0;
    for (double t : ticks) {
      const double dt = t - last;
      clock += std::min(dt, kMaxStep);
      dropped += std::max(0.0, dt - kMaxStep);
      last = t;
      Ticks.push_back({t, clock, dropped});
    }
  }

  static constexpr double kMaxStep = 0.1;

  // The tick that made a write at moment t: the last tick scanned before it.
  std::optional<size_t> TickOf(double t) const {
    std::optional<size_t> found;
    for (size_t i = 0; i < Ticks.size() && Ticks[i].T < t; ++i)
      found = i;
    return found;
  }
  double ClockBefore(size_t i) const { return i == 0 ? ClockAtStart : Ticks[i - 1].Clock; }
  // The first tick whose clock reached `clock`.
  std::optional<size_t> FirstReaching(double clock) const {
    for (size_t i = 0; i < Ticks.size(); ++i)
      if (Ticks[i].Clock >= clock)
        return i;
    return std::nullopt;
  }
  // When the clock reached `clock`, counting the time dropped up to tick i.
  double Moment(double clock, size_t i) const {
    return Start + (clock - ClockAtStart) + Ticks[i].Dropped;
  }

  double Start, ClockAtStart;
  std::vector<TReplayTick> Ticks;
};

// The scan times of the journal's ScanVolts lines within (from, to).
inline std::vector<double> ScanTimes(const std::vector<TJournalEntry> &journal, double from,
                                     double to) {
  std::vector<double> times;
  for (const TJournalEntry &e : journal)
    if (e.Call == "ScanVolts" && e.T > from && e.T < to)
      times.push_back(e.T);
  return times;
}

} // namespace e2e
