/*
 * Drives the channel count, the voltages and the two identity texts through the real form, and
 * compares the session's setup with what the fields show. Typing puts a readable value in force at
 * once and colours the count and voltage fields by how the text was taken; leaving a field then
 * rewrites its text from the value in force. The tests begin with six channels in use out of six
 * available, while the form has fields for further channels too. Where a case needs times that
 * typing cannot give, the test writes them straight into the setup before it changes a field.
 */
#include "SetupFormFixture.h"

#include "model/FieldRules.h"

#include <QKeyEvent>

#include <cmath>
#include <cstdint>
#include <string>

namespace {

using ChannelFieldsTest = SetupFormTest;

// Whether the voltage fields of channel k are to be shown (the window itself
// is never shown in these tests).
bool FieldsShown(const TMainForm &form, int k) {
  // isHidden reads the explicit hide flag. isVisible would be false for every field here, because
  // their window is not shown.
  return !form.VTarEdits[k]->isHidden() && !form.VTolEdits[k]->isHidden();
}
// Not the negation of FieldsShown: a channel with just one of its two fields hidden fails both
// checks.
bool FieldsHidden(const TMainForm &form, int k) {
  return form.VTarEdits[k]->isHidden() && form.VTolEdits[k]->isHidden();
}

// The count runs in a ring from 1 to PSMax: up from 6 gives 1, and down from 1 gives 6 again.
TEST_F(ChannelFieldsTest, UpAndDownWrapAroundTheChannelCount) {
  ASSERT_EQ(Setup().PSMax, 6);
  ASSERT_EQ(Setup().PSCount, 6);
  form->RelaysUpButton->click();
  EXPECT_EQ(Setup().PSCount, 1);
  EXPECT_EQ(form->RelaysEdit->text(), QStringLiteral("1"));
  EXPECT_TRUE(FieldsShown(*form, 0));
  for (int k = 1; k < 6; ++k)
    EXPECT_TRUE(FieldsHidden(*form, k)) << k;

  form->RelaysDnButton->click();
  EXPECT_EQ(Setup().PSCount, 6);
  for (int k = 0; k < 6; ++k)
    EXPECT_TRUE(FieldsShown(*form, k)) << k;
  // Index 6 has fields but lies beyond PSMax, so it stays hidden even with the full count in use.
  EXPECT_TRUE(FieldsHidden(*form, 6));

  form->RelaysDnButton->click();
  EXPECT_EQ(Setup().PSCount, 5);
  EXPECT_TRUE(FieldsHidden(*form, 5));
  form->RelaysUpButton->click();
  EXPECT_EQ(Setup().PSCount, 6);
  EXPECT_TRUE(ShowsState(form->RelaysEdit, Valid));
}

// The text "x" is unreadable and leaves 6 in force, so the down button gives 5. Writing the new
// count into the field also clears the Invalid colour.
TEST_F(ChannelFieldsTest, ButtonsCountFromTheCountInForceNotFromTheText) {
  Type(form->RelaysEdit, "x");
  ASSERT_EQ(Setup().PSCount, 6);
  form->RelaysDnButton->click();
  EXPECT_EQ(Setup().PSCount, 5);
  EXPECT_TRUE(ShowsState(form->RelaysEdit, Valid));
}

TEST_F(ChannelFieldsTest, ArrowKeysClickTheButtonsAndNeverReachTheField) {
  form->RelaysEdit->setCursorPosition(0);
  QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
  QApplication::sendEvent(form->RelaysEdit, &up);
  EXPECT_EQ(Setup().PSCount, 1);
  // Shift makes no difference: Down still steps, here from 1 round to 6.
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::ShiftModifier);
  QApplication::sendEvent(form->RelaysEdit, &down);
  EXPECT_EQ(Setup().PSCount, 6);
  EXPECT_EQ(form->RelaysEdit->text(), QStringLiteral("6"));

  // The return value tells the stepping keys from the rest. Left and a digit give false and leave
  // the count at 6, while Down gives true and steps it to 5.
  EXPECT_FALSE(Fields().RelaysEditKeyDown(Qt::Key_Left));
  EXPECT_FALSE(Fields().RelaysEditKeyDown(Qt::Key_5));
  EXPECT_EQ(Setup().PSCount, 6);
  EXPECT_TRUE(Fields().RelaysEditKeyDown(Qt::Key_Down));
  EXPECT_EQ(Setup().PSCount, 5);
}

// One typed count: the state holds right after typing, the last text only once the field has been
// left.
struct CountCase {
  const char *text;
  int32_t count; // -1: unreadable, stays 6
  FieldState state;
  const char *afterLeaving;
};

