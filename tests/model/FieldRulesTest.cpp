// The setup fields' rules, without a window: what each text puts in force
// and how the field is to be coloured.

#include "model/FieldRules.h"

#include <QString>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

using enum FieldState;

// The value a reading is expected to put in force; none when nothing is taken.
template <typename T> struct Expect {
  // An empty value means the text must be refused. The tables write that as {{}, Invalid}, and
  // Reads checks it against got.Taken().
  std::optional<T> value;
  FieldState state;
};

// Compares a reading with its expectation in three steps: the state, whether a value was taken,
// then the value itself. It returns an AssertionResult, so that EXPECT_TRUE prints which of the
// three differed. Values are compared exactly, with no tolerance, so 5.123 must arrive as the very
// same double.
template <typename T>
testing::AssertionResult Reads(const FieldReading<T> &got, const Expect<T> &want) {
  if (got.State != want.state)
    return testing::AssertionFailure()
           << "state " << int(got.State) << ", want " << int(want.state);
  if (got.Taken() != want.value.has_value())
    return testing::AssertionFailure() << (got.Taken() ? "taken" : "not taken");
  // By now both sides agree on whether a value was taken, so got.Value is compared only when there
  // is one. What a refused reading holds in Value is not checked.
  if (want.value && got.Value != *want.value)
    return testing::AssertionFailure() << "value " << got.Value << ", want " << *want.value;
  return testing::AssertionSuccess();
}

// Builds a fresh setup for each call, so a change made for one test cannot leak into another. The
// change runs on top of the defaults and may be left out; an empty std::function would throw if
// called, hence the test before the call.
SetupState BenchSetup(const std::function<void(SetupState &)> &change = {}) {
  SetupState s = DefaultSetup(); // cycle 900, run 3600, channel 0 ends at 16, 6 of 6 relays
  if (change)
    change(s);
  return s;
}

// A text and the whole number it should give. The log divisor and relay count tests use it too,
// not just the time fields.
struct TimeCase {
  const char *text;
  Expect<int32_t> want;
};

// A part above 59 is still added up but marked Corrected: "5:75" is 5 * 60 + 75 = 375. Results
// below the floor of 16 + 1 = 17 are raised to it, even from an empty text. The upper end is
// refused instead of clamped: 596523:14:07 is exactly INT32_MAX seconds, and one second more is
// Invalid.
TEST(ReadRepeatCycle, TimeTextsAtLeastOneSecondBeyondChannelZero) {
  const SetupState setup = BenchSetup();
  const TimeCase cases[] = {
      {"45s", {45, Valid}},
      {"1:00s", {60, Valid}},
      {"45S", {{}, Invalid}},
      {"45ss", {{}, Invalid}},
      {"5:75", {375, Corrected}},
      {"90", {90, Corrected}},
      {"2:00:00", {7200, Valid}},
      {"0:15:00", {900, Valid}},
      {"1:2:3:4", {{}, Invalid}},
      {"1:00 ", {{}, Invalid}},
      {"abc", {{}, Invalid}},
      // Channel 0 ends at 16: 17 is the shortest cycle.
      {"17", {17, Valid}},
      {"16", {17, Corrected}},
      {"0:00:10", {17, Corrected}},
      {"", {17, Corrected}},
      {"s", {17, Corrected}},
      {"-5", {17, Corrected}},
      // Totals beyond 32 bits cannot be held.
      {"596523:14:07", {INT32_MAX, Valid}},
      {"596523:14:08", {{}, Invalid}},
      {"99999999:00:00", {{}, Invalid}},
  };
  for (const auto &c : cases)
    EXPECT_TRUE(Reads(ReadRepeatCycle(QString::fromUtf8(c.text), setup), c.want)) << c.text;
}

// The floor is channel 0's Off plus one, taken from the setup passed in. With Off at 15, "10" is
// raised to 16; with Off at 5 the floor is 6, so "10" stands.
TEST(ReadRepeatCycle, TheLowestCycleFollowsChannelZerosEnd) {
  EXPECT_TRUE(
      Reads(ReadRepeatCycle("10", BenchSetup([](SetupState &s) { s.Channels[0].Off = 15; })),
            {16, Corrected}));
  EXPECT_TRUE(Reads(ReadRepeatCycle("10", BenchSetup([](SetupState &s) { s.Channels[0].Off = 5; })),
                    {10, Valid}));
  // A channel 0 ending at the last second a cycle can hold: no wrap to a
  // negative lowest cycle.
  const SetupState full = BenchSetup([](SetupState &s) { s.Channels[0].Off = INT32_MAX; });
  EXPECT_TRUE(Reads(ReadRepeatCycle("5", full), {INT32_MAX, Corrected}));
  // The same floor typed out in full is Valid, so the bound is inclusive even at the top of the
  // range.
  EXPECT_TRUE(Reads(ReadRepeatCycle("596523:14:07", full), {INT32_MAX, Valid}));
}

