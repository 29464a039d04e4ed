// The cycle length, run length and log interval fields, and the view track
// bar. Each field is checked on every keystroke: an acceptable value is in
// force at once, and leaving the field shows the value in force.

#include "app/MainForm.h"
#include "model/FieldRules.h"
#include "setup/FieldState.h"

#include <QString>

void TMainForm::RepeatEditChange() {
  if (RunActive())
    return;
  const FieldReading<int32_t> r = ReadRepeatCycle(RepeatEdit->text(), Setup);
  if (r.Taken() && r.Value != Setup.RepeatCycleSecs) {
    const int32_t secs = r.Value;
    Setup.RepeatCycleSecs = secs;
    if (secs > Setup.CountdownTotalSecs) {
      Setup.CountdownTotalSecs = secs;
      TotalTimeEdit->setText(TimeFieldText(secs));
    }
    Setup.SettingsDirty = true;
    RequestRepaint();
    CommitSetup();
    UpdateViewTrackMax();
  }
  ShowFieldState(RepeatEdit, r.State);
}

void TMainForm::RepeatEditExit() {
  const QString text = TimeFieldText(Setup.RepeatCycleSecs);
  if (RepeatEdit->text() != text)
    RepeatEdit->setText(text);
}

void TMainForm::TotalTimeEditChange() {
  if (RunActive())
    return;
  const FieldReading<int32_t> r = ReadTotalTime(TotalTimeEdit->text(), Setup);
  if (r.Taken() && r.Value != Setup.CountdownTotalSecs) {
    Setup.CountdownTotalSecs = r.Value;
    Setup.SettingsDirty = true;
    RequestRepaint();
    CommitSetup();
    UpdateViewTrackMax();
  }
  ShowFieldState(TotalTimeEdit, r.State);
}

void TMainForm::TotalTimeEditExit() {
  const QString text = TimeFieldText(Setup.CountdownTotalSecs);
  if (TotalTimeEdit->text() != text)
    TotalTimeEdit->setText(text);
}

void TMainForm::LogTimeEditChange() {
  if (RunActive())
    return;
  const FieldReading<int32_t> r = ReadLogDivisor(LogTimeEdit->text());
  ShowFieldState(LogTimeEdit, r.State);
  if (!r.Taken())
    return;
  Setup.LogDivisor = r.Value;
  Setup.SettingsDirty = true;
  CommitSetup();
  LogCycleLabel->SetText(Setup.LogDivisor == 1 ? QStringLiteral("Cycle")
                                               : QStringLiteral("Cycles"));
}

void TMainForm::LogTimeEditExit() {
  const QString text = QString::number(Setup.LogDivisor);
  if (LogTimeEdit->text() != text)
    LogTimeEdit->setText(text);
}

void TMainForm::ViewTrackChange() {
  Setup.ViewCycles = ViewTrack->value() < 1 ? 1 : ViewTrack->value();
  // The view jumps to its new span; only a new cycle length animates it.
  // The product is the 32-bit one the schedule check compares with.
  Setup.ViewSpanSecs =
      static_cast<int32_t>(int64_t{Setup.RepeatCycleSecs} * int64_t{Setup.ViewCycles});
  RequestRepaint();
  UpdateViewLabel();
  // Last, so that a failed write leaves the new view in force.
  SaveViewCycles();
}

void TMainForm::UpdateViewLabel() {
  ViewLabel->SetText(Setup.ViewCycles == 1
                         ? QStringLiteral("View 1 cycle")
                         : QStringLiteral("View %1 cycles").arg(Setup.ViewCycles));
}

void TMainForm::UpdateViewTrackMax() {
  // A cycle length of 0 or less can only come from a hand-edited store; the
  // view then keeps its range rather than dividing by it.
  if (Setup.RepeatCycleSecs <= 0)
    return;
  // Lowering the maximum below the position pulls the position down, which
  // runs ViewTrackChange; a maximum below 1 is ignored by the track bar.
  ViewTrack->SetMax(Setup.CountdownTotalSecs / Setup.RepeatCycleSecs);
}
