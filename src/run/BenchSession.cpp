#include "run/BenchSession.h"

#include "device/Detection.h"
#include "device/DeviceTable.h"
#include "platform/Counter.h"
#include "platform/Regional.h"
#include "run/RunClocks.h"
#include "run/TestLog.h"
#include "run/TestLogWriter.h"

#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char *kResettingRelays = "\r\n(Resetting relays first...)";
constexpr const char *kSaveFailurePrefix = "Settings could not be saved: ";

QTimer *MakeTimer(QObject *parent, int interval) {
  auto *timer = new QTimer(parent);
  timer->setInterval(interval);
  timer->setTimerType(Qt::PreciseTimer);
  return timer;
}

// Enabling a timer that runs does not restart it: the recovery keeps its
// one-second rhythm however often it is asked for.
void SetTimerRunning(QTimer *timer, bool running) {
  if (!running)
    timer->stop();
  else if (!timer->isActive())
    timer->start();
}

// Each line of a multi-line text as its own line of standard error.
void PrintLines(const std::string &text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t eol = text.find('\n', start);
    if (eol == std::string::npos)
      eol = text.size();
    std::fprintf(stderr, "kivota6: %s\n", text.substr(start, eol - start).c_str());
    start = eol + 1;
  }
}

// The user's short date, and the time as hour (no leading zero, 24-hour
// clock), minutes and seconds joined by the user's time separator.
void RegionalTexts(const QDateTime &now, std::string &dateText, std::string &timeText) {
  const TRegional regional = SystemRegional();
  dateText = ShortDateAsciiText(UserLocale(), now.date()).toStdString();
  const QString sep = QLatin1Char('\'') + regional.TimeSeparator + QLatin1Char('\'');
  timeText = now.time().toString(QStringLiteral("H") + sep + "mm" + sep + "ss").toStdString();
}

} // namespace

TBenchSession::TBenchSession(BenchSessionEnv env, QObject *parent)
    : QObject(parent), Env(std::move(env)) {
  Counter = Env.Counter;
  if (!Counter) {
    OwnCounter = std::make_unique<TSteadyCounter>();
    Counter = OwnCounter.get();
  }
  Api = Env.Devices ? Env.Devices : &NoDeviceApi();
  LogWriter = std::make_unique<TTestLogWriter>(Env.LogFiles ? std::move(Env.LogFiles)
                                                            : MakePosixLogFiles());
  PerfFreq = Counter->Frequency();
  if (PerfFreq <= 0)
    PerfFreq = 1;
  SecsPerTick = 1.0 / static_cast<double>(PerfFreq);
  SettleTicks = PerfFreq / 2;
  SetupData = DefaultSetup();
  DeviceText = Env.DeviceLoadError;

  TickTimer = MakeTimer(this, kTickMs);
  RecoverTimer = MakeTimer(this, kRecoverMs);
  connect(TickTimer, &QTimer::timeout, this, &TBenchSession::Tick);
  connect(RecoverTimer, &QTimer::timeout, this, &TBenchSession::RecoverStep);
}

TBenchSession::~TBenchSession() {
  LogWriter->Flush();
  PrintLines(LogWriter->ExitSummary());
}

QDateTime TBenchSession::LocalNow() const {
  return Env.LocalNow ? Env.LocalNow() : QDateTime::currentDateTime();
}

// ---- start-up ----------------------------------------------------------------

void TBenchSession::ReadIniFile() {
  const std::string refused = ReadIniFileAt(Env.IniPath, SetupData);
  if (!refused.empty())
    std::fprintf(stderr, "kivota6: %s\n", refused.c_str());
}

StoredPlace TBenchSession::LoadSettings() {
  TRegistryFile store(Env.SettingsPath);
  StoredPlace place;
  LoadSettingsHooks hooks;
  hooks.SetClientWidth = [&place](int32_t v) { place.ClientWidth = v; };
  hooks.SetClientHeight = [&place](int32_t v) { place.ClientHeight = v; };
  hooks.SetLeft = [&place](int32_t v) { place.Left = v; };
  hooks.SetTop = [&place](int32_t v) { place.Top = v; };
  const LoadSettingsResult loaded = LoadSettingsFrom(store, SetupData, hooks);
  BringStoredSetupIntoRange(SetupData);

  SettingsFile.UnreadValue = loaded.StoppedAt;
  if (loaded.OpenFailure == TRegOpenFailure::NotAStore ||
      loaded.OpenFailure == TRegOpenFailure::TooLarge) {
    // The defaults stand, as for a key that does not open; the file moves
    // out of the way so that the saves to come can write a sound one.
    std::string error;
    const auto aside = KeepFileAside(Env.SettingsPath, LocalNow(), true, error);
    const std::string why = "Settings file could not be read: " + store.ErrorText();
    if (aside)
      TellUser(why + "; the old file is kept as " + *aside);
    else if (!error.empty())
      TellUser(why + "; it could not be kept aside: " + error);
  }
  emit setupChanged();
  return place;
}

