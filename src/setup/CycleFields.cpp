// The cycle length, run length and log interval fields, and the view track
// bar. Each field is checked on every keystroke: an acceptable value is in
// force at once, and leaving the field shows the value in force.

#include "app/MainForm.h"
#include "setup/FieldState.h"
#include "support/TimeText.h"

#include <QString>

namespace {

// Reads a time field: an optional trailing lower-case "s", then h:mm:ss,
// m:ss or seconds. Status as ParseHms gives it; a total beyond 32 bits cannot
// be held and counts as unreadable.
uint8_t ReadTimeField(const QString &text, int32_t &secs) {
  std::string s = text.toStdString();
  if (!s.empty() && s.back() == 's')
    s.pop_back();
  const HmsResult hms = ParseHms(s);
  if (hms.Status >= kFieldInvalid)
    return kFieldInvalid;
  if (!HmsToSecs(hms, secs))
    return kFieldInvalid;
  return hms.Status;
}

} // namespace

void TMainForm::RepeatEditChange() {
  if (RunActive())
    return;
  int32_t secs = 0;
  uint8_t state = ReadTimeField(RepeatEdit->text(), secs);
  if (state < kFieldInvalid) {
    // Every other channel's window lies inside channel 0's, so channel 0
    // alone bounds the cycle from below.
    const int32_t minSecs = Setup.Channels[0].Off + 1;
    if (secs < minSecs) {
      secs = minSecs;
      state = kFieldCorrected;
    }
    if (secs != Setup.RepeatCycleSecs) {
      Setup.RepeatCycleSecs = secs;
      if (secs > Setup.CountdownTotalSecs) {
        Setup.CountdownTotalSecs = secs;
        // Its change handler finds the value already stored and only
        // recolours the field.
        TotalTimeEdit->setText(QString::fromStdString(SecsToText(secs, 2)));
      }
      Setup.SettingsDirty = true;
      RequestRepaint();
      CommitSetup();
      UpdateViewTrackMax();
    }
  }
  ShowFieldState(RepeatEdit, state);
}

void TMainForm::RepeatEditExit() {
  const QString text = QString::fromStdString(SecsToText(Setup.RepeatCycleSecs, 2));
  if (RepeatEdit->text() != text)
    RepeatEdit->setText(text);
}

void TMainForm::TotalTimeEditChange() {
  if (RunActive())
    return;
  int32_t secs = 0;
  uint8_t state = ReadTimeField(TotalTimeEdit->text(), secs);
  if (state < kFieldInvalid) {
    // A run lasts at least one cycle.
    if (secs < Setup.RepeatCycleSecs) {
      secs = Setup.RepeatCycleSecs;
      state = kFieldCorrected;
    }
    if (secs != Setup.CountdownTotalSecs) {
      Setup.CountdownTotalSecs = secs;
      Setup.SettingsDirty = true;
      RequestRepaint();
      CommitSetup();
      UpdateViewTrackMax();
    }
  }
  ShowFieldState(TotalTimeEdit, state);
}

void TMainForm::TotalTimeEditExit() {
  const QString text = QString::fromStdString(SecsToText(Setup.CountdownTotalSecs, 2));
  if (TotalTimeEdit->text() != text)
    TotalTimeEdit->setText(text);
}

void TMainForm::LogTimeEditChange() {
  if (RunActive())
    return;
  int32_t n = 0;
  try {
    n = TextToInt(LogTimeEdit->text().toStdString());
  } catch (const EConvertError &) {
    ShowFieldState(LogTimeEdit, kFieldInvalid);
    return;
  }
  // Unlike the time fields, "05" counts as plainly written: only the range
  // is checked here.
  uint8_t state = kFieldValid;
  if (n < 1) {
    n = 1;
    state = kFieldCorrected;
  } else if (n > 100) {
    n = 100;
    state = kFieldCorrected;
  }
  ShowFieldState(LogTimeEdit, state);
  Setup.LogDivisor = n;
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
