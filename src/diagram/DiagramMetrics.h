#pragma once
// The diagram's geometry and its one seconds-to-pixels rule, shared by the
// drawing and the edge editor. No Qt.

#include "model/Setup.h"

#include <array>
#include <cstdint>

// Seconds to pixels and back. Every x position of the diagram goes through
// X, so the drawing and the hit test always agree on where an edge is.
struct TimeScale {
  float PixelsPerSecond = 0.0f;

  // A scale that maps seconds onto the area at all (finite and positive).
  // Without one the diagram shows its background only and nothing is hit.
  bool Usable() const;
  // round(secs * pixels per second), product in double precision, ties to
  // even; saturated to the int32 range; 0 for an unusable scale.
  int32_t X(double secs) const;
  // The same, saturated to the int64 range only: the hit test compares
  // distances of edges far outside the area without distorting them.
  int64_t X64(double secs) const;
  // round(x / pixels per second), ties to even, saturated to the int32
  // range; 0 for an unusable scale.
  int32_t Secs(int64_t x) const;
};

struct DiagramGeometry {
  int32_t Width = 0;  // the window's client width
  int32_t Height = 0; // the progress bar's top
  int32_t RowHeight = 0;
  int32_t Amplitude = 0;
  TimeScale Scale;

  // Traces and grid need a non-empty area, rows of at least one pixel and
  // a usable scale; otherwise the diagram is its background alone.
  bool Drawable() const;
};

// Negative sizes count as 0. A view span of 0 or less gives an unusable
// scale instead of a division by zero.
DiagramGeometry MakeDiagramGeometry(int32_t width, int32_t height, int32_t psCount,
                                    int32_t viewSpanSecs);

// Centre, high (relay closed) and low (relay open) of channel k's trace.
struct TraceRow {
  int32_t Centre = 0;
  int32_t High = 0;
  int32_t Low = 0;
};
TraceRow RowOf(const DiagramGeometry &g, int k);

// Grid colours, 0x00BBGGRR.
constexpr uint32_t kGrid1s = 0x004000;
constexpr uint32_t kGrid10s = 0x006000;
constexpr uint32_t kGrid60s = 0x008800;
constexpr uint32_t kGrid600s = 0x00C000;
constexpr uint32_t kGrid3600s = 0x00FF00;

struct GridLevel {
  uint32_t Color = 0;
  int32_t Step = 0; // seconds between lines
  bool Labels = false;
};

// The grid's levels in drawing order, finest first; only the second level
// drawn carries labels. Empty for a span of 0 or less.
struct GridPlan {
  std::array<GridLevel, 5> Levels{};
  int Count = 0;
};
GridPlan PlanGrid(int32_t viewSpanSecs);
