/*
 * Drives the cycle, run length, log interval and view track of the form and checks how a change in
 * one reaches the others. The cycle must end at least one second after channel 0's window, the run
 * must hold at least one cycle, and the track's maximum is the number of whole cycles in the run.
 * A change therefore travels from the cycle to the run and on to the view, and can rewrite fields
 * that nobody typed in. The defaults behind most numbers are a cycle of 900 s, a run of 3600 s and
 * a view of two cycles.
 */
#include "SetupFormFixture.h"

#include <cstdint>

namespace {

using CycleFieldsTest = SetupFormTest;

TEST_F(CycleFieldsTest, StartUpShowsTheDefaultsInNormalColours) {
  EXPECT_EQ(form->RepeatEdit->text(), QStringLiteral("0:15:00"));
  EXPECT_TRUE(ShowsState(form->RepeatEdit, Valid));
  EXPECT_TRUE(ShowsState(form->TotalTimeEdit, Valid));
  EXPECT_TRUE(ShowsState(form->LogTimeEdit, Valid));
  EXPECT_EQ(form->LogCycleLabel->Text(), QStringLiteral("Cycle"));
}

TEST_F(CycleFieldsTest, CycleBelowChannelZerosWindowIsRaisedAndShownOnLeaving) {
  // Written straight into the setup, so nothing reacts until the cycle is typed. The lowest cycle
  // is then 15 + 1 = 16 s.
  EditSetup().Channels[0].Off = 15;
  Type(form->RepeatEdit, "10");
  EXPECT_EQ(Setup().RepeatCycleSecs, 16);
  EXPECT_TRUE(ShowsState(form->RepeatEdit, Corrected));
  EXPECT_EQ(form->RepeatEdit->text(), QStringLiteral("10")); // in force, not yet shown
  Leave(form->RepeatEdit);
  EXPECT_EQ(form->RepeatEdit->text(), QStringLiteral("0:00:16"));
  EXPECT_TRUE(ShowsState(form->RepeatEdit, Valid));
  EXPECT_EQ(Setup().RepeatCycleSecs, 16);
}

// One typed cycle with the seconds in force afterwards and the colour of the field.
struct TimeCase {
  const char *text;
  int32_t secs; // -1: unreadable, the cycle stays 900
  FieldState state;
};

// Parts are added up even when one exceeds 59: "5:75" is 5 * 60 + 75 = 375 s, but Corrected. "s"
// and "-5" fall below the lowest cycle and give 17 s, as channel 0 ends at 16. The longest text
// that fits is 596523 * 3600 + 14 * 60 + 7 = 2147483647 s, and one second more is refused.
TEST_F(CycleFieldsTest, CycleTextsAndTheirStates) {
  const TimeCase cases[] = {
      {"45s", 45, Valid},
      {"1:00s", 60, Valid},
      {"45S", -1, Invalid},
      {"5:75", 375, Corrected},
      {"90", 90, Corrected},
      {"2:00:00", 7200, Valid},
      {"1:2:3:4", -1, Invalid},
      {"45ss", -1, Invalid},
      {"s", 17, Corrected},
      {"-5", 17, Corrected},
      {"1:00 ", -1, Invalid},
      {"0:20:00", 1200, Valid},
      // Totals beyond 32 bits cannot be held.
      {"596523:14:07", 2147483647, Valid},
      {"596523:14:08", -1, Invalid},
      {"99999999:00:00", -1, Invalid},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // Sets 900 s before each case, so that an unreadable text can be seen to change nothing.
    Type(form->RepeatEdit, "15:00");
    ASSERT_EQ(Setup().RepeatCycleSecs, 900);
    Type(form->RepeatEdit, c.text);
    EXPECT_EQ(Setup().RepeatCycleSecs, c.secs < 0 ? 900 : c.secs);
    EXPECT_TRUE(ShowsState(form->RepeatEdit, c.state));
  }
}

TEST_F(CycleFieldsTest, UnreadableCycleComesBackOnLeaving) {
  Type(form->RepeatEdit, "abc");
  EXPECT_TRUE(ShowsState(form->RepeatEdit, Invalid));
  Leave(form->RepeatEdit);
  EXPECT_EQ(form->RepeatEdit->text(), QStringLiteral("0:15:00"));
  EXPECT_TRUE(ShowsState(form->RepeatEdit, Valid));
}

// An empty time field counts as too low, not as unreadable, and takes its lowest value. The log
// interval and the channel count treat empty text as Invalid instead.
TEST_F(CycleFieldsTest, ClearingTheFieldsTakesTheirLowestValues) {
  Type(form->RepeatEdit, "");
  EXPECT_EQ(Setup().RepeatCycleSecs, Setup().Channels[0].Off + 1);
  EXPECT_TRUE(ShowsState(form->RepeatEdit, Corrected));

  Type(form->RepeatEdit, "20:00");
  // The lowest run length follows the cycle in force, which is now 20 minutes or 1200 s.
  Type(form->TotalTimeEdit, "");
  EXPECT_EQ(Setup().CountdownTotalSecs, 1200);
  EXPECT_TRUE(ShowsState(form->TotalTimeEdit, Corrected));
  Leave(form->TotalTimeEdit);
  EXPECT_EQ(form->TotalTimeEdit->text(), QStringLiteral("0:20:00"));
  EXPECT_TRUE(ShowsState(form->TotalTimeEdit, Valid));
}

// A cycle of 4000 s no longer fits into the run of 3600 s, so the run grows to 4000 s. Only one
// whole cycle fits then, the track's maximum drops from 4 to 1, and its position is pulled from 2
// to 1.
TEST_F(CycleFieldsTest, CycleBeyondTheRunLengthLengthensTheRunAndNarrowsTheView) {
  ASSERT_EQ(form->ViewTrack->maximum(), 4);
  ASSERT_EQ(form->ViewTrack->value(), 2);
  Type(form->TotalTimeEdit, "bad"); // the cross-field update recolours this too
  ASSERT_TRUE(ShowsState(form->TotalTimeEdit, Invalid));

  Type(form->RepeatEdit, "1:06:40");
  EXPECT_EQ(Setup().RepeatCycleSecs, 4000);
  EXPECT_EQ(Setup().CountdownTotalSecs, 4000);
  EXPECT_EQ(form->TotalTimeEdit->text(), QStringLiteral("1:06:40"));
  EXPECT_TRUE(ShowsState(form->TotalTimeEdit, Valid));
  EXPECT_TRUE(ShowsState(form->RepeatEdit, Valid));
  EXPECT_EQ(form->ViewTrack->maximum(), 1);
  EXPECT_EQ(form->ViewTrack->value(), 1);
  EXPECT_EQ(Setup().ViewCycles, 1);
  // The view position changed, so the span is at once 1 * 4000 s; when only the cycle length
  // changes, the span lags behind.
  EXPECT_EQ(Setup().ViewSpanSecs, 4000);
  EXPECT_EQ(form->ViewLabel->Text(), QStringLiteral("View 1 cycle"));
  // The view pulled down is the one stored.
  auto again = bench.MakeForm();
  EXPECT_EQ(again->Session().Setup().ViewCycles, 1);
  EXPECT_EQ(again->TotalTimeEdit->text(), QStringLiteral("1:06:40"));
}

// 3600 / 1800 leaves a maximum of 2, so the view stays at two cycles. Those now take 3600 s, while
// the span still holds the old 2 * 900 = 1800 s.
TEST_F(CycleFieldsTest, LongerCycleWithinTheRunKeepsTheRunAndStartsTheViewMoving) {
  Type(form->RepeatEdit, "30:00");
  EXPECT_EQ(Setup().RepeatCycleSecs, 1800);
  EXPECT_EQ(Setup().CountdownTotalSecs, 3600);
  EXPECT_EQ(form->ViewTrack->maximum(), 2);
  EXPECT_EQ(form->ViewTrack->value(), 2);
  // The span is left for the animation to move; meanwhile nothing can start.
  EXPECT_EQ(Setup().ViewSpanSecs, 1800);
  EXPECT_TRUE(form->Diagram->Correcting());
  EXPECT_TRUE(form->Diagram->RepaintRequested());
}

// 600 s is less than one cycle and becomes 900 s. With a single cycle in the run, the view is
// pulled down to 1.
TEST_F(CycleFieldsTest, RunLengthBelowOneCycleIsRaisedToIt) {
  Type(form->TotalTimeEdit, "10:00");
  EXPECT_EQ(Setup().CountdownTotalSecs, 900);
  EXPECT_TRUE(ShowsState(form->TotalTimeEdit, Corrected));
  EXPECT_EQ(form->ViewTrack->maximum(), 1);
  EXPECT_EQ(Setup().ViewCycles, 1);

  Type(form->TotalTimeEdit, "2:30:00");
  EXPECT_EQ(Setup().CountdownTotalSecs, 9000);
  EXPECT_TRUE(ShowsState(form->TotalTimeEdit, Valid));
  // 9000 / 900 gives ten whole cycles.
  EXPECT_EQ(form->ViewTrack->maximum(), 10);
  EXPECT_EQ(Setup().ViewCycles, 1); // raising the maximum leaves the position
}

TEST_F(CycleFieldsTest, RetypingTheValueInForceRecoloursOnly) {
  Type(form->RepeatEdit, "900"); // 900 seconds, over 59: corrected form
  ASSERT_TRUE(ShowsState(form->RepeatEdit, Corrected));
  // From here on SettingsDirty stays readable, as no save can clear it.
  HoldSaves();
  // Painting settles the pending repaint request, so a request seen later must come from the
  // typing that follows.
  form->Diagram->Paint();
  Type(form->RepeatEdit, "15:00");
  EXPECT_TRUE(ShowsState(form->RepeatEdit, Valid));
  EXPECT_FALSE(Setup().SettingsDirty);
  EXPECT_FALSE(form->Diagram->RepaintRequested());

  // The same 3600 s already in force, written without colons: the colour changes and nothing else.
  Type(form->TotalTimeEdit, "3600");
  EXPECT_TRUE(ShowsState(form->TotalTimeEdit, Corrected));
  EXPECT_FALSE(Setup().SettingsDirty);
  EXPECT_FALSE(form->Diagram->RepaintRequested());

  // The log interval is marked changed whenever a number is taken. (Any
  // change of the setup asks the diagram for a repaint, which finds its
  // picture unchanged.)
  Type(form->LogTimeEdit, "01");
  // A leading zero is accepted as it stands here, whereas "03" in the channel count is Corrected.
  EXPECT_TRUE(ShowsState(form->LogTimeEdit, Valid));
  EXPECT_TRUE(Setup().SettingsDirty);
}

// One typed log interval; the label is the word expected beside the field afterwards.
struct LogCase {
  const char *text;
  int32_t divisor; // -1: unreadable, stays as it was (7)
  FieldState state;
  const char *label;
};

// Numbers outside 1 to 100 are pulled to the nearest limit, so "250" gives 100. Hexadecimal is
// read too: "0x10" is 16. The label follows the interval in force and not the text, so "abc" keeps
// 7 and the plural.
TEST_F(CycleFieldsTest, LogIntervalIsKeptWithinOneToHundred) {
  const LogCase cases[] = {
      {"0", 1, Corrected, "Cycle"},   {"250", 100, Corrected, "Cycles"},
      {"abc", -1, Invalid, "Cycles"}, {"1", 1, Valid, "Cycle"},
      {"100", 100, Valid, "Cycles"},  {"101", 100, Corrected, "Cycles"},
      {"-3", 1, Corrected, "Cycle"},  {"05", 5, Valid, "Cycles"},
      {"", -1, Invalid, "Cycles"},    {"0x10", 16, Valid, "Cycles"},
      {"5 ", -1, Invalid, "Cycles"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // Puts 7 in force first, a value that none of the cases expects to store.
    Type(form->LogTimeEdit, "7");
    ASSERT_EQ(Setup().LogDivisor, 7);
    Type(form->LogTimeEdit, c.text);
    EXPECT_EQ(Setup().LogDivisor, c.divisor < 0 ? 7 : c.divisor);
    EXPECT_TRUE(ShowsState(form->LogTimeEdit, c.state));
    EXPECT_EQ(form->LogCycleLabel->Text(), QString::fromUtf8(c.label));
  }
  Type(form->LogTimeEdit, "250");
  Leave(form->LogTimeEdit);
  EXPECT_EQ(form->LogTimeEdit->text(), QStringLiteral("100"));
  EXPECT_TRUE(ShowsState(form->LogTimeEdit, Valid));
}

TEST_F(CycleFieldsTest, TheViewTrackOffersWholeCyclesOfTheRun) {
  EXPECT_EQ(form->ViewTrack->minimum(), 1);
  EXPECT_EQ(form->ViewTrack->maximum(), 4);
  // Clears the flag by hand, so that the check below can only see a change made by the track bar.
  EditSetup().SettingsDirty = false;
  form->Diagram->Paint();
  form->ViewTrack->setValue(3);
  EXPECT_EQ(Setup().ViewCycles, 3);
  // Three cycles of 900 s.
  EXPECT_EQ(Setup().ViewSpanSecs, 2700); // jumps, no animation
  EXPECT_EQ(form->ViewLabel->Text(), QStringLiteral("View 3 cycles"));
  EXPECT_TRUE(form->Diagram->RepaintRequested());
  EXPECT_FALSE(Setup().SettingsDirty); // written on its own, not through a save

  form->ViewTrack->setValue(1);
  EXPECT_EQ(form->ViewLabel->Text(), QStringLiteral("View 1 cycle"));
}

TEST_F(CycleFieldsTest, TheViewTrackMovesDuringARun) {
  StartRunClock();
  form->ViewTrack->setValue(4);
  EXPECT_EQ(Setup().ViewCycles, 4);
  EXPECT_EQ(form->ViewLabel->Text(), QStringLiteral("View 4 cycles"));
  StopRunClock();
}

// No field is left and no save is asked for between the move and the second form, which finds the
// 3 in the store.
TEST_F(CycleFieldsTest, TheViewCountIsStoredAtOnce) {
  form->ViewTrack->setValue(3);
  auto again = bench.MakeForm();
  EXPECT_EQ(again->Session().Setup().ViewCycles, 3);
  EXPECT_EQ(again->ViewTrack->value(), 3);
}

TEST_F(CycleFieldsTest, ARunShorterThanTwoCyclesLeavesTheViewRangeAlone) {
  // A quotient below 1 cannot occur through the fields (the run is at least
  // one cycle), but a stored setup may hold it; the track bar ignores it.
  EditSetup().CountdownTotalSecs = 100;
  // Called directly, because writing into the setup does not by itself update the track. 100 / 900
  // gives 0 whole cycles, below the track's minimum of 1.
  Fields().UpdateViewTrackMax();
  EXPECT_EQ(form->ViewTrack->maximum(), 4);
  // Nor does a cycle of zero, which only a hand-edited store can hold.
  EditSetup().RepeatCycleSecs = 0;
  // The cycle is the divisor, and an integer division by zero is undefined in C++, so zero has to
  // be caught before dividing.
  Fields().UpdateViewTrackMax();
  EXPECT_EQ(form->ViewTrack->maximum(), 4);
}

} // namespace
