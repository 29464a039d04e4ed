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

} // namespace

void TMainForm::TimePaintPaint() {
  AttachDiagram(*this);
  if (!TableBitmap)
    return;
  const TableColors colors = ColorsOf(*this);
  const bool running = RunActive();
  DrawTimingTable(*TableBitmap, Setup, running, Run.AdcVolts, colors.Face, colors.Text);
  DiagramPaint.Table = MakeTableKey(Setup, running, Run.AdcVolts, colors.Face, colors.Text);
  DiagramPaint.TableCells = MakeTableTexts(Setup, running, Run.AdcVolts);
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
  const TablePictureKey key =
      MakeTableKey(form.Setup, running, form.Run.AdcVolts, colors.Face, colors.Text);
  DiagramPaintState &shown = form.DiagramPaint;
  if (!shown.HaveTable || !form.TableBitmap || LayoutOf(key) != LayoutOf(shown.Table)) {
    form.TimePaintPaint();
    return;
  }
  if (key == shown.Table)
    return;
  // Readings move in digits the table does not show most of the time.
  std::array<QRect, 45> changed;
  const int n = UpdateTimingTable(*form.TableBitmap, shown.TableCells,
                                  MakeTableTexts(form.Setup, running, form.Run.AdcVolts),
                                  colors.Face, colors.Text, changed);
  shown.Table = key;
  if (form.TimePaint)
    for (int i = 0; i < n; ++i)
      form.TimePaint->update(changed[static_cast<size_t>(i)]);
}
