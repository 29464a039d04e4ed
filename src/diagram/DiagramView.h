#pragma once
// The window's side of the diagram: hooking the timing table's paint box and
// mouse tracking up to the window, and bringing the two off-screen pictures
// up to date.

#include "diagram/DiagramMetrics.h"

class TMainForm;
struct DiagramMetrics;

// Lets TimePaint show TableBitmap and turns on the window's mouse tracking
// (the cursor follows the edges without a button held). Idempotent; the
// first paint does it, and construction may call it earlier.
void AttachDiagram(TMainForm &form);

// Redraws the table when what it shows differs from its current picture.
void RefreshTable(TMainForm &form);

DiagramGeometry GeometryOf(const DiagramMetrics &m);