void TBenchSession::SettleView() {
  SetupData.ViewCycles = std::max(SetupData.ViewCycles, 1);
  SetupData.ViewSpanSecs =
      static_cast<int32_t>(int64_t{SetupData.RepeatCycleSecs} * SetupData.ViewCycles);
  emit setupChanged();
}

// ---- reports -----------------------------------------------------------------

void TBenchSession::SetProcessReport(const QString &text, bool resettingRelays) {
  ProcessText = resettingRelays ? text + QString::fromLatin1(kResettingRelays) : text;
  emit processReportChanged(ProcessText);
}

void TBenchSession::SetDeviceReport(const QString &text) {
  DeviceText = text;
  emit deviceReportChanged(DeviceText);
}

void TBenchSession::TellUser(const std::string &text) {
  std::fprintf(stderr, "kivota6: %s\n", text.c_str());
  SetDeviceReport(QString::fromStdString(text));
}

// ---- state -------------------------------------------------------------------

bool TBenchSession::Ready() const {
  return ScheduleStatusOf(SetupData) == ScheduleStatus::Valid && !Dragging &&
         Dev.RelayDevice != kNoDevice && Dev.AdcDevice != kNoDevice;
}

void TBenchSession::SyncTimers() {
  if (Env.HandDriven)
    return;
  SetTimerRunning(TickTimer, PhaseNow != RunPhase::Idle);
  SetTimerRunning(RecoverTimer, RecoveringNow);
}

void TBenchSession::SetPhase(RunPhase phase) {
  PhaseNow = phase;
  SyncTimers();
  emit stateChanged();
}

void TBenchSession::BeginRecovery(PendingAction action) {
  Dev.Pending = action;
  RecoveringNow = true;
  SyncTimers();
  emit stateChanged();
}

void TBenchSession::StopRecovery() {
  RecoveringNow = false;
  Dev.Pending = PendingAction::None;
  SyncTimers();
  emit stateChanged();
}

QDateTime TBenchSession::CycleDoneAt() const {
  const double secs = SetupData.RepeatCycleSecs - RunData.CycleClock;
  return LocalNow().addMSecs(std::llround(secs * 1000.0));
}

QDateTime TBenchSession::OverallDoneAt() const {
  const double secs = SetupData.CountdownTotalSecs - RunData.OverallClock;
  return LocalNow().addMSecs(std::llround(secs * 1000.0));
}

// ---- the operator's commands ---------------------------------------------------

bool TBenchSession::Start() {
  if (RunActive())
    return true;
  if (ScheduleStatusOf(SetupData) != ScheduleStatus::Valid || Dragging ||
      Dev.RelayDevice == kNoDevice || Dev.AdcDevice == kNoDevice)
    return false;
  StartRun();
  return true;
}

void TBenchSession::StartRun() {
  SetProcessReport(QString());
  SetDeviceReport(QString());

  Dev.RelayTarget = kAllOpen;
  if (Dev.RelayState != Dev.RelayTarget) {
    BeginRecovery(PendingAction::Start);
    return;
  }

  uint32_t size = static_cast<uint32_t>(kAdcConfigBlock.size());
  const uint32_t code = Api->LoadAdcConfig(Dev.AdcDevice, kAdcConfigBlock.data(), &size);
  if (code != 0) {
    SetDeviceReport(QStringLiteral("Error %1 configuring A/D.").arg(code));
    return;
  }

  ResetRunClocks(RunData, SetupData);
  Progress = 0;
  RunData.LastTick = Counter->Now();
  RunData.SettleDeadline = RunData.LastTick;
  SetPhase(RunPhase::Running);
  emit runStarted();
  emit overallLeftChanged();
  emit doneTimesChanged();
}

