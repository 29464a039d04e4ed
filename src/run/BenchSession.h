#pragma once
// TBenchSession: the bench without its window. It owns the setup, the run,
// the boards' state and the test log, and it runs everything that happens to
// them: the 15 ms tick (scan, clocks, relay edges, voltage checks, log
// records), the operator's commands (Start, Pause, End, Reset, Resume),
// board detection and the relay recovery that opens or closes one relay a
// second, and the saving of the settings. It has no widgets: the window shows
// its state and calls its commands, and a run without a window drives the
// same object.
//
// Everything runs on the thread that owns the session. The two timers are the
// session's own and follow its state; tests call Tick() and RecoverStep()
// directly with a hand-driven counter instead.

#include "device/DeviceState.h"
#include "model/SettingsStore.h"
#include "model/Setup.h"
#include "run/RunState.h"
#include "run/TestLogWriter.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QTimer;
class TCounter;

// What the session is given from outside. Tests hand in fakes.
struct BenchSessionEnv {
  std::string SettingsPath;             // the settings file
  std::string IniPath = "Kivota_6.ini"; // relative to the working folder
  const VelmioApi *Devices = nullptr;   // null: no device library, no boards
  TCounter *Counter = nullptr;          // null: the steady clock
  std::function<QDateTime()> LocalNow;  // null: the system's local time
  std::unique_ptr<TLogFiles> LogFiles;  // null: the real files, in the working folder
  QString DeviceLoadError;              // shown as the device report from the start
  // The two timers never start: whoever drives the session calls Tick() and
  // RecoverStep() by hand (tests with a hand-driven counter).
  bool HandDriven = false;
};

enum class RunPhase : uint8_t {
  Idle,    // no run: the setup may be edited
  Running, // the tick moves the clocks and switches the relays
  Halted,  // a fault or Pause stopped the clocks; Reset or Resume goes on
};

// Where the window stood when its settings were read, value by value; a value
// the file does not have (or the load stopped before) is not there.
struct StoredPlace {
  std::optional<int32_t> ClientWidth, ClientHeight, Left, Top;
};

class TBenchSession : public QObject {
  Q_OBJECT
public:
  explicit TBenchSession(BenchSessionEnv env, QObject *parent = nullptr);
  // Tries the waiting log records once more and names on standard error those
  // that never reached the disk.
  ~TBenchSession() override;

  // ---- start-up -----------------------------------------------------------
  // The INI file (PSMax), then the settings file. Messages go to standard
  // error and to the device report. Returns where the window stood.
  void ReadIniFile();
  StoredPlace LoadSettings();
  // The view span jumps to its target (the start-up view shows no animation).
  void SettleView();
  // Where the window stands now, for the settings file; unset: all zero.
  void SetPlaceSource(std::function<WindowPlace()> place) { PlaceSource = std::move(place); }
  const std::string &SettingsPath() const { return Env.SettingsPath; }
  // The settings file from now on (a test moves it where saves fail).
  void SetSettingsPath(std::string path) { Env.SettingsPath = std::move(path); }

  // ---- the operator's commands ----------------------------------------------
  // Start when idle. False (nothing done) when the schedule is not valid, an
  // edge is being dragged or a board is missing; the window beeps.
  bool Start();
  void Pause();
  void End();
  void Reset();
  void Resume();
  // Finds the boards again; ignored during a run.
  void Redetect();

  // ---- the clocks ------------------------------------------------------------
  static constexpr int kTickMs = 15;
  static constexpr int kRecoverMs = 1000;
  void Tick();        // one run tick (the tick timer's)
  void RecoverStep(); // one relay of recovery (the recovery timer's)
  // A record of this moment into the log (the tick writes one when it is due).
  void WriteLogRecord();

  // ---- the setup ---------------------------------------------------------------
  // During a run each is ignored but the view and the identity texts, which
  // stay open. The value is stored as given; the range rules are the fields'.
  void SetRepeatCycle(int32_t secs); // raises the run length to one cycle
  void SetTotalTime(int32_t secs);
  void SetLogDivisor(int32_t n);
  void SetRelayCount(int32_t count); // channels coming back nest inside their predecessor
  enum class VoltKind : uint8_t { Target, Tolerance };
  void SetVolts(int channel, VoltKind kind, double volts);
  void SetCustomer(const std::string &text);
  void SetRefNum(const std::string &text);
  // The view: span to match at once, saved as ViewCycles alone. Throws
  // ERegistryException when the value cannot be written; the view stays.
  void SetViewCycles(int32_t cycles);
  // An edit of the schedule by the diagram (a drag, a correction step): edit
  // returns whether it changed anything; a change marks the settings changed.
  // Ignored during a run.
  void EditSchedule(const std::function<bool(SetupState &)> &edit);
  // An adjustment that is not the operator's (the correction that shifts the
  // schedule back to second 0 and animates the view): shown, but not marked
  // as a change to save. Ignored during a run.
  void AdjustSchedule(const std::function<void(SetupState &)> &adjust);
  // While an edge is being dragged no run may start.
  void SetDragging(bool dragging);
  // Saves a valid, changed setup and tells whether a run may start.
  void CommitSetup();
  // Writes the setup and the window's place now; false when it could not.
  bool SaveSettings();

