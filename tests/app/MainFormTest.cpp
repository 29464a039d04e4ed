/*
 * Builds the main window on a temporary bench and checks its texts, geometry, button states,
 * timers and error reports, then how labels shrink their font to fit. A test gets its window from
 * MakeForm, or from TMainForm with an adjusted MainFormEnv, and reads the widgets directly. With
 * kBoards passed in, fake device functions answer the board detection; without it no boards are
 * found. ReportedErrors outlives a single window, so tests that expect an error clear it first.
 * The correction is stepped by calling CorrectionTick, so those tests need no event loop.
 */
#include "TestSupport.h"

#include "app/ErrorBox.h"
#include "model/Setup.h"
#include "support/TintProgress.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>

#include <gtest/gtest.h>

namespace {

// A relay board at index 0 with every relay open and an A/D board at index 1.
uint32_t Mask() {
  // Bits 0 and 1 mark two devices, at the indexes the detection label later names as "Relays @ 0"
  // and "A/D @ 1".
  return 0b11;
}
// Tells the two boards apart by index: 0 answers 0x7A10 and any other index 0x7A40. The four
// unnamed outputs stay unwritten.
uint32_t Pid(uint32_t dev, uint32_t *pid, void *, void *, void *, void *) {
  *pid = dev == 0 ? 0x7A10 : 0x7A40;
  return 0;
}
uint32_t Close(uint32_t) {
  return 0;
}
// Stores a full 32-bit word with the low eight bits set, so the caller's buffer must have room for
// a uint32_t.
uint32_t Read(uint32_t, void *lines) {
  *static_cast<uint32_t *>(lines) = 0xFF;
  return 0;
}
// Drops what is written, so Read goes on answering 0xFF whatever was switched before.
uint32_t Write(uint32_t, const void *) {
  return 0;
}
uint32_t Config(uint32_t, const void *, uint32_t *) {
  return 0;
}
// Fills 16 doubles, so the caller must pass room for 16 readings.
uint32_t Scan(uint32_t, double *volts) {
  for (int i = 0; i < 16; ++i)
    volts[i] = 0.5;
  return 0;
}
// The initializers are positional: the functions must stand in the member order of VelmioApi.
const VelmioApi kBoards{Mask, Pid, Close, Read, Write, Config, Scan};

// The defaults agree with each other: two cycles of 0:15:00 give the view span of 1800 s, and the
// total of 1:00:00 holds four such cycles, which is the track's maximum.
TEST(MainFormStartTest, FirstStartShowsTheDefaultSetup) {
  TestBench bench;
  auto form = bench.MakeForm();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Dorvix Kivota 6"));
  EXPECT_EQ(form->width(), 785);
  EXPECT_EQ(form->height(), 513);
  EXPECT_EQ(form->minimumWidth(), 785);
  EXPECT_EQ(form->RepeatEdit->text(), QStringLiteral("0:15:00"));
  EXPECT_EQ(form->TotalTimeEdit->text(), QStringLiteral("1:00:00"));
  EXPECT_EQ(form->LogTimeEdit->text(), QStringLiteral("1"));
  EXPECT_EQ(form->CustomerEdit->text(), QString());
  EXPECT_EQ(form->RefNumEdit->text(), QString());
  EXPECT_EQ(form->RelaysEdit->text(), QStringLiteral("6"));
  for (int k = 0; k < kChannelCount; ++k) {
    SCOPED_TRACE(k);
    const bool used = k < 6;
    EXPECT_EQ(form->VTarEdits[k]->text(), used ? QStringLiteral("5") : QString());
    EXPECT_EQ(form->VTolEdits[k]->text(), used ? QStringLiteral("0.1") : QString());
    // isHidden tells whether the field itself was hidden. isVisible would be false for the used
    // fields too, because the window has not been shown.
    EXPECT_EQ(form->VTarEdits[k]->isHidden(), !used);
    EXPECT_EQ(form->VTolEdits[k]->isHidden(), !used);
  }
  EXPECT_EQ(form->ViewTrack->value(), 2);
  EXPECT_EQ(form->ViewTrack->maximum(), 4);
  EXPECT_EQ(form->ViewLabel->Text(), QStringLiteral("View 2 cycles"));
  EXPECT_EQ(form->Session().MutableSetup().ViewSpanSecs, 1800);
  EXPECT_EQ(form->DetectLabel->Text(), QStringLiteral("Detected:\r\nNO Relays\r\nNO A/D"));
  EXPECT_FALSE(form->GoButton->isEnabled());
  EXPECT_FALSE(form->StopButton->isEnabled());
  // The default schedule is valid, so start-up wrote the whole setup.
  EXPECT_TRUE(QFile::exists(QString::fromStdString(bench.Env().SettingsPath)));
  EXPECT_FALSE(form->Session().MutableSetup().SettingsDirty);
  EXPECT_TRUE(ReportedErrors().empty());
}

// At height 513 the control panel starts at 224 and the progress bar at 200, directly above it.
// The two labels are measured from the panel's own top, at 265 and 225. At height 700 the panel
// moves to 411 and the bar to 387, and both take the new width.
TEST(MainFormStartTest, PanelsStackFromTheBottom) {
  TestBench bench;
  auto form = bench.MakeForm();
  EXPECT_EQ(form->ControlPanel->geometry(), QRect(0, 513 - 289, 785, 289));
  EXPECT_EQ(form->ProgressBar->geometry(), QRect(0, 513 - 289 - 24, 785, 24));
  EXPECT_EQ(form->USBReportLabel->geometry(), QRect(0, 289 - 24, 785, 24));
  EXPECT_EQ(form->ProcessReportLabel->geometry(), QRect(0, 289 - 64, 785, 40));
  form->show(); // a hidden window gets its resize events when shown
  form->resize(1000, 700);
  EXPECT_EQ(form->ControlPanel->geometry(), QRect(0, 700 - 289, 1000, 289));
  EXPECT_EQ(form->ProgressBar->geometry(), QRect(0, 700 - 289 - 24, 1000, 24));
}

TEST(MainFormStartTest, BothBoardsAndASettledScheduleEnableStartAndEnd) {
  TestBench bench;
  auto form = bench.MakeForm(&kBoards);
  EXPECT_EQ(form->DetectLabel->Text(), QStringLiteral("Detected:\r\nRelays @ 0\r\nA/D @ 1"));
  // Construction leaves the correction running; its first tick settles.
  EXPECT_TRUE(form->Diagram->Correcting());
  // Called by hand, since no event loop runs here to fire the timer. The buttons are checked after
  // this step because they need a settled schedule as well as both boards.
  form->Diagram->CorrectionTick();
  EXPECT_FALSE(form->Diagram->Correcting());
  EXPECT_TRUE(form->GoButton->isEnabled());
  EXPECT_TRUE(form->StopButton->isEnabled());
}

TEST(CommitSetupTest, AnInvalidScheduleRunsTheCorrectionAndDisablesStart) {
  TestBench bench;
  auto form = bench.MakeForm(&kBoards);
  // Settles the correction left by construction, so that the disabled buttons below come from the
  // changed channel and not from start-up.
  form->Diagram->CorrectionTick();
  ASSERT_TRUE(form->GoButton->isEnabled());
  form->Session().MutableSetup().Channels[2].On = 1; // same On as its outer neighbour
  // The setup is changed directly, so the flag is set by hand. Without it the last check could not
  // tell a refused save from one that had nothing to write.
  form->Session().MutableSetup().SettingsDirty = true;
  form->Diagram->CommitSetup();
  EXPECT_TRUE(form->Diagram->Correcting());
  EXPECT_FALSE(form->GoButton->isEnabled());
  EXPECT_FALSE(form->StopButton->isEnabled());
  EXPECT_TRUE(form->Session().MutableSetup().SettingsDirty) << "an invalid schedule is never saved";
}

TEST(CommitSetupTest, AFailedSaveKeepsTheSetupDirtyAndIsRetried) {
  TestBench bench;
  auto form = bench.MakeForm();
  ASSERT_FALSE(form->Session().MutableSetup().SettingsDirty);
  // A file where the settings folder must go: every save fails.
  QFile blocker(bench.Dir.filePath(QStringLiteral("blocked")));
  // Opening for writing creates the file, and it stays on disk after close, so no folder of that
  // name can be made.
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const std::string good = form->Session().SettingsPath();
  form->Session().SetSettingsPath(
      bench.Dir.filePath(QStringLiteral("blocked/Kivota_6.reg")).toStdString());
  // The size is compared rather than emptiness, so entries from before this point do not matter.
  const size_t errors = ReportedErrors().size();
  form->Session().MutableSetup().CustomerStr = "Lab 4";
  form->Session().MutableSetup().SettingsDirty = true;
  form->Diagram->CommitSetup();
  EXPECT_TRUE(form->Session().MutableSetup().SettingsDirty);
  EXPECT_EQ(ReportedErrors().size(), errors) << "a failed save shows no error box";
  // The next commit with a valid schedule tries the whole save again.
  form->Session().SetSettingsPath(good);
  form->Diagram->CommitSetup();
  EXPECT_FALSE(form->Session().MutableSetup().SettingsDirty);
}

// ---- the standard error report ------------------------------------------------------

namespace {

// Where the settings folder should be there is a file: nothing can be stored.
std::string BlockedSettingsPath(TestBench &bench) {
  QFile blocker(bench.Dir.filePath(QStringLiteral("blocked")));
  // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
  // in a function that returns a string.
  EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
  return bench.Dir.filePath(QStringLiteral("blocked/Kivota_6.reg")).toStdString();
}

} // namespace

TEST(ErrorBoxTest, AnErrorInAConstructionStepIsShownAndTheRemainingStepsAreSkipped) {
  TestBench bench;
  MainFormEnv env = bench.Env(&kBoards);
  env.SettingsPath = BlockedSettingsPath(bench);
  ReportedErrors().clear();
  // Built directly because the environment had to be changed first. The error does not leave the
  // constructor, so the half-filled window can still be examined.
  TMainForm form(std::move(env));
  // Step 12 moved the view to the default 2 cycles; its store write failed.
  EXPECT_EQ(ReportedErrors(),
            std::vector<QString>{QStringLiteral("Failed to set data for 'ViewCycles'")});
  // The track and label were already updated when the write failed, so the new view stays on show.
  EXPECT_EQ(form.ViewTrack->value(), 2);
  EXPECT_EQ(form.ViewLabel->Text(), QStringLiteral("View 2 cycles"));
  // Steps 13 to 19 never ran: no field texts, no detection, no correction.
  EXPECT_EQ(form.RepeatEdit->text(), QString());
  EXPECT_EQ(form.LogTimeEdit->text(), QString());
  EXPECT_EQ(form.VTarEdits[0]->text(), QString());
  EXPECT_EQ(form.DetectLabel->Text(), QString());
  EXPECT_FALSE(form.GoButton->isEnabled());
  EXPECT_FALSE(form.Diagram->Correcting());
  ReportedErrors().clear();
}

TEST(ErrorBoxTest, AViewChangeThatCannotBeStoredShowsTheBoxAndTheViewStillChanges) {
  TestBench bench;
  auto form = bench.MakeForm();
  form->Session().SetSettingsPath(BlockedSettingsPath(bench));
  ReportedErrors().clear();
  // The view starts at 2, so 3 and 1 are both real changes; a slider set to the value it already
  // has sends no change signal. The pair also covers the plural and the singular label, with spans
  // of 2700 and 900 s.
  for (int cycles : {3, 1}) {
    SCOPED_TRACE(cycles);
    // What the application does with an error that escapes an event's handler.
    try {
      form->ViewTrack->setValue(cycles);
    } catch (const std::exception &e) {
      ReportError(QString::fromUtf8(e.what()));
    }
    EXPECT_EQ(ReportedErrors(),
              std::vector<QString>{QStringLiteral("Failed to set data for 'ViewCycles'")});
    // Cleared inside the loop, so that the second round again expects exactly one message.
    ReportedErrors().clear();
    EXPECT_EQ(form->Session().MutableSetup().ViewCycles, cycles);
    EXPECT_EQ(form->Session().MutableSetup().ViewSpanSecs, 900 * cycles);
    EXPECT_EQ(form->ViewLabel->Text(),
              cycles == 1 ? QStringLiteral("View 1 cycle") : QStringLiteral("View 3 cycles"));
  }
}

TEST(RepaintTest, ManyRequestsBeforeTheQueueEmptiesGiveOnePaint) {
  TestBench bench;
  auto form = bench.MakeForm();
  form->show();
  // Showing asks for a repaint of its own; a slow machine may need more than
  // one pass of the queue before it has happened.
  for (int pass = 0; pass < 50 && form->Diagram->RepaintRequested(); ++pass)
    QApplication::processEvents();
  ASSERT_FALSE(form->Diagram->RepaintRequested());
  form->Diagram->RequestRepaint();
  // The resize falls between the requests, so the pending paint has to use the width of 900 and
  // not the one at the first request.
  form->resize(900, 600);
  form->Diagram->RequestRepaint();
  form->Diagram->RequestRepaint();
  EXPECT_TRUE(form->Diagram->RepaintRequested());
  // A single pass has to be enough here, unlike in the loop above, because the window is already
  // on screen.
  QApplication::processEvents();
  EXPECT_FALSE(form->Diagram->RepaintRequested());
  EXPECT_EQ(form->Diagram->Bitmap().Width(), 900) << "the new size drawn in the same pass";
}

TEST(MainFormStartTest, TheSimulatedBenchSaysSoInTheCaption) {
  TestBench bench;
  MainFormEnv env = bench.Env();
  // Both fields must be set before the environment is moved into the window, which reads them
  // while it is built.
  env.SimulatedBench = true;
  env.DeviceLoadError = QStringLiteral("Cannot load libvelmio.so");
  TMainForm form(std::move(env));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Dorvix Kivota 6 (simulated bench)"));
  EXPECT_EQ(form.USBReportLabel->Text(), QStringLiteral("Cannot load libvelmio.so"));
}

TEST(MainFormStartTest, ControlsSitWhereTheFormPutsThem) {
  TestBench bench;
  auto form = bench.MakeForm();
  EXPECT_EQ(form->GoButton->geometry(), QRect(704, 8, 73, 25));
  EXPECT_EQ(form->GoButton->text(), QStringLiteral("Start"));
  EXPECT_EQ(form->TimePaint->geometry(), QRect(272, 72, 321, 145));
  // The rows are 16 pixels apart, so index 7 sits at 88 + 112 = 200.
  EXPECT_EQ(form->VTolEdits[7]->geometry(), QRect(648, 88 + 16 * 7, 41, 16));
  EXPECT_EQ(form->ResetButton->toolTip(),
            QStringLiteral("Reset overall countdown and clear fault."));
  EXPECT_EQ(form->ProcessReportLabel->Text(),
            QStringLiteral("Drag the rise and fall lines to adjust them."));
  EXPECT_EQ(form->RelaysUpButton->text(), QStringLiteral("/\\"));
  EXPECT_EQ(form->RelaysDnButton->text(), QStringLiteral("\\/"));
  // The diagram's correction: a precise millisecond.
  bool correction = false;
  // One matching timer is enough: the flag gathers the results with |=, so other timers of the
  // diagram do not disturb it.
  for (const QTimer *timer : form->Diagram->findChildren<QTimer *>())
    correction |= timer->interval() == 1 && timer->timerType() == Qt::PreciseTimer;
  EXPECT_TRUE(correction);
  // The run's two clocks: the tick and the recovery's relay a second.
  std::vector<int> intervals;
  for (const QTimer *timer : form->Session().findChildren<QTimer *>())
    intervals.push_back(timer->interval());
  // Sorted so that the comparison does not depend on the order in which the timers were created.
  // The whole list is compared, so an additional timer would fail the test.
  std::sort(intervals.begin(), intervals.end());
  EXPECT_EQ(intervals, (std::vector<int>{15, 1000}));
}

} // namespace

