/*
 * Checks the arithmetic behind a run with no window and no boards, calling plain functions on a
 * SetupState and a RunState. A tick's counter difference becomes elapsed seconds, AdvanceClocks
 * adds these to the clocks in the RunState, and the ClockStep it returns reports a due record, a
 * wrap, a changed countdown or the end. ResetRunClocks comes first where records or the countdown
 * are tested, because it derives the log point and the time left from the setup. Relay images use
 * a clear bit for a closed relay, and the voltage texts read the same form.
 */
#include "run/RunClocks.h"
#include "device/DeviceState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kNsPerTick = 1.0 / 1000000000.0;
constexpr int64_t kTickNs = 15000000; // a 15 ms timer tick on a nanosecond counter

SetupState SetupWithCycle(int32_t cycleSecs, int32_t totalSecs) {
  SetupState setup = DefaultSetup();
  setup.RepeatCycleSecs = cycleSecs;
  setup.CountdownTotalSecs = totalSecs;
  return setup;
}

TEST(ElapsedSecsTest, OrdinaryTickIsMeasuredAndLateTickIsCappedAtATenth) {
  const TickElapsed onTime = ElapsedSecs(1000 + kTickNs, 1000, kNsPerTick);
  EXPECT_DOUBLE_EQ(onTime.Dt, 0.015);
  EXPECT_FALSE(onTime.Late);

  // Two seconds between ticks count as 0.1 s, so a stall cannot carry the clocks far in one step.
  const TickElapsed late = ElapsedSecs(2000000000, 0, kNsPerTick);
  EXPECT_EQ(late.Dt, 0.1);
  EXPECT_TRUE(late.Late);

  // Only more than a tenth counts as late.
  const TickElapsed tenth = ElapsedSecs(1000, 0, 1.0 / 10000.0);
  EXPECT_FALSE(tenth.Late);
}

TEST(RelayImageTest, UsedChannelsCloseInsideTheirWindowEndsIncluded) {
  SetupState setup = DefaultSetup(); // channel k from k to 16 - k
  setup.PSCount = 3;
  struct Case {
    double Clock;
    uint16_t Image;
  };
  // With three channels in use, bits 3 to 7 stay set. At 14.0 channel 2 is at the end of its
  // window and still closed, giving 0xF8; at 14.001 its bit is set again, giving 0xFC.
  const Case cases[] = {
      {0.0, 0xFE},    {0.999, 0xFE}, {1.0, 0xFC},    {2.0, 0xF8},   {14.0, 0xF8},
      {14.001, 0xFC}, {16.0, 0xFE},  {16.001, 0xFF}, {500.0, 0xFF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Clock);
    EXPECT_EQ(RelayImage(setup, c.Clock), c.Image);
  }
  // Channels beyond the relay count stay open even when their window holds
  // the clock.
  setup.PSCount = 8;
  EXPECT_EQ(RelayImage(setup, 8.0), 0x00);
  setup.PSCount = 1;
  EXPECT_EQ(RelayImage(setup, 8.0), 0xFE);
}

TEST(ReadingAtFaultTest, OnlyANumberWithinTheToleranceIsGood) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double Reading;
    bool Fault;
  };
  // 5, 0.25 and 5.25 are exact in binary, so the limit cases test the comparison and not rounding.
  // NaN compares false with everything, so a plain test for a deviation above the tolerance would
  // let it pass.
  const Case cases[] = {
      {5.0, false},         {5.25, false}, // exactly the tolerance: passes
      {4.75, false},        {5.2500001, true}, {4.7499999, true},
      {std::nan(""), true}, {inf, true},       {-inf, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Reading);
    EXPECT_EQ(ReadingAtFault(c.Reading, 5.0, 0.25), c.Fault);
  }
}

class VoltageFaultTextTest : public testing::Test {
protected:
  SetupState Setup = DefaultSetup();
  std::array<double, 16> Volts{};
  void SetUp() override {
    Setup.Channels[2].TarV = 12.0;
    Volts.fill(5.0);
    Volts[2] = 12.0;
  }
};

