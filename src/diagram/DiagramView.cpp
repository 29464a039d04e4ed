#include "diagram/DiagramView.h"

#include "diagram/DiagramDraw.h"
#include "diagram/EdgeEdit.h"
#include "run/BenchSession.h"
#include "support/PutOnScreen.h"
#include "support/ScanBitmap.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {

int FloorToInt(qreal v) {
  const qreal f = std::floor(v);
  if (!(f > std::numeric_limits<int>::min()))
    return std::numeric_limits<int>::min();
  if (f >= std::numeric_limits<int>::max())
    return std::numeric_limits<int>::max();
  return static_cast<int>(f);
}

EdgeHit HitAt(const SetupState &setup, const DiagramGeometry &g, int x, int y) {
  return HitTestEdge(setup, x, y, g.RowHeight, g.Amplitude, g.Scale);
}

} // namespace

TDiagramView::TDiagramView(TBenchSession &session, QWidget *parent)
    : QWidget(parent), Session(session), Picture(std::make_unique<TScanBitmap>()) {
  setObjectName(QStringLiteral("Diagram"));
  // Every pixel is the picture's: nothing behind it needs painting.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  Picture->SetBrushColor(kDiagramBlack);

  CorrectTimer = new QTimer(this);
  CorrectTimer->setInterval(1);
  CorrectTimer->setTimerType(Qt::PreciseTimer);
  connect(CorrectTimer, &QTimer::timeout, this, [this] { CorrectionTick(); });
  IdleTimer = new QTimer(this);
  IdleTimer->setInterval(0);
  IdleTimer->setSingleShot(true);
  connect(IdleTimer, &QTimer::timeout, this, [this] { Paint(); });

  for (auto signal :
       {&TBenchSession::setupChanged, &TBenchSession::stateChanged, &TBenchSession::runEnded})
    connect(&session, signal, this, [this] { RequestRepaint(); });
  // A cursor left over an edge means nothing during a run.
  connect(&session, &TBenchSession::runStarted, this, [this] { setCursor(Qt::ArrowCursor); });
}

TDiagramView::~TDiagramView() = default;

DiagramGeometry TDiagramView::Geometry() const {
  const SetupState &s = Session.Setup();
  return MakeDiagramGeometry(width(), height(), s.PSCount, s.ViewSpanSecs);
}

// ---- the picture -------------------------------------------------------------

void TDiagramView::RequestRepaint() {
  Dirty = true;
  if (!IdleTimer->isActive())
    IdleTimer->start();
}

void TDiagramView::Paint() {
  IdleTimer->stop();
  const QRegion changed = Render();
  if (!changed.isEmpty())
    update(changed);
}

// Put on screen at once rather than asked for: a paint asked for costs a
// wake-up of the event loop of its own, and the run line moves on most of
// the 66 ticks a second of a short cycle. The changed columns go straight
// from the picture to the window; a paint of them is the way back where
// that cannot be done.
void TDiagramView::ShowTick() {
  Dirty = true;
  IdleTimer->stop();
  const QRegion changed = Render();
  if (!PutOnScreenNow(*this, Picture->Image(), changed))
    repaint(changed);
}

// Brings the picture up to date: re-created at a new size (a resized widget
// is painted at once, and its paint comes here), redrawn when asked
// for and what the picture is made of has changed. Returns the part of the
// picture whose pixels changed: all of it after a redraw, the two columns
// when only the run line moved, nothing otherwise.
QRegion TDiagramView::Render() {
  const DiagramGeometry g = Geometry();
  TScanBitmap &bmp = *Picture;
  const bool rebuilt = !HavePicture || bmp.Width() != g.Width || bmp.Height() != g.Height;
  // Most paints only copy what the idle repaint brought up to date.
  if (!rebuilt && !Dirty)
    return {};
  const SetupState &setup = Session.Setup();
  const bool invalid = ScheduleStatusOf(setup) == ScheduleStatus::Invalid;
  bmp.SetBrushClear(false);
  bmp.SetBrushColor(invalid ? kDiagramInvalid : kDiagramBlack);
  if (rebuilt)
    bmp.SetSize(g.Width, g.Height);
  const DiagramPictureKey key =
      MakeDiagramKey(setup, g, invalid, RunLineX(g, Session.RunActive(), Session.Run().CycleClock));
  DiagramPictureKey lineMoved = Shown;
  lineMoved.RunX = key.RunX;
  QRegion changed;
  if (rebuilt || lineMoved != key || !Under.Valid) {
    DrawDiagram(bmp, setup, g, invalid, key.RunX, &Under);
    Shown = key;
    HavePicture = true;
    changed = QRegion(bmp.Image().rect());
  } else if (key.RunX != Shown.RunX) {
    MoveRunLine(bmp, setup, g, Under, Shown.RunX, key.RunX);
    for (const int32_t x : {Shown.RunX, key.RunX})
      if (x >= 0)
        changed += QRect(x, 0, 1, bmp.Height()) & bmp.Image().rect();
    Shown = key;
  }
  Dirty = false;
  return changed;
}

