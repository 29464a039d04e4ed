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
  DiagramPaint.HaveTable = true;
  if (TimePaint)
    TimePaint->update();
}

void RefreshTable(TMainForm &form) {
  const TableColors colors = ColorsOf(form);
  const TablePictureKey key =
      MakeTableKey(form.Setup, form.RunActive(), form.Run.AdcVolts, colors.Face, colors.Text);
  if (!form.DiagramPaint.HaveTable || key != form.DiagramPaint.Table)
    form.TimePaintPaint();
}
