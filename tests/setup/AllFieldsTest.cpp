// Rules every setup field follows, checked field by field.

#include "SetupFormFixture.h"

#include <functional>

namespace {

using AllFieldsTest = SetupFormTest;

// Holds functions and not widgets: the table is built before any form exists, so each test passes
// in its own form to reach the field and the stored value.
struct FieldCase {
  const char *name;
  std::function<TEdit *(TMainForm &)> field;
  std::function<double(const TMainForm &)> stored;
};

// Counts and seconds are converted to double, so that one comparison serves them and the voltages
// alike.
const FieldCase kRelays{"RelaysEdit", [](TMainForm &f) { return f.RelaysEdit; },
                        [](const TMainForm &f) { return double(f.Session().Setup().PSCount); }};
const FieldCase kTarget{"VTarEdit0", [](TMainForm &f) { return f.VTarEdits[0]; },
                        [](const TMainForm &f) { return f.Session().Setup().Channels[0].TarV; }};
const FieldCase kTolerance{"VTolEdit0", [](TMainForm &f) { return f.VTolEdits[0]; },
                           [](const TMainForm &f) { return f.Session().Setup().Channels[0].TolV; }};
const FieldCase kRepeat{
    "RepeatEdit", [](TMainForm &f) { return f.RepeatEdit; },
    [](const TMainForm &f) { return double(f.Session().Setup().RepeatCycleSecs); }};
const FieldCase kTotal{
    "TotalTimeEdit", [](TMainForm &f) { return f.TotalTimeEdit; },
    [](const TMainForm &f) { return double(f.Session().Setup().CountdownTotalSecs); }};
const FieldCase kLog{"LogTimeEdit", [](TMainForm &f) { return f.LogTimeEdit; },
                     [](const TMainForm &f) { return double(f.Session().Setup().LogDivisor); }};

// The schedule fields and the log interval keep the value in force during a
// run, whatever is typed, and keep their colour; leaving one shows that
// value again.
TEST_F(AllFieldsTest, DuringARunTypingChangesNothingAndLeavingRestoresTheValueInForce) {
  // Each typed text differs from the value in force, so a field that took it would show up in the
  // stored number. The last column is that number as the field writes it, such as 900 s as
  // "0:15:00".
  struct Case {
    FieldCase field;
    const char *typed;
    double inForce;
    FieldState state; // as shown before the run
    const char *afterLeaving;
  } const cases[] = {
      {kRelays, "2", 6, Valid, "6"},
      {kTarget, "7", 5.0, Valid, "5"},
      {kTolerance, "0.5", 0.1, Valid, "0.1"},
      {kRepeat, "5:00", 900, Valid, "0:15:00"},
      {kTotal, "5:00:00", 3600, Valid, "1:00:00"},
      {kLog, "9", 1, Invalid, "1"}, // "abc" typed before the run
  };
  // Typed before the run, this leaves the log interval marked invalid with 1 still stored. The run
  // must neither clear that mark nor change the value.
  Type(form->LogTimeEdit, "abc");
  StartRunClock();
  form->RelaysUpButton->click();
  form->RelaysDnButton->click();
  EXPECT_EQ(form->RelaysEdit->text(), QStringLiteral("6"));
  EXPECT_EQ(Setup().PSCount, 6);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.field.name);
    TEdit *field = c.field.field(*form);
    Type(field, c.typed);
    // Checked twice, after typing and after leaving, because either step could store the typed
    // text.
    EXPECT_EQ(c.field.stored(*form), c.inForce);
    EXPECT_TRUE(ShowsState(field, c.state));
    Leave(field);
    EXPECT_EQ(field->text(), QString::fromUtf8(c.afterLeaving));
    EXPECT_EQ(c.field.stored(*form), c.inForce);
  }
  // Typing 2 into the relay count must not have hidden the fields of channels 3 to 6.
  for (int k = 0; k < 6; ++k)
    EXPECT_TRUE(!form->VTarEdits[k]->isHidden() && !form->VTolEdits[k]->isHidden()) << k;
  StopRunClock();
}

TEST_F(AllFieldsTest, EveryValueTakenMarksTheSettingsChanged) {
  // A struct of its own, because the customer and reference fields hold text and have no number
  // for FieldCase to read. The numbers typed differ from those in force, such as 5 relays against
  // 6 or 16:00 against 0:15:00, so each is a real change.
  struct Case {
    const char *name;
    std::function<TEdit *(TMainForm &)> field;
    const char *typed;
  } const cases[] = {
      {"CustomerEdit", [](TMainForm &f) { return f.CustomerEdit; }, "x"},
      {"RefNumEdit", [](TMainForm &f) { return f.RefNumEdit; }, "y"},
      {kRelays.name, kRelays.field, "5"},
      {kTarget.name, kTarget.field, "3.3"},
      {kTolerance.name, kTolerance.field, "0.5"},
      {kRepeat.name, kRepeat.field, "16:00"},
      {kTotal.name, kTotal.field, "2:00:00"},
      {kLog.name, kLog.field, "5"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    HoldSaves();
    Type(c.field(*form), c.typed);
    EXPECT_TRUE(Setup().SettingsDirty);
  }
}

} // namespace
