// The readings in the table's "V" column follow the scans at most ten times a
// second of the run's counter, and at once when the run changes state; the
// scans themselves, the checks and everything else stay on every tick.
#include "OnScreen.h"
#include "PaintCounter.h"
#include "RunBench.h"

#include "diagram/DiagramDraw.h"
#include "run/ReadingPace.h"
#include "support/ScanBitmap.h"
#include "support/TintProgress.h"

#include <QApplication>
#include <QPaintEvent>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int64_t kMs = 1000000; // counter ticks (the bench's counter runs in ns)

TEST(ReadingPaceTest, DueOnFirstUseOnEveryStateChangeAndOnceAnIntervalHasPassed) {
  using S = RunDisplayState;
  TReadingPace pace(100 * kMs);
  EXPECT_TRUE(pace.Due(0, S::Idle)) << "nothing shown yet";
  pace.Shown(5 * kMs, S::Running);
  struct Case {
    int64_t ScanAt;
    S State;
    bool Due;
  };
  for (const Case &c : {
           Case{5 * kMs, S::Running, false},       // the scan shown
           Case{104 * kMs, S::Running, false},     // a nanosecond short
           Case{105 * kMs - 1, S::Running, false}, //
           Case{105 * kMs, S::Running, true},      // a whole interval
           Case{900 * kMs, S::Running, true},      // long after
           Case{6 * kMs, S::Halted, true},         // halted
           Case{6 * kMs, S::Idle, true},           // ended
       })
    EXPECT_EQ(pace.Due(c.ScanAt, c.State), c.Due) << c.ScanAt << " " << static_cast<int>(c.State);

  pace.Shown(105 * kMs, S::Halted);
  EXPECT_FALSE(pace.Due(150 * kMs, S::Halted)) << "halted, the readings keep the same pace";
  EXPECT_TRUE(pace.Due(205 * kMs, S::Halted));
  EXPECT_TRUE(pace.Due(106 * kMs, S::Running)) << "resumed";

  TReadingPace everyScan;
  everyScan.Shown(10, S::Running);
  EXPECT_TRUE(everyScan.Due(10, S::Running));
}

class ReadingPaceWindowTest : public RunBench {
protected:
  // A tick ms after the previous one, then the repaint it asks for (which
  // the idle moment after the tick would run); the table follows the tick.
  void TickAndPaint(int64_t ms) {
    Bench.Counter.Advance(ms * kMs);
    Form->Session().Tick();
    Form->Diagram->Paint();
  }
  // The "V" cell of channel k as the table shows it.
  std::string Shown(int k) const { return Form->TimePaint->ShownCells()[k + 1][4]; }
  // The table's picture drawn whole from these readings.
  QImage TableWith(const std::array<double, 16> &volts) const {
    TScanBitmap full;
    full.SetSize(Form->TimePaint->Bitmap().Width(), Form->TimePaint->Bitmap().Height());
    DrawTimingTable(full, Form->Session().MutableSetup(), true, volts,
                    RefFromColor(Form->palette().color(QPalette::Button)),
                    RefFromColor(Form->palette().color(QPalette::ButtonText)));
    return full.Image();
  }
};

TEST_F(ReadingPaceWindowTest, ReadingShownIsTheNewestScanOnceATenthOfASecondHasPassed) {
  // Tick spacing, and after how many ticks the tenth of a second is whole.
  struct Case {
    int64_t TickMs;
    int TicksPerRefresh;
  };
  for (const Case &c : {Case{15, 7}, Case{20, 5}, Case{40, 3}, Case{100, 1}, Case{150, 1}}) {
    SCOPED_TRACE(c.TickMs);
    Boards.Lines = 0xFF; // the last case's run left relays closed
    Make();
    Form->GoButton->click();
    // Scan n reads 5 V + n mV: every scan moves the shown digits, as noise does.
    auto scan = [&](int n) { Boards.SetVolts(0, 5.0 + 0.001 * n); };
    auto text = [](int n) { return VoltText(5.0 + 0.001 * n); };
    scan(0);
    TickAndPaint(c.TickMs);
    EXPECT_EQ(Shown(0), text(0)) << "the run's first scan is shown at once";
    for (int n = 1; n <= 4 * c.TicksPerRefresh; ++n) {
      scan(n);
      TickAndPaint(c.TickMs);
      const int shown = n / c.TicksPerRefresh * c.TicksPerRefresh;
      ASSERT_EQ(Shown(0), text(shown)) << "tick " << n;
      EXPECT_EQ(VoltText(Form->Session().MutableRun().AdcVolts[0]), text(n))
          << "the run itself has the newest scan";
    }
    std::array<double, 16> expected = Form->Session().MutableRun().AdcVolts;
    EXPECT_EQ(Form->TimePaint->Bitmap().Image(), TableWith(expected));
  }
}

