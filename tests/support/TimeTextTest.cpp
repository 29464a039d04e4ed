// Time and number text.
#include "support/TimeText.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

// ---- RoundAway --------------------------------------------------------------

struct RoundCase {
  long double x;
  int32_t want;
};

// A fraction of whatever size moves the result to the next integer farther from zero, so 2.1 gives
// 3 and even 1e-30 gives 1. In these rows 0 comes out of the two zeros and of not-a-number alone,
// which the halving test below depends on.
TEST(RoundAway, Table) {
  const long double inf = std::numeric_limits<long double>::infinity();
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  // The limit applies to the rounded value: -2147483647.5 still reaches INT32_MIN by plain
  // rounding, while -2147483648.25 would become -2147483649 and is held at INT32_MIN.
  const RoundCase cases[] = {
      {2.1L, 3},
      {2.0L, 2},
      {0.5L, 1},
      {-0.5L, -1},
      {-2.1L, -3},
      {0.0L, 0},
      {-0.0L, 0},
      {1e-30L, 1},
      {-1e-30L, -1},
      {2.5L, 3},
      {-2.5L, -3},
      {7.0L, 7},
      {-7.0L, -7},
      {0.9999L, 1},
      {-0.9999L, -1},
      {2147483646.5L, 2147483647},
      {2147483647.0L, 2147483647},
      {-2147483648.0L, INT32_MIN},
      {-2147483647.5L, INT32_MIN},
      // Beyond 32 bits the result saturates.
      {2147483647.25L, INT32_MAX},
      {2147483648.0L, INT32_MAX},
      {1e30L, INT32_MAX},
      {inf, INT32_MAX},
      {-2147483648.25L, INT32_MIN},
      {-2147483649.0L, INT32_MIN},
      {-1e30L, INT32_MIN},
      {-inf, INT32_MIN},
      // Not a number gives zero.
      {nan, 0},
      {-nan, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(RoundAway(c.x), c.want) << static_cast<double>(c.x);
}

// The schedule correction relies on: for a non-zero d, RoundAway(d * 0.5) is non-zero, has
// d's sign and is at most |d|, so subtracting it repeatedly reaches 0.
TEST(RoundAway, HalvingReachesZero) {
  // Small values of both signs show the last steps, for example 7 loses 4, then 2, then 1. The
  // extremes give the longest runs.
  const int32_t ds[] = {1, -1, 2, -2, 3, -3, 7, -1000, 999999, INT32_MAX, INT32_MIN, INT32_MIN + 1};
  for (int32_t d0 : ds) {
    // 64 bits are needed because the magnitude of INT32_MIN, 2147483648, does not fit in int32_t.
    int64_t d = d0;
    int steps = 0;
    while (d != 0) {
      const int32_t r = RoundAway(static_cast<long double>(d) * 0.5L);
      // This must be an ASSERT, which leaves the test: with r at 0, d would stay the same and the
      // loop would not advance.
      ASSERT_NE(r, 0) << d;
      ASSERT_EQ(r > 0, d > 0) << d;
      // Together with the sign check this rules out a step past zero, so d shrinks without
      // changing sign.
      ASSERT_LE(std::llabs(r), std::llabs(d)) << d;
      d -= r;
      // Each step leaves half of d, rounded toward zero. INT32_MIN therefore needs 32 steps and
      // INT32_MAX 31, well below the limit.
      ASSERT_LT(++steps, 100) << d0;
    }
  }
}

// ---- LastCharPos ------------------------------------------------------------

TEST(LastCharPos, Table) {
  // Positions count from 1, so 0 is free to mean that the character was not found. In "1:02:03"
  // the second colon is the fifth character, hence 5.
  struct Case {
    char ch;
    // A std::string carries its length, which lets the last row hold a NUL inside the text and
    // find it at position 2.
    std::string s;
    // maxPos is a count of leading characters to search. It may exceed the length, and 0 or a
    // negative value searches nothing.
    int32_t maxPos, want;
  } const cases[] = {
      {':', "", INT32_MAX, 0},
      {':', "abc", INT32_MAX, 0},
      {':', "1:02:03", INT32_MAX, 5},
      {':', "1:02:", INT32_MAX, 5}, // ends in it: the text's length
      {':', ":", INT32_MAX, 1},
      {':', ":abc", INT32_MAX, 1},
      {':', "1:02:03", 4, 2}, // only the first 4 characters
      {':', "1:02:03", 5, 5},
      {':', "1:02:03", 1, 0},
      {':', "1:02:03", 0, 0},
      {':', "1:02:03", -7, 0},
      {'\r', "a\r\nb\r\nc", INT32_MAX, 5},
      {'\0', std::string("a\0b", 3), INT32_MAX, 2},
  };
  for (const auto &c : cases)
    EXPECT_EQ(LastCharPos(c.ch, c.s, c.maxPos), c.want) << c.s << " max " << c.maxPos;
}

// ---- SecsToText -------------------------------------------------------------

TEST(SecsToText, Table) {
  // Negative times carry the sign in each non-zero field, as truncating division leaves it: -3661
  // splits into -1, -1 and -1. Padding fills a field to two characters, so 5 becomes "05" while
  // "-5" is already wide enough.
  struct Case {
    int32_t secs;
    // The expected texts for modes 0, 1 and 2. Modes 0 and 1 drop leading zero fields and differ
    // below one minute, where mode 1 adds "s". Mode 2 keeps all three fields. From one hour up, in
    // either direction, the three agree.
    const char *m0, *m1, *m2;
  } const cases[] = {
      {0, "0", "0s", "0:00:00"},
      {5, "5", "5s", "0:00:05"},
      {59, "59", "59s", "0:00:59"},
      {60, "1:00", "1:00", "0:01:00"},
      {65, "1:05", "1:05", "0:01:05"},
      {900, "15:00", "15:00", "0:15:00"},
      {3599, "59:59", "59:59", "0:59:59"},
      {3600, "1:00:00", "1:00:00", "1:00:00"},
      {3725, "1:02:05", "1:02:05", "1:02:05"},
      {86400, "24:00:00", "24:00:00", "24:00:00"}, // hours not limited to 24
      {360000, "100:00:00", "100:00:00", "100:00:00"},
      {-5, "-5", "-5s", "0:00:-5"},
      {-65, "-1:-5", "-1:-5", "0:-1:-5"},
      {-600, "-10:00", "-10:00", "0:-10:00"},
      {-3600, "-1:00:00", "-1:00:00", "-1:00:00"},
      {-3661, "-1:-1:-1", "-1:-1:-1", "-1:-1:-1"},
      // 2147483647 = 596523 h 14 min 7 s; INT32_MIN the same with -8 s.
      {INT32_MAX, "596523:14:07", "596523:14:07", "596523:14:07"},
      {INT32_MIN, "-596523:-14:-8", "-596523:-14:-8", "-596523:-14:-8"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(SecsToText(c.secs, 0), c.m0) << c.secs;
    EXPECT_EQ(SecsToText(c.secs, 1), c.m1) << c.secs;
    EXPECT_EQ(SecsToText(c.secs, 2), c.m2) << c.secs;
  }
}

// ---- ParseHms ---------------------------------------------------------------

TEST(ParseHms, Table) {
  // Status 0 means that all fields were read and lie in their usual ranges. Status 1 means they
  // were read, but one is empty, negative, or a minute or second count above 59. Status 2 means
  // that a field could not be converted. Hours have no upper limit short of 32 bits.
  struct Case {
    std::string s;
    // Fields are taken from the right: seconds, minutes, then the whole remaining text as hours.
    // Thus "1:2:3:4" yields 4 and 3 before "1:2" fails as hours. A failure leaves the failed field
    // at 0 and keeps what was already read.
    int status, h, m, sec;
  } const cases[] = {
      {"1:02:03", 0, 1, 2, 3},
      {"0:15:00", 0, 0, 15, 0},
      {"15:00", 0, 0, 15, 0},
      {"1:30", 0, 0, 1, 30},
      {"100:00:00", 0, 100, 0, 0},
      {" 5", 0, 0, 0, 5},
      {"90", 1, 0, 0, 90},
      {"1:60:00", 1, 1, 60, 0},
      {"-1:00:00", 1, -1, 0, 0},
      {"5:", 1, 0, 5, 0},
      {"1::5", 1, 1, 0, 5},
      {"", 1, 0, 0, 0},
      {"abc", 2, 0, 0, 0},
      {"1:2:3:4", 2, 0, 3, 4},
      {"1:00 ", 2, 0, 0, 0}, // trailing blank after the seconds
      {"1 :00", 2, 0, 0, 0}, // minutes field "1 " fails; seconds already 0
      {"1:00:x", 2, 0, 0, 0},
      {"x:00:05", 2, 0, 0, 5}, // hours fail last, seconds and minutes kept
      {"x:07:05", 2, 0, 7, 5},
      {":", 1, 0, 0, 0},
      {"::", 1, 0, 0, 0},
      {":::", 2, 0, 0, 0},
      {"0:59:59", 0, 0, 59, 59},
      {"0:00:60", 1, 0, 0, 60},
      {"0:-1:00", 1, 0, -1, 0},
      {"$10", 0, 0, 0, 16}, // TextToInt reads hexadecimal
      {"$3C", 1, 0, 0, 60},
      {"0x1:00", 0, 0, 1, 0},
      {"2147483647:59:59", 0, 2147483647, 59, 59},
      {"2147483648:00:00", 2, 0, 0, 0},
      {"-1:-1:-1", 1, -1, -1, -1},
      {"99999:00:00", 0, 99999, 0, 0},
      {"5s", 2, 0, 0, 0}, // callers remove the "s" before
  };
  for (const auto &c : cases) {
    // The quotes make leading and trailing blanks visible when one of the four checks below fails.
    SCOPED_TRACE('"' + c.s + '"');
    const HmsResult r = ParseHms(c.s);
    EXPECT_EQ(r.Status, c.status);
    EXPECT_EQ(r.Hours, c.h);
    EXPECT_EQ(r.Minutes, c.m);
    EXPECT_EQ(r.Seconds, c.sec);
  }
}

// A total outside 32 bits is reported by the return value and leaves the output as it was. Status
// 1 alone is no reason for refusal: "-1:00:00" has it and still converts.
TEST(HmsToSecs, SumsWithoutOverflow) {
  // An arbitrary start value, so that a result that was not written would show.
  int32_t secs = 12345;
  EXPECT_TRUE(HmsToSecs(ParseHms("1:02:03"), secs));
  EXPECT_EQ(secs, 3723);
  EXPECT_TRUE(HmsToSecs(ParseHms("-1:00:00"), secs));
  EXPECT_EQ(secs, -3600);
  // 596523 * 3600 + 14 * 60 + 7 is exactly 2147483647; the refused case below is one second more.
  EXPECT_TRUE(HmsToSecs(ParseHms("596523:14:07"), secs));
  EXPECT_EQ(secs, INT32_MAX);
  EXPECT_TRUE(HmsToSecs(ParseHms("-596523:-14:-8"), secs));
  EXPECT_EQ(secs, INT32_MIN);

  secs = 12345;
  EXPECT_FALSE(HmsToSecs(ParseHms("596523:14:08"), secs));
  EXPECT_EQ(secs, 12345); // untouched
  EXPECT_FALSE(HmsToSecs(ParseHms("-596523:-14:-9"), secs));
  EXPECT_FALSE(HmsToSecs(ParseHms("2147483647:59:59"), secs));
  EXPECT_FALSE(HmsToSecs(ParseHms("-2147483648:00:00"), secs));
  // With all three fields at the extreme the sum is about 3661 * 2^31 in magnitude, so the range
  // check has to come from arithmetic wider than 32 bits.
  EXPECT_FALSE(HmsToSecs(HmsResult{1, INT32_MIN, INT32_MIN, INT32_MIN}, secs));
  EXPECT_FALSE(HmsToSecs(HmsResult{1, INT32_MAX, INT32_MAX, INT32_MAX}, secs));
  EXPECT_EQ(secs, 12345);
  // Large minutes and seconds alone.
  EXPECT_TRUE(HmsToSecs(ParseHms("0:0:2147483647"), secs));
  EXPECT_EQ(secs, INT32_MAX);
  // 35791395 * 60 is 2147483700, which is 53 too many. One minute less gives 2147483640 and leaves
  // room for just 7 seconds.
  EXPECT_FALSE(HmsToSecs(ParseHms("0:35791395:0"), secs));
  EXPECT_TRUE(HmsToSecs(ParseHms("0:35791394:7"), secs));
  EXPECT_EQ(secs, INT32_MAX);
}

// ---- FloatToFixedText -------------------------------------------------------

// Every digit of the double nearest to 1e300 and of the largest double.
const char *const k1e300 =
    "10000000000000000525047602552044202487044685811081591549158541155118024579889081"
    "95786371375080447864043704443832883878176942523235360430575644792184786706982848"
    "38720092657580373783023379478809005936895323497079994508111903896764088007465274"
    "2780142494579258788820056842838115669472196386865459400540160";
const char *const kLargestDouble =
    "17976931348623157081452742373170435679807056752584499659891747680315726078002853"
    "87605895586327668781715404589535143824642343213268894641827684675467035375169860"
    "49910576551282076245490090389328944075868508455133942304583236903222948165808559"
    "332123348274797826204144723168738177180919299881250404026184124858368";

// Rounding works on the value the double really holds. 0.125 is exact, so it is a tie and goes to
// the even 0.12, while 9.995 is stored slightly low and gives 9.99. Trailing zeros and a bare
// point are then dropped. The minus sign follows x < 0, so -0.004 gives "-0" but negative zero
// gives "0".
TEST(FloatToFixedText, Table) {
  const double largest = std::numeric_limits<double>::max();
  struct Case {
    double x;
    // The count may be far larger than the digits a double has, up to INT32_MAX, so the text's
    // length must follow from the value and not from n.
    int32_t n;
    std::string want;
  } const cases[] = {
      {5.0, 2, "5"},
      {0.1, 2, "0.1"},
      {0.05, 2, "0.05"},
      {12.5, 2, "12.5"},
      {100.0, 2, "100"},
      {-3.25, 2, "-3.25"},
      {0.125, 2, "0.12"},
      {0.375, 2, "0.38"},
      {9.995, 2, "9.99"},
      {1.005, 2, "1"},
      {9.999, 2, "10"},
      {0.001, 2, "0"},
      {-0.004, 2, "-0"},
      {0.0, 2, "0"},
      {-0.0, 2, "0"},
      {12.0, 2, "12"}, // never "12.0" nor "12."
      {12.0, 0, "12"},
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {-2.5, 0, "-2"},
      {0.5, 0, "0"},
      {-0.5, 0, "-0"},
      {1.5, 0, "2"},
      {0.4, 0, "0"},
      {1.0625, 3, "1.062"},
      {1.0675, 3, "1.067"},
      {0.0001, 4, "0.0001"},
      {0.00005, 4, "0.0001"},
      {123.456, 1, "123.5"},
      {-0.01, 2, "-0.01"},
      {10.1, 2, "10.1"},
      {0.999, 2, "1"},
      {21474836.47, 2, "21474836.47"},
      {-21474836.48, 2, "-21474836.48"},
      {1.0, -3, "1"}, // n below 0 acts as 0
      {1.5, -1, "2"},
      // Beyond 32 bits.
      {21474836.48, 2, "21474836.48"}, // v = 2^31 exactly
      {1e10, 2, "10000000000"},
      {-12345678901.25, 2, "-12345678901.25"},
      {4294967296.5, 0, "4294967296"}, // tie to even
      {4294967297.5, 0, "4294967298"},
      {9007199254740993.0, 0, "9007199254740992"},
      {1e20, 2, "100000000000000000000"},
      {1e300, 0, k1e300},
      {1e300, 2, k1e300},
      {largest, 2, kLargestDouble},
      {-largest, 5, std::string("-") + kLargestDouble},
      // Many decimals: 0.1 is stored as 0.1000000000000000055511151231257827...
      {0.1, 18, "0.100000000000000006"},
      {0.1, 30, "0.100000000000000005551115123126"},
      {0.1, 17, "0.10000000000000001"},
      {0.1, 16, "0.1"},
      {1.0 / 3, 25, "0.3333333333333333148296163"},
      {0.5, 100, "0.5"},
      {0.0, 100000, "0"},
      {1.0, 4000, "1"},
      // Beyond long double's range the exact expansion is rounded instead.
      {0.5, INT32_MAX, "0.5"},
      {-0.25, 6000, "-0.25"},
      {1e300, 5000, k1e300},
      // Not a number and the infinities.
      {std::numeric_limits<double>::quiet_NaN(), 2, "NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), 2, "NaN"},
      {std::numeric_limits<double>::infinity(), 2, "INF"},
      {-std::numeric_limits<double>::infinity(), 2, "-INF"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FloatToFixedText(c.x, c.n), c.want) << c.x << " n " << c.n;
}

TEST(FloatToFixedText, TheSmallestDoubleKeepsEveryDecimal) {
  const std::string tiny = FloatToFixedText(std::numeric_limits<double>::denorm_min(), INT32_MAX);
  // The smallest double is 2^-1074, equal to 5^1074 / 10^1074, so it needs exactly 1074 decimals
  // and ends in 5. The other 2 characters are "0.".
  EXPECT_EQ(tiny.size(), 2u + 1074u);
  EXPECT_EQ(tiny.substr(0, 6), "0.0000");
  EXPECT_EQ(tiny.back(), '5');
}

// Whichever way a text is formed (long double product or the exact decimal
// expansion), it is x rounded to n decimals, ties to even, as printf gives it.
TEST(FloatToFixedText, AgreesWithTheExactExpansion) {
  // Formats the magnitude and adds the sign separately, which gives a small negative value rounded
  // to zero its "-0".
  auto reference = [](double x, int n) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", n, x < 0 ? -x : x);
    std::string t = buf;
    // Without a point the zeros belong to the integer: stripping "100" at n = 0 would leave "1".
    if (t.find('.') != std::string::npos) {
      t.erase(t.find_last_not_of('0') + 1);
      if (t.back() == '.')
        t.pop_back();
    }
    return (x < 0 ? "-" : "") + t;
  };
  // A fixed non-zero seed makes a failure repeatable. From zero the shifts and XORs below would
  // yield nothing but zeros.
  uint64_t seed = 0x9E3779B97F4A7C15u;
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (int i = 0; i < 20000; ++i) {
    const int n = static_cast<int>(next() % 12);
    double x;
    switch (i % 3) {
    case 0: // ties and near-ties: k / 2^m
      // The cast to a signed type comes before the subtraction, since an unsigned difference would
      // wrap for negative numerators. A quotient such as 1 / 8 = 0.125 is a true tie at n = 2.
      x = static_cast<double>(static_cast<int64_t>(next() % 2000001) - 1000000) /
          static_cast<double>(uint64_t(1) << (next() % 12));
      break;
    case 1: // decimals as typed
      // Most such decimals have no exact binary form, so 1.005 lies just beside the tie it appears
      // to be.
      x = static_cast<double>(static_cast<int64_t>(next() % 200001) - 100000) / 1000.0;
      break;
    default: // any bits
      // The shift keeps 53 bits, which a double holds exactly, and the scaling spreads them from
      // whole numbers down to tiny fractions.
      x = std::ldexp(static_cast<double>(next() >> 11), -static_cast<int>(next() % 80)) *
          ((next() & 1) ? -1 : 1);
      break;
    }
    ASSERT_EQ(FloatToFixedText(x, n), reference(x, n)) << x << " n " << n;
  }
}

// ---- TextToInt --------------------------------------------------------------

TEST(TextToInt, Accepted) {
  // Leading blanks are allowed, then either decimal digits with an optional sign or unsigned
  // hexadecimal after "$", "x" or "0x". Hexadecimal fills the 32 bits as a pattern, so $FFFFFFFF
  // is -1, whereas decimal must lie within the signed range.
  struct Case {
    const char *s;
    int32_t want;
  } const cases[] = {
      {"0", 0},
      {"5", 5},
      {"+5", 5},
      {"-5", -5},
      {"   42", 42},
      {"007", 7},
      {"-0", 0},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"+2147483647", INT32_MAX},
      {"000000000000002147483647", INT32_MAX},
      {"0x1F", 31},
      {"0X1f", 31},
      {"x1F", 31},
      {"X1f", 31},
      {"$1F", 31},
      {"$0", 0},
      {"  $ff", 255},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"$7FFFFFFF", INT32_MAX},
      {"0x00000000FFFFFFFE", -2}, // leading zeros do not count
      {"$abcdef", 0xABCDEF},
  };
  for (const auto &c : cases) {
    // The outer check turns a throw into a failure of this row, so the remaining rows still run.
    EXPECT_NO_THROW({ EXPECT_EQ(TextToInt(c.s), c.want) << c.s; }) << c.s;
  }
}

TEST(TextToInt, Refused) {
  // Blanks are accepted in front but not behind or inside, and a tab does not count as one. A sign
  // cannot go with a hexadecimal prefix. Values just past the limits are refused instead of
  // wrapping or saturating.
  const char *cases[] = {
      "",
      " ",
      "   ",
      "+",
      "-",
      "$",
      "x",
      "0x",
      "0X",
      "5 ",
      "-$5",
      "+$5",
      "+0x5",
      "- 5",
      "--5",
      "+-5",
      "5a",
      "a5",
      "1.0",
      "1e3",
      "\t5",
      "5\n",
      "$G",
      "0xG",
      "$100000000",
      "0x1FFFFFFFF",
      "2147483648",
      "-2147483649",
      "99999999999999999999",
      "$ 5",
      "0 x5",
      "1:00",
      "abc",
      "0b101",
      "٣",
  };
  for (const char *s : cases)
    EXPECT_THROW(TextToInt(s), EConvertError) << '"' << s << '"';
}

TEST(TextToInt, EmbeddedNulIsRefused) {
  // The explicit length 2 keeps the NUL in the string, where it counts as a stray character after
  // the 5. Reading up to the terminator would wrongly accept it.
  EXPECT_THROW(TextToInt(std::string("5\0", 2)), EConvertError);
}

TEST(TextToInt, ErrorNamesTheText) {
  try {
    TextToInt("abc");
    // Reached when nothing was thrown, which would otherwise let the test pass without looking at
    // the message.
    FAIL();
  } catch (const EConvertError &e) {
    EXPECT_NE(std::string(e.what()).find("'abc'"), std::string::npos) << e.what();
  }
}

} // namespace
