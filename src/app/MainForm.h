#pragma once
// TMainForm: the bench's one window. It builds the controls, hands the
// operator's commands to the bench session and shows the session's state;
// the run, the boards, the log and the settings file are the session's.
// Everything runs on the window's thread.

#include "diagram/DiagramState.h"
#include "model/Setup.h"
#include "run/BenchSession.h"
#include "setup/Controls.h"

#include <QDateTime>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TScanBitmap;
class TSetupFields;
class TTintProgress;

// What the window is given from outside: the session's settings file,
// devices, clocks and log files, and whether the bench is the simulated one
// (the caption says so). Tests hand in fakes.
struct MainFormEnv : BenchSessionEnv {
  bool SimulatedBench = false;
};

struct DiagramMetrics {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t RowHeight = 0;
  int32_t Amplitude = 0;
  float PixelsPerSecond = 0.0f;
};

class TMainForm : public QWidget {
public:
  explicit TMainForm(MainFormEnv env, QWidget *parent = nullptr);
  ~TMainForm() override;

  // ---- controls ---------------------------------------------------------
  QWidget *ControlPanel = nullptr;
  TTintProgress *ProgressBar = nullptr;
  TLabel *Label1 = nullptr, *Label6 = nullptr, *Label7 = nullptr, *LogCycleLabel = nullptr;
  TLabel *Label8 = nullptr, *Label9 = nullptr, *Label2 = nullptr, *Label4 = nullptr,
         *Label5 = nullptr;
  TEdit *RepeatEdit = nullptr, *TotalTimeEdit = nullptr, *LogTimeEdit = nullptr;
  TEdit *CustomerEdit = nullptr, *RefNumEdit = nullptr, *RelaysEdit = nullptr;
  QPushButton *RedetectButton = nullptr, *RelaysUpButton = nullptr, *RelaysDnButton = nullptr;
  TLabel *DetectLabel = nullptr;
  TPaintBox *TimePaint = nullptr;
  TLabel *ViewLabel = nullptr;
  TTrackBar *ViewTrack = nullptr;
  QWidget *DonePanel = nullptr;
  TLabel *CountdownLabel = nullptr, *DoneCycleLabel = nullptr, *DoneAllLabel = nullptr;
  TLabel *CompletedLabel = nullptr;
  std::array<TEdit *, kChannelCount> VTarEdits{};
  std::array<TEdit *, kChannelCount> VTolEdits{};
  QPushButton *GoButton = nullptr, *StopButton = nullptr, *ResetButton = nullptr,
              *ResumeButton = nullptr;
  TLabel *ProcessReportLabel = nullptr, *USBReportLabel = nullptr;

  QTimer *CorrectDragTime = nullptr; // 1 ms, precise
  QTimer *IdleTimer = nullptr;       // zero-interval single shot: the idle moment

  TBenchSession &Session() { return *Sess; }
  const TBenchSession &Session() const { return *Sess; }

  // ---- state ------------------------------------------------------------
  std::unique_ptr<TBenchSession> Sess;
  std::unique_ptr<TSetupFields> Fields; // goes before the session and the controls it uses
  SetupState &Setup;
  RunState &Run;
  DragState Drag;
  std::unique_ptr<TScanBitmap> DiagramBitmap;
  std::unique_ptr<TScanBitmap> TableBitmap;
  int64_t PerfFreq = 1;
  QString DoneTimeFormat;
  bool DiagramDirty = false;
  bool ResizePending = false;

  bool RunActive() const { return Sess->RunActive(); }
  // Enables or disables a timer; enabling one that runs does not restart it.
  static void SetTimerEnabled(QTimer *timer, bool enabled);

  // ---- app: start-up, window, setup commit (app/) ------------------------
  void FormCreate();
  void FormDestroy();
  void FormResize();
  void RequestRepaint();
  void IdleRepaint();
  void CommitSetup();
  void SaveViewCycles() { Sess->SetViewCycles(Setup.ViewCycles); }

  // ---- the operator's commands, handed to the session ----------------------
  void RedetectButtonClick() { Sess->Redetect(); }
  void GoButtonClick();
  void StopButtonClick() { Sess->End(); }
  void ResetButtonClick() { Sess->Reset(); }
  void ResumeButtonClick() { Sess->Resume(); }

  // ---- diagram (diagram/) -------------------------------------------------
  DiagramMetrics GetDiagramMetrics() const;
  void FormPaint();
  void DrawGridLevel(uint32_t color, int32_t step, int32_t height, float pixelsPerSecond,
                     bool labels);
  void TimePaintPaint();
  void FormMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void FormMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x, int y);
  void FormMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void BeginDrag(int x, int y);
  void EndDrag();
  void CorrectDragTimeTimer();
  DiagramPaintState DiagramPaint; // what the two off-screen pictures show now

protected:
  // Window events. resizeEvent is app's; paint and mouse belong to the diagram.
  void resizeEvent(QResizeEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  void BuildControls();
  void LayoutPanels();
  void WireEvents();
  void WireSession();
  void ShowRunState();
  void ShowDoneTimes();
  void ShowOverallLeft();
  // The buttons now held went down on the window itself (the diagram area),
  // not on one of its controls: only then do moves and the release drag.
  bool PressedOnWindow = false;
};