TEST_F(ReadingPaceWindowTest, ReadingsBetweenRefreshesLeaveThePictureAlone) {
  Make();
  Form->GoButton->click();
  TickAndPaint(15);
  const QImage first = Form->TimePaint->Bitmap().Image().copy();
  Boards.SetVolts(2, 4.95);
  TickAndPaint(15);
  EXPECT_EQ(Form->TimePaint->Bitmap().Image(), first);
  EXPECT_EQ(Shown(2), "5.000");
  for (int n = 0; n < 5; ++n)
    TickAndPaint(15);
  EXPECT_EQ(Form->TimePaint->Bitmap().Image(), first) << "90 ms after the scan shown";
  TickAndPaint(15);
  EXPECT_EQ(Shown(2), "4.950");
  std::array<double, 16> expected = Form->Session().MutableRun().AdcVolts;
  expected[2] = 4.95;
  EXPECT_EQ(Form->TimePaint->Bitmap().Image(), TableWith(expected));
}

TEST_F(ReadingPaceWindowTest, FaultShowsTheReadingsThatHaltedTheRunAtOnce) {
  Make();
  Form->GoButton->click();
  RunUntil(6.0); // every channel closed and settled
  TickAndPaint(15);
  ASSERT_FALSE(Form->Session().Halted());
  EXPECT_EQ(Shown(0), "5.000");

  Boards.SetVolts(0, 4.5);
  TickAndPaint(15); // well within the tenth of a second
  ASSERT_TRUE(Form->Session().Halted());
  EXPECT_TRUE(
      Form->ProcessReportLabel->Text().startsWith(QStringLiteral("PS1, expected 5V, got 4.5V.")));
  EXPECT_EQ(Shown(0), "4.500");
}

TEST_F(ReadingPaceWindowTest, PauseResumeAndResetShowTheNewestScanAtOnce) {
  Make();
  UseCycle(20, 100);
  Form->GoButton->click();
  RunUntil(17.0); // past every window: Pause halts at once
  TickAndPaint(15);
  // Readings within their band, so that no fault halts the run.
  Boards.SetVolts(3, 5.05);
  TickAndPaint(15);
  ASSERT_EQ(Shown(3), "5.000");

  Form->GoButton->click(); // Pause
  ASSERT_TRUE(Form->Session().Halted());
  TickAndPaint(15);
  EXPECT_EQ(Shown(3), "5.050") << "paused";
  Boards.SetVolts(3, 5.06);
  TickAndPaint(15);
  EXPECT_EQ(Shown(3), "5.050") << "halted, at the same pace";

  Form->ResumeButton->click();
  ASSERT_FALSE(Form->Session().Halted());
  TickAndPaint(15);
  EXPECT_EQ(Shown(3), "5.060") << "resumed";

  RunUntil(Form->Session().MutableRun().OverallClock +
           18.0); // the restarted cycle past every window again
  TickAndPaint(15);
  Boards.SetVolts(3, 5.07);
  TickAndPaint(15);
  ASSERT_EQ(Shown(3), "5.060");
  Form->GoButton->click();
  ASSERT_TRUE(Form->ResetButton->isEnabled());
  TickAndPaint(15);
  ASSERT_EQ(Shown(3), "5.070");
  Boards.SetVolts(3, 5.08);
  TickAndPaint(15);
  Form->ResetButton->click();
  TickAndPaint(15);
  EXPECT_EQ(Shown(3), "5.080") << "reset";
}

