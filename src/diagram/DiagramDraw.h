#pragma once
// Drawing the timing diagram and the timing table onto off-screen bitmaps.
// Free functions over plain state, so tests and benchmarks need no window.

#include "model/Setup.h"
#include "diagram/DiagramMetrics.h"
#include "diagram/DiagramState.h"

#include <QFont>
#include <QRect>

#include <array>
#include <cstdint>
#include <string>

class TScanBitmap;

// Colours, 0x00BBGGRR.
constexpr uint32_t kDiagramBlack = 0x000000;
constexpr uint32_t kDiagramInvalid = 0x000010; // very dark red
constexpr uint32_t kDiagramText = 0xFFFFFF;
constexpr uint32_t kRunLine = 0xFF0000; // blue

// Crisp at small sizes on the stock Debian fonts, and narrow enough for the
// table's headers to fit their cells. Made once.
const QFont &DiagramFont();

// The run-position line's x, or -1 when no run is active or the line falls
// outside the area (where it would draw nothing).
int32_t RunLineX(const DiagramGeometry &g, bool runActive, double cycleClock);

DiagramPictureKey MakeDiagramKey(const SetupState &setup, const DiagramGeometry &g, bool invalid,
                                 int32_t runX);

// One level of vertical grid lines at step, 2 * step, ... below viewSpanSecs,
// with their SecsToText labels along the bottom when labels is set.
void DrawGridLevel(TScanBitmap &bmp, int32_t viewSpanSecs, uint32_t color, int32_t step,
                   int32_t height, TimeScale scale, bool labels);

// Channel k's name and trace over setup.ViewCycles cycles.
void DrawTrace(TScanBitmap &bmp, const SetupState &setup, const DiagramGeometry &g, int k);

// The whole picture on a bitmap already sized to g: background, grid,
// run-position line (runX -1: none) and the traces of the channels in use.
// An area that is not drawable shows its background only.
// When under is given, it receives what lies under the run line, for
// MoveRunLine.
void DrawDiagram(TScanBitmap &bmp, const SetupState &setup, const DiagramGeometry &g, bool invalid,
                 int32_t runX, DiagramUnderlay *under = nullptr);

// Moves the run-position line of a picture that DrawDiagram drew (with
// under) from column oldX to newX (-1: no line), leaving exactly the pixels
// DrawDiagram would draw with newX. Only the two columns are redrawn: from
// under, the line, then the names and traces that cross them.
void MoveRunLine(TScanBitmap &bmp, const SetupState &setup, const DiagramGeometry &g,
                 const DiagramUnderlay &under, int32_t oldX, int32_t newX);

// Timing table cells.
constexpr int kTableCellWidth = 64;
constexpr int kTableCellHeight = 16;

// AdcVolts as the table shows it: three decimals, "." whatever the locale.
std::string VoltText(double volts);

// The five texts of table row i (0: headers; i >= 1: channel i - 1); the
// voltage text is empty unless runActive.
std::array<std::string, 5> TableRowTexts(const SetupState &setup, int row, bool runActive,
                                         const std::array<double, 16> &volts);

// The texts of every cell the table shows.
TableTexts MakeTableTexts(const SetupState &setup, bool runActive,
                          const std::array<double, 16> &volts);

TablePictureKey MakeTableKey(const SetupState &setup, bool runActive,
                             const std::array<double, 16> &volts, uint32_t face, uint32_t text);

// The whole table: background in face, one header row and a row per channel
// in use, four columns (five with the voltages while a run is active).
void DrawTimingTable(TScanBitmap &bmp, const SetupState &setup, bool runActive,
                     const std::array<double, 16> &volts, uint32_t face, uint32_t text);

// Redraws the cells of a table whose texts were shown (drawn by
// DrawTimingTable with the same channels in use, run state and colours) and
// whose texts are now, and sets shown to now. Returns the number of cells
// redrawn; their rectangles go to changed[0 .. n).
int UpdateTimingTable(TScanBitmap &bmp, TableTexts &shown, const TableTexts &now, uint32_t face,
                      uint32_t text, std::array<QRect, 45> &changed);
