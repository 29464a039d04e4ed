// What a diagram repaint costs: a full redraw of the picture at two screen
// sizes with every channel and the densest grid, the timing table, the
// repaint that finds nothing changed (most ticks of a run), and the two
// changes a run makes: the run line moving on by a pixel and one reading's
// shown digits changing; and the two ways of putting the moved run line's
// columns on screen.
//
//   QT_QPA_PLATFORM=offscreen ./DiagramBench --benchmark_repetitions=10
//       --benchmark_report_aggregates_only=true

#include "QtBenchMain.h"
#include "app/MainForm.h"
#include "diagram/DiagramDraw.h"
#include "diagram/DiagramView.h"
#include "diagram/TimingTableView.h"
#include "platform/Counter.h"
#include "run/ReadingPace.h"
#include "support/PutOnScreen.h"
#include "support/ScanBitmap.h"
#include "support/TintProgress.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

// Eight channels, a 50 s cycle shown twice: a span of 100 s draws all five
// grid levels, the 1 s level with 99 lines.
SetupState DenseSetup() {
  SetupState s = DefaultSetup();
  s.PSMax = 8;
  s.PSCount = 8;
  s.RepeatCycleSecs = 50;
  s.ViewCycles = 2;
  s.ViewSpanSecs = 100;
  return s;
}

void BM_DiagramRedraw(benchmark::State &state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const SetupState s = DenseSetup();
  const DiagramGeometry g = MakeDiagramGeometry(w, h, s.PSCount, s.ViewSpanSecs);
  TScanBitmap bmp;
  bmp.SetBrushColor(0);
  bmp.SetSize(w, h);
  const int32_t runX = RunLineX(g, true, 37.5);
  for (auto _ : state) {
    DrawDiagram(bmp, s, g, false, runX);
    benchmark::DoNotOptimize(bmp.Image().constBits());
  }
}
BENCHMARK(BM_DiagramRedraw)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_TableRedraw(benchmark::State &state) {
  const SetupState s = DenseSetup();
  std::array<double, 16> volts{};
  volts.fill(5.0);
  TScanBitmap bmp;
  bmp.SetSize(321, 145);
  for (auto _ : state) {
    DrawTimingTable(bmp, s, true, volts, 0xC8D0D4, 0);
    benchmark::DoNotOptimize(bmp.Image().constBits());
  }
}
BENCHMARK(BM_TableRedraw)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A window whose diagram area is w x h, settled on the dense setup.
struct BenchWindow {
  QTemporaryDir Dir;
  TManualCounter Counter;
  std::unique_ptr<TMainForm> Form;

  BenchWindow(int w, int h, bool running) {
    MainFormEnv env;
    env.SettingsPath = Dir.filePath(QStringLiteral("Kivota_6.reg")).toStdString();
    env.IniPath = Dir.filePath(QStringLiteral("Kivota_6.ini")).toStdString();
    env.Counter = &Counter;
    Form = std::make_unique<TMainForm>(std::move(env));
    Form->show();
    const int below = Form->height() - Form->ProgressBar->y();
    Form->resize(w, h + below);
    Form->Session().MutableSetup() = DenseSetup();
    Form->Diagram->SetCorrecting(false);
    if (running) {
      Form->Session().MutableRun().CycleClock = 12.25;
      Form->Session().MutableRun().AdcVolts.fill(5.0);
      Form->Session().PosePhase(RunPhase::Running); // its ticks never run here
    }
    Repaint(*Form);
  }

  // What a tick's signals have the window do: the diagram at the idle moment
  // after it, the table at once.
  static void Repaint(TMainForm &f) {
    f.Diagram->RequestRepaint();
    f.Diagram->Paint();
    f.TimePaint->Refresh();
  }
};

// A run tick whose picture is what the screen shows already.
void BM_RepaintUnchanged(benchmark::State &state) {
  BenchWindow win(1920, 1080, state.range(0) != 0);
  TMainForm &f = *win.Form;
  for (auto _ : state) {
    f.Session().MutableRun().CycleClock += 1e-9; // moves, but not by a pixel
    BenchWindow::Repaint(f);
  }
}
BENCHMARK(BM_RepaintUnchanged)
    ->ArgName("running")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// A run tick that moves the run line on by one pixel, across the first cycle
// and round again.
void BM_RunLineMoved(benchmark::State &state) {
  BenchWindow win(1920, 1080, true);
  TMainForm &f = *win.Form;
  const double pixel = 1.0 / f.Diagram->Geometry().Scale.PixelsPerSecond;
  for (auto _ : state) {
    f.Session().MutableRun().CycleClock += pixel;
    if (f.Session().MutableRun().CycleClock >= f.Session().MutableSetup().RepeatCycleSecs)
      f.Session().MutableRun().CycleClock = 0.25 * pixel;
    BenchWindow::Repaint(f);
  }
}
BENCHMARK(BM_RunLineMoved)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The two columns a moving run line changes, put on screen through a paint
// of the diagram (0, as ticks did before) or straight from its picture (1,
// as a tick does now). The offscreen platform's flush sends nothing, so the
// difference is the paint's own cost: the event, the painter and the
// repaint bookkeeping.
void BM_RunLineColumnsToScreen(benchmark::State &state) {
  BenchWindow win(1920, 1080, true);
  TMainForm &f = *win.Form;
  const bool direct = state.range(0) != 0;
  for (int pass = 0; pass < 50 && !f.windowHandle()->isExposed(); ++pass)
    QApplication::processEvents();
  const int x = RunLineX(f.Diagram->Geometry(), true, f.Session().MutableRun().CycleClock);
  const QRegion columns(x - 1, 0, 2, f.Diagram->height());
  for (auto _ : state) {
    if (!direct)
      f.Diagram->repaint(columns);
    else if (!PutOnScreenNow(*f.Diagram, f.Diagram->Bitmap().Image(), columns))
      state.SkipWithError("the columns could not be put on screen");
  }
}
BENCHMARK(BM_RunLineColumnsToScreen)
    ->ArgName("direct")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// A run tick whose only change is one channel's shown voltage (a scan a
// tenth of a second after the one shown).
void BM_TableOneVoltChanged(benchmark::State &state) {
  BenchWindow win(1920, 1080, true);
  TMainForm &f = *win.Form;
  for (auto _ : state) {
    f.Session().MutableRun().AdcVolts[3] =
        f.Session().MutableRun().AdcVolts[3] == 5.0 ? 4.987 : 5.0;
    f.Session().MutableRun().LastTick += f.Session().CounterFrequency() / kReadingsPerSecond;
    BenchWindow::Repaint(f);
  }
}
BENCHMARK(BM_TableOneVoltChanged)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A repaint whose schedule changed: diagram, table and the copy request.
void BM_RepaintChanged(benchmark::State &state) {
  BenchWindow win(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), false);
  TMainForm &f = *win.Form;
  int32_t off = 9;
  for (auto _ : state) {
    off = off == 9 ? 8 : 9; // channel 8 stays nested inside channel 7 either way
    f.Session().MutableSetup().Channels[7].Off = off;
    BenchWindow::Repaint(f);
  }
}
BENCHMARK(BM_RepaintChanged)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv) {
  return RunQtBenchmarks(argc, argv);
}
