/*
 * Checks the setup's defaults, the verdict on its schedule and the repair of stored values. The
 * tests start from DefaultSetup, change a few fields, then ask ScheduleStatusOf for a verdict or
 * let BringStoredSetupIntoRange correct the setup in place. A schedule counts as Valid only once
 * ViewSpanSecs equals RepeatCycleSecs times ViewCycles, so tests that expect Valid must set the
 * span as well.
 */
#include "model/Setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// The defaults leave ViewSpanSecs at 0, which reads as Settling. Filling in 900 * 2 = 1800 gives a
// Valid setup, so that a case's own change decides the verdict.
SetupState Settled() {
  SetupState s = DefaultSetup();
  s.ViewSpanSecs = s.RepeatCycleSecs * s.ViewCycles;
  return s;
}

// Channel k is on from second k to 16 - k, so each window lies inside the one before: channel 5
// runs from 5 to 11. The loop goes through kChannelCount channels, more than the six in use, and
// colors needs an entry for each.
TEST(DefaultSetupTest, ChannelsAreNestedWithTheirNamesAndColours) {
  const SetupState s = DefaultSetup();
  EXPECT_EQ(s.PSMax, 6);
  EXPECT_EQ(s.PSCount, 6);
  EXPECT_EQ(s.RepeatCycleSecs, 900);
  EXPECT_EQ(s.CountdownTotalSecs, 3600);
  EXPECT_EQ(s.ViewCycles, 2);
  EXPECT_EQ(s.ViewSpanSecs, 0);
  EXPECT_EQ(s.LogDivisor, 1);
  const uint32_t colors[] = {0xFFC000, 0xFF00FF, 0x00C0FF, 0xA0A0A0,
                             0x3030FF, 0x30C030, 0xFF3030, 0x80FFF0};
  for (int k = 0; k < kChannelCount; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(s.Channels[k].Name, "PS" + std::to_string(k + 1));
    EXPECT_EQ(s.Channels[k].On, k);
    EXPECT_EQ(s.Channels[k].Off, 16 - k);
    EXPECT_EQ(s.Channels[k].Color, colors[k]);
    EXPECT_EQ(s.Channels[k].TarV, 5.0);
    EXPECT_EQ(s.Channels[k].TolV, 0.1);
  }
}

struct StatusCase {
  const char *What;
  std::function<void(SetupState &)> Change;
  ScheduleStatus Status;
};

class ScheduleStatusTest : public testing::TestWithParam<StatusCase> {};

// Change runs after the span is settled, so a case that alters the cycle must also bring
// ViewSpanSecs into line if it expects Valid.
TEST_P(ScheduleStatusTest, Decides) {
  SetupState s = Settled();
  GetParam().Change(s);
  EXPECT_EQ(ScheduleStatusOf(s), GetParam().Status) << GetParam().What;
}

// The changes work against the default nesting of k to 16 - k: setting Channels[2].On to 1 meets
// channel 1's On, and Channels[5].Off at 5 meets its own On.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScheduleStatusTest,
    testing::Values(
        StatusCase{"default, settled", [](SetupState &) {}, ScheduleStatus::Valid},
        StatusCase{"default, view not there yet", [](SetupState &s) { s.ViewSpanSecs = 0; },
                   ScheduleStatus::Settling},
        StatusCase{"channel 0 not at second 0", [](SetupState &s) { s.Channels[0].On = 1; },
                   ScheduleStatus::Invalid},
        StatusCase{"channel 0 opens at the cycle's end",
                   [](SetupState &s) { s.Channels[0].Off = 900; }, ScheduleStatus::Invalid},
        StatusCase{"channel 0 opens one second before the end",
                   [](SetupState &s) {
                     s.PSCount = 1;
                     s.Channels[0].Off = 299;
                     s.RepeatCycleSecs = 300;
                     // This is 300 * 2, the span for the new cycle; the old 1800 would give
                     // Settling.
                     s.ViewSpanSecs = 600;
                   },
                   ScheduleStatus::Valid},
        StatusCase{"neighbours with the same On", [](SetupState &s) { s.Channels[2].On = 1; },
                   ScheduleStatus::Invalid},
        StatusCase{"neighbours with the same Off", [](SetupState &s) { s.Channels[2].Off = 15; },
                   ScheduleStatus::Invalid},
        StatusCase{"an outer window wider than 300", [](SetupState &s) { s.Channels[0].Off = 301; },
                   ScheduleStatus::Invalid},
        StatusCase{"an outer window of exactly 300", [](SetupState &s) { s.Channels[0].Off = 300; },
                   ScheduleStatus::Valid},
        StatusCase{"a single channel wider than 300 is no fault of the check",
                   [](SetupState &s) {
                     // With more channels in use an outer window this wide is Invalid, as the 301
                     // case shows.
                     s.PSCount = 1;
                     s.Channels[0].Off = 400;
                   },
                   ScheduleStatus::Valid},
        StatusCase{"the innermost window empty", [](SetupState &s) { s.Channels[5].Off = 5; },
                   ScheduleStatus::Invalid},
        StatusCase{"channels beyond PSCount are not looked at",
                   [](SetupState &s) {
                     s.PSCount = 2;
                     s.Channels[2].On = -50;
                   },
                   ScheduleStatus::Valid},
        StatusCase{"a view product beyond 32 bits never matches",
                   [](SetupState &s) {
                     // The true product is 8000000000, whose low 32 bits are 3705032704, just what
                     // ViewSpanSecs holds. A product computed in 32 bits would match and give
                     // Valid, so the comparison must be made in a wider type.
                     s.RepeatCycleSecs = 2000000000;
                     s.ViewCycles = 4;
                     s.ViewSpanSecs = static_cast<int32_t>(uint32_t{3705032704u});
                   },
                   ScheduleStatus::Settling}));

