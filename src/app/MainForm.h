#pragma once
// TMainForm: the bench's one window. It builds the controls, hands the
// operator's commands to the bench session and shows the session's state;
// the run, the boards, the log and the settings file are the session's.
// Everything runs on the window's thread.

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

class TDiagramView;
class TSetupFields;
class TTimingTableView;
class TTintProgress;

// What the window is given from outside: the session's settings file,
// devices, clocks and log files, and whether the bench is the simulated one
// (the caption says so). Tests hand in fakes.
struct MainFormEnv : BenchSessionEnv {
  bool SimulatedBench = false;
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
  TDiagramView *Diagram = nullptr; // the area above the progress bar
  TTimingTableView *TimePaint = nullptr;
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

  TBenchSession &Session() { return *Sess; }
  const TBenchSession &Session() const { return *Sess; }
  TSetupFields &SetupFields() { return *Fields; }

  // ---- start-up -------------------------------------------------------------
  void FormCreate();

  // ---- the operator's commands, handed to the session ----------------------
  void RedetectButtonClick() { Sess->Redetect(); }
  void GoButtonClick();
  void StopButtonClick() { Sess->End(); }
  void ResetButtonClick() { Sess->Reset(); }
  void ResumeButtonClick() { Sess->Resume(); }

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  void BuildControls();
  void LayoutPanels();
  void WireEvents();
  void WireSession();
  void ShowRunState();
  void ShowDoneTimes();
  void ShowOverallLeft();

  std::unique_ptr<TBenchSession> Sess;
  std::unique_ptr<TSetupFields> Fields; // gone before the session
  QString DoneTimeFormat;
};