// A readable number outside the range is pulled to the nearest limit: 9 gives 6, and 0 and -2 give
// 1. "03" and " 2" are in range but still Corrected, since their text differs from the plain form
// of the number.
TEST_F(ChannelFieldsTest, TypedCountsAreLimitedToTheChannelsThatExist) {
  const CountCase cases[] = {
      {"9", 6, Corrected, "6"}, {"0", 1, Corrected, "1"},  {"03", 3, Corrected, "3"},
      {"x", -1, Invalid, "6"},  {"4", 4, Valid, "4"},      {"-2", 1, Corrected, "1"},
      {"", -1, Invalid, "6"},   {" 2", 2, Corrected, "2"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // Back to 6 before each case, so that an unreadable text has a known count to fall back on and
    // no case depends on the one before.
    Type(form->RelaysEdit, "6");
    ASSERT_EQ(Setup().PSCount, 6);
    Type(form->RelaysEdit, c.text);
    const int32_t want = c.count < 0 ? 6 : c.count;
    EXPECT_EQ(Setup().PSCount, want);
    EXPECT_TRUE(ShowsState(form->RelaysEdit, c.state));
    // Exactly the first channels up to the count are shown: for "03" these are 0, 1 and 2.
    for (int k = 0; k < 6; ++k)
      EXPECT_EQ(FieldsShown(*form, k), k < want) << k;
    Leave(form->RelaysEdit);
    EXPECT_EQ(form->RelaysEdit->text(), QString::fromUtf8(c.afterLeaving));
    EXPECT_TRUE(ShowsState(form->RelaysEdit, Valid));
  }
}

TEST_F(ChannelFieldsTest, AChannelComingBackIsNestedInsideItsPredecessor) {
  Type(form->RelaysEdit, "2");
  ASSERT_EQ(Setup().Channels[1].On, 1);
  ASSERT_EQ(Setup().Channels[1].Off, 15);
  // Channel 2 is out of use here, so these times stay as written until the count brings it back.
  // They are wider than channel 1's window of 1 to 15.
  EditSetup().Channels[2].On = 1;
  EditSetup().Channels[2].Off = 20;
  Type(form->RelaysEdit, "3");
  // One second inside channel 1 on either side: 1 + 1 = 2 and 15 - 1 = 14.
  EXPECT_EQ(Setup().Channels[2].On, 2);
  EXPECT_EQ(Setup().Channels[2].Off, 14);
  EXPECT_TRUE(FieldsShown(*form, 2));
  EXPECT_TRUE(FieldsHidden(*form, 3));
}

TEST_F(ChannelFieldsTest, SeveralChannelsComingBackNestInTurn) {
  // Each channel is nested in its predecessor as already adjusted; equal
  // times count as not nested; one that already lies inside keeps its times.
  Type(form->RelaysEdit, "1");
  // The pointer is read again after the count has changed, so it relies on the channel array
  // staying in place.
  TPData *ch = EditSetup().Channels.data();
  ch[0].Off = 10;
  ch[1].On = 0;
  ch[1].Off = 30;
  ch[2].On = 1; // equal to channel 1's adjusted times
  ch[2].Off = 9;
  ch[3].On = 3;
  ch[3].Off = 7;
  Type(form->RelaysEdit, "4");
  // Channel 1 had 0 to 30 and becomes 1 to 9 inside 0 to 10. Channel 2 then equals it and moves to
  // 2 to 8. Channel 3 already lies inside that with 3 to 7 and is left alone.
  const int32_t want[][2] = {{0, 10}, {1, 9}, {2, 8}, {3, 7}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(ch[k].On, want[k][0]) << k;
    EXPECT_EQ(ch[k].Off, want[k][1]) << k;
  }
}

// Lowering the count only takes channels out of use. Channel 4 returns with its typed target and
// with its times of 4 to 12, which are still nested and need no adjusting.
TEST_F(ChannelFieldsTest, ChannelsOutOfUseKeepTheirValues) {
  Type(form->VTarEdits[4], "3.3");
  Type(form->RelaysEdit, "2");
  EXPECT_EQ(Setup().Channels[4].TarV, 3.3);
  EXPECT_EQ(Setup().Channels[4].On, 4);
  Type(form->RelaysEdit, "6");
  EXPECT_EQ(Setup().Channels[4].TarV, 3.3);
  EXPECT_EQ(Setup().Channels[4].On, 4);
  EXPECT_EQ(Setup().Channels[4].Off, 12);
}

// Corrected means that the text will change on leaving, not that the number was refused. "5.0"
// stores exactly 5 but is shown as "5".
TEST_F(ChannelFieldsTest, ATargetIsStoredAsTypedAndShownRoundedOnLeaving) {
  TEdit *target = form->VTarEdits[0];
  Type(target, "5.0");
  EXPECT_EQ(Setup().Channels[0].TarV, 5.0);
  EXPECT_TRUE(ShowsState(target, Corrected));
  Leave(target);
  EXPECT_EQ(target->text(), QStringLiteral("5"));
  EXPECT_TRUE(ShowsState(target, Valid));

  Type(target, "5.123");
  EXPECT_EQ(Setup().Channels[0].TarV, 5.123);
  EXPECT_TRUE(ShowsState(target, Corrected));
  Leave(target);
  EXPECT_EQ(target->text(), QStringLiteral("5.12"));
  // Leaving rounds the stored value as well as the text: 5.123 was in force until now, 5.12 is
  // from here on.
  EXPECT_EQ(Setup().Channels[0].TarV, 5.12);
  EXPECT_TRUE(ShowsState(target, Valid));
}

// One typed voltage; the flag picks the tolerance field instead of the target field.
struct VoltCase {
  const char *text;
  bool tolerance;
  FieldState state; // 2: nothing stored
  double stored;    // the channel's value afterwards; 2 before
};

// Targets run from -10 to 10 and tolerances from 0.01 to 10, limits included. Unlike the channel
// count, a voltage out of range is refused and not pulled to the limit: "10.01" leaves the 2 in
// force.
TEST_F(ChannelFieldsTest, VoltageRanges) {
  const VoltCase cases[] = {
      {"-10", false, Valid, -10.0},    {"10", false, Valid, 10.0},
      {"10.01", false, Invalid, 2.0},  {"-10.01", false, Invalid, 2.0},
      {"0", false, Valid, 0.0},        {"-0", false, Corrected, -0.0},
      {"1e1", false, Corrected, 10.0}, {" 3", false, Corrected, 3.0},
      {"abc", false, Invalid, 2.0},    {"3,3", false, Invalid, 2.0},
      {"", false, Invalid, 2.0},       {"0.01", true, Valid, 0.01},
      {"0.009", true, Invalid, 2.0},   {"0", true, Invalid, 2.0},
      {"10", true, Valid, 10.0},       {"10.001", true, Invalid, 2.0},
      {"-0.5", true, Invalid, 2.0},    {".5", true, Corrected, 0.5},
  };
  const int channel = 3;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.tolerance ? " tolerance" : " target"));
    TEdit *field = c.tolerance ? form->VTolEdits[channel] : form->VTarEdits[channel];
    // A reference into the live setup, so the same name gives the new value after each Type.
    const double &stored =
        c.tolerance ? Setup().Channels[channel].TolV : Setup().Channels[channel].TarV;
    Type(field, "2");
    ASSERT_EQ(stored, 2.0);
    // A valid setup that is saved loses its SettingsDirty flag, which the last check of this loop
    // needs to see.
    HoldSaves();
    Type(field, c.text);
    EXPECT_TRUE(ShowsState(field, c.state));
    EXPECT_EQ(stored, c.stored);
    // -0.0 and 0.0 compare equal, so only the sign bit shows that "-0" is stored as negative zero.
    EXPECT_EQ(std::signbit(stored), std::signbit(c.stored));
    EXPECT_EQ(Setup().SettingsDirty, c.state != Invalid);
  }
}

