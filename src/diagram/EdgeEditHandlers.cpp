#include "app/MainForm.h"
#include "diagram/DiagramView.h"
#include "diagram/EdgeEdit.h"

#include <QMouseEvent>

#include <algorithm>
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

EdgeHit HitAt(const TMainForm &f, const DiagramMetrics &m, int x, int y) {
  return HitTestEdge(f.Setup, x, y, m.RowHeight, m.Amplitude, TimeScale{m.PixelsPerSecond});
}

} // namespace

void TMainForm::BeginDrag(int x, int y) {
  if (Drag.Dragging)
    EndDrag();
  SetTimerEnabled(CorrectDragTime, false);
  const EdgeHit hit = HitAt(*this, GetDiagramMetrics(), x, y);
  if (!hit.Hit)
    return;
  Drag.DragEdge = hit.Edge;
  Drag.DragChannel = hit.Channel;
  Drag.DragOffsetX = hit.OffsetX;
  Drag.Dragging = true;
  Session().SetDragging(true);
}

void TMainForm::EndDrag() {
  Drag.Dragging = false;
  Session().SetDragging(false);
  CommitSetup();
}

void TMainForm::FormMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y) {
  if (RunActive() || button != Qt::LeftButton)
    return;
  if (Drag.Dragging)
    EndDrag();
  BeginDrag(x, y);
}

void TMainForm::FormMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
  if (!RunActive() && Drag.Dragging)
    EndDrag();
}

void TMainForm::FormMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers, int x, int y) {
  if (RunActive())
    return;
  const bool leftHeld = buttons.testFlag(Qt::LeftButton);
  bool movesEdge = false;
  if (Drag.Dragging && leftHeld)
    movesEdge = true;
  else if (Drag.Dragging)
    EndDrag();
  else if (leftHeld)
    BeginDrag(x, y);

  const DiagramMetrics m = GetDiagramMetrics();
  const Qt::CursorShape shape =
      Drag.Dragging || HitAt(*this, m, x, y).Hit ? Qt::SizeHorCursor : Qt::ArrowCursor;
  if (cursor().shape() != shape)
    setCursor(shape);

  const TimeScale scale{m.PixelsPerSecond};
  // A diagram that lost its scale mid-drag (resized to nothing) has no
  // second under the mouse.
  if (!movesEdge || !scale.Usable())
    return;
  const int32_t t = DragTargetSecs(x, Drag.DragOffsetX, scale);
  if (!MoveDraggedEdge(Setup, Drag, t))
    return;
  Setup.SettingsDirty = true;
  RequestRepaint();
  PropagateNesting(Setup, Drag.DragChannel);
}

void TMainForm::CorrectDragTimeTimer() {
  if (!CorrectDragTime->isActive() || RunActive())
    return;
  CorrectionStep(Setup);
  RequestRepaint();
  CommitSetup();
}

void TMainForm::mousePressEvent(QMouseEvent *event) {
  const QPointF pos = event->position();
  // Presses on the control panel and other children that pass them on are
  // not presses on the diagram, and the moves and the release that follow
  // them belong to that child as well.
  if (childAt(pos.toPoint())) {
    PressedOnWindow = false;
    event->ignore();
    return;
  }
  PressedOnWindow = true;
  FormMouseDown(event->button(), event->modifiers(), FloorToInt(pos.x()), FloorToInt(pos.y()));
}

void TMainForm::mouseDoubleClickEvent(QMouseEvent *event) {
  mousePressEvent(event);
}

void TMainForm::mouseMoveEvent(QMouseEvent *event) {
  // A held button that was pressed on a child: the child owns the gesture,
  // and its unwanted moves only pass through the window on their way up.
  if (event->buttons() == Qt::NoButton)
    PressedOnWindow = false; // a release the window never saw
  else if (!PressedOnWindow) {
    event->ignore();
    return;
  }
  const QPointF pos = event->position();
  FormMouseMove(event->buttons(), event->modifiers(), FloorToInt(pos.x()), FloorToInt(pos.y()));
}

void TMainForm::mouseReleaseEvent(QMouseEvent *event) {
  if (!PressedOnWindow) {
    event->ignore();
    return;
  }
  if (event->buttons() == Qt::NoButton)
    PressedOnWindow = false;
  const QPointF pos = event->position();
  FormMouseUp(event->button(), event->modifiers(), FloorToInt(pos.x()), FloorToInt(pos.y()));
}
