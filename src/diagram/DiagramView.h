#pragma once
// The window's side of the diagram: hooking the timing table's paint box up
// to its picture, and bringing the table's picture up to date.

#include "diagram/DiagramMetrics.h"

class TMainForm;
struct DiagramMetrics;

// Lets TimePaint show TableBitmap. Idempotent; the first paint of the
// diagram or the table does it.
void AttachDiagram(TMainForm &form);

// Redraws the table when what it shows differs from its current picture.
void RefreshTable(TMainForm &form);

DiagramGeometry GeometryOf(const DiagramMetrics &m);
