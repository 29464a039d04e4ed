#pragma once
// A window on a fake bench for the run tests: a relay board at index 0 and an
// A/D board at index 1 behind a table of plain functions, a hand-driven
// counter, a fixed local time and a temporary working folder for the logs.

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

struct FakeBoards {
  uint32_t Lines = 0xFF;              // relay board as read; writes change it
  std::vector<uint32_t> Written;      // images of successful relay writes
  std::deque<uint32_t> WriteStatuses; // statuses of the next writes; then 0
  uint32_t ConfigStatus = 0;
  int ConfigCalls = 0;
  std::vector<uint8_t> ConfigBlock;
  uint32_t ConfigSize = 0;
  std::array<double, 16> LibraryVolts{}; // what a scan gives (a tenth of the volts)
  uint32_t ScanStatus = 0;

  // Reading of channel i, in volts as the run sees them.
  void SetVolts(int i, double volts) { LibraryVolts[i] = volts / 10.0; }

  static FakeBoards &State() {
    static FakeBoards state;
    return state;
  }

  static const VelmioApi &Api() {
    static const VelmioApi api = {
        [] { return 0b11u; },
        [](uint32_t dev, uint32_t *pid, void *, void *, void *, void *) -> uint32_t {
          *pid = dev == 0 ? kRelayPidFirst : kAdcPidFirst;
          return 0;
        },
        [](uint32_t) -> uint32_t { return 0; },
        [](uint32_t, void *lines) -> uint32_t {
          const uint8_t bytes[4] = {static_cast<uint8_t>(State().Lines), 0, 0, 0};
          std::memcpy(lines, bytes, 4);
          return 0;
        },
        [](uint32_t, const void *image) -> uint32_t {
          FakeBoards &s = State();
          if (!s.WriteStatuses.empty()) {
            const uint32_t status = s.WriteStatuses.front();
            s.WriteStatuses.pop_front();
            if (status != 0)
              return status;
          }
          const auto *bytes = static_cast<const uint8_t *>(image);
          const uint32_t value = bytes[0] | (static_cast<uint32_t>(bytes[1]) << 8);
          s.Written.push_back(value);
          s.Lines = value & 0xFF;
          return 0;
        },
        [](uint32_t, const void *config, uint32_t *size) -> uint32_t {
          FakeBoards &s = State();
          ++s.ConfigCalls;
          s.ConfigSize = *size;
          const auto *bytes = static_cast<const uint8_t *>(config);
          s.ConfigBlock.assign(bytes, bytes + *size);
          return s.ConfigStatus;
        },
        [](uint32_t, double *volts) -> uint32_t {
          for (int i = 0; i < 16; ++i)
            volts[i] = State().LibraryVolts[i];
          return State().ScanStatus;
        },
    };
    return api;
  }
};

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
    Form->Setup.RepeatCycleSecs = cycleSecs;
    Form->Setup.CountdownTotalSecs = totalSecs;
    Form->Setup.ViewSpanSecs = cycleSecs * Form->Setup.ViewCycles;
  }

  void Tick(double secs) {
    Bench.Counter.AdvanceSecs(secs);
    Form->Session().Tick();
  }

  // Ticks of step seconds until the overall clock has reached overall.
  void RunUntil(double overall, double step = 0.05) {
    for (int guard = 0; guard < 1000000 && Form->RunActive() && !Form->Session().Halted() &&
                        !Form->Session().Recovering() && Form->Run.OverallClock < overall;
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
