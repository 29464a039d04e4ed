#include "diagram/DiagramDraw.h"

#include "support/ScanBitmap.h"
#include "support/TimeText.h"

#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

const QFont &DiagramFont() {
  // 10 pixels whatever the screen's resolution: the widest header, "Open
  // Before", then takes 62 of its cell's 64 pixels.
  static const QFont font = [] {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(10);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
  }();
  return font;
}

int32_t RunLineX(const DiagramGeometry &g, bool runActive, double cycleClock) {
  if (!runActive || !g.Drawable())
    return -1;
  const int32_t x = g.Scale.X(cycleClock);
  return x >= 0 && x < g.Width ? x : -1;
}

DiagramPictureKey MakeDiagramKey(const SetupState &setup, const DiagramGeometry &g, bool invalid,
                                 int32_t runX) {
  DiagramPictureKey key;
  key.Width = g.Width;
  key.Height = g.Height;
  key.PSCount = ChannelsInUse(setup);
  for (int k = 0; k < key.PSCount; ++k) {
    key.On[k] = setup.Channels[k].On;
    key.Off[k] = setup.Channels[k].Off;
  }
  key.RepeatCycleSecs = setup.RepeatCycleSecs;
  key.ViewCycles = setup.ViewCycles;
  key.ViewSpanSecs = setup.ViewSpanSecs;
  key.Invalid = invalid;
  key.RunX = runX;
  return key;
}

namespace {

// Grid lines of one level within rows [top, bottom), with their labels.
void DrawGridRows(TScanBitmap &bmp, int32_t viewSpanSecs, uint32_t color, int32_t step, int32_t top,
                  int32_t bottom, TimeScale scale, bool labels) {
  if (step < 1 || !scale.Usable())
    return;
  bmp.SetPenColor(color);
  // 64-bit so the last step below a span near the int32 limit cannot wrap.
  for (int64_t t = step; t < viewSpanSecs; t += step) {
    const int32_t x = scale.X(static_cast<double>(t));
    bmp.MoveTo(x, top);
    bmp.LineTo(x, bottom);
    if (labels) {
      const QString text = QString::fromStdString(SecsToText(static_cast<int32_t>(t), 0));
      bmp.TextOut(x, bottom - bmp.TextHeight(text), text);
    }
  }
}

// Background and every grid line, written row by row from one prepared row:
// each pixel is written once, instead of a fill followed by a hundred
// full-height lines that each touch every row again.
std::vector<uint32_t> FillWithGrid(TScanBitmap &bmp, const GridPlan &plan, int32_t viewSpanSecs,
                                   const DiagramGeometry &g, uint32_t background) {
  const int w = std::min(g.Width, bmp.Width()), h = std::min(g.Height, bmp.Height());
  if (w <= 0 || h <= 0)
    return {};
  std::vector<uint32_t> row(static_cast<size_t>(w), PixelWordFromRef(background));
  for (int n = 0; n < plan.Count; ++n) {
    const GridLevel &level = plan.Levels[n];
    const uint32_t word = PixelWordFromRef(level.Color);
    for (int64_t t = level.Step; t < viewSpanSecs; t += level.Step) {
      const int32_t x = g.Scale.X(static_cast<double>(t));
      if (x >= 0 && x < w)
        row[static_cast<size_t>(x)] = word; // coarser levels come later and win
    }
  }
  for (int y = 0; y < h; ++y)
    std::memcpy(bmp.PixelAddress(0, y), row.data(), row.size() * sizeof(uint32_t));
  return row;
}

// The labels along the bottom. Each label is drawn in its turn among the
// lines: the lines drawn after it in the level order cross it, those drawn
// before lie under it. Lines are all alike above the labels, so replaying
// the labelled level and the coarser ones in the rows of the labels gives
// the same picture as drawing every level in full in its order. Returns the
// first row the labels may touch (the height when there are none).
int32_t LabelGrid(TScanBitmap &bmp, const GridPlan &plan, int32_t viewSpanSecs,
                  const DiagramGeometry &g) {
  int labelled = -1;
  for (int n = 0; n < plan.Count; ++n)
    if (plan.Levels[n].Labels)
      labelled = n;
  if (labelled < 0)
    return g.Height;
  // Twice the text height leaves room for any glyph reaching above its box.
  const int32_t top = std::max(0, g.Height - 2 * bmp.TextHeight(QStringLiteral("0")));
  for (int n = labelled; n < plan.Count; ++n) {
    const GridLevel &level = plan.Levels[n];
    DrawGridRows(bmp, viewSpanSecs, level.Color, level.Step, top, g.Height, g.Scale, level.Labels);
  }
  return top;
}

} // namespace

