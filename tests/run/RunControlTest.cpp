// Start, Pause, End, Reset, Resume and the run tick, driven through the
// window on a fake bench.
#include "RunBench.h"

#include "device/DeviceState.h"
#include "platform/Regional.h"
#include "run/RunClocks.h"
#include "support/TintProgress.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProcess>
#include <QProcessEnvironment>

#include <cmath>
#include <functional>

namespace {

using RunControlTest = RunBench;

// Follows a halt message while relays are still being opened. It is gone once recovery has
// finished, which is also when Reset and Resume become available.
const char *const kFaultTail = "\r\n(Resetting relays first...)";

// Checks which controls a run locks. Whatever defines the schedule, the relay count, the voltage
// limits or the detected boards must not change under a running cycle, so those follow the flag.
void ExpectSetupLocked(TMainForm &form, bool locked) {
  QWidget *const lockable[] = {form.RedetectButton, form.RepeatEdit,     form.TotalTimeEdit,
                               form.RelaysEdit,     form.RelaysUpButton, form.RelaysDnButton};
  for (QWidget *w : lockable)
    EXPECT_EQ(w->isEnabled(), !locked) << w->objectName().toStdString();
  for (int k = 0; k < kChannelCount; ++k) {
    EXPECT_EQ(form.VTarEdits[k]->isEnabled(), !locked) << k;
    EXPECT_EQ(form.VTolEdits[k]->isEnabled(), !locked) << k;
  }
  // These stay enabled in both states: log interval, customer, reference number and view do not
  // affect the relays.
  QWidget *const open[] = {form.LogTimeEdit, form.CustomerEdit, form.RefNumEdit, form.ViewTrack};
  for (QWidget *w : open)
    EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
}

// The full state after a run has ended: no run, halt or pending action, empty reports, progress at
// 0 and the setup controls unlocked. The tests of End and of a used-up total finish here, so a
// leftover from any of those paths shows up.
void ExpectIdle(TMainForm &form) {
  EXPECT_FALSE(form.Session().RunActive());
  EXPECT_FALSE(form.Session().Recovering());
  EXPECT_FALSE(form.Session().Halted());
  EXPECT_EQ(form.Session().MutableDevices().Pending, PendingAction::None);
  EXPECT_EQ(form.GoButton->text(), QStringLiteral("Start"));
  EXPECT_FALSE(form.ResetButton->isEnabled());
  EXPECT_FALSE(form.ResumeButton->isEnabled());
  EXPECT_TRUE(form.DonePanel->isHidden());
  EXPECT_EQ(form.ProcessReportLabel->Text(), QString());
  EXPECT_EQ(form.USBReportLabel->Text(), QString());
  EXPECT_EQ(form.CompletedLabel->Text(), QString());
  EXPECT_EQ(form.ProgressBar->Position(), 0);
  ExpectSetupLocked(form, false);
}

TEST_F(RunControlTest, StartIsRefusedUnlessScheduleDragAndBoardsAllow) {
  // Each entry spoils one condition in an otherwise startable window, so a refusal can only come
  // from that condition.
  const std::pair<const char *, std::function<void(TMainForm &)>> cases[] = {
      {"no relay board",
       [](TMainForm &f) { f.Session().MutableDevices().RelayDevice = kNoDevice; }},
      {"no A/D board", [](TMainForm &f) { f.Session().MutableDevices().AdcDevice = kNoDevice; }},
      {"invalid schedule", [](TMainForm &f) { f.Session().MutableSetup().Channels[0].On = 1; }},
      {"view still moving", [](TMainForm &f) { f.Session().MutableSetup().ViewSpanSecs = 0; }},
      {"drag in progress", [](TMainForm &f) { f.Session().SetDragging(true); }},
  };
  for (const auto &[name, spoil] : cases) {
    SCOPED_TRACE(name);
    Make();
    spoil(*Form);
    // Calls the handler itself, because click() does nothing on a disabled button and would then
    // hide a missing check inside the handler.
    Form->GoButtonClick();
    EXPECT_FALSE(Form->Session().RunActive());
    EXPECT_FALSE(Form->Session().Recovering());
    EXPECT_EQ(Form->Session().MutableDevices().Pending, PendingAction::None);
    // A refused start must not even reach the A/D board, and it must leave nothing pending that
    // recovery could later turn into a run.
    EXPECT_EQ(Boards.ConfigCalls, 0);
    EXPECT_EQ(Form->GoButton->text(), QStringLiteral("Start"));
  }
}

TEST_F(RunControlTest, StartWithRelaysOpenConfiguresTheBoardAndRuns) {
  Make();
  // Stale texts and a drag cursor are put in place first, so the checks for empty reports and the
  // arrow cursor further down show that Start clears them.
  Form->ProcessReportLabel->SetText(QStringLiteral("old"));
  Form->USBReportLabel->SetText(QStringLiteral("old"));
  Form->Diagram->setCursor(Qt::SizeHorCursor);
  ASSERT_TRUE(Form->GoButton->isEnabled());
  Form->GoButton->click();

  ASSERT_TRUE(Form->Session().RunActive());
  EXPECT_EQ(Boards.ConfigCalls, 1);
  EXPECT_EQ(Boards.ConfigSize, 20u);
  // The whole block is compared, sixteen channel entries followed by four setting bytes, which
  // makes up the 20 bytes checked above.
  const std::vector<uint8_t> block = {
      1,    1,    1,    1,    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // sixteen inputs on
      0x00, 0x14, 0x70, 0x0F,                                     // the four setting bytes
  };
  EXPECT_EQ(Boards.ConfigBlock, block);
  EXPECT_EQ(Form->GoButton->text(), QStringLiteral("Pause"));
  ExpectSetupLocked(*Form, true);
  EXPECT_FALSE(Form->DonePanel->isHidden());
  EXPECT_EQ(Form->Diagram->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(Form->ProcessReportLabel->Text(), QString());
  EXPECT_EQ(Form->USBReportLabel->Text(), QString());
  EXPECT_EQ(Form->CountdownLabel->Text(), QStringLiteral("Overall Left: 1:00:00"));
  // The finish times are the wall clock plus what remains: 900 s for the default cycle and 3600 s
  // for the default total, since both clocks start at 0.
  EXPECT_EQ(Form->DoneCycleLabel->Text(),
            QStringLiteral("Cycle Done: ") +
                Bench.Now.addSecs(900).toString(DoneTimePattern(SystemRegional())));
  EXPECT_EQ(Form->DoneAllLabel->Text(),
            QStringLiteral("Overall Done: ") +
                Bench.Now.addSecs(3600).toString(DoneTimePattern(SystemRegional())));
  EXPECT_EQ(Form->ProgressBar->Max(), 3600);
  EXPECT_EQ(Form->ProgressBar->Position(), 0);
  EXPECT_EQ(Form->Session().MutableRun().LogPoint, 8.0); // channel 6 of the default table: 5 to 11
  EXPECT_FALSE(Form->Session().Halted());
}

TEST_F(RunControlTest, AdcConfigurationFailureStartsNothing) {
  Make();
  // A status other than 0 is a failure, and its number appears in the message. The board is
  // configured before anything is locked or shown as running, so the window stays as it was and
  // Start can be pressed again.
  Boards.ConfigStatus = 7;
  Form->GoButton->click();
  EXPECT_EQ(Form->USBReportLabel->Text(), QStringLiteral("Error 7 configuring A/D."));
  EXPECT_FALSE(Form->Session().RunActive());
  EXPECT_EQ(Form->GoButton->text(), QStringLiteral("Start"));
  ExpectSetupLocked(*Form, false);
  EXPECT_TRUE(Form->DonePanel->isHidden());
}

TEST_F(RunControlTest, FirstTickClosesChannelZeroAndChecksBeginHalfASecondLater) {
  Make();
  Boards.SetVolts(0, 0.0); // PS1 is dead from the start
  Form->GoButton->click();
  Tick(0.015);
  // Channel 0 has its window open from clock 0, so the first tick already writes 0xFE, with bit 0
  // clear for the closed relay. RelayState follows the write that succeeded, RelayTarget is what
  // the schedule asks for.
  EXPECT_EQ(Boards.Written, std::vector<uint32_t>{0xFE});
  EXPECT_EQ(Form->Session().MutableDevices().RelayState, 0xFEu);
  EXPECT_EQ(Form->Session().MutableDevices().RelayTarget, 0xFEu);

  // The dead supply has been read as 0 V since the first tick, but readings are not judged until
  // the relays have had half a second to settle.
  RunUntil(0.44);
  EXPECT_FALSE(Form->Session().Halted()) << "relays still settling";
  // The limit of 0.6 ends the loop if no fault is raised; the assertion after it then fails
  // instead of the test hanging.
  while (!Form->Session().Halted() && Form->Session().MutableRun().OverallClock < 0.6)
    Tick(0.015);
  ASSERT_TRUE(Form->Session().Halted());
  // The relay closed at 0.015 s, and half a second of settling brings the first check to 0.515 s.
  // The margin is one 15 ms tick and a little more.
  EXPECT_NEAR(Form->Session().MutableRun().OverallClock, 0.515, 0.016);
  EXPECT_EQ(Form->ProcessReportLabel->Text(),
            QStringLiteral("PS1, expected 5V, got 0V. Click Reset or Resume to clear this fault.") +
                kFaultTail);
}

TEST_F(RunControlTest, FaultHaltsWithTheMessageAndRecoveryOpensTheRelays) {
  Make();
  Form->Session().MutableSetup().Channels[2].TarV = 12.0;
  Boards.SetVolts(2, 12.0);
  Form->GoButton->click();
  // Channel 5, the last of the six, closes at 5 s and has settled by 5.5 s, so from here on each
  // tick checks all six readings.
  RunUntil(6.0); // every channel closed and settled
  ASSERT_FALSE(Form->Session().Halted());
  EXPECT_EQ(Form->Session().MutableDevices().RelayState, 0xC0u);

  Boards.SetVolts(0, 4.5);
  Boards.SetVolts(2, 0.0);
  // One tick is enough: it scans, finds both faults, freezes the run and asks for all relays open.
  // The relays themselves are opened afterwards, by the recovery steps.
  Tick(0.05);
  ASSERT_TRUE(Form->Session().Halted());
  EXPECT_EQ(Form->ProcessReportLabel->Text(),
            QStringLiteral("PS1, expected 5V, got 4.5V; PS3, expected 12V, got 0V. Click Reset "
                           "or Resume to clear this fault.") +
                kFaultTail);
  EXPECT_EQ(Form->Session().MutableDevices().Pending, PendingAction::Halt);
  EXPECT_EQ(Form->Session().MutableDevices().RelayTarget, kAllOpen);
  EXPECT_TRUE(Form->Session().Recovering());
  // Reset stays disabled until the relays are open, since restarting the cycle with relays still
  // closed would skip the ordered opening.
  EXPECT_FALSE(Form->ResetButton->isEnabled());

  // The run stands still while recovery works, one relay per step.
  const double cycle = Form->Session().MutableRun().CycleClock;
  Tick(0.05);
  EXPECT_EQ(Form->Session().MutableRun().CycleClock, cycle);
  // Recover returns the number of steps it took: six relays were closed, so six steps.
  EXPECT_EQ(Recover(), 6);
  EXPECT_EQ(Form->Session().MutableDevices().RelayState, kAllOpen);
  EXPECT_TRUE(Form->ResetButton->isEnabled());
  EXPECT_TRUE(Form->ResumeButton->isEnabled());
  EXPECT_EQ(Form->ProcessReportLabel->Text(),
            QStringLiteral("PS1, expected 5V, got 4.5V; PS3, expected 12V, got 0V. Click Reset "
                           "or Resume to clear this fault."));
}

TEST_F(RunControlTest, ReadingThatIsNoNumberHalts) {
  Make();
  // Goes straight into the library's buffer. NaN fails every ordinary comparison, so this shows
  // that the run's check treats it as a fault and not as a value within limits.
  Boards.LibraryVolts[0] = std::nan("");
  Form->GoButton->click();
  // Well past the first check at about 0.515 s, so a missing halt cannot be put down to settling.
  RunUntil(0.7);
  ASSERT_TRUE(Form->Session().Halted());
  EXPECT_EQ(Form->ProcessReportLabel->Text(),
            QStringLiteral("PS1, expected 5V, got NaNV. Click Reset or Resume to clear this "
                           "fault.") +
                kFaultTail);
}

TEST_F(RunControlTest, PauseWithRelaysClosedWaitsForRecovery) {
  Make();
  Form->GoButton->click();
  // At 3.0 s channels 0 to 3 have reached their closing times, which gives the four recovery steps
  // counted below.
  RunUntil(3.0);
  Form->GoButton->click(); // now Pause
  EXPECT_TRUE(Form->Session().Halted());
  EXPECT_EQ(Form->ProcessReportLabel->Text(),
            QStringLiteral("Stopped. Click Reset or Resume to clear this.") + kFaultTail);
  EXPECT_EQ(Form->Session().MutableDevices().Pending, PendingAction::Halt);
  EXPECT_FALSE(Form->ResetButton->isEnabled());

  // Pause again while recovering changes nothing.
  Form->ProcessReportLabel->SetText(QStringLiteral("unchanged"));
  Form->Session().Pause();
  EXPECT_EQ(Form->ProcessReportLabel->Text(), QStringLiteral("unchanged"));
  // The real message goes back in, so the check after recovery starts from the text that a pause
  // leaves.
  Form->ProcessReportLabel->SetText(
      QStringLiteral("Stopped. Click Reset or Resume to clear this.") + kFaultTail);

  EXPECT_EQ(Recover(), 4); // relays 3, 2, 1, 0
  EXPECT_TRUE(Form->ResetButton->isEnabled());
  EXPECT_TRUE(Form->ResumeButton->isEnabled());
  EXPECT_EQ(Form->ProcessReportLabel->Text(),
            QStringLiteral("Stopped. Click Reset or Resume to clear this."));
}

TEST_F(RunControlTest, PauseWithRelaysOpenHaltsAtOnce) {
  Make();
  // A 20 s cycle in a 100 s run. The widest default window, channel 0, ends at 16 s, so between 16
  // s and 20 s every relay is open.
  UseCycle(20, 100);
  Form->GoButton->click();
  RunUntil(17.0); // past every window
  ASSERT_EQ(Form->Session().MutableDevices().RelayState, kAllOpen);
  Form->GoButton->click();
  // With nothing to open there is no recovery: the halt is complete at once, nothing is pending,
  // the message has no tail and both ways out are offered.
  EXPECT_TRUE(Form->Session().Halted());
  EXPECT_FALSE(Form->Session().Recovering());
  EXPECT_EQ(Form->Session().MutableDevices().Pending, PendingAction::None);
  EXPECT_TRUE(Form->ResetButton->isEnabled());
  EXPECT_TRUE(Form->ResumeButton->isEnabled());
  EXPECT_EQ(Form->ProcessReportLabel->Text(),
            QStringLiteral("Stopped. Click Reset or Resume to clear this."));

  // Start is Pause now and does nothing while halted.
  Form->GoButton->click();
  EXPECT_TRUE(Form->Session().Halted());
  EXPECT_TRUE(Form->ResetButton->isEnabled());
}

TEST_F(RunControlTest, HaltedTicksOnlyScanAndMoveTheDoneTimes) {
  Make();
  UseCycle(20, 100);
  Form->GoButton->click();
  RunUntil(17.0);
  Form->GoButton->click();
  // A copy, taken so that later ticks cannot change the values compared against.
  const RunState before = Form->Session().MutableRun();
  const size_t writes = Boards.Written.size();

  Boards.SetVolts(3, 7.5);
  // Only the wall clock moves. The cycle stands still while halted, so its finish time must slide
  // along with the time of day, here by ten minutes.
  Bench.Now = Bench.Now.addSecs(600);
  Tick(0.05);
  EXPECT_EQ(Form->Session().MutableRun().AdcVolts[3], 7.5);
  EXPECT_EQ(Form->Session().MutableRun().CycleClock, before.CycleClock);
  EXPECT_EQ(Form->Session().MutableRun().OverallClock, before.OverallClock);
  EXPECT_EQ(Form->Session().MutableRun().LogClock, before.LogClock);
  // LastTick keeps following the counter, so the first tick after Reset or Resume measures its own
  // interval and not the whole halt.
  EXPECT_EQ(Form->Session().MutableRun().LastTick, Bench.Counter.Now());
  EXPECT_EQ(Form->DoneCycleLabel->Text(),
            QStringLiteral("Cycle Done: ") +
                Bench.Now.addMSecs(std::llround((20 - before.CycleClock) * 1000))
                    .toString(DoneTimePattern(SystemRegional())));
  EXPECT_EQ(Boards.Written.size(), writes) << "no relay writes while halted";
}

// Reset and Resume both restart the cycle; only Reset restarts the countdown.
class ClearHaltTest : public RunBench, public testing::WithParamInterface<bool> {};

TEST_P(ClearHaltTest, RestartsTheCycleAndClearsTheHalt) {
  const bool reset = GetParam();
  Make();
  UseCycle(20, 100);
  Form->GoButton->click();
  // 37 s is 17 s into the second cycle. One cycle is already counted, which lets the test show
  // that neither button clears that count.
  RunUntil(37.0); // second cycle, past every window
  Form->GoButton->click();
  ASSERT_TRUE(Form->ResetButton->isEnabled());
  const double overall = Form->Session().MutableRun().OverallClock;
  Form->USBReportLabel->SetText(QStringLiteral("old"));
  // Remembered so that the write after the restart can be told from those of the first two cycles.
  const size_t writes = Boards.Written.size();

  (reset ? Form->ResetButton : Form->ResumeButton)->click();
  EXPECT_FALSE(Form->Session().Halted());
  EXPECT_EQ(Form->Session().MutableRun().CycleClock, 0.0);
  // The one difference between the two buttons: Reset takes the overall clock back to 0, Resume
  // leaves it at about 37 s. The progress bar follows at once, without waiting for a tick.
  EXPECT_EQ(Form->Session().MutableRun().OverallClock, reset ? 0.0 : overall);
  EXPECT_EQ(Form->ProgressBar->Position(), reset ? 0 : 37);
  EXPECT_EQ(Form->Session().MutableRun().CyclesCompleted, 1);
  EXPECT_FALSE(Form->ResetButton->isEnabled());
  EXPECT_FALSE(Form->ResumeButton->isEnabled());
  EXPECT_EQ(Form->ProcessReportLabel->Text(), QString());
  EXPECT_EQ(Form->USBReportLabel->Text(), QString());

  Tick(0.015);
  // The halt left all relays open and the cycle is back at 0, so exactly one new write is due, for
  // channel 0.
  ASSERT_EQ(Boards.Written.size(), writes + 1);
  EXPECT_EQ(Boards.Written.back(), 0xFEu) << "the first tick closes channel 0 again";
  // Resume: about 37 s used of 100 leave a little under 63, rounded up to 63, or 1:03. Reset: 100
  // - 0.015 rounds up to 100, or 1:40.
  EXPECT_EQ(Form->Session().MutableRun().OverallLeftSecs, reset ? 100 : 63);
  EXPECT_EQ(Form->CountdownLabel->Text(),
            reset ? QStringLiteral("Overall Left: 1:40") : QStringLiteral("Overall Left: 1:03"));
}

INSTANTIATE_TEST_SUITE_P(ResetAndResume, ClearHaltTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool> &info) {
                           // Names the two instances in the test report, where true and false
                           // would otherwise show only as index numbers.
                           return info.param ? "Reset" : "Resume";
                         });

TEST_F(RunControlTest, ResetAndResumeDoNothingUnlessHalted) {
  Make();
  Form->GoButton->click();
  RunUntil(3.0);
  const double cycle = Form->Session().MutableRun().CycleClock;
  // The handlers are called directly, since both buttons are disabled during a run and click()
  // would never reach them.
  Form->ResetButtonClick();
  Form->ResumeButtonClick();
  EXPECT_EQ(Form->Session().MutableRun().CycleClock, cycle);
  EXPECT_EQ(Form->ProgressBar->Position(), 3);
}

TEST_F(RunControlTest, EndWithRelaysClosedShowsStoppingUntilRecovered) {
  Make();
  Form->GoButton->click();
  // All six relays are closed by 5 s, so End has to open each of them before the run may finish.
  RunUntil(5.5);
  Form->StopButton->click();
  EXPECT_EQ(Form->ProcessReportLabel->Text(), QStringLiteral("Stopping..."));
  EXPECT_EQ(Form->Session().MutableDevices().Pending, PendingAction::End);
  // The run still counts as active while it is stopping; only the recovery step that opens the
  // last relay turns it idle.
  EXPECT_TRUE(Form->Session().RunActive());
  const double cycle = Form->Session().MutableRun().CycleClock;
  Tick(0.05);
  EXPECT_EQ(Form->Session().MutableRun().CycleClock, cycle) << "ticks do nothing while stopping";
  EXPECT_EQ(Recover(), 6);
  ExpectIdle(*Form);
}

TEST_F(RunControlTest, EndWhileHaltedWithRelaysOpenEndsAtOnce) {
  Make();
  UseCycle(20, 100);
  Form->GoButton->click();
  RunUntil(17.0);
  Form->GoButton->click();
  // The halt has already left every relay open, so End needs no recovery and goes straight to
  // idle.
  Form->StopButton->click();
  ExpectIdle(*Form);
}

TEST_F(RunControlTest, EndWhileHaltWaitsForRelaysEndsWithoutOfferingReset) {
  Make();
  Form->GoButton->click();
  RunUntil(3.0);
  Form->GoButton->click();
  ASSERT_EQ(Form->Session().MutableDevices().Pending, PendingAction::Halt);
  Form->StopButton->click();
  // End replaces the waiting Halt. If Halt stayed pending, recovery would finish in the halted
  // state with Reset and Resume enabled, though the user had asked for the end.
  EXPECT_EQ(Form->Session().MutableDevices().Pending, PendingAction::End);
  EXPECT_EQ(Form->ProcessReportLabel->Text(), QStringLiteral("Stopping..."));
  Recover();
  ExpectIdle(*Form);
}

TEST_F(RunControlTest, RunThatUsesUpItsTimeWithRelaysClosedStopsThroughRecovery) {
  Make();
  // 26 s are one full cycle of 20 s plus 6 s, and the sixth relay closes 5 s into a cycle.
  UseCycle(20, 26); // ends 6 s into the second cycle, every relay closed
  Form->GoButton->click();
  RunUntil(30.0);
  EXPECT_GE(Form->Session().MutableRun().OverallClock, 26.0);
  // Time running out takes the same path as the End button: a pending End, the stopping message
  // and one recovery step per relay.
  EXPECT_EQ(Form->ProcessReportLabel->Text(), QStringLiteral("Stopping..."));
  EXPECT_TRUE(Form->Session().RunActive());
  EXPECT_EQ(Form->Session().MutableDevices().Pending, PendingAction::End);
  // The count stays visible while the relays open; ExpectIdle then finds the label empty.
  EXPECT_EQ(Form->CompletedLabel->Text(), QStringLiteral("1 Cycles Completed"));
  EXPECT_EQ(Recover(), 6);
  ExpectIdle(*Form);
}

TEST_F(RunControlTest, StartWithARelayClosedWaitsForRecovery) {
  // Set before the window is made, because the window picks up the state of the relay lines while
  // it is being built. 0xFA has bits 0 and 2 clear.
  Boards.Lines = 0xFA; // relays 0 and 2 closed
  Make();
  ASSERT_EQ(Form->Session().MutableDevices().RelayState, 0xFAu);
  Form->GoButton->click();
  EXPECT_FALSE(Form->Session().RunActive());
  // The start is only remembered. The run must begin from open relays, so neither the run nor the
  // A/D configuration may begin yet.
  EXPECT_EQ(Form->Session().MutableDevices().Pending, PendingAction::Start);
  EXPECT_TRUE(Form->Session().Recovering());
  EXPECT_EQ(Boards.ConfigCalls, 0);

  Form->StopButton->click(); // no run yet: End cannot cancel the start
  EXPECT_EQ(Form->Session().MutableDevices().Pending, PendingAction::Start);

  // The first step opens relay 2 and leaves 0xFE, the second opens relay 0 and leaves 0xFF. The
  // higher relay goes first, and the start follows within the step that opens the last one.
  Form->Session().RecoverStep();
  EXPECT_FALSE(Form->Session().RunActive());
  Form->Session().RecoverStep();
  EXPECT_TRUE(Form->Session().RunActive());
  EXPECT_EQ(Boards.Written, (std::vector<uint32_t>{0xFE, 0xFF}));
  EXPECT_EQ(Boards.ConfigCalls, 1);
  EXPECT_EQ(Form->GoButton->text(), QStringLiteral("Pause"));
}

TEST_F(RunControlTest, LateTickAdvancesATenthAndRefreshesTheDoneTimes) {
  Make();
  Form->GoButton->click();
  Tick(0.015);
  const QString onTime = Form->DoneCycleLabel->Text();
  // The wall clock jumps a minute, so a label rewritten by the next ordinary tick would show a
  // different time.
  Bench.Now = Bench.Now.addSecs(60);
  Tick(0.015);
  EXPECT_EQ(Form->DoneCycleLabel->Text(), onTime) << "an ordinary tick leaves the labels";

  const double cycle = Form->Session().MutableRun().CycleClock;
  const double overall = Form->Session().MutableRun().OverallClock;
  // Two seconds pass on the counter but only 0.1 s is credited to the run. The finish has really
  // moved later, which is why a late tick rewrites the labels.
  Tick(2.0);
  EXPECT_NEAR(Form->Session().MutableRun().CycleClock - cycle, 0.1, 1e-12);
  EXPECT_NEAR(Form->Session().MutableRun().OverallClock - overall, 0.1, 1e-12);
  EXPECT_EQ(
      Form->DoneCycleLabel->Text(),
      QStringLiteral("Cycle Done: ") +
          Bench.Now.addMSecs(std::llround((900 - Form->Session().MutableRun().CycleClock) * 1000))
              .toString(DoneTimePattern(SystemRegional())));
}

TEST_F(RunControlTest, FailedRelayWriteIsRetriedOnTheNextTick) {
  Make();
  // The first write fails with status 5 and the next one succeeds.
  Boards.WriteStatuses = {5};
  Form->GoButton->click();
  Tick(0.015);
  EXPECT_EQ(Form->USBReportLabel->Text(), QStringLiteral("Error 5 writing to relays(will retry)."));
  // A failed write leaves RelayState at the last state known to be set. It still differs from the
  // target, and that makes the next tick write again.
  EXPECT_EQ(Form->Session().MutableDevices().RelayState, kAllOpen);
  EXPECT_TRUE(Form->Session().RunActive());
  Tick(0.015);
  // One entry after two attempts: the fake bench records only writes that succeeded.
  EXPECT_EQ(Boards.Written, std::vector<uint32_t>{0xFE});
  EXPECT_EQ(Form->Session().MutableDevices().RelayState, 0xFEu);
}

// A failed scan gives no readings, whatever the library left in the buffer:
// the buffer as the last scan left it (already scaled once) or rubbish.
class FailedScanTest : public RunBench, public testing::WithParamInterface<double> {};

TEST_P(FailedScanTest, KeepsTheLastGoodReadingsAndRaisesNoFault) {
  Make();
  Form->Session().MutableSetup().Channels[2].TarV = 12.0;
  Boards.SetVolts(2, 12.0);
  Form->GoButton->click();
  RunUntil(6.0); // every channel closed and settled: each tick checks
  ASSERT_FALSE(Form->Session().Halted());

  Boards.ScanStatus = 3;
  // Overwrites all sixteen values, so a tick that used the buffer despite the error would show it
  // in the readings or raise a fault.
  Boards.LibraryVolts.fill(GetParam());
  Tick(0.05);
  // A second failure in a row, since readings spoiled by the first would be judged or scaled again
  // here.
  Tick(0.05);
  EXPECT_EQ(Form->USBReportLabel->Text(), QStringLiteral("Error 3 reading from A/D (will retry)."));
  EXPECT_FALSE(Form->Session().Halted()) << Form->ProcessReportLabel->Text().toStdString();
  EXPECT_TRUE(Form->Session().RunActive());
  EXPECT_EQ(Form->Session().MutableRun().AdcVolts[0], 5.0);
  EXPECT_EQ(Form->Session().MutableRun().AdcVolts[2], 12.0);
  // Channel 15 lies beyond the relay count, yet its reading is kept like the others.
  EXPECT_EQ(Form->Session().MutableRun().AdcVolts[15], 5.0);

  // The next good scan is read and checked again.
  Boards.ScanStatus = 0;
  // The buffer was overwritten above, so every channel needs its proper voltage again before a
  // good scan.
  for (int i = 0; i < 16; ++i)
    Boards.SetVolts(i, 5.0);
  Boards.SetVolts(2, 12.0);
  // A quarter volt too much is outside the default tolerance, so the halt below proves that
  // checking has resumed.
  Boards.SetVolts(1, 5.25);
  Tick(0.05);
  EXPECT_DOUBLE_EQ(Form->Session().MutableRun().AdcVolts[1], 5.25);
  ASSERT_TRUE(Form->Session().Halted());
  EXPECT_EQ(Form->ProcessReportLabel->Text(),
            QStringLiteral("PS2, expected 5V, got 5.25V. Click Reset or Resume to clear this "
                           "fault.") +
                kFaultTail);
}

// 5.0: what the window's own buffer held, so scaling it again gives 50 V.
INSTANTIATE_TEST_SUITE_P(LeftInTheBuffer, FailedScanTest, testing::Values(5.0, 0.0),
                         [](const testing::TestParamInfo<double> &info) {
                           return std::string(info.param == 0.0 ? "Rubbish" : "ScaledReadings");
                         });

TEST_F(RunControlTest, AFailedScanAfterTheRelaysSettledChecksNothingInThatTick) {
  Make();
  Boards.SetVolts(0, 0.0); // PS1 rises only later
  Form->GoButton->click();
  Tick(0.015);
  ASSERT_EQ(Boards.Written, std::vector<uint32_t>{0xFE});
  // Stops short of the first check at about 0.515 s, with 0 V as the last good reading of PS1.
  RunUntil(0.44); // settling: readings of 0 V taken, not checked
  ASSERT_FALSE(Form->Session().Halted());
  ASSERT_EQ(Form->Session().MutableRun().AdcVolts[0], 0.0);

  Boards.ScanStatus = 4; // failing, the library leaves the buffer as it was
  // The checks fall due during these failed scans. Judging the old 0 V reading now would halt the
  // run for a voltage that was never measured after settling.
  RunUntil(0.6, 0.015);  // past the settling half second
  EXPECT_FALSE(Form->Session().Halted()) << Form->ProcessReportLabel->Text().toStdString();
  EXPECT_EQ(Form->Session().MutableRun().AdcVolts[0], 0.0);

  Boards.ScanStatus = 0;
  Boards.SetVolts(0, 5.0);
  // The first good scan after the failures is both stored and checked; 5 V is on target, so the
  // run goes on.
  Tick(0.015);
  EXPECT_EQ(Form->Session().MutableRun().AdcVolts[0], 5.0);
  EXPECT_FALSE(Form->Session().Halted());
}

// Makes a locale the program's default, which the window takes for the
// user's, for the length of a test.
class DefaultLocale {
public:
  explicit DefaultLocale(const char *name) {
    QLocale::setDefault(QLocale(QString::fromLatin1(name)));
  }
  // Runs on every way out of the test, a failed assertion included, so that one locale does not
  // leak into the next test.
  ~DefaultLocale() { QLocale::setDefault(Saved); }
  DefaultLocale(const DefaultLocale &) = delete;
  DefaultLocale &operator=(const DefaultLocale &) = delete;

private:
  // Members are initialised before the constructor's body runs, so this holds the default from
  // before setDefault.
  QLocale Saved; // the default before
};

// What the user's locale makes of the finish times (its own AM/PM words and
// digits) and of the log's date (its short date pattern, ASCII digits). The
// run starts at 14:05:09 on 15 December 2026; its cycle ends at 14:20:09.
struct LocaleCase {
  const char *Locale;
  // UTF-16 text, because the expected strings contain digits, words and direction marks outside
  // ASCII.
  const char16_t *CycleDone;
  const char16_t *LogDate;
};

class RegionalRun : public RunBench {
protected:
  // Starts a run, then runs it past its first log record.
  void ExpectTexts(const LocaleCase &c) {
    // The window is made here, so a caller that wants another locale must set it before calling.
    Make();
    Form->GoButton->click();
    ASSERT_TRUE(Form->Session().RunActive());
    EXPECT_EQ(Form->DoneCycleLabel->Text(),
              QStringLiteral("Cycle Done: ") + QString::fromUtf16(c.CycleDone));

    RunUntil(8.1); // past the first log point, 8 s into the cycle
    const QStringList lines = LogLines(QStringLiteral("Log 2026.12.15.csv"));
    // One line, then the first record: the default log point is 8 s, and the next cycle is far
    // away at 900 s.
    ASSERT_EQ(lines.size(), 2);
    const QString expected = QString::fromUtf16(c.LogDate) + QStringLiteral(",14:05:09,");
    EXPECT_TRUE(lines[1].startsWith(expected))
        << lines[1].toStdString() << " does not begin with " << expected.toStdString();
  }
};

class RegionalRunTest : public RegionalRun, public testing::WithParamInterface<LocaleCase> {};

TEST_P(RegionalRunTest, FinishTimesInTheLocalesWordsAndLogDatesInAsciiDigits) {
  // Has to exist before ExpectTexts makes the window, and must outlive it to keep the locale until
  // the last check.
  DefaultLocale locale(GetParam().Locale);
  ExpectTexts(GetParam());
}

const LocaleCase kArabic{"ar_EG",
                         u"\u0662:\u0662\u0660:\u0660\u0669 \u0645 @ "
                         u"\u0661\u0665\u200f/\u0661\u0662\u200f/\u0662\u0660\u0662\u0666",
                         u"15\u200f/12\u200f/2026"};

// As the program meets the user's locale: from the environment of its
// process. The test runs itself again in a child process whose environment
// names Egyptian Arabic; Qt reads it without the system's own locale files.
TEST_F(RegionalRun, UnderAnArabicSystemLocaleAsWell) {
  // The variable marks the child process. Without this branch each child would start another one.
  if (qEnvironmentVariable("KIVOTA_LOCALE_CHILD") == QLatin1String("ar_EG")) {
    // Confirms that Qt really took the locale from the environment; otherwise the texts below
    // would be tested under some other one.
    ASSERT_EQ(QLocale().name(), QStringLiteral("ar_EG"));
    ExpectTexts(kArabic);
    return;
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("KIVOTA_LOCALE_CHILD"), QStringLiteral("ar_EG"));
  // LC_ALL outranks LANG and the single LC_ variables, so settings inherited from the parent
  // cannot win.
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("ar_EG.UTF-8"));
  // Lets the child create its window on a machine without a display.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  QProcess child;
  child.setProcessEnvironment(env);
  // Error output joins standard output, so the messages below show all that the child printed.
  child.setProcessChannelMode(QProcess::MergedChannels);
  // Runs this same program with a filter for this one test. The filter must match the test's full
  // name, so renaming the test means changing it here too.
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=RegionalRun.UnderAnArabicSystemLocaleAsWell")});
  ASSERT_TRUE(child.waitForFinished(120000));
  const QString output = QString::fromUtf8(child.readAll());
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  // A filter that matches nothing also exits with 0, so the exit code alone would not prove that
  // the test ran.
  EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

// The locales differ in more than digits: ko_KR puts its afternoon word before the time, fa_IR
// uses a 24-hour clock and puts the year first, and bn_BD joins its own digits with a Latin PM. In
// each case the log's date has the locale's order but ASCII digits.
INSTANTIATE_TEST_SUITE_P(
    Locales, RegionalRunTest,
    testing::Values(
        LocaleCase{"en_US", u"2:20:09 PM @ 12/15/26", u"12/15/26"},
        LocaleCase{"ko_KR", u"\uc624\ud6c4 2\uc2dc 20\ubd84 9\ucd08 @ 26. 12. 15.", u"26. 12. 15."},
        kArabic,
        LocaleCase{"fa_IR",
                   u"\u06f1\u06f4:\u06f2\u06f0:\u06f0\u06f9 @ "
                   u"\u06f2\u06f0\u06f2\u06f6/\u06f1\u06f2/\u06f1\u06f5",
                   u"2026/12/15"},
        LocaleCase{"bn_BD",
                   u"\u09e8:\u09e8\u09e6:\u09e6\u09ef PM @ \u09e7\u09eb/\u09e7\u09e8/\u09e8\u09ec",
                   u"15/12/26"}),
    [](const testing::TestParamInfo<LocaleCase> &info) { return std::string(info.param.Locale); });

} // namespace
