#pragma once
// A window on a fake bench for the run tests: a relay board at index 0 and an
// A/D board at index 1 behind a table of plain functions, a hand-driven
// counter, a fixed local time and a temporary working folder for the logs.

#include "FakeBoards.h"
#include "TestSupport.h"

#include "device/DeviceState.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <vector>

class RunBench : public testing::Test {
protected:
  TestBench Bench;
  QTemporaryDir LogDir;
  QString OldDir;
  FakeBoards &Boards = FakeBoards::State();
  std::unique_ptr<TMainForm> Form;

  void SetUp() override {
    Boards = FakeBoards();
    for (int i = 0; i < 16; ++i)
      Boards.SetVolts(i, 5.0); // every default target
    OldDir = QDir::currentPath();
    ASSERT_TRUE(LogDir.isValid());
    ASSERT_TRUE(QDir::setCurrent(LogDir.path()));
  }
  void TearDown() override {
    Form.reset();
    QDir::setCurrent(OldDir);
  }

  TMainForm &Make() {
    Form = Bench.MakeForm(&FakeBoards::Api());
    return *Form;
  }

  // A shorter cycle and run; the view follows so the schedule stays valid.
  void UseCycle(int32_t cycleSecs, int32_t totalSecs) {
    Form->Session().MutableSetup().RepeatCycleSecs = cycleSecs;
    Form->Session().MutableSetup().CountdownTotalSecs = totalSecs;
    Form->Session().MutableSetup().ViewSpanSecs =
        cycleSecs * Form->Session().MutableSetup().ViewCycles;
  }

  void Tick(double secs) {
    Bench.Counter.AdvanceSecs(secs);
    Form->Session().Tick();
  }

  // Ticks of step seconds until the overall clock has reached overall.
  void RunUntil(double overall, double step = 0.05) {
    for (int guard = 0;
         guard < 1000000 && Form->Session().RunActive() && !Form->Session().Halted() &&
         !Form->Session().Recovering() && Form->Session().MutableRun().OverallClock < overall;
         ++guard)
      Tick(step);
  }

  // Recovery steps until recovery has finished; returns how many it took.
  int Recover() {
    int steps = 0;
    while (Form->Session().Recovering() && steps < 100) {
      Form->Session().RecoverStep();
      ++steps;
    }
    return steps;
  }

  QStringList LogLines(const QString &name) const {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
      return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
      lines.removeLast();
    return lines;
  }
};
