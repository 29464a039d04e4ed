#include "app/MainForm.h"
#include "diagram/DiagramDraw.h"
#include "diagram/DiagramView.h"
#include "support/ScanBitmap.h"

#include <QPalette>

namespace {

struct TableColors {
  uint32_t Face;
  uint32_t Text;
};

TableColors ColorsOf(const TMainForm &form) {
  const QPalette &p = form.palette();
  return {RefFromColor(p.color(QPalette::Button)), RefFromColor(p.color(QPalette::ButtonText))};
}

RunDisplayState DisplayStateOf(const TMainForm &form) {
  if (!form.RunActive())
    return RunDisplayState::Idle;
  return form.Session().Halted() ? RunDisplayState::Halted : RunDisplayState::Running;
}

// The table's readings become the latest scan's (the run tick's counter
// value dates it).
void TakeLatestReadings(TMainForm &form) {
  form.DiagramPaint.Volts = form.Run.AdcVolts;
  form.DiagramPaint.Pace.Shown(form.Run.LastTick, DisplayStateOf(form));
}

} // namespace

void TMainForm::TimePaintPaint() {
  AttachDiagram(*this);
  if (!TableBitmap)
    return;
  // A table drawn afresh (the run started or ended, the setup or the
  // palette changed) shows the latest scan.
  TakeLatestReadings(*this);
  const TableColors colors = ColorsOf(*this);
  const bool running = RunActive();
  const std::array<double, 16> &volts = DiagramPaint.Volts;
  DrawTimingTable(*TableBitmap, Setup, running, volts, colors.Face, colors.Text);
  DiagramPaint.Table = MakeTableKey(Setup, running, volts, colors.Face, colors.Text);
  DiagramPaint.TableCells = MakeTableTexts(Setup, running, volts);
  DiagramPaint.HaveTable = true;
  if (TimePaint)
    TimePaint->update();
}

namespace {

// Everything of the table's key but the voltages: while it stays, only cell
// texts can change, and a cell whose text stays keeps its pixels.
TablePictureKey LayoutOf(TablePictureKey key) {
  key.VoltBits = {};
  return key;
}

} // namespace

void RefreshTable(TMainForm &form) {
  const TableColors colors = ColorsOf(form);
  const bool running = form.RunActive();
  DiagramPaintState &shown = form.DiagramPaint;
  const TablePictureKey layout =
      LayoutOf(MakeTableKey(form.Setup, running, {}, colors.Face, colors.Text));
  if (!shown.HaveTable || !form.TableBitmap || layout != LayoutOf(shown.Table)) {
    form.TimePaintPaint();
    return;
  }
  // Between two refreshes the readings shown stay as they are, however the
  // scans move.
  if (!shown.Pace.Due(form.Run.LastTick, DisplayStateOf(form)))
    return;
  TakeLatestReadings(form);
  const TablePictureKey key =
      MakeTableKey(form.Setup, running, shown.Volts, colors.Face, colors.Text);
  if (key == shown.Table)
    return;
  // Readings move in digits the table does not show most of the time.
  std::array<QRect, 45> changed;
  const int n = UpdateTimingTable(*form.TableBitmap, shown.TableCells,
                                  MakeTableTexts(form.Setup, running, shown.Volts), colors.Face,
                                  colors.Text, changed);
  shown.Table = key;
  if (form.TimePaint)
    for (int i = 0; i < n; ++i)
      form.TimePaint->update(changed[static_cast<size_t>(i)]);
}