void DrawGridLevel(TScanBitmap &bmp, int32_t viewSpanSecs, uint32_t color, int32_t step,
                   int32_t height, TimeScale scale, bool labels) {
  DrawGridRows(bmp, viewSpanSecs, color, step, 0, height, scale, labels);
}

namespace {

// Pixel ends of one displayed cycle's pulse. Positions are clamped to
// [-1, width]: every segment of a trace is horizontal or vertical and never
// includes its end point, so a line to -1 or to width leaves the same pixels
// as one to any point further out, and the clamp lets cycles that land on
// the same columns be recognised as repeats.
struct Pulse {
  int32_t Rise = 0;
  int32_t Fall = 0;
  bool operator==(const Pulse &) const = default;
};

class PulseRow {
public:
  PulseRow(const TPData &ch, int32_t repeatSecs, const DiagramGeometry &g)
      : On(ch.On), Off(ch.Off), Repeat(repeatSecs), G(g) {}

  // Cycle starts in 64 bits: i * RepeatCycleSecs + On must not wrap.
  Pulse At(int64_t i) const {
    return {Clamp(G.Scale.X(static_cast<double>(i * Repeat + On))),
            Clamp(G.Scale.X(static_cast<double>(i * Repeat + Off)))};
  }

  // The first cycle after i, below end, whose pulse differs from cycle i's.
  // Pulse ends move monotonically with i (in the direction of the cycle
  // length's sign), so the cycles equal to i form one run.
  int64_t NextDifferent(int64_t i, int64_t end) const {
    const Pulse p = At(i);
    int64_t lo = i + 1, hi = end;
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo) / 2;
      if (At(mid) == p)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }

private:
  int32_t Clamp(int32_t x) const { return std::clamp(x, -1, G.Width); }
  int64_t On, Off, Repeat;
  const DiagramGeometry &G;
};

// Channel k's name and trace with the picture's column originX at the
// bitmap's column 0. Traces are made of horizontal and vertical lines only,
// which clip exactly, so a narrow bitmap receives precisely its columns of
// the whole picture. With onlyCrossing set, a name is left out when its box
// (widened by its height on either side, for glyphs reaching past their
// advance) cannot reach the bitmap's columns.
void DrawTraceAt(TScanBitmap &bmp, const SetupState &setup, const DiagramGeometry &g, int k,
                 int32_t originX, bool onlyCrossing) {
  const TPData &ch = setup.Channels[k];
  const TraceRow row = RowOf(g, k);

  const QString name = QString::fromStdString(ch.Name);
  const int nameHeight = bmp.TextHeight(name);
  const int nameX = 2 - originX;
  if (!onlyCrossing ||
      (nameX - nameHeight < bmp.Width() && nameX + bmp.TextWidth(name) + nameHeight > 0)) {
    bmp.SetFontColor(kDiagramText);
    bmp.TextOut(nameX, (row.High + row.Low - nameHeight) / 2, name);
  }

  bmp.SetPenColor(ch.Color);
  bmp.MoveTo(-originX, row.Low);
  const PulseRow pulses(ch, setup.RepeatCycleSecs, g);
  const int64_t cycles = setup.ViewCycles;
  Pulse prev{};
  bool havePrev = false;
  for (int64_t i = 0; i < cycles;) {
    const Pulse p = pulses.At(i);
    bmp.LineTo(p.Rise - originX, row.Low);
    if (p.Rise >= g.Width)
      break;
    bmp.LineTo(p.Rise - originX, row.High);
    bmp.LineTo(p.Fall - originX, row.High);
    if (p.Fall >= g.Width)
      break;
    bmp.LineTo(p.Fall - originX, row.Low);
    // A cycle equal to the one before it retraces the previous one's path
    // exactly, so the rest of its run adds no pixel. Skipping it keeps a
    // view of millions of cycles (or a cycle length of 0) cheap.
    const bool repeat = havePrev && p == prev;
    prev = p;
    havePrev = true;
    i = repeat ? pulses.NextDifferent(i, cycles) : i + 1;
  }
  bmp.LineTo(g.Width - originX, row.Low);
}

