#pragma once
// TMainForm: the bench's one window. Its methods are the event handlers; their
// definitions live with their subsystem (app/, device/, run/, diagram/,
// setup/), and its state is grouped in plain structs owned by those
// subsystems. Everything runs on the window's thread.

#include "setup/Controls.h"
#include "model/SettingsStore.h"
#include "model/Setup.h"
#include "device/DeviceState.h"
#include "diagram/DiagramState.h"
#include "run/RunState.h"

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

class TCounter;
class TScanBitmap;
class TTintProgress;

// What the window is given from outside: where its settings live, which
// devices and clocks it uses. Tests hand in fakes.
struct MainFormEnv {
  std::string SettingsPath;             // the settings file
  std::string IniPath = "Kivota_6.ini"; // relative to the working folder
  const VelmioApi *Devices = nullptr;   // null: no device library, no boards
  TCounter *Counter = nullptr;          // null: the steady clock
  std::function<QDateTime()> LocalNow;  // null: the system's local time
  bool SimulatedBench = false;          // caption says so
  QString DeviceLoadError;              // shown in USBReportLabel at start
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
  QTimer *TestTime = nullptr;        // 15 ms
  QTimer *RecoverTime = nullptr;     // 1000 ms
  QTimer *IdleTimer = nullptr;       // zero-interval single shot: the idle moment

  // ---- state ------------------------------------------------------------
  MainFormEnv Env;
  TCounter *Counter = nullptr;
  const VelmioApi *Devices = nullptr; // never null: a table of "no board" calls stands in
  SetupState Setup;
  SettingsFileState SettingsFile;
  DeviceState Dev;
  RunState Run;
  LogState Log;
  DragState Drag;
  std::unique_ptr<TScanBitmap> DiagramBitmap;
  std::unique_ptr<TScanBitmap> TableBitmap;
  int64_t PerfFreq = 1;
  float SecsPerTick = 0.0f;
  double SecsPerTickExact = 0.0; // the same in double, for the run clocks
  int64_t SettleTicks = 0;
  QString DoneTimeFormat;
  bool DiagramDirty = false;
  bool ResizePending = false;
  void (TMainForm::*GoButtonHandler)() = &TMainForm::GoButtonClick;

  bool RunActive() const { return TestTime->isActive(); }
  QDateTime LocalNow() const;
  // Enables or disables a timer; enabling one that runs does not restart it.
  static void SetTimerEnabled(QTimer *timer, bool enabled);

  // ---- app: start-up, window, setup commit (app/) ------------------------
  void FormCreate();
  void FormDestroy();
  void FormResize();
  void RequestRepaint();
  void IdleRepaint();
  void CommitSetup();
  // settings store (app/SettingsStore.cpp)
  void ReadIniFile();
  void LoadSettings();
  bool SaveSettings();
  void SaveViewCycles();

  // ---- devices (device/Detection.cpp) -------------------------------------
  void RedetectButtonClick();
  void RecoverTimeTimer();

  // ---- run (run/) ---------------------------------------------------------
  void TestTimeTimer();
  void GoButtonClick();
  void PauseButtonClick();
  void StopButtonClick();
  void ResetButtonClick();
  void ResumeButtonClick();
  void StartRun();
  void EndRun();
  void UpdateDoneTimes();
  void UpdateOverallLeft();
  void WriteLogRecord();
  void ShowLogReport(const TLogReport &report);
  void CloseLog(); // at the program's end: the records that never reached the disk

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

  // ---- setup fields (setup/) ----------------------------------------------
  void RepeatEditChange();
  void RepeatEditExit();
  void TotalTimeEditChange();
  void TotalTimeEditExit();
  void LogTimeEditChange();
  void LogTimeEditExit();
  void ViewTrackChange();
  void UpdateViewLabel();
  void UpdateViewTrackMax();
  void CustomerEditChange();
  void RefNumEditChange();
  void RelaysEditChange();
  void RelaysEditExit();
  bool RelaysEditKeyDown(int key);
  void RelaysUpButtonClick();
  void RelaysDnButtonClick();
  void VEditChange(TEdit *field);
  void VEditExit(TEdit *field);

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
  std::unique_ptr<TCounter> OwnCounter;
  // The buttons now held went down on the window itself (the diagram area),
  // not on one of its controls: only then do moves and the release drag.
  bool PressedOnWindow = false;
};
