#pragma once
// How often the readings on screen follow the scans. The run scans on every
// 15 ms tick, and a real supply's noise moves the last shown digit on nearly
// every scan: shown at that rate the digits blur, and putting them on screen
// 66 times a second costs more than the whole run. Like a bench meter's
// display, the readings shown are taken from the latest scan at most once per
// tenth of a second of the run's counter, so a reading on screen is never
// older than that; and at once whenever the run starts, halts, resumes or
// ends, so that a fault's readings are the ones on screen. Decisions only;
// the window keeps the readings it shows. No Qt.

#include <cstdint>

// Refreshes of the readings shown, at most, per second of the counter.
constexpr int64_t kReadingsPerSecond = 10;

// What the run is doing, as far as the readings on screen are concerned.
enum class RunDisplayState : uint8_t { Idle, Running, Halted };

class TReadingPace {
public:
  // interval: counter ticks from one refresh of the readings shown to the
  // next; 0 follows every scan.
  explicit TReadingPace(int64_t interval = 0) : Interval(interval) {}

  // Whether the readings shown are to be taken anew from the scan made at
  // counter value scanAt, the run being in state: nothing shown yet, the
  // run's state changed since, or a whole interval passed since the scan
  // shown.
  bool Due(int64_t scanAt, RunDisplayState state) const {
    return !HaveShown || state != ShownState || scanAt - ShownAt >= Interval;
  }

  // The readings of the scan made at scanAt, in state, are on screen now.
  void Shown(int64_t scanAt, RunDisplayState state) {
    HaveShown = true;
    ShownAt = scanAt;
    ShownState = state;
  }

private:
  int64_t Interval;
  bool HaveShown = false;
  int64_t ShownAt = 0;
  RunDisplayState ShownState = RunDisplayState::Idle;
};