// Each field gets a value of its own, so a field wired to the wrong channel or kind shows up. The
// second loop also proves that channels from index 6 keep 5 and 0.1.
TEST_F(ChannelFieldsTest, EachVoltageFieldSetsItsOwnChannelAndKind) {
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    Type(form->VTarEdits[k], QString::number(k + 1).toUtf8().constData());
    Type(form->VTolEdits[k], QString::number(0.5 + k).toUtf8().constData());
  }
  for (int k = 0; k < kChannelCount; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(Setup().Channels[k].TarV, k < 6 ? k + 1.0 : 5.0);
    EXPECT_EQ(Setup().Channels[k].TolV, k < 6 ? 0.5 + k : 0.1);
  }
}

TEST_F(ChannelFieldsTest, TheFieldsOfChannelsTheBenchDoesNotHaveTakeNothing) {
  ASSERT_EQ(Setup().PSMax, 6);
  for (TEdit *field : {form->VTarEdits[6], form->VTolEdits[7]}) {
    SCOPED_TRACE(field->objectName().toStdString());
    Type(field, "1.5");
    // No state at all, not Invalid: such a field is not judged, and leaving it does not rewrite
    // its text.
    EXPECT_EQ(FieldStateOf(field), std::nullopt);
    for (const TPData &channel : Setup().Channels) {
      EXPECT_NE(channel.TarV, 1.5);
      EXPECT_NE(channel.TolV, 1.5);
    }
    Leave(field);
    EXPECT_EQ(field->text(), QStringLiteral("1.5"));
  }
}