// The floor here is a whole repeat cycle, 900 seconds in the default setup. "15:00" is exactly 900
// and stands, while "14:59" is 899 and is raised. An empty text also gives one cycle, but a text
// that is no time, such as "bad", is refused.
TEST(ReadTotalTime, TimeTextsAtLeastOneCycle) {
  const SetupState setup = BenchSetup();
  const TimeCase cases[] = {
      {"1:00:00", {3600, Valid}},  {"1:00:00s", {3600, Valid}},    {"3600", {3600, Corrected}},
      {"2:30:00", {9000, Valid}},  {"15:00", {900, Valid}},        {"14:59", {900, Corrected}},
      {"10:00", {900, Corrected}}, {"", {900, Corrected}},         {"bad", {{}, Invalid}},
      {"1:00:00S", {{}, Invalid}}, {"-1:00:00", {900, Corrected}},
  };
  for (const auto &c : cases)
    EXPECT_TRUE(Reads(ReadTotalTime(QString::fromUtf8(c.text), setup), c.want)) << c.text;
  // The cycle is the one in force in the setup given.
  EXPECT_TRUE(
      Reads(ReadTotalTime("1:00:00", BenchSetup([](SetupState &s) { s.RepeatCycleSecs = 4000; })),
            {4000, Corrected}));
}

// Whole numbers outside 1 to 100 are moved to the nearer end, so "250" gives 100 and "-3" gives 1.
// Texts that are no whole number are refused, and so are an empty text and one with a trailing
// space.
TEST(ReadLogDivisor, WholeNumbersBroughtIntoOneToHundred) {
  const TimeCase cases[] = {
      {"1", {1, Valid}},         {"100", {100, Valid}},  {"7", {7, Valid}},
      {"05", {5, Valid}}, // not compared with its plain form
      {"0", {1, Corrected}},     {"-3", {1, Corrected}}, {"101", {100, Corrected}},
      {"250", {100, Corrected}}, {"0x10", {16, Valid}},  {"abc", {{}, Invalid}},
      {"", {{}, Invalid}},       {"5 ", {{}, Invalid}},  {"1.5", {{}, Invalid}},
  };
  for (const auto &c : cases)
    EXPECT_TRUE(Reads(ReadLogDivisor(QString::fromUtf8(c.text)), c.want)) << c.text;
}

// Unlike the log divisor, this field is compared with its plain form: "03" and " 2" are taken, yet
// marked Corrected. The upper end is the setup's PSMax, so "7" becomes 6 here.
TEST(ReadRelayCount, WholeNumbersBroughtIntoTheChannelsThatExist) {
  const SetupState six = BenchSetup();
  const TimeCase cases[] = {
      {"4", {4, Valid}},      {"6", {6, Valid}},     {"1", {1, Valid}},      {"9", {6, Corrected}},
      {"7", {6, Corrected}},  {"0", {1, Corrected}}, {"-2", {1, Corrected}}, {"03", {3, Corrected}},
      {" 2", {2, Corrected}}, {"x", {{}, Invalid}},  {"", {{}, Invalid}},    {"2.0", {{}, Invalid}},
  };
  for (const auto &c : cases)
    EXPECT_TRUE(Reads(ReadRelayCount(QString::fromUtf8(c.text), six), c.want)) << c.text;

  // Raising PSMax to 8 moves the upper end with it, which shows that 6 is not a fixed limit.
  const SetupState eight = BenchSetup([](SetupState &s) { s.PSMax = 8; });
  EXPECT_TRUE(Reads(ReadRelayCount("8", eight), {8, Valid}));
  EXPECT_TRUE(Reads(ReadRelayCount("9", eight), {8, Corrected}));
}

// The steps stay within 1 to PSMax and wrap at both ends: 6 of 6 goes up to 1, and 1 of 6 goes
// down to 6. With a maximum of 1 both directions stay at 1. The 5 of 8 case shows that the wrap
// follows PSMax.
TEST(RelayCountStep, OneMoreOrLessThanTheCountInForceWrapping) {
  struct Case {
    int32_t count, max, up, down;
  } const cases[] = {
      {6, 6, 1, 5}, {1, 6, 2, 6}, {3, 6, 4, 2}, {8, 8, 1, 7}, {1, 1, 1, 1}, {5, 8, 6, 4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " of " << c.max);
    const SetupState s = BenchSetup([&](SetupState &s) {
      s.PSMax = c.max;
      s.PSCount = c.count;
    });
    EXPECT_EQ(RelayCountUp(s), c.up);
    EXPECT_EQ(RelayCountDown(s), c.down);
  }
}

// The counterpart of TimeCase for fields that hold volts, shared by targets and tolerances.
struct VoltCase {
  const char *text;
  Expect<double> want;
};

