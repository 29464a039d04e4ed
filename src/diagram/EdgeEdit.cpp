/*
 * Turns mouse positions into edge grabs and edits the windows while keeping them nested, with
 * channel 0 outermost. A drag runs from HitTestEdge, whose offset is kept, through DragTargetSecs
 * and MoveDraggedEdge to PropagateNesting, which treats the dragged channel as fixed and adjusts
 * its neighbours. CorrectionStep works separately, one tick at a time. They all edit the caller's
 * SetupState in place, and the width bounds are asked for again at each fit.
 */
#include "diagram/EdgeEdit.h"

#include "support/TimeText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The caller must widen to 64 bits before adding or subtracting; a sum that already wrapped in 32
// bits cannot be repaired here.
int32_t Sat(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

int64_t Width(const TPData &ch) {
  return int64_t{ch.Off} - ch.On;
}

// A settled sweep count is 2 when every width is within its bounds; the cap
// only ends sweeps whose fixes undo each other.
constexpr int kSweepCap = 2 * kChannelCount;

// One outward and one inward pass; returns whether anything changed.
bool Sweep(SetupState &s, int d, int p) {
  bool changed = false;
  auto &ch = s.Channels;
  // Starts beside the dragged channel and works outward, so each window is compared with a
  // neighbour this pass has already placed. Equal edges count as a violation: next to an On of 10,
  // an On of 10 or 12 becomes 9.
  for (int j = d - 1; j >= 0; --j) {
    if (ch[j + 1].On <= ch[j].On) {
      ch[j].On = Sat(int64_t{ch[j + 1].On} - 1);
      FitOff(s, j);
      changed = true;
    }
    // Tested after the On fix because FitOff may just have pulled Off inside the neighbour. FitOn
    // can in turn move On again, which is why one sweep may not be enough.
    if (ch[j + 1].Off >= ch[j].Off) {
      ch[j].Off = Sat(int64_t{ch[j + 1].Off} + 1);
      FitOn(s, j);
      changed = true;
    }
  }
  for (int j = d + 1; j < p; ++j) {
    if (ch[j - 1].On >= ch[j].On) {
      ch[j].On = Sat(int64_t{ch[j - 1].On} + 1);
      FitOff(s, j);
      changed = true;
    }
    if (ch[j - 1].Off <= ch[j].Off) {
      ch[j].Off = Sat(int64_t{ch[j - 1].Off} - 1);
      FitOn(s, j);
      changed = true;
    }
  }
  return changed;
}

// Runs sweeps until one changes nothing or the cap is reached; returns the
// sweeps run and whether they settled.
int SweepUntilSettled(SetupState &s, int d, int p, bool &settled) {
  // The last sweep, which finds nothing to change, is counted too, so channels that are already
  // nested return 1.
  for (int n = 1; n <= kSweepCap; ++n)
    if (!Sweep(s, d, p)) {
      settled = true;
      return n;
    }
  settled = false;
  return kSweepCap;
}

} // namespace

EdgeHit HitTestEdge(const SetupState &setup, int x, int y, int32_t rowHeight, int32_t amplitude,
                    TimeScale scale) {
  EdgeHit hit;
  if (rowHeight <= 0 || !scale.Usable())
    return hit;
  const int64_t v = int64_t{y} - (int64_t{rowHeight} - amplitude);
  // Must come before the division, which truncates toward zero: with rows of 40, v = -5 would give
  // channel 0 and pass the amplitude test below.
  if (v < 0)
    return hit;
  const int64_t channel = v / rowHeight;
  if (channel >= ChannelsInUse(setup))
    return hit;
  if (v - channel * rowHeight > 2 * int64_t{amplitude})
    return hit;
  const TPData &ch = setup.Channels[channel];
  const int64_t xOn = scale.X64(ch.On);
  const int64_t xOff = scale.X64(ch.Off);
  // long double holds the float scale times any int32 width exactly.
  const long double tol = std::ceil(0.25L * static_cast<long double>(scale.PixelsPerSecond) *
                                    static_cast<long double>(Width(ch)));
  // |x - edge| in long double: an edge saturated at the int64 limit must
  // not overflow the difference.
  auto near = [&](int64_t edge) {
    return std::fabs(static_cast<long double>(x) - static_cast<long double>(edge)) <= tol;
  };
  // A 10-second window at 2 pixels per second has a tolerance of 0.25 * 2 * 10 = 5 pixels, so
  // edges at x 100 and 120 are grabbed from 95 to 105 and from 115 to 125.
  if (near(xOn)) {
    hit = {true, static_cast<int32_t>(channel), EdgeKind::On, Sat(x - xOn)};
  } else if (near(xOff)) {
    hit = {true, static_cast<int32_t>(channel), EdgeKind::Off, Sat(x - xOff)};
  }
  return hit;
}

