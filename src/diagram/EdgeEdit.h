#pragma once
// Editing the schedule by its edges: which edge a mouse position grabs, the
// width bounds, moving the dragged edge, keeping the windows nested, and the
// correction step that brings channel 0 back to second 0 and animates the
// view span. Pure functions over the setup; no Qt.
//
// Edge arithmetic is done in 64 bits and saturated to the int32 range, so
// values read from a damaged settings file or dragged far off the diagram
// never overflow.

#include "diagram/DiagramMetrics.h"
#include "diagram/DiagramState.h"
#include "model/Setup.h"

#include <cstdint>

struct EdgeHit {
  bool Hit = false;
  int32_t Channel = 0;
  EdgeKind Edge = EdgeKind::On;
  int32_t OffsetX = 0; // mouse x minus the edge's x
};

// Only the first displayed cycle's edges can be grabbed. Channel k answers
// for y from (k + 1) * rowHeight - amplitude to (k + 1) * rowHeight +
// amplitude inclusive; an edge within a quarter of the window's width in
// pixels (rounded up) is hit, the On edge first. Nothing is hit on a
// diagram without rows or without a usable scale.
EdgeHit HitTestEdge(const SetupState &setup, int x, int y, int32_t rowHeight, int32_t amplitude,
                    TimeScale scale);

// Bring channel k's width within its bounds by moving Off (FitOff) or On
// (FitOn). Return whether anything changed.
bool FitOff(SetupState &setup, int k);
bool FitOn(SetupState &setup, int k);

// The whole second the dragged edge lands on for mouse x.
int32_t DragTargetSecs(int x, int32_t dragOffsetX, TimeScale scale);

// Moves the dragged edge to second t and fits the channel's other edge.
// Returns false, changing nothing, when the edge is already at t.
bool MoveDraggedEdge(SetupState &setup, const DragState &drag, int32_t t);

// Sweeps outward from and inward to the dragged channel until the channels
// in use are strictly nested; the dragged channel itself never moves.
// When the sweeps do not settle (a channel whose width is out of bounds can
// make two neighbours' fixes undo each other), the widths of the other
// channels are clamped as the correction step clamps them, and the sweeps
// run once more; the number of sweeps is capped either way. Returns the
// number of sweeps run.
int PropagateNesting(SetupState &setup, int dragChannel);

// One tick of the schedule correction: shift the channels in use halfway
// (rounded away from zero) toward channel 0 starting at 0, clamp every
// width, and move the view span halfway toward RepeatCycleSecs * ViewCycles.
void CorrectionStep(SetupState &setup);