// A voltage out of range is refused, not moved to the nearest bound as the counts are; both bounds
// themselves are allowed. Corrected means that the number is taken but the text is not the form
// the field would show, as with "5.0" for 5.
TEST(ReadVolts, TargetsFromMinusTenToTen) {
  const VoltCase cases[] = {
      {"5", {5.0, Valid}},        {"5.12", {5.12, Valid}},       {"-10", {-10.0, Valid}},
      {"10", {10.0, Valid}},      {"0", {0.0, Valid}},           {"5.0", {5.0, Corrected}},
      {"5.10", {5.1, Corrected}}, {"5.123", {5.123, Corrected}}, // stored as read
      {"1e1", {10.0, Corrected}}, {" 3", {3.0, Corrected}},      {"+3", {3.0, Corrected}},
      {"10.01", {{}, Invalid}},   {"-10.01", {{}, Invalid}},     {"abc", {{}, Invalid}},
      {"3,3", {{}, Invalid}},     {"", {{}, Invalid}},           {"1e400", {{}, Invalid}},
  };
  for (const auto &c : cases)
    EXPECT_TRUE(Reads(ReadTargetVolts(QString::fromUtf8(c.text)), c.want)) << c.text;

  // A negative zero is kept as typed and is not its plain form ("-0" is).
  const FieldReading<double> minusZero = ReadTargetVolts("-0");
  // This passes for either sign, because -0.0 equals 0.0 in a comparison. Only the signbit check
  // below tells them apart.
  EXPECT_TRUE(Reads(minusZero, {0.0, Corrected}));
  EXPECT_TRUE(std::signbit(minusZero.Value));
}

// Zero and negative tolerances are refused, since the range begins at 0.01 and includes it. As
// with targets, nothing is clamped: "0.009" and "10.001" put no value in force.
TEST(ReadVolts, TolerancesFromOneHundredthToTen) {
  const VoltCase cases[] = {
      {"0.01", {0.01, Valid}},  {"10", {10.0, Valid}},     {"0.1", {0.1, Valid}},
      {".5", {0.5, Corrected}}, {"0.009", {{}, Invalid}},  {"0", {{}, Invalid}},
      {"-0.5", {{}, Invalid}},  {"10.001", {{}, Invalid}}, {"x", {{}, Invalid}},
  };
  for (const auto &c : cases)
    EXPECT_TRUE(Reads(ReadToleranceVolts(QString::fromUtf8(c.text)), c.want)) << c.text;
}

// The limit counts characters, not bytes or UTF-16 units. Fourteen letters and the emoji make 15
// characters although they take 16 units, so the emoji stays whole and only the "z" goes.
TEST(IdentityText, KeepsTheFirstFifteenCharacters) {
  const char *const face = "\xF0\x9F\x98\x80"; // outside the basic plane: two UTF-16 units
  struct Case {
    std::string text, kept;
  } const cases[] = {
      {"", ""},
      {"Acme", "Acme"},
      {"0123456789abcde", "0123456789abcde"},
      {"0123456789abcdef", "0123456789abcde"},
      {"REF-0000-1111-2222", "REF-0000-1111-2"},
      {"Müller-Lüdenscheid", "Müller-Lüdensch"},
      {"日本語日本語日本語日本語日本語", "日本語日本語日本語日本語日本語"},
      {std::string("abcdefghijklmn") + face + "z", std::string("abcdefghijklmn") + face},
  };
  for (const auto &c : cases)
    EXPECT_EQ(IdentityText(QString::fromStdString(c.text)).toStdString(), c.kept) << c.text;
}

// Checks the way back: the text made from a value must be read again as Valid, or a field would
// mark its own text as Corrected. For example, 4000 seconds is 1:06:40, from 3600 + 6 * 60 + 40.
TEST(FieldTexts, AreThePlainFormsTheRulesTakeAsValid) {
  EXPECT_EQ(TimeFieldText(16), QStringLiteral("0:00:16"));
  EXPECT_EQ(TimeFieldText(4000), QStringLiteral("1:06:40"));
  EXPECT_EQ(CountFieldText(6), QStringLiteral("6"));
  EXPECT_EQ(VoltsFieldText(5.0), QStringLiteral("5"));
  EXPECT_EQ(VoltsFieldText(5.123), QStringLiteral("5.12"));
  EXPECT_EQ(VoltsFieldText(0.1), QStringLiteral("0.1"));

  // With channel 0 ending at 0 the lowest cycle is 1 second, so even the shortest time in the list
  // is not raised.
  const SetupState s = BenchSetup([](SetupState &s) { s.Channels[0].Off = 0; });
  for (int32_t secs : {1, 59, 60, 900, 3600, 4000, 86399, 360000})
    EXPECT_TRUE(Reads(ReadRepeatCycle(TimeFieldText(secs), s), {secs, Valid})) << secs;
  for (int32_t n : {1, 5, 100})
    EXPECT_TRUE(Reads(ReadLogDivisor(CountFieldText(n)), {n, Valid})) << n;
  // The text a voltage field shows reads back as the value rounded to two
  // decimals, in the plain form.
  for (double v : {-10.0, -0.5, 0.0, 0.01, 3.3, 5.0, 5.125, 9.999})
    EXPECT_EQ(ReadTargetVolts(VoltsFieldText(v)).State, Valid) << v;
}

} // namespace