void TDiagramView::paintEvent(QPaintEvent *event) {
  // A paint the system asks for brings the picture up to date first, then
  // only copies it. A redraw here changes more than this paint may cover,
  // and the idle repaint that follows will find nothing left to do, so the
  // rest of the new picture is asked for now: once this paint is done, as
  // a paint in progress drops what is asked of its own widget meanwhile.
  const QRegion stale = Render() - event->region();
  if (!stale.isEmpty())
    QMetaObject::invokeMethod(
        this, [this, stale] { update(stale); }, Qt::QueuedConnection);
  QPainter painter(this);
  QRegion rest = event->region();
  if (!Picture->Image().isNull()) {
    // Rectangle by rectangle: a moving run line asks for two one-pixel
    // columns, not for everything between them.
    const QRegion area = rest & Picture->Image().rect();
    for (const QRect &r : area)
      painter.drawImage(r.topLeft(), Picture->Image(), r);
    rest -= area;
  }
  for (const QRect &r : rest)
    painter.fillRect(r, Qt::black);
}

// ---- editing the schedule -----------------------------------------------------

void TDiagramView::SetCorrecting(bool on) {
  // The timer follows; one that runs goes on at its own pace.
  CorrectingNow = on;
  if (!on)
    CorrectTimer->stop();
  else if (!CorrectTimer->isActive())
    CorrectTimer->start();
}

void TDiagramView::CommitSetup() {
  SetCorrecting(ScheduleStatusOf(Session.Setup()) != ScheduleStatus::Valid);
  Session.CommitSetup();
}

void TDiagramView::CorrectionTick() {
  if (!Correcting() || Session.RunActive())
    return;
  Session.AdjustSchedule([](SetupState &s) { CorrectionStep(s); });
  CommitSetup();
}

void TDiagramView::BeginDrag(int x, int y) {
  if (DragNow.Dragging)
    EndDrag();
  SetCorrecting(false);
  const EdgeHit hit = HitAt(Session.Setup(), Geometry(), x, y);
  if (!hit.Hit)
    return;
  DragNow.DragEdge = hit.Edge;
  DragNow.DragChannel = hit.Channel;
  DragNow.DragOffsetX = hit.OffsetX;
  DragNow.Dragging = true;
  Session.SetDragging(true);
}

void TDiagramView::EndDrag() {
  DragNow.Dragging = false;
  Session.SetDragging(false);
  CommitSetup();
}

void TDiagramView::MouseDown(Qt::MouseButton button, int x, int y) {
  if (Session.RunActive() || button != Qt::LeftButton)
    return;
  BeginDrag(x, y);
}

void TDiagramView::MouseUp(Qt::MouseButton) {
  if (!Session.RunActive() && DragNow.Dragging)
    EndDrag();
}

void TDiagramView::MouseMove(Qt::MouseButtons buttons, int x, int y) {
  if (Session.RunActive())
    return;
  const bool leftHeld = buttons.testFlag(Qt::LeftButton);
  bool movesEdge = false;
  if (DragNow.Dragging && leftHeld)
    movesEdge = true;
  else if (DragNow.Dragging)
    EndDrag();
  else if (leftHeld)
    BeginDrag(x, y);

  const DiagramGeometry g = Geometry();
  const Qt::CursorShape shape =
      DragNow.Dragging || HitAt(Session.Setup(), g, x, y).Hit ? Qt::SizeHorCursor : Qt::ArrowCursor;
  if (cursor().shape() != shape)
    setCursor(shape);

  // A diagram that lost its scale mid-drag (resized to nothing) has no
  // second under the mouse.
  if (!movesEdge || !g.Scale.Usable())
    return;
  const int32_t t = DragTargetSecs(x, DragNow.DragOffsetX, g.Scale);
  const DragState drag = DragNow;
  Session.EditSchedule([&drag, t](SetupState &s) {
    if (!MoveDraggedEdge(s, drag, t))
      return false;
    PropagateNesting(s, drag.DragChannel);
    return true;
  });
}

void TDiagramView::mousePressEvent(QMouseEvent *event) {
  const QPointF pos = event->position();
  MouseDown(event->button(), FloorToInt(pos.x()), FloorToInt(pos.y()));
}

void TDiagramView::mouseDoubleClickEvent(QMouseEvent *event) {
  mousePressEvent(event);
}

void TDiagramView::mouseMoveEvent(QMouseEvent *event) {
  const QPointF pos = event->position();
  MouseMove(event->buttons(), FloorToInt(pos.x()), FloorToInt(pos.y()));
}

void TDiagramView::mouseReleaseEvent(QMouseEvent *event) {
  MouseUp(event->button());
}