TEST_F(VoltageFaultTextTest, NamesEveryClosedFaultyChannelInOrder) {
  // 0xC0 below leaves bits 0 to 5 clear, so six channels are checked; index 0 is reported as PS1.
  Volts[0] = 4.5;
  Volts[2] = 0.0;
  EXPECT_EQ(VoltageFaultText(Setup, 0xC0, Volts),
            "PS1, expected 5V, got 4.5V; PS3, expected 12V, got 0V. Click Reset or Resume to "
            "clear this fault.");
}

TEST_F(VoltageFaultTextTest, OpenRelaysAndUnusedChannelsAreNotChecked) {
  Volts[0] = 0.0;  // relay open below
  // Bit 6 of 0x01 is clear, as for a closed relay, so only the relay count keeps this reading out.
  Volts[6] = 99.0; // beyond the relay count of 6
  EXPECT_EQ(VoltageFaultText(Setup, 0x01, Volts), "");
}

TEST_F(VoltageFaultTextTest, ReadingsThatAreNoNumberAreFaultsShownAsSuch) {
  Volts[1] = std::nan("");
  Volts[3] = std::numeric_limits<double>::infinity();
  EXPECT_EQ(VoltageFaultText(Setup, 0xC0, Volts),
            "PS2, expected 5V, got NaNV; PS4, expected 5V, got INFV. Click Reset or Resume to "
            "clear this fault.");
}

TEST(RunClocksTest, StartPutsTheLogPointInTheMiddleOfTheInnermostWindow) {
  SetupState setup = DefaultSetup();
  setup.PSCount = 3; // innermost: channel 2, 2 to 14
  // Default windows are all centred on 8, so only this changed end, with its middle at (2 + 13) /
  // 2 = 7.5, shows which window was used.
  setup.Channels[2].Off = 13;
  setup.LogDivisor = 4;
  RunState run;
  run.CycleClock = 7.0;
  run.CyclesCompleted = 9;
  ResetRunClocks(run, setup);
  EXPECT_EQ(run.LogPoint, 7.5);
  EXPECT_EQ(run.LogClock, 7.5);
  EXPECT_TRUE(run.LogArmed);
  EXPECT_EQ(run.LogCountdown, 4);
  EXPECT_EQ(run.CycleClock, 0.0);
  EXPECT_EQ(run.OverallClock, 0.0);
  EXPECT_EQ(run.OverallLeftSecs, 3600);
  EXPECT_EQ(run.CyclesCompleted, 0);
}

// Cycle number (first cycle is 1) of every record of a run of the given
// length, ticking dt at a time.
std::vector<int> RecordCycles(SetupState setup, double dt) {
  RunState run;
  ResetRunClocks(run, setup);
  std::vector<int> cycles;
  // The bound keeps a run that never reports its end from hanging the test.
  for (int guard = 0; guard < 10000000; ++guard) {
    const ClockStep step = AdvanceClocks(run, setup, dt);
    if (step.LogDue) {
      cycles.push_back(run.CyclesCompleted + 1);
      EXPECT_NEAR(run.CycleClock, run.LogPoint, dt) << "cycle " << cycles.back();
    }
    if (step.Ended)
      break;
  }
  return cycles;
}

