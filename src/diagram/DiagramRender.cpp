#include "app/MainForm.h"
#include "diagram/DiagramDraw.h"
#include "diagram/DiagramView.h"
#include "support/ScanBitmap.h"
#include "support/TintProgress.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

namespace {

// Brings DiagramBitmap up to date: re-created after a resize, redrawn when
// marked dirty and what the picture is made of has changed. Returns whether
// its pixels changed. A dirty mark also brings the table up to date, which
// is how the table follows the voltages of a run.
bool RenderDiagram(TMainForm &f) {
  AttachDiagram(f);
  if (!f.DiagramBitmap)
    return false;
  const DiagramGeometry g = GeometryOf(f.GetDiagramMetrics());
  const bool invalid = ScheduleStatus(f.Setup) == 2;
  TScanBitmap &bmp = *f.DiagramBitmap;
  bmp.SetBrushClear(false);
  bmp.SetBrushColor(invalid ? kDiagramInvalid : kDiagramBlack);
  bool rebuilt = false;
  if (f.ResizePending) {
    bmp.SetSize(g.Width, g.Height);
    f.ResizePending = false;
    f.DiagramDirty = true;
    rebuilt = true;
  }
  if (!f.DiagramDirty)
    return false;
  const DiagramPictureKey key =
      MakeDiagramKey(f.Setup, g, invalid, RunLineX(g, f.RunActive(), f.Run.CycleClock));
  DiagramPaintState &shown = f.DiagramPaint;
  const bool redraw = rebuilt || !shown.HaveDiagram || key != shown.Diagram;
  if (redraw) {
    DrawDiagram(bmp, f.Setup, g, invalid, key.RunX);
    shown.Diagram = key;
    shown.HaveDiagram = true;
  }
  f.DiagramDirty = false;
  RefreshTable(f);
  return redraw;
}

} // namespace

DiagramGeometry GeometryOf(const DiagramMetrics &m) {
  DiagramGeometry g;
  g.Width = m.Width;
  g.Height = m.Height;
  g.RowHeight = m.RowHeight;
  g.Amplitude = m.Amplitude;
  g.Scale.PixelsPerSecond = m.PixelsPerSecond;
  return g;
}

void AttachDiagram(TMainForm &form) {
  if (form.DiagramPaint.Attached || !form.TimePaint)
    return;
  form.TimePaint->OnPaint = [&form](QPainter &painter) {
    if (form.TableBitmap && !form.TableBitmap->Image().isNull())
      painter.drawImage(0, 0, form.TableBitmap->Image());
  };
  form.DiagramPaint.Attached = true;
}

DiagramMetrics TMainForm::GetDiagramMetrics() const {
  const DiagramGeometry g = MakeDiagramGeometry(width(), ProgressBar ? ProgressBar->y() : 0,
                                                Setup.PSCount, Setup.ViewSpanSecs);
  DiagramMetrics m;
  m.Width = g.Width;
  m.Height = g.Height;
  m.RowHeight = g.RowHeight;
  m.Amplitude = g.Amplitude;
  m.PixelsPerSecond = g.Scale.PixelsPerSecond;
  return m;
}

void TMainForm::DrawGridLevel(uint32_t color, int32_t step, int32_t height, float pixelsPerSecond,
                              bool labels) {
  if (DiagramBitmap)
    ::DrawGridLevel(*DiagramBitmap, Setup.ViewSpanSecs, color, step, height,
                    TimeScale{pixelsPerSecond}, labels);
}

void TMainForm::FormPaint() {
  if (RenderDiagram(*this))
    update(0, 0, DiagramBitmap->Width(), DiagramBitmap->Height());
}

void TMainForm::paintEvent(QPaintEvent *event) {
  // A paint the system asks for brings the picture up to date first, then
  // only copies it. A redraw here changes more than this paint may cover,
  // and the idle repaint that follows will find nothing left to do, so the
  // rest of the new picture is asked for now.
  if ((DiagramDirty || ResizePending) && RenderDiagram(*this)) {
    const QRegion stale = QRegion(DiagramBitmap->Image().rect()) - event->region();
    if (!stale.isEmpty())
      update(stale);
  }
  QPainter painter(this);
  QRegion rest(event->rect());
  if (DiagramBitmap && !DiagramBitmap->Image().isNull()) {
    const QRect area = event->rect() & DiagramBitmap->Image().rect();
    if (!area.isEmpty())
      painter.drawImage(area.topLeft(), DiagramBitmap->Image(), area);
    rest -= area;
  }
  // The window paints opaquely: whatever the picture does not cover (an
  // area with no height) shows the window's black.
  for (const QRect &r : rest)
    painter.fillRect(r, Qt::black);
}
