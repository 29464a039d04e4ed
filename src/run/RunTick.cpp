// The 15 ms run tick: scan, advance the clocks, switch the relays, check the
// voltages. The arithmetic is RunClocks'; this handler carries out its
// decisions on the boards and the window.
#include "app/MainForm.h"
#include "platform/Counter.h"
#include "run/RunClocks.h"
#include "support/TintProgress.h"

void TMainForm::TestTimeTimer() {
  // During relay recovery the run stands entirely still.
  if (!TestTime->isActive() || RecoverTime->isActive())
    return;

  // Only a scan that succeeded gives readings. A failed one may leave the
  // buffer as it was (already scaled) or fill it with rubbish; either would
  // raise a false fault, so the last good readings stay and go unchecked.
  decltype(Run.AdcVolts) scanned{};
  const uint32_t scanCode = Devices->ScanVolts(Dev.AdcDevice, scanned.data());
  const bool scanOk = scanCode == 0;
  if (scanOk) {
    for (size_t i = 0; i < scanned.size(); ++i)
      Run.AdcVolts[i] = scanned[i] * 10.0;
  } else {
    USBReportLabel->SetText(
        QStringLiteral("Error %1 reading from A/D (will retry).").arg(scanCode));
  }

  const int64_t now = Counter->Now();
  const TickElapsed elapsed = ElapsedSecs(now, Run.LastTick, SecsPerTickExact);
  Run.LastTick = now;
  bool refreshDoneTimes = elapsed.Late;

  if (Run.Halted) {
    refreshDoneTimes = true;
  } else {
    const ClockStep step = AdvanceClocks(Run, Setup, elapsed.Dt);
    if (step.LeftChanged)
      UpdateOverallLeft();
    ProgressBar->SetPosition(step.Progress);
    if (step.Wrapped) {
      refreshDoneTimes = true;
      CompletedLabel->SetText(QString::number(Run.CyclesCompleted) +
                              QStringLiteral(" Cycles Completed"));
    }
    if (step.LogDue)
      WriteLogRecord();
    if (step.Ended) {
      EndRun();
      return;
    }

    const uint16_t image = RelayImage(Setup, Run.CycleClock);
    if (image != Dev.RelayState) {
      const uint8_t bytes[2] = {static_cast<uint8_t>(image & 0xFF),
                                static_cast<uint8_t>(image >> 8)};
      const uint32_t writeCode = Devices->WriteOutputs(Dev.RelayDevice, bytes);
      if (writeCode != 0) {
        USBReportLabel->SetText(
            QStringLiteral("Error %1 writing to relays(will retry).").arg(writeCode));
      } else {
        Dev.RelayState = image;
        Dev.RelayTarget = image;
        Run.SettleDeadline = now + SettleTicks;
      }
    } else if (scanOk && now >= Run.SettleDeadline) {
      const std::string fault = VoltageFaultText(Setup, image, Run.AdcVolts);
      if (!fault.empty()) {
        // A faulty channel's relay is closed, so the halt waits for recovery.
        Run.Halted = true;
        Dev.RelayTarget = kAllOpen;
        Dev.Pending = PendingAction::Halt;
        SetTimerEnabled(RecoverTime, true);
        ProcessReportLabel->SetText(QString::fromStdString(fault) +
                                    QStringLiteral("\r\n(Resetting relays first...)"));
      }
    }
  }

  if (refreshDoneTimes)
    UpdateDoneTimes();
  RequestRepaint();
}
