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
// marked dirty and what the picture is made of has changed. Returns the part
// of the picture whose pixels changed: all of it after a redraw, the two
// columns when only the run line moved, nothing otherwise. A dirty mark also
// brings the table up to date, which is how the table follows the voltages
// of a run.
QRegion RenderDiagram(TMainForm &f) {
  AttachDiagram(f);
  if (!f.DiagramBitmap)
    return {};
  const DiagramGeometry g = GeometryOf(f.GetDiagramMetrics());
  const bool invalid = ScheduleStatusOf(f.Setup) == ScheduleStatus::Invalid;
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
    return {};
  const DiagramPictureKey key =
      MakeDiagramKey(f.Setup, g, invalid, RunLineX(g, f.RunActive(), f.Run.CycleClock));
  DiagramPaintState &shown = f.DiagramPaint;
  DiagramPictureKey lineMoved = shown.Diagram;
  lineMoved.RunX = key.RunX;
  QRegion changed;
  if (rebuilt || !shown.HaveDiagram || lineMoved != key || !shown.Under.Valid) {
    DrawDiagram(bmp, f.Setup, g, invalid, key.RunX, &shown.Under);
    shown.Diagram = key;
    shown.HaveDiagram = true;
    changed = QRegion(bmp.Image().rect());
  } else if (key.RunX != shown.Diagram.RunX) {
    MoveRunLine(bmp, f.Setup, g, shown.Under, shown.Diagram.RunX, key.RunX);
    for (const int32_t x : {shown.Diagram.RunX, key.RunX})
      if (x >= 0)
        changed += QRect(x, 0, 1, bmp.Height()) & bmp.Image().rect();
    shown.Diagram = key;
  }
  f.DiagramDirty = false;
  RefreshTable(f);
  return changed;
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
  const QRegion changed = RenderDiagram(*this);
  if (!changed.isEmpty())
    update(changed);
}

void TMainForm::paintEvent(QPaintEvent *event) {
  // A paint the system asks for brings the picture up to date first, then
  // only copies it. A redraw here changes more than this paint may cover,
  // and the idle repaint that follows will find nothing left to do, so the
  // rest of the new picture is asked for now.
  if (DiagramDirty || ResizePending) {
    const QRegion stale = RenderDiagram(*this) - event->region();
    if (!stale.isEmpty())
      update(stale);
  }
  QPainter painter(this);
  QRegion rest = event->region();
  if (DiagramBitmap && !DiagramBitmap->Image().isNull()) {
    // Rectangle by rectangle: a moving run line asks for two one-pixel
    // columns, not for everything between them.
    const QRegion area = rest & DiagramBitmap->Image().rect();
    for (const QRect &r : area)
      painter.drawImage(r.topLeft(), DiagramBitmap->Image(), r);
    rest -= area;
  }
  // The window paints opaquely: whatever the picture does not cover (an
  // area with no height) shows the window's black.
  for (const QRect &r : rest)
    painter.fillRect(r, Qt::black);
}