// Column x of the picture with or without the run line, from what lies
// under the line up.
void RedrawColumn(TScanBitmap &bmp, const SetupState &setup, const DiagramGeometry &g,
                  const DiagramUnderlay &under, int32_t x, bool line) {
  const int h = std::min(bmp.Height(), under.Height);
  if (h <= 0 || !bmp.PixelAddress(x, 0))
    return;
  // Rows are walked with the stride: a column is a few hundred pixels, and
  // moving the run line does this on most ticks of a run.
  const auto stride = [](const TScanBitmap &b) {
    return static_cast<qsizetype>(b.Image().bytesPerLine() / sizeof(uint32_t));
  };
  TScanBitmap column;
  column.SetBrushColor(0);
  column.SetSize(1, h);
  const qsizetype from = stride(column), to = stride(bmp);
  uint32_t *c = column.PixelAddress(0, 0);
  for (int y = 0; y < h; ++y)
    c[y * from] = line ? PixelWordFromRef(kRunLine) : under.At(x, y);
  column.SetBrushClear(true);
  column.SetFont(DiagramFont());
  const int32_t channels = ChannelsInUse(setup);
  for (int k = 0; k < channels; ++k)
    DrawTraceAt(column, setup, g, k, x, true);
  c = column.PixelAddress(0, 0);
  uint32_t *p = bmp.PixelAddress(x, 0);
  for (int y = 0; y < h; ++y)
    p[y * to] = c[y * from];
}

} // namespace

void DrawTrace(TScanBitmap &bmp, const SetupState &setup, const DiagramGeometry &g, int k) {
  DrawTraceAt(bmp, setup, g, k, 0, false);
}

namespace {

// Column x of a plain part of the picture (x at or past under.PlainFrom)
// with or without the run line: the pixels that show what lies under the
// traces change between that and the line's colour.
void SwapPlainColumn(TScanBitmap &bmp, const DiagramUnderlay &under, int32_t x, bool line) {
  const int h = std::min(bmp.Height(), under.Height);
  uint32_t *p = bmp.PixelAddress(x, 0);
  if (h <= 0 || !p)
    return;
  const qsizetype stride = bmp.Image().bytesPerLine() / static_cast<qsizetype>(sizeof(uint32_t));
  const uint32_t lineWord = PixelWordFromRef(kRunLine);
  // Each row lies in another page: the rows ahead are asked for early, so
  // the column costs about one wait for memory, not one per row.
  constexpr int kAhead = 16;
  for (int y = 0; y < h; ++y, p += stride) {
    if (y + kAhead < h)
      __builtin_prefetch(p + kAhead * stride, 1);
    const uint32_t beneath = under.At(x, y);
    if (*p == (line ? beneath : lineWord))
      *p = line ? lineWord : beneath;
  }
}

void SetRunLineAt(TScanBitmap &bmp, const SetupState &setup, const DiagramGeometry &g,
                  const DiagramUnderlay &under, int32_t x, bool line) {
  if (x >= under.PlainFrom)
    SwapPlainColumn(bmp, under, x, line);
  else
    RedrawColumn(bmp, setup, g, under, x, line);
}

// The first column from which on only traces cross the picture and their
// colours tell them from everything under them and from the run line; past
// the picture when a trace shares a colour with any of those.
int32_t PlainColumnsFrom(const TScanBitmap &bmp, const SetupState &setup, const GridPlan &plan,
                         uint32_t background, int32_t width) {
  std::vector<uint32_t> others{PixelWordFromRef(kRunLine), PixelWordFromRef(background),
                               PixelWordFromRef(kDiagramText)};
  for (int n = 0; n < plan.Count; ++n)
    others.push_back(PixelWordFromRef(plan.Levels[n].Color));
  int32_t from = 0;
  for (int k = 0; k < ChannelsInUse(setup); ++k) {
    const TPData &ch = setup.Channels[k];
    if (std::find(others.begin(), others.end(), PixelWordFromRef(ch.Color)) != others.end())
      return std::numeric_limits<int32_t>::max();
    // As DrawTraceAt measures a name's reach.
    const QString name = QString::fromStdString(ch.Name);
    const int32_t height = bmp.TextHeight(name);
    from = std::max(from, 2 + bmp.TextWidth(name) + height);
  }
  return std::min(from, width);
}

} // namespace