void TBenchSession::Pause() {
  if (PhaseNow != RunPhase::Running || RecoveringNow)
    return;
  Dev.RelayTarget = kAllOpen;
  const QString message = QStringLiteral("Stopped. Click Reset or Resume to clear this.");
  PhaseNow = RunPhase::Halted;
  if (Dev.RelayState != Dev.RelayTarget) {
    SetProcessReport(message, true);
    BeginRecovery(PendingAction::Halt);
  } else {
    SetProcessReport(message);
    SetPhase(RunPhase::Halted);
  }
}

void TBenchSession::End() {
  if (RunActive())
    EndRun();
}

void TBenchSession::EndRun() {
  SetProcessReport(QStringLiteral("Stopping..."));
  Dev.RelayTarget = kAllOpen;
  if (Dev.RelayState != Dev.RelayTarget) {
    BeginRecovery(PendingAction::End);
    return;
  }

  SetProcessReport(QString());
  SetDeviceReport(QString());
  Progress = 0;
  SetPhase(RunPhase::Idle);
  // Records the disk would not take are tried once more, and those that still
  // wait stay named.
  ShowLogReport(LogWriter->Flush());
  emit runEnded();
}

void TBenchSession::ClearHalt(bool restartOverall) {
  // Not while the relays are still opening: the halt is over only then.
  if (!HaltClearable())
    return;
  if (restartOverall)
    Progress = 0;
  RestartCycle(RunData, restartOverall);
  SetProcessReport(QString());
  SetDeviceReport(QString());
  SetPhase(RunPhase::Running);
  emit overallLeftChanged();
  emit doneTimesChanged();
}

void TBenchSession::Reset() {
  ClearHalt(true);
}

void TBenchSession::Resume() {
  ClearHalt(false);
}

void TBenchSession::Redetect() {
  if (RunActive())
    return;
  const DetectionResult found = DetectDevices(*Api, Dev.RelayState);
  Dev.RelayDevice = found.RelayDevice;
  Dev.AdcDevice = found.AdcDevice;
  Dev.RelayState = found.RelayState;
  DetectionText = QString::fromStdString(found.Label);
  emit detectionChanged(DetectionText);
  CommitSetup();
  if (Dev.RelayDevice == kNoDevice) {
    // Nothing to bring to the target any more. Detection runs outside a run,
    // where only a start can wait; carried out once a later detection finds
    // some board, it would start a run long after it was asked for.
    if (RecoveringNow && Dev.Pending == PendingAction::Start)
      SetDeviceReport(
          QStringLiteral("No relay board: the start waiting for the relays was dropped."));
    StopRecovery();
    return;
  }
  // A waiting action stays as it is; recovery carries it out once the relays
  // read back here reach the target.
  if (Dev.RelayState != Dev.RelayTarget && !RecoveringNow) {
    RecoveringNow = true;
    SyncTimers();
    emit stateChanged();
  }
}

// ---- the clocks ----------------------------------------------------------------

void TBenchSession::RecoverStep() {
  if (!RecoveringNow)
    return;
  const int relay = NextRecoveryRelay(Dev.RelayState, Dev.RelayTarget);
  if (relay >= 0) {
    const uint16_t image = SwitchRelay(Dev.RelayState, relay);
    const uint32_t status = WriteRelayImage(*Api, Dev.RelayDevice, image);
    if (status != 0) {
      SetDeviceReport(
          QString::fromStdString(DeviceErrorText(status, " writing to relays(will retry).")));
      return;
    }
    Dev.RelayState = image;
    emit relaysChanged();
  }
  if (Dev.RelayState != Dev.RelayTarget)
    return;
  const PendingAction action = Dev.Pending;
  RecoveringNow = false;
  Dev.Pending = PendingAction::None;
  SyncTimers();
  switch (action) {
  case PendingAction::Start:
    emit stateChanged();
    StartRun();
    break;
  case PendingAction::End:
    EndRun();
    break;
  case PendingAction::Halt:
    // The fault or pause message stays, without its "resetting" line.
    SetProcessReport(ProcessText.endsWith(QString::fromLatin1(kResettingRelays))
                         ? ProcessText.chopped(int(std::strlen(kResettingRelays)))
                         : ProcessText);
    emit stateChanged();
    break;
  case PendingAction::None:
    emit stateChanged();
    break;
  }
}