// Each window needs a second of margin on both sides of the next one. With six channels the
// innermost needs 1 second and the outermost 1 + 2 * 5 = 11; from the other end, 300 shrinks to
// 300 - 2 * 5 = 290.
TEST(WindowBoundsTest, FollowTheChannelCount) {
  SetupState s = DefaultSetup();
  s.PSCount = 6;
  EXPECT_EQ(MinWindowSecs(s, 0), 11);
  EXPECT_EQ(MaxWindowSecs(s, 0), 300);
  EXPECT_EQ(MinWindowSecs(s, 5), 1);
  EXPECT_EQ(MaxWindowSecs(s, 5), 290);
}

} // namespace

namespace {

TEST(StoredSetupTest, WhatTheProgramSavesIsLeftAsItIs) {
  SetupState s = DefaultSetup();
  s.CustomerStr = "Lab 4";
  s.Channels[0].Off = 400; // a single wide window is the correction's to clamp
  s.PSCount = 1;
  const SetupState before = s;
  BringStoredSetupIntoRange(s);
  EXPECT_EQ(s.Channels[0].Off, before.Channels[0].Off);
  EXPECT_EQ(s.RepeatCycleSecs, before.RepeatCycleSecs);
  EXPECT_EQ(s.CustomerStr, before.CustomerStr);
  EXPECT_EQ(s.ViewCycles, before.ViewCycles);
}

// The bounds depend on each other: the cycle is first raised to 17, and the total of -5 then rises
// to that cycle. Too many view cycles fall back to 1 instead of a maximum. Volts that are not
// finite return to the defaults of 5.0 and 0.1.
TEST(StoredSetupTest, ValuesTheEditorNeverMakesComeBackIntoRange) {
  SetupState s = DefaultSetup();
  s.RepeatCycleSecs = 0;
  s.CountdownTotalSecs = -5;
  s.LogDivisor = 500;
  s.ViewCycles = 1000000;
  s.CustomerStr = "0123456789abcdefXYZ";
  s.RefNumStr = "äöüäöüäöüäöüäöüäöü"; // 18 two-byte characters
  s.Channels[1].TarV = std::nan("");
  s.Channels[2].TolV = INFINITY;
  s.Channels[3].TarV = 50.0;
  BringStoredSetupIntoRange(s);
  EXPECT_EQ(s.RepeatCycleSecs, 17); // above channel 0's Off of 16
  EXPECT_EQ(s.CountdownTotalSecs, 17);
  EXPECT_EQ(s.LogDivisor, 100);
  EXPECT_EQ(s.ViewCycles, 1);
  EXPECT_EQ(s.CustomerStr, "0123456789abcde");
  EXPECT_EQ(s.RefNumStr, "äöüäöüäöüäöüäöü");
  EXPECT_EQ(s.Channels[1].TarV, 5.0);
  EXPECT_EQ(s.Channels[2].TolV, 0.1);
  EXPECT_EQ(s.Channels[3].TarV, 50.0) << "a target beyond the field's range is kept";
}

// Only the verdict is checked, not the exact seconds chosen. The difference between channel 3's
// Off and On is -4000000000, which does not fit in 32 bits.
TEST(StoredSetupTest, WindowsOutOfOrderAreNestedWithinTheirBounds) {
  SetupState s = DefaultSetup();
  s.Channels[0] = {0, 20, "PS1", 0, 5.0, 0.1};
  s.Channels[1].On = 30; // beyond its outer neighbour altogether
  s.Channels[1].Off = 40;
  s.Channels[3].On = 2000000000; // absurd values stay within reach of sums
  s.Channels[3].Off = -2000000000;
  BringStoredSetupIntoRange(s);
  // The span has to match the repaired cycle, or the verdict would be Settling even with well
  // nested windows.
  s.ViewSpanSecs = s.RepeatCycleSecs * s.ViewCycles;
  EXPECT_EQ(ScheduleStatusOf(s), ScheduleStatus::Valid);
}

TEST(StoredSetupTest, Utf8PrefixNeverSplitsACharacter) {
  EXPECT_EQ(Utf8Prefix("abc", 15), "abc");
  // The limit of 2 counts characters, so the result has four bytes: "a" and the three of the euro
  // sign. The literal is split because "b" would otherwise be read as another digit of the hex
  // escape.
  EXPECT_EQ(Utf8Prefix("a\xE2\x82\xAC"
                       "b",
                       2),
            "a\xE2\x82\xAC");
  EXPECT_EQ(Utf8Prefix("\xF0\x9F\x98\x80x", 1), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8Prefix("abc", 0), "");
}

} // namespace