void MoveRunLine(TScanBitmap &bmp, const SetupState &setup, const DiagramGeometry &g,
                 const DiagramUnderlay &under, int32_t oldX, int32_t newX) {
  const int32_t w = std::min({bmp.Width(), under.Width, g.Width});
  if (!under.Valid || oldX == newX)
    return;
  if (oldX >= 0 && oldX < w)
    SetRunLineAt(bmp, setup, g, under, oldX, false);
  if (newX >= 0 && newX < w)
    SetRunLineAt(bmp, setup, g, under, newX, true);
}

void DrawDiagram(TScanBitmap &bmp, const SetupState &setup, const DiagramGeometry &g, bool invalid,
                 int32_t runX, DiagramUnderlay *under) {
  if (under)
    under->Valid = false;
  const uint32_t background = invalid ? kDiagramInvalid : kDiagramBlack;
  bmp.SetBrushClear(false);
  bmp.SetBrushColor(background);
  if (!g.Drawable()) {
    bmp.FillRect(0, 0, g.Width, g.Height);
    return;
  }

  const GridPlan plan = PlanGrid(setup.ViewSpanSecs);
  std::vector<uint32_t> gridRow = FillWithGrid(bmp, plan, setup.ViewSpanSecs, g, background);
  bmp.SetBrushClear(true);
  bmp.SetFont(DiagramFont());
  bmp.SetFontColor(kDiagramText);
  const int32_t labelTop = LabelGrid(bmp, plan, setup.ViewSpanSecs, g);
  const int32_t w = static_cast<int32_t>(gridRow.size());
  const int32_t h = std::min(g.Height, bmp.Height());
  if (under && w > 0 && h > 0) {
    under->Width = w;
    under->Height = h;
    under->LabelTop = std::min(labelTop, h);
    under->LabelRows.resize(static_cast<size_t>(h - under->LabelTop) * static_cast<size_t>(w));
    for (int y = under->LabelTop; y < h; ++y)
      std::memcpy(&under->LabelRows[static_cast<size_t>(y - under->LabelTop) * w],
                  bmp.PixelAddress(0, y), static_cast<size_t>(w) * sizeof(uint32_t));
    under->GridRow = std::move(gridRow);
    under->PlainFrom = PlainColumnsFrom(bmp, setup, plan, background, w);
    under->Valid = true;
  }

  if (runX >= 0) {
    bmp.SetPenColor(kRunLine);
    bmp.MoveTo(runX, 0);
    bmp.LineTo(runX, g.Height);
  }

  const int32_t channels = ChannelsInUse(setup);
  for (int k = 0; k < channels; ++k)
    DrawTrace(bmp, setup, g, k);

  bmp.SetBrushClear(false);
}