void TBenchSession::Tick() {
  // During relay recovery the run stands entirely still.
  if (PhaseNow == RunPhase::Idle || RecoveringNow)
    return;

  // Only a scan that succeeded gives readings. A failed one may leave the
  // buffer as it was (already scaled) or fill it with rubbish; either would
  // raise a false fault, so the last good readings stay and go unchecked.
  decltype(RunData.AdcVolts) scanned{};
  const uint32_t scanCode = Api->ScanVolts(Dev.AdcDevice, scanned.data());
  const bool scanOk = scanCode == 0;
  if (scanOk) {
    for (size_t i = 0; i < scanned.size(); ++i)
      RunData.AdcVolts[i] = scanned[i] * 10.0;
  } else {
    SetDeviceReport(QStringLiteral("Error %1 reading from A/D (will retry).").arg(scanCode));
  }

  const int64_t now = Counter->Now();
  const TickElapsed elapsed = ElapsedSecs(now, RunData.LastTick, SecsPerTick);
  RunData.LastTick = now;
  bool refreshDoneTimes = elapsed.Late;

  if (PhaseNow == RunPhase::Halted) {
    refreshDoneTimes = true;
  } else {
    const ClockStep step = AdvanceClocks(RunData, SetupData, elapsed.Dt);
    if (step.LeftChanged)
      emit overallLeftChanged();
    Progress = step.Progress;
    if (step.Wrapped) {
      refreshDoneTimes = true;
      emit cycleCompleted();
    }
    if (step.LogDue)
      WriteLogRecord();
    if (step.Ended) {
      EndRun();
      return;
    }

    const uint16_t image = RelayImage(SetupData, RunData.CycleClock);
    if (image != Dev.RelayState) {
      const uint8_t bytes[2] = {static_cast<uint8_t>(image & 0xFF),
                                static_cast<uint8_t>(image >> 8)};
      const uint32_t writeCode = Api->WriteOutputs(Dev.RelayDevice, bytes);
      if (writeCode != 0) {
        SetDeviceReport(QStringLiteral("Error %1 writing to relays(will retry).").arg(writeCode));
      } else {
        Dev.RelayState = image;
        Dev.RelayTarget = image;
        RunData.SettleDeadline = now + SettleTicks;
        emit relaysChanged();
      }
    } else if (scanOk && now >= RunData.SettleDeadline) {
      const std::string fault = VoltageFaultText(SetupData, image, RunData.AdcVolts);
      if (!fault.empty()) {
        // A faulty channel's relay is closed, so the halt waits for recovery.
        ++Faults;
        PhaseNow = RunPhase::Halted;
        Dev.RelayTarget = kAllOpen;
        const QString text = QString::fromStdString(fault);
        SetProcessReport(text, true);
        BeginRecovery(PendingAction::Halt);
        emit faultRaised(text);
      }
    }
  }

  if (refreshDoneTimes)
    emit doneTimesChanged();
  emit ticked();
}

// ---- the log -------------------------------------------------------------------

void TBenchSession::WriteLogRecord() {
  const QDateTime now = LocalNow();
  std::string dateText, timeText;
  RegionalTexts(now, dateText, timeText);
  TLogRecord record;
  record.Year = now.date().year();
  record.Month = now.date().month();
  record.Day = now.date().day();
  record.Line = LogRecordLine(dateText, timeText, SetupData, Dev.RelayState, RunData.AdcVolts,
                              RunData.OverallLeftSecs);
  ++Records;
  ShowLogReport(LogWriter->Write(std::move(record)));
}

void TBenchSession::ShowLogReport(const TLogReport &report) {
  // A device error shown since the log's own text stays.
  if (report.Resolved && DeviceText.toStdString() == ShownLogReport)
    SetDeviceReport(QString());
  if (!report.Text.empty()) {
    SetDeviceReport(QString::fromStdString(report.Text));
    ShownLogReport = report.Text;
  }
}

// ---- the setup -----------------------------------------------------------------

void TBenchSession::Changed() {
  SetupData.SettingsDirty = true;
  emit setupChanged();
}

void TBenchSession::SetRepeatCycle(int32_t secs) {
  if (RunActive() || secs == SetupData.RepeatCycleSecs)
    return;
  SetupData.RepeatCycleSecs = secs;
  // A run lasts at least one cycle.
  if (secs > SetupData.CountdownTotalSecs)
    SetupData.CountdownTotalSecs = secs;
  Changed();
  CommitSetup();
}

void TBenchSession::SetTotalTime(int32_t secs) {
  if (RunActive() || secs == SetupData.CountdownTotalSecs)
    return;
  SetupData.CountdownTotalSecs = secs;
  Changed();
  CommitSetup();
}