  // ---- what the window shows ------------------------------------------------------
  const SetupState &Setup() const { return SetupData; }
  const RunState &Run() const { return RunData; }
  const DeviceState &Devices() const { return Dev; }
  RunPhase Phase() const { return PhaseNow; }
  bool RunActive() const { return PhaseNow != RunPhase::Idle; }
  bool Halted() const { return PhaseNow == RunPhase::Halted; }
  // The relays are being brought to their target one a second.
  bool Recovering() const { return RecoveringNow; }
  // Start and End may be pressed: a valid schedule, both boards, no drag.
  bool Ready() const;
  // Reset and Resume may be pressed: halted, relays open.
  bool HaltClearable() const { return Halted() && !RecoveringNow; }
  // Whole seconds of the overall clock, for a progress bar.
  int32_t ProgressSecs() const { return Progress; }
  // When the cycle and the run will be done at the present pace.
  QDateTime CycleDoneAt() const;
  QDateTime OverallDoneAt() const;
  QDateTime LocalNow() const;
  const QString &ProcessReport() const { return ProcessText; }
  const QString &DeviceReport() const { return DeviceText; }
  const QString &DetectionReport() const { return DetectionText; }
  int64_t CounterFrequency() const { return PerfFreq; }
  const TTestLogWriter &Log() const { return *LogWriter; }
  uint64_t RecordsWritten() const { return Records; }
  uint64_t FaultCount() const { return Faults; }

  // For tests and benchmarks that set a state up directly.
  SetupState &MutableSetup() { return SetupData; }
  RunState &MutableRun() { return RunData; }
  DeviceState &MutableDevices() { return Dev; }
  // A run's phase without its start (no boards needed); the tick timer
  // follows unless the session is hand-driven.
  void PosePhase(RunPhase phase) { SetPhase(phase); }

signals:
  void setupChanged();       // any value of the setup
  void stateChanged();       // phase, recovery, readiness
  void ticked();             // clocks and readings moved
  void doneTimesChanged();   // the finish times are to be shown afresh
  void overallLeftChanged(); // the whole seconds left
  void cycleCompleted();     // CyclesCompleted counts one more
  void relaysChanged();      // the relays were switched
  void runStarted();
  void faultRaised(const QString &text); // a voltage out of its band halted the run
  void runEnded();
  void processReportChanged(const QString &text);
  void deviceReportChanged(const QString &text);
  void detectionChanged(const QString &text);

private:
  void StartRun();
  void EndRun();
  void ClearHalt(bool restartOverall);
  void SetPhase(RunPhase phase);
  void BeginRecovery(PendingAction action);
  void StopRecovery();
  void SyncTimers();
  void ShowLogReport(const TLogReport &report);
  void SetProcessReport(const QString &text, bool resettingRelays = false);
  void SetDeviceReport(const QString &text);
  void NoteSave(bool ok, const std::string &why);
  bool KeepPartlyReadFile();
  void TellUser(const std::string &text);
  void Changed(); // marks the settings changed and says so

  BenchSessionEnv Env;
  std::unique_ptr<TCounter> OwnCounter;
  TCounter *Counter = nullptr;
  const VelmioApi *Api = nullptr; // never null: a table of "no board" calls stands in
  std::function<WindowPlace()> PlaceSource;

  SetupState SetupData;
  RunState RunData;
  DeviceState Dev;
  SettingsFileState SettingsFile;
  std::unique_ptr<TTestLogWriter> LogWriter;
  std::string ShownLogReport; // the log's last text in the device report

  RunPhase PhaseNow = RunPhase::Idle;
  bool RecoveringNow = false;
  bool Dragging = false;
  int32_t Progress = 0;
  uint64_t Records = 0;
  uint64_t Faults = 0;

  QString ProcessText;
  QString DeviceText;
  QString DetectionText;

  int64_t PerfFreq = 1;
  double SecsPerTick = 0.0;
  int64_t SettleTicks = 0;

  QTimer *TickTimer = nullptr;    // 15 ms, precise
  QTimer *RecoverTimer = nullptr; // 1000 ms
};