std::string VoltText(double volts) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, volts, std::chars_format::fixed, 3);
  if (res.ec != std::errc())
    return "?";
  return std::string(buf, res.ptr);
}

std::array<std::string, 5> TableRowTexts(const SetupState &setup, int row, bool runActive,
                                         const std::array<double, 16> &volts) {
  if (row == 0)
    return {"Relay", "Open Before", "Closed", "Open After", "V"};
  const int k = row - 1;
  const TPData &ch = setup.Channels[k];
  // Durations of an invalid schedule can leave the int32 range; they are
  // shown saturated rather than wrapped.
  auto secs = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  return {ch.Name, SecsToText(ch.On, 1), SecsToText(secs(int64_t{ch.Off} - ch.On), 1),
          SecsToText(secs(int64_t{setup.RepeatCycleSecs} - ch.Off), 1),
          runActive ? VoltText(volts[k]) : std::string()};
}

TablePictureKey MakeTableKey(const SetupState &setup, bool runActive,
                             const std::array<double, 16> &volts, uint32_t face, uint32_t text) {
  TablePictureKey key;
  key.PSCount = ChannelsInUse(setup);
  for (int k = 0; k < key.PSCount; ++k) {
    key.On[k] = setup.Channels[k].On;
    key.Off[k] = setup.Channels[k].Off;
    if (runActive)
      key.VoltBits[k] = std::bit_cast<uint64_t>(volts[k]);
  }
  key.RepeatCycleSecs = setup.RepeatCycleSecs;
  key.RunActive = runActive;
  key.Face = face;
  key.Text = text;
  return key;
}

TableTexts MakeTableTexts(const SetupState &setup, bool runActive,
                          const std::array<double, 16> &volts) {
  TableTexts texts{};
  const int columns = runActive ? 5 : 4;
  const int rows = ChannelsInUse(setup);
  for (int i = 0; i <= rows; ++i) {
    std::array<std::string, 5> row = TableRowTexts(setup, i, runActive, volts);
    for (int c = 0; c < columns; ++c)
      texts[static_cast<size_t>(i)][static_cast<size_t>(c)] =
          std::move(row[static_cast<size_t>(c)]);
  }
  return texts;
}

namespace {

// Draws one table cell as the canvas's TextRect does: the cell filled with
// the face, the text centred and clipped to the cell. The text is placed as
// if the cell began at centreLeft (the centring rounds differently for a
// text wider than its cell in the first column).
void PaintCell(TScanBitmap &bmp, int left, int top, int centreLeft, const std::string &text,
               uint32_t face, uint32_t textColor) {
  bmp.SetBrushClear(false);
  bmp.SetBrushColor(face);
  bmp.SetFontColor(textColor);
  bmp.SetFont(DiagramFont());
  bmp.FillRect(left, top, left + kTableCellWidth, top + kTableCellHeight);
  const QRect clip =
      QRect(left, top, kTableCellWidth, kTableCellHeight) & QRect(0, 0, bmp.Width(), bmp.Height());
  if (bmp.Image().isNull() || text.empty() || clip.isEmpty())
    return;
  // A view of the bitmap's own store: no copy, and what the painter draws
  // lands where the canvas's fills do.
  uchar *store = reinterpret_cast<uchar *>(bmp.PixelAddress(0, 0));
  QImage view(store, bmp.Width(), bmp.Height(), bmp.Image().bytesPerLine(), QImage::Format_RGB32);
  QPainter painter(&view);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::TextAntialiasing, false);
  painter.setFont(bmp.Font());
  painter.setPen(ColorFromRef(textColor));
  const QString s = QString::fromStdString(text);
  const int x = (2 * centreLeft + kTableCellWidth - bmp.TextWidth(s)) / 2 - centreLeft + left;
  painter.setClipRect(clip);
  painter.drawText(x, top + painter.fontMetrics().ascent(), s);
}

