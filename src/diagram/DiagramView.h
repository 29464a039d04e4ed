#pragma once
// TDiagramView: the timing diagram above the progress bar. It keeps its
// picture off screen and brings it up to date at the next idle moment after
// the session's setup or run moved; a run line that moved is redrawn in its
// two columns only. The operator edits the schedule here by dragging the
// rise and fall edges of the first cycle, and the correction timer then
// shifts the schedule back to second 0 and animates the view span. Nothing
// here may be changed while a run is active.

#include "diagram/DiagramMetrics.h"
#include "diagram/DiagramState.h"

#include <QWidget>

#include <memory>

class QTimer;
class TBenchSession;
class TScanBitmap;

class TDiagramView : public QWidget {
public:
  TDiagramView(TBenchSession &session, QWidget *parent);
  ~TDiagramView() override;

  // ---- the picture --------------------------------------------------------
  DiagramGeometry Geometry() const;
  // The picture is to be brought up to date at the next idle moment.
  void RequestRepaint();
  // Brings the picture up to date now and asks for the pixels that changed.
  void Paint();
  // A run's tick: brings the picture up to date and puts what changed (at
  // most the run line's two columns) on screen at once.
  void ShowTick();
  bool RepaintRequested() const { return Dirty; }
  TScanBitmap &Bitmap() { return *Picture; }
  const TScanBitmap &Bitmap() const { return *Picture; }

  // ---- editing the schedule ---------------------------------------------
  // Mouse positions in the diagram's pixels.
  void MouseDown(Qt::MouseButton button, int x, int y);
  void MouseMove(Qt::MouseButtons buttons, int x, int y);
  void MouseUp(Qt::MouseButton button);
  const DragState &Drag() const { return DragNow; }
  // The correction: runs until the schedule is valid and the view settled.
  bool Correcting() const { return CorrectingNow; }
  void SetCorrecting(bool on);
  void CorrectionTick();
  // Saves a changed setup; a schedule that is not valid yet is corrected.
  void CommitSetup();

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  QRegion Render();
  void BeginDrag(int x, int y);
  void EndDrag();

  TBenchSession &Session;
  std::unique_ptr<TScanBitmap> Picture;
  bool Dirty = false;
  bool HavePicture = false;
  DiagramPictureKey Shown; // what the picture was drawn from
  DiagramUnderlay Under;   // under its run line
  DragState DragNow;
  bool CorrectingNow = false;
  QTimer *CorrectTimer = nullptr; // 1 ms, precise
  QTimer *IdleTimer = nullptr;    // zero-interval single shot: the idle moment
};