TEST_F(ChannelFieldsTest, LeavingAnInvalidVoltageRestoresTheValueInForce) {
  Type(form->VTolEdits[0], "0.2");
  // 20 is above the limit of 10, so 0.2 stays in force and is what leaving brings back.
  Type(form->VTolEdits[0], "20");
  EXPECT_TRUE(ShowsState(form->VTolEdits[0], Invalid));
  Leave(form->VTolEdits[0]);
  EXPECT_EQ(form->VTolEdits[0]->text(), QStringLiteral("0.2"));
  EXPECT_TRUE(ShowsState(form->VTolEdits[0], Valid));
}

TEST_F(ChannelFieldsTest, IdentityTextsAreCutToFifteenCharactersAtOnce) {
  Type(form->CustomerEdit, "0123456789abcdef");
  EXPECT_EQ(form->CustomerEdit->text(), QStringLiteral("0123456789abcde"));
  EXPECT_EQ(Setup().CustomerStr, "0123456789abcde");

  // The 16th typed in the middle: the last character goes, the caret stays.
  form->CustomerEdit->setCursorPosition(3);
  form->CustomerEdit->insert(QStringLiteral("X"));
  EXPECT_EQ(form->CustomerEdit->text(), QStringLiteral("012X3456789abcd"));
  EXPECT_EQ(Setup().CustomerStr, "012X3456789abcd");
  // QLineEdit moves its cursor to the end when setText replaces the text, so a cut made that way
  // has to put the caret back behind the inserted X.
  EXPECT_EQ(form->CustomerEdit->cursorPosition(), 4);

  Type(form->RefNumEdit, "REF-0000-1111-2222");
  EXPECT_EQ(form->RefNumEdit->text(), QStringLiteral("REF-0000-1111-2"));
  EXPECT_EQ(Setup().RefNumStr, "REF-0000-1111-2");
}

TEST_F(ChannelFieldsTest, TheLimitCountsCharactersNotBytes) {
  // 18 characters, 20 bytes in UTF-8: cut after the 15th character.
  Type(form->CustomerEdit, "Müller-Lüdenscheid");
  EXPECT_EQ(Setup().CustomerStr, "Müller-Lüdensch");
  EXPECT_EQ(form->CustomerEdit->text(), QString::fromUtf8("Müller-Lüdensch"));

  // 15 characters that take 45 bytes are kept whole.
  Type(form->RefNumEdit, "日本語日本語日本語日本語日本語");
  EXPECT_EQ(Setup().RefNumStr, "日本語日本語日本語日本語日本語");

  // A character outside the basic plane (two UTF-16 units) at the limit is
  // kept whole, and the one after it goes.
  Type(form->CustomerEdit, "abcdefghijklmn😀z");
  // Fourteen letters and the emoji make 15 characters but 16 UTF-16 units. A limit on QString's
  // length would split the surrogate pair.
  EXPECT_EQ(Setup().CustomerStr, "abcdefghijklmn😀");
  EXPECT_EQ(form->CustomerEdit->text(), QString::fromUtf8("abcdefghijklmn😀"));
}

TEST_F(ChannelFieldsTest, IdentityTextsWorkDuringARunAndAreSaved) {
  StartRunClock();
  Type(form->CustomerEdit, "Acme");
  Type(form->RefNumEdit, "R-17");
  EXPECT_EQ(Setup().CustomerStr, "Acme");
  EXPECT_EQ(Setup().RefNumStr, "R-17");
  EXPECT_EQ(FieldStateOf(form->CustomerEdit), std::nullopt); // never coloured
  StopRunClock();
  EXPECT_FALSE(Setup().SettingsDirty); // the valid setup went to the store

  // A second form on the same bench shows the texts from the store, not from the first form's
  // memory.
  auto again = bench.MakeForm();
  EXPECT_EQ(again->CustomerEdit->text(), QStringLiteral("Acme"));
  EXPECT_EQ(again->RefNumEdit->text(), QStringLiteral("R-17"));
}

} // namespace