// Cells as drawn, by text and colours. During a run the "V" cells change on
// nearly every tick, and the readings keep coming back to the same few texts;
// a remembered cell is copied instead of being drawn (a painter and a text
// layout each time). Bounded: when full it starts afresh.
class CellImages {
public:
  const QImage &Get(int column, const std::string &text, uint32_t face, uint32_t textColor) {
    Key key{text, face, textColor, column};
    if (const auto it = Cells.find(key); it != Cells.end())
      return it->second;
    if (Cells.size() >= kMaxCells)
      Cells.clear();
    TScanBitmap cell;
    cell.SetSize(kTableCellWidth, kTableCellHeight);
    PaintCell(cell, 0, 0, kTableCellWidth * column, text, face, textColor);
    return Cells.emplace(std::move(key), cell.Image()).first->second;
  }

private:
  static constexpr size_t kMaxCells = 512;
  struct Key {
    std::string Text;
    uint32_t Face;
    uint32_t TextColor;
    int Column;
    bool operator<(const Key &o) const {
      return std::tie(Column, Face, TextColor, Text) <
             std::tie(o.Column, o.Face, o.TextColor, o.Text);
    }
  };
  std::map<Key, QImage> Cells;
};

class CellPainter {
public:
  CellPainter(TScanBitmap &bmp, uint32_t face, uint32_t text)
      : Bmp(bmp), Face(face), TextColor(text) {
    // The canvas is left as drawing a cell leaves it.
    bmp.SetBrushClear(false);
    bmp.SetBrushColor(face);
    bmp.SetFontColor(text);
    bmp.SetFont(DiagramFont());
  }

  QRect Cell(int row, int column, const std::string &text) {
    const int left = kTableCellWidth * column, top = kTableCellHeight * row;
    const QRect cell(left, top, kTableCellWidth, kTableCellHeight);
    const QRect clip = cell & QRect(0, 0, Bmp.Width(), Bmp.Height());
    if (Bmp.Image().isNull() || clip.isEmpty()) {
      PaintCell(Bmp, left, top, left, text, Face, TextColor);
      return cell;
    }
    thread_local CellImages images;
    const QImage &drawn = images.Get(column, text, Face, TextColor);
    const size_t bytes = static_cast<size_t>(clip.width()) * sizeof(uint32_t);
    for (int y = clip.top(); y <= clip.bottom(); ++y)
      std::memcpy(Bmp.PixelAddress(clip.left(), y),
                  drawn.constScanLine(y - top) + (clip.left() - left) * sizeof(uint32_t), bytes);
    return cell;
  }

private:
  TScanBitmap &Bmp;
  uint32_t Face;
  uint32_t TextColor;
};

} // namespace

void DrawTimingTable(TScanBitmap &bmp, const SetupState &setup, bool runActive,
                     const std::array<double, 16> &volts, uint32_t face, uint32_t text) {
  const TableTexts texts = MakeTableTexts(setup, runActive, volts);
  bmp.SetBrushClear(false);
  bmp.SetBrushColor(face);
  bmp.FillRect(0, 0, bmp.Width(), bmp.Height());
  CellPainter cells(bmp, face, text);
  const int columns = runActive ? 5 : 4;
  const int rows = ChannelsInUse(setup);
  for (int i = 0; i <= rows; ++i)
    for (int c = 0; c < columns; ++c)
      cells.Cell(i, c, texts[static_cast<size_t>(i)][static_cast<size_t>(c)]);
}

int UpdateTimingTable(TScanBitmap &bmp, TableTexts &shown, const TableTexts &now, uint32_t face,
                      uint32_t text, std::array<QRect, 45> &changed) {
  int n = 0;
  std::optional<CellPainter> cells;
  for (size_t i = 0; i < now.size(); ++i)
    for (size_t c = 0; c < now[i].size(); ++c) {
      if (now[i][c] == shown[i][c])
        continue;
      if (!cells)
        cells.emplace(bmp, face, text);
      changed[static_cast<size_t>(n++)] =
          cells->Cell(static_cast<int>(i), static_cast<int>(c), now[i][c]);
      shown[i][c] = now[i][c];
    }
  return n;
}
