/*
 * Turns a window area and a view span into row sizes, a pixel scale and a grid plan.
 * MakeDiagramGeometry fixes the scale that TimeScale's conversions then use and the row height
 * from which RowOf places each trace. PlanGrid depends on the span alone, not on the width.
 */
#include "diagram/DiagramMetrics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Casting an out-of-range double to an integer is undefined behaviour, so NaN and both ends are
// dealt with before the cast.
int32_t SaturateToInt32(double v) {
  if (std::isnan(v))
    return 0;
  if (v >= 2147483647.0)
    return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0)
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int64_t SaturateToInt64(double v) {
  if (std::isnan(v))
    return 0;
  // As a double this literal rounds up to 2^63, so >= also stops the first value that no longer
  // fits.
  if (v >= 9223372036854775807.0)
    return std::numeric_limits<int64_t>::max();
  if (v <= -9223372036854775808.0)
    return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

} // namespace

bool TimeScale::Usable() const {
  return std::isfinite(PixelsPerSecond) && PixelsPerSecond > 0.0f;
}

int32_t TimeScale::X(double secs) const {
  if (!Usable())
    return 0;
  return SaturateToInt32(std::nearbyint(secs * static_cast<double>(PixelsPerSecond)));
}

int64_t TimeScale::X64(double secs) const {
  if (!Usable())
    return 0;
  return SaturateToInt64(std::nearbyint(secs * static_cast<double>(PixelsPerSecond)));
}

int32_t TimeScale::Secs(int64_t x) const {
  if (!Usable())
    return 0;
  return SaturateToInt32(
      std::nearbyint(static_cast<double>(x) / static_cast<double>(PixelsPerSecond)));
}

bool DiagramGeometry::Drawable() const {
  return Width > 0 && Height > 0 && RowHeight > 0 && Scale.Usable();
}

DiagramGeometry MakeDiagramGeometry(int32_t width, int32_t height, int32_t psCount,
                                    int32_t viewSpanSecs) {
  DiagramGeometry g;
  g.Width = std::max(width, 0);
  g.Height = std::max(height, 0);
  // One row more than channels leaves room below the last centre: height 300 with 4 channels gives
  // rows of 60, centres 60 to 240, amplitude 20.
  const int32_t rows = std::clamp<int32_t>(psCount, 1, kChannelCount) + 1;
  g.RowHeight = g.Height / rows;
  g.Amplitude = g.RowHeight / 3;
  if (viewSpanSecs > 0)
    g.Scale.PixelsPerSecond =
        static_cast<float>(static_cast<double>(g.Width) / static_cast<double>(viewSpanSecs));
  return g;
}

TraceRow RowOf(const DiagramGeometry &g, int k) {
  TraceRow r;
  r.Centre = (k + 1) * g.RowHeight;
  r.High = r.Centre - g.Amplitude;
  r.Low = r.Centre + g.Amplitude;
  return r;
}

GridPlan PlanGrid(int32_t viewSpanSecs) {
  GridPlan plan;
  if (viewSpanSecs <= 0)
    return plan;
  // Picks the finest step giving about 100 lines at most: 3600 s gives level 36, so step 60. Spans
  // above 360000 s keep 36000.
  const int64_t level = (int64_t{viewSpanSecs} + 99) / 100; // ceil for whole seconds
  int32_t step = 36000;
  for (int32_t s : {1, 10, 60, 600, 3600})
    if (s >= level) {
      step = s;
      break;
    }
  auto add = [&plan](uint32_t color, int32_t s) {
    // Count is read before it grows, so 1 means the second level; a plan of one level has no
    // labels.
    plan.Levels[plan.Count] = GridLevel{color, s, plan.Count == 1};
    ++plan.Count;
  };
  if (step < 10) {
    add(kGrid1s, 1);
    step = 10;
  }
  if (step < 60) {
    add(kGrid10s, step);
    step = 60;
  }
  if (step < 600) {
    add(kGrid60s, step);
    step = 600;
  }
  if (step < 3600) {
    add(kGrid600s, step);
    step = 3600;
  }
  add(kGrid3600s, step);
  return plan;
}