TEST(RunClocksTest, LogDivisorThreeTakesRecordsInCyclesOneFourAndSeven) {
  // 200 s hold ten cycles of 20 s. With a divisor of 3 the first cycle is still recorded, then
  // every third one after it.
  SetupState setup = SetupWithCycle(20, 200);
  setup.LogDivisor = 3;
  EXPECT_EQ(RecordCycles(setup, 0.015), (std::vector<int>{1, 4, 7, 10}));
  setup.LogDivisor = 1;
  EXPECT_EQ(RecordCycles(setup, 0.015), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(RunClocksTest, WrapCountsTheCycleAndKeepsTheRemainder) {
  const SetupState setup = SetupWithCycle(20, 3600);
  RunState run;
  ResetRunClocks(run, setup);
  run.CycleClock = 19.95;
  // 19.95 + 0.1 passes 20 by 0.05 s, which carries into the new cycle. LogClock counts down from
  // the log point at 8, so it already stands 0.05 s lower.
  const ClockStep step = AdvanceClocks(run, setup, 0.1);
  EXPECT_TRUE(step.Wrapped);
  EXPECT_EQ(run.CyclesCompleted, 1);
  EXPECT_NEAR(run.CycleClock, 0.05, 1e-12);
  EXPECT_NEAR(run.LogClock, 8.0 - 0.05, 1e-12);
}

TEST(RunClocksTest, OverallLeftIsTheCeilingOfWhatRemains) {
  const SetupState setup = SetupWithCycle(900, 3600);
  RunState run;
  ResetRunClocks(run, setup);
  ClockStep step = AdvanceClocks(run, setup, 0.015);
  EXPECT_FALSE(step.LeftChanged); // ceil(3599.985) is still 3600
  EXPECT_EQ(step.Progress, 0);
  // 0.99 + 0.015 = 1.005 leaves 3598.995 s, whose ceiling is 3599.
  run.OverallClock = 0.99;
  step = AdvanceClocks(run, setup, 0.015);
  EXPECT_TRUE(step.LeftChanged);
  EXPECT_EQ(run.OverallLeftSecs, 3599);
  EXPECT_EQ(step.Progress, 1);
}

// With 32-bit clocks a 15 ms step stops changing the sum after about 73 hours,
// and such a run never ends.
TEST(RunClocksTest, EightyHourRunOfFifteenMillisecondTicksEnds) {
  // 288450 s are 320.5 cycles of 900 s, so the run ends halfway through cycle 321, after that
  // cycle's log point, and takes 19230000 ticks.
  const int32_t total = 80 * 3600 + 450;
  const SetupState setup = SetupWithCycle(900, total);
  RunState run;
  ResetRunClocks(run, setup);
  const int64_t expectedTicks = total * int64_t{1000} / 15;
  int64_t ticks = 0;
  int records = 0;
  bool ended = false;
  while (!ended && ticks < expectedTicks + 1000) {
    const ClockStep step = AdvanceClocks(run, setup, kTickNs * kNsPerTick);
    records += step.LogDue ? 1 : 0;
    ended = step.Ended;
    ++ticks;
  }
  ASSERT_TRUE(ended);
  EXPECT_NEAR(static_cast<double>(ticks), static_cast<double>(expectedTicks), 1.0);
  EXPECT_EQ(run.CyclesCompleted, 320);
  EXPECT_EQ(records, 321); // the unfinished last cycle took its record too
  EXPECT_EQ(run.OverallLeftSecs, 0);
  EXPECT_NEAR(run.CycleClock, 450.0, 0.015);
}

// A plain double sum of 15 ms steps late in a year-long run gains about half a
// millisecond per million ticks; the clocks must stay with the counter.
TEST(RunClocksTest, ClocksKeepCounterTimeLateInAYearLongRun) {
  const double year = 365.0 * 86400.0;
  SetupState setup =
      SetupWithCycle(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max());
  RunState run;
  ResetRunClocks(run, setup);
  run.CycleClock = year;
  run.OverallClock = year;
  run.LogArmed = false;
  const double dt = ElapsedSecs(kTickNs, 0, kNsPerTick).Dt;
  const int steps = 1000000;
  for (int i = 0; i < steps; ++i)
    AdvanceClocks(run, setup, dt);
  // One multiplication in place of a million additions, so the reference does not gather an error
  // step by step.
  const long double exact = static_cast<long double>(year) + steps * static_cast<long double>(dt);
  EXPECT_NEAR(static_cast<double>(run.OverallClock - exact), 0.0, 1e-6);
  EXPECT_NEAR(static_cast<double>(run.CycleClock - exact), 0.0, 1e-6);
}

TEST(RunClocksTest, RestartCycleKeepsOrRestartsTheOverallCountdown) {
  RunState run;
  run.CycleClock = 12.0;
  run.OverallClock = 500.0;
  run.CyclesCompleted = 3;
  // The flag decides only about the overall clock; the completed cycles survive both calls.
  RestartCycle(run, false);
  EXPECT_EQ(run.CycleClock, 0.0);
  EXPECT_EQ(run.OverallClock, 500.0);
  run.CycleClock = 12.0;
  RestartCycle(run, true);
  EXPECT_EQ(run.CycleClock, 0.0);
  EXPECT_EQ(run.OverallClock, 0.0);
  EXPECT_EQ(run.CyclesCompleted, 3);
}

} // namespace
