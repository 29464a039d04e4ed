// The operator's side of a run: Start/Pause, End, Reset, Resume, the
// done-time labels and the locking of the setup while a run is in progress.
#include "app/MainForm.h"
#include "platform/Counter.h"
#include "platform/Regional.h"
#include "device/DeviceState.h"
#include "run/RunClocks.h"
#include "support/TimeText.h"
#include "support/TintProgress.h"

#include <QApplication>

#include <cmath>

namespace {

// The fields that would change the schedule or the relay count under a
// running test; the identity texts, the log interval and the view stay open.
void LockSetupControls(TMainForm &form, bool locked) {
  QWidget *const controls[] = {form.RedetectButton, form.RepeatEdit,     form.TotalTimeEdit,
                               form.RelaysEdit,     form.RelaysUpButton, form.RelaysDnButton};
  for (QWidget *control : controls)
    control->setEnabled(!locked);
  for (int k = 0; k < kChannelCount; ++k) {
    form.VTarEdits[k]->setEnabled(!locked);
    form.VTolEdits[k]->setEnabled(!locked);
  }
}

QString DoneTimeText(const QDateTime &now, double secsFromNow, const QString &format) {
  // In the user's locale, for its own AM/PM words as its long time shows them.
  return UserLocale().toString(now.addMSecs(std::llround(secsFromNow * 1000.0)), format);
}

} // namespace

void TMainForm::GoButtonClick() {
  if (TestTime->isActive())
    return;
  if (ScheduleStatusOf(Setup) != ScheduleStatus::Valid || Drag.Dragging || Dev.RelayDevice == kNoDevice ||
      Dev.AdcDevice == kNoDevice) {
    QApplication::beep();
    return;
  }
  StartRun();
}

void TMainForm::StartRun() {
  ProcessReportLabel->SetText(QString());
  USBReportLabel->SetText(QString());

  Dev.RelayTarget = kAllOpen;
  if (Dev.RelayState != Dev.RelayTarget) {
    Dev.Pending = PendingAction::Start;
    SetTimerEnabled(RecoverTime, true);
    return;
  }

  uint32_t size = static_cast<uint32_t>(kAdcConfigBlock.size());
  const uint32_t code = Devices->LoadAdcConfig(Dev.AdcDevice, kAdcConfigBlock.data(), &size);
  if (code != 0) {
    USBReportLabel->SetText(QStringLiteral("Error %1 configuring A/D.").arg(code));
    return;
  }

  GoButton->setText(QStringLiteral("Pause"));
  GoButtonHandler = &TMainForm::PauseButtonClick;
  LockSetupControls(*this, true);
  DoneCycleLabel->SetText(QString());
  DoneAllLabel->SetText(QString());
  DonePanel->show();
  setCursor(Qt::ArrowCursor);

  ResetRunClocks(Run, Setup);
  ProgressBar->SetMax(Setup.CountdownTotalSecs);
  ProgressBar->SetPosition(0);
  Run.LastTick = Counter->Now();
  Run.SettleDeadline = Run.LastTick;
  Run.Halted = false;
  SetTimerEnabled(TestTime, true);
  UpdateDoneTimes();
}

void TMainForm::PauseButtonClick() {
  if (Run.Halted || RecoverTime->isActive() || !TestTime->isActive())
    return;
  Run.Halted = true;
  Dev.RelayTarget = kAllOpen;
  QString message = QStringLiteral("Stopped. Click Reset or Resume to clear this.");
  if (Dev.RelayState != Dev.RelayTarget) {
    Dev.Pending = PendingAction::Halt;
    SetTimerEnabled(RecoverTime, true);
    message += QStringLiteral("\r\n(Resetting relays first...)");
  } else {
    ResetButton->setEnabled(true);
    ResumeButton->setEnabled(true);
  }
  ProcessReportLabel->SetText(message);
}

void TMainForm::StopButtonClick() {
  if (TestTime->isActive())
    EndRun();
}

void TMainForm::EndRun() {
  ProcessReportLabel->SetText(QStringLiteral("Stopping..."));
  Dev.RelayTarget = kAllOpen;
  if (Dev.RelayState != Dev.RelayTarget) {
    Dev.Pending = PendingAction::End;
    SetTimerEnabled(RecoverTime, true);
    return;
  }

  SetTimerEnabled(TestTime, false);
  Run.Halted = false;
  RequestRepaint();
  GoButton->setText(QStringLiteral("Start"));
  GoButtonHandler = &TMainForm::GoButtonClick;
  ResetButton->setEnabled(false);
  ResumeButton->setEnabled(false);
  LockSetupControls(*this, false);
  DonePanel->hide();
  ProcessReportLabel->SetText(QString());
  USBReportLabel->SetText(QString());
  CompletedLabel->SetText(QString());
  ProgressBar->SetPosition(0);
  // Records the disk would not take are tried once more, and those that still
  // wait stay named.
  ShowLogReport(Log.Writer->Flush());
}

namespace {

// Reset and Resume differ only in whether the overall countdown restarts.
void ClearHalt(TMainForm &form, bool restartOverall) {
  if (!form.Run.Halted)
    return;
  if (restartOverall)
    form.ProgressBar->SetPosition(0);
  RestartCycle(form.Run, restartOverall);
  form.Run.Halted = false;
  form.UpdateDoneTimes();
  form.ProcessReportLabel->SetText(QString());
  form.USBReportLabel->SetText(QString());
  form.ResetButton->setEnabled(false);
  form.ResumeButton->setEnabled(false);
}

} // namespace

void TMainForm::ResetButtonClick() {
  ClearHalt(*this, true);
}

void TMainForm::ResumeButtonClick() {
  ClearHalt(*this, false);
}

void TMainForm::UpdateDoneTimes() {
  const QDateTime now = LocalNow();
  UpdateOverallLeft();
  DoneCycleLabel->SetText(
      QStringLiteral("Cycle Done: ") +
      DoneTimeText(now, Setup.RepeatCycleSecs - Run.CycleClock, DoneTimeFormat));
  DoneAllLabel->SetText(
      QStringLiteral("Overall Done: ") +
      DoneTimeText(now, Setup.CountdownTotalSecs - Run.OverallClock, DoneTimeFormat));
}

void TMainForm::UpdateOverallLeft() {
  CountdownLabel->SetText(QStringLiteral("Overall Left: ") +
                          QString::fromStdString(SecsToText(Run.OverallLeftSecs, 0)));
}