bool FitOff(SetupState &setup, int k) {
  TPData &ch = setup.Channels[k];
  const int64_t w = Width(ch);
  const int32_t lo = MinWindowSecs(setup, k), hi = MaxWindowSecs(setup, k);
  if (w < lo) {
    ch.Off = Sat(int64_t{ch.On} + lo);
    return true;
  }
  if (w > hi) {
    ch.Off = Sat(int64_t{ch.On} + hi);
    return true;
  }
  return false;
}

bool FitOn(SetupState &setup, int k) {
  TPData &ch = setup.Channels[k];
  const int64_t w = Width(ch);
  const int32_t lo = MinWindowSecs(setup, k), hi = MaxWindowSecs(setup, k);
  if (w < lo) {
    ch.On = Sat(int64_t{ch.Off} - lo);
    return true;
  }
  if (w > hi) {
    ch.On = Sat(int64_t{ch.Off} - hi);
    return true;
  }
  return false;
}

int32_t DragTargetSecs(int x, int32_t dragOffsetX, TimeScale scale) {
  // Removing the grab offset keeps the edge from jumping to the mouse: grabbed at x 103 with the
  // edge at 100, the offset of 3 leads back to 100.
  return scale.Secs(int64_t{x} - dragOffsetX);
}

bool MoveDraggedEdge(SetupState &setup, const DragState &drag, int32_t t) {
  TPData &ch = setup.Channels[drag.DragChannel];
  if (drag.DragEdge == EdgeKind::On) {
    if (t == ch.On)
      return false;
    ch.On = t;
    FitOff(setup, drag.DragChannel);
  } else {
    if (t == ch.Off)
      return false;
    ch.Off = t;
    FitOn(setup, drag.DragChannel);
  }
  return true;
}

int PropagateNesting(SetupState &setup, int dragChannel) {
  const int p = ChannelsInUse(setup);
  bool settled = false;
  int sweeps = SweepUntilSettled(setup, dragChannel, p, settled);
  if (settled)
    return sweeps;
  // With every width within bounds the sweeps settle in two.
  for (int k = 0; k < p; ++k)
    if (k != dragChannel)
      FitOff(setup, k);
  sweeps += SweepUntilSettled(setup, dragChannel, p, settled);
  return sweeps;
}

void CorrectionStep(SetupState &s) {
  const int p = ChannelsInUse(s);
  if (s.Channels[0].On != 0) {
    // Rounding away from zero lets the shift finish: an On of 5 goes to 2, 1, then 0, where
    // truncation would stay at 1. One shift for all channels keeps widths and nesting unless an
    // edge saturates.
    const int32_t shift = RoundAway(-0.5L * s.Channels[0].On);
    for (int k = 0; k < p; ++k) {
      s.Channels[k].On = Sat(int64_t{s.Channels[k].On} + shift);
      s.Channels[k].Off = Sat(int64_t{s.Channels[k].Off} + shift);
    }
    s.SettingsDirty = true;
  }
  for (int k = 0; k < p; ++k) {
    TPData &ch = s.Channels[k];
    const int64_t w = Width(ch);
    if (w > MaxWindowSecs(s, k)) {
      ch.Off = Sat(int64_t{ch.On} + MaxWindowSecs(s, k));
      s.SettingsDirty = true;
    } else if (w < MinWindowSecs(s, k)) {
      ch.Off = Sat(int64_t{ch.On} + MinWindowSecs(s, k));
      s.SettingsDirty = true;
    }
  }
  const int64_t target = int64_t{s.RepeatCycleSecs} * s.ViewCycles;
  if (s.ViewSpanSecs != target)
    s.ViewSpanSecs = Sat(int64_t{s.ViewSpanSecs} +
                         RoundAway(0.5L * static_cast<long double>(target - s.ViewSpanSecs)));
}