void TBenchSession::SetLogDivisor(int32_t n) {
  if (RunActive())
    return;
  SetupData.LogDivisor = n;
  Changed();
  CommitSetup();
}

void TBenchSession::SetRelayCount(int32_t count) {
  if (RunActive())
    return;
  ApplyRelayCount(SetupData, std::min(count, SetupData.PSMax));
  Changed();
  CommitSetup();
}

void TBenchSession::SetVolts(int channel, VoltKind kind, double volts) {
  if (RunActive() || channel < 0 || channel >= kChannelCount)
    return;
  TPData &ch = SetupData.Channels[static_cast<size_t>(channel)];
  (kind == VoltKind::Target ? ch.TarV : ch.TolV) = volts;
  Changed();
  CommitSetup();
}

void TBenchSession::SetCustomer(const std::string &text) {
  // Open during a run: records written after the change carry it.
  SetupData.CustomerStr = text;
  Changed();
  CommitSetup();
}

void TBenchSession::SetRefNum(const std::string &text) {
  SetupData.RefNumStr = text;
  Changed();
  CommitSetup();
}

void TBenchSession::SetViewCycles(int32_t cycles) {
  SetupData.ViewCycles = cycles < 1 ? 1 : cycles;
  // The view jumps to its new span; only a new cycle length animates it.
  // The product is the 32-bit one the schedule check compares with.
  SetupData.ViewSpanSecs =
      static_cast<int32_t>(int64_t{SetupData.RepeatCycleSecs} * int64_t{SetupData.ViewCycles});
  emit setupChanged();
  // Last, so that a failed write leaves the new view in force.
  if (!KeepPartlyReadFile())
    throw ERegistryException("Failed to set data for 'ViewCycles'");
  TRegistryFile store(Env.SettingsPath);
  SaveViewCyclesTo(store, SetupData.ViewCycles);
}

void TBenchSession::EditSchedule(const std::function<bool(SetupState &)> &edit) {
  if (RunActive())
    return;
  if (edit(SetupData))
    Changed();
}

void TBenchSession::AdjustSchedule(const std::function<void(SetupState &)> &adjust) {
  if (RunActive())
    return;
  adjust(SetupData);
  emit setupChanged();
}

void TBenchSession::SetDragging(bool dragging) {
  if (dragging == Dragging)
    return;
  Dragging = dragging;
  emit stateChanged();
}

void TBenchSession::CommitSetup() {
  const bool valid = ScheduleStatusOf(SetupData) == ScheduleStatus::Valid;
  if (valid && SetupData.SettingsDirty) {
    if (SaveSettings())
      SetupData.SettingsDirty = false;
  }
  emit stateChanged();
}

// ---- the settings file -----------------------------------------------------------

void TBenchSession::NoteSave(bool ok, const std::string &why) {
  if (ok) {
    SettingsFile.ReportedFailures.clear();
    if (DeviceText.startsWith(QString::fromLatin1(kSaveFailurePrefix)))
      SetDeviceReport(QString());
    return;
  }
  const std::string text = kSaveFailurePrefix + why;
  // Every failed save shows in the report; standard error hears of each kind once.
  if (SettingsFile.ReportedFailures.insert(why).second)
    std::fprintf(stderr, "kivota6: %s\n", text.c_str());
  SetDeviceReport(QString::fromStdString(text));
}

// Before a save writes over a file whose load stopped at a value: the file as
// it was stays on the disk. False, with the failure noted, when it cannot.
bool TBenchSession::KeepPartlyReadFile() {
  if (SettingsFile.UnreadValue.empty())
    return true;
  std::string error;
  const auto aside = KeepFileAside(Env.SettingsPath, LocalNow(), false, error);
  if (!aside && !error.empty()) {
    NoteSave(false, "the old file " + Env.SettingsPath + " could not be kept aside: " + error);
    return false;
  }
  if (aside)
    TellUser("Settings file had an unreadable value '" + SettingsFile.UnreadValue +
             "'; the old file is kept as " + *aside);
  SettingsFile.UnreadValue.clear();
  return true;
}

bool TBenchSession::SaveSettings() {
  if (!KeepPartlyReadFile())
    return false;
  TRegistryFile store(Env.SettingsPath);
  const WindowPlace place = PlaceSource ? PlaceSource() : WindowPlace{};
  const bool ok = SaveSettingsTo(store, SetupData, place);
  NoteSave(ok, store.ErrorText());
  return ok;
}
