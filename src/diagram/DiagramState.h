#pragma once
// Edge-drag state and what the diagram and the table on screen were drawn
// from.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The two edges of a channel's window.
enum class EdgeKind : uint8_t {
  On,  // the rise: the relay closes
  Off, // the fall: the relay opens
};

struct DragState {
  bool Dragging = false;
  EdgeKind DragEdge = EdgeKind::On;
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

// What the diagram shows under the run-position line: background, grid and
// grid labels, kept from the last full drawing so that a moving line can
// restore the column it leaves without drawing the picture again. Every row
// above LabelTop is GridRow; the rows from LabelTop down are kept whole.
struct DiagramUnderlay {
  bool Valid = false;
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint32_t> GridRow; // pixel words, Width of them
  int32_t LabelTop = 0;
  std::vector<uint32_t> LabelRows; // (Height - LabelTop) rows of Width words
  // From this column on only traces cross the picture, each in a colour
  // found neither under it nor in the run line, so a pixel of a column there
  // shows a trace exactly where it differs from what lies under it (Width or
  // more: no such column).
  int32_t PlainFrom = 0;
  uint32_t At(int32_t x, int32_t y) const {
    return y < LabelTop ? GridRow[static_cast<size_t>(x)]
                        : LabelRows[static_cast<size_t>(y - LabelTop) * static_cast<size_t>(Width) +
                                    static_cast<size_t>(x)];
  }
};

// The text of every table cell, row by row (row 0: headers); a cell the
// table does not show is empty.
using TableTexts = std::array<std::array<std::string, 5>, 9>;