TEST_F(ReadingPaceWindowTest, TableRedrawnWholeShowsTheNewestScan) {
  Make();
  Form->GoButton->click();
  TickAndPaint(15);
  Boards.SetVolts(1, 4.95);
  TickAndPaint(15);
  ASSERT_EQ(Shown(1), "5.000");

  // A new palette redraws the whole table: from the newest scan.
  QPalette palette = Form->palette();
  palette.setColor(QPalette::Button, QColor(0x20, 0x40, 0x60));
  Form->setPalette(palette);
  Form->Diagram->RequestRepaint();
  Form->Diagram->Paint();
  EXPECT_EQ(Shown(1), "4.950");
  std::array<double, 16> expected{};
  expected.fill(5.0);
  expected[1] = 4.95;
  EXPECT_EQ(Form->TimePaint->Bitmap().Image(), TableWith(expected));
}

TEST_F(ReadingPaceWindowTest, NoisyReadingsChangeTheTableOnScreenAtMostTenTimesASecond) {
  Make();
  Form->show();
  Form->GoButton->click();
  TickAndPaint(15);
  QApplication::processEvents();
  QImage shown = OnScreen(*Form->TimePaint);
  int changes = 0;
  for (int n = 1; n <= 200; ++n) { // three seconds of 15 ms ticks
    // Every scan moves every channel's shown digits, as noise does.
    for (int k = 0; k < 6; ++k)
      Boards.SetVolts(k, 5.0 + 0.001 * ((n + k) % 9));
    TickAndPaint(15);
    QApplication::processEvents();
    QImage now = OnScreen(*Form->TimePaint);
    changes += now != shown;
    shown = std::move(now);
  }
  // 3 s at one refresh per 105 ms (seven ticks): 28 refreshes.
  EXPECT_LE(changes, 29);
  EXPECT_GE(changes, 20);
  EXPECT_EQ(shown, Form->TimePaint->Bitmap().Image()) << "the screen shows the table's picture";
}

} // namespace

namespace {

// While halted every tick sets the finish-time labels again; a tick whose
// texts, readings and run line are what the screen shows repaints nothing.
TEST_F(ReadingPaceWindowTest, TicksThatChangeNothingVisibleRepaintNothing) {
  Make();
  Form->show();
  Form->GoButton->click();
  RunUntil(17.0); // past every window of the 15-minute cycle: Pause halts at once
  Form->GoButton->click();
  ASSERT_TRUE(Form->Session().Halted());
  TickAndPaint(15);
  QApplication::processEvents();

  QWidget *const watched[] = {Form.get(),           Form->TimePaint,         Form->CountdownLabel,
                              Form->DoneCycleLabel, Form->DoneAllLabel,      Form->CompletedLabel,
                              Form->ProgressBar,    Form->ProcessReportLabel};
  std::vector<std::unique_ptr<PaintCounter>> counters;
  for (QWidget *w : watched) {
    counters.push_back(std::make_unique<PaintCounter>());
    w->installEventFilter(counters.back().get());
  }
  for (int n = 0; n < 10; ++n) { // 150 ms: a refresh of the same readings, too
    TickAndPaint(15);
    QApplication::processEvents();
  }
  for (size_t i = 0; i < counters.size(); ++i)
    EXPECT_EQ(counters[i]->Paints, 0) << watched[i]->objectName().toStdString();

  // A second later on the wall clock the finish times move, and their labels
  // repaint (so the counts above are no quirk of the platform).
  Bench.Now = Bench.Now.addSecs(1);
  TickAndPaint(15);
  QApplication::processEvents();
  for (size_t i = 0; i < counters.size(); ++i) {
    if (watched[i] == Form->DoneCycleLabel || watched[i] == Form->DoneAllLabel) {
      EXPECT_GT(counters[i]->Paints, 0) << watched[i]->objectName().toStdString();
    }
    watched[i]->removeEventFilter(counters[i].get());
  }
}

} // namespace