namespace {

// Measures with the label's present font, so the result follows the size that ShrinkToFit chose
// for the current text.
int TextWidthIn(const TLabel &label) {
  return QFontMetrics(label.font()).horizontalAdvance(label.text());
}

// The label is 193 pixels wide and 10 is the largest size allowed. Each SetText picks the size
// afresh between 10 and a floor of 8, so a long text does not leave later ones small.
TEST(LabelTest, ShrinkToFitShowsEachTextWholeAtTheLargestSizeThatFits) {
  TLabel label;
  label.setGeometry(0, 0, 193, 17);
  label.ShrinkToFit(10);
  label.SetText(QStringLiteral("Overall Left: 59:54"));
  EXPECT_EQ(label.font().pixelSize(), 10);

  // A date in a long regional form does not fit at 10 px.
  label.SetText(QStringLiteral("Overall Done: 04:52:47 @ 16 September 2026"));
  const int px = label.font().pixelSize();
  EXPECT_LT(px, 10);
  EXPECT_LE(TextWidthIn(label), 193);
  // Proves the size is the largest one: at one pixel more the same text must run past 193.
  QFont larger = label.font();
  larger.setPixelSize(px + 1);
  EXPECT_GT(QFontMetrics(larger).horizontalAdvance(label.text()), 193) << "not the largest size";

  // A shorter text grows back; one that fits nowhere stays readable.
  label.SetText(QStringLiteral("Cycle Done"));
  EXPECT_EQ(label.font().pixelSize(), 10);
  label.SetText(QString(200, QLatin1Char('W')));
  EXPECT_EQ(label.font().pixelSize(), 8);
}

TEST(LabelTest, FinishTimesFitTheirPanelWhileRunning) {
  TestBench bench;
  auto form = bench.MakeForm();
  // The same long text goes into all three labels, and each is measured against its own contents
  // width, which leaves out any frame or margin.
  for (TLabel *label : {form->CountdownLabel, form->DoneCycleLabel, form->DoneAllLabel}) {
    label->SetText(QStringLiteral("Overall Done: 04:52:47 @ 16 Dec 2026"));
    EXPECT_LE(TextWidthIn(*label), label->contentsRect().width())
        << label->objectName().toStdString();
  }
}

} // namespace
