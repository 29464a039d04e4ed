#pragma once
// Edge-drag state and what the diagram on screen was drawn from.

#include <array>
#include <cstdint>

struct DragState {
  bool Dragging = false;
  uint8_t DragEdge = 0; // 0: On (rise), 1: Off (fall)
  int32_t DragChannel = 0;
  int32_t DragOffsetX = 0;
};

// Everything the diagram's picture is made of. Two equal keys give the same
// pixels, so a repaint whose key matches the picture on screen is skipped.
// Channel names and colours are not part of it: they never change once the
// window is built.
struct DiagramPictureKey {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t PSCount = 0;
  std::array<int32_t, 8> On{}; // channels in use; the rest stay 0
  std::array<int32_t, 8> Off{};
  int32_t RepeatCycleSecs = 0;
  int32_t ViewCycles = 0;
  int32_t ViewSpanSecs = 0;
  bool Invalid = false; // dark red background
  int32_t RunX = -1;    // x of the run-position line, -1 when none is visible
  bool operator==(const DiagramPictureKey &) const = default;
};

// Everything the timing table's picture is made of.
struct TablePictureKey {
  int32_t PSCount = 0;
  std::array<int32_t, 8> On{};
  std::array<int32_t, 8> Off{};
  int32_t RepeatCycleSecs = 0;
  bool RunActive = false;
  std::array<uint64_t, 8> VoltBits{}; // bit patterns, so a NaN compares equal to itself
  uint32_t Face = 0;
  uint32_t Text = 0;
  bool operator==(const TablePictureKey &) const = default;
};

// What the two off-screen pictures currently show.
struct DiagramPaintState {
  bool HaveDiagram = false; // DiagramBitmap holds the picture of Diagram
  DiagramPictureKey Diagram;
  bool HaveTable = false; // TableBitmap holds the picture of Table
  TablePictureKey Table;
  bool Attached = false; // TimePaint shows TableBitmap
};
