/*
 * Checks the two text helpers beneath the field rules: ReadDecimal, which turns a text into a
 * double, and CharsPrefixUnits, which finds where a text must be cut. ReadDecimal reports success
 * by its return value and stores the number through its second argument, so the tests check both.
 */
#include "model/FieldRules.h"

#include <QString>

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace {

struct Accepted {
  const char *text;
  double want;
};

TEST(ReadDecimal, AcceptsSignedDecimalsWithPointAndExponent) {
  const Accepted cases[] = {
      {"5", 5.0},      {"5.0", 5.0},     {"5.123", 5.123},  {"-10", -10.0}, {"+3.25", 3.25},
      {"0.01", 0.01},  {"5.", 5.0},      {".5", 0.5},       {"-.5", -0.5},  {"1e1", 10.0},
      {"1E1", 10.0},   {"2.5e-1", 0.25}, {"2.5E+1", 25.0},  {"  7  ", 7.0}, {" -0.1", -0.1},
      {"007.50", 7.5}, {"1.e2", 100.0},  {"0e999999", 0.0}, {"-0", -0.0},   {"0.1", 0.1},
  };
  for (const auto &c : cases) {
    // No case expects -999, so a reader that returns true without storing anything fails here.
    double v = -999.0;
    EXPECT_TRUE(ReadDecimal(c.text, v)) << c.text;
    EXPECT_EQ(v, c.want) << c.text;
  }
}

// The table above cannot show this, since -0.0 == 0.0 holds.
TEST(ReadDecimal, TheSignOfZeroIsKept) {
  double v = 0.0;
  ASSERT_TRUE(ReadDecimal("-0", v));
  EXPECT_TRUE(std::signbit(v));
}

// Spaces around a number are allowed but tabs are not. Overflow ("1e400") and underflow ("1e-400")
// are refused, while a true zero with a huge exponent is accepted above.
TEST(ReadDecimal, RejectsEverythingElseAndLeavesTheValue) {
  const char *const cases[] = {
      "",   " ",   ".",    "+",     "-",     "+-5",    "--5",    "5,0", "1.2.3", "5e",    "5e+",
      "e5", ".e5", "5 e2", "5 .0",  "- 5",   "0x10",   "$10",    "inf", "-inf",  "nan",   "INF",
      "5V", "\t5", "5\t",  "1e2.5", "1e400", "-1e400", "1e-400", "５",  "5 5",   "1_000",
  };
  for (const char *text : cases) {
    double v = 42.0;
    EXPECT_FALSE(ReadDecimal(text, v)) << '"' << text << '"';
    EXPECT_EQ(v, 42.0) << '"' << text << '"';
  }
}

TEST(ReadDecimal, ReadsToTheNearestDouble) {
  // The same double the compiler makes of the literal: no digit is lost on
  // the way.
  double v = 0.0;
  ASSERT_TRUE(ReadDecimal("0.30000000000000004", v));
  EXPECT_EQ(v, 0.30000000000000004);
  ASSERT_TRUE(ReadDecimal("9.995", v));
  EXPECT_EQ(v, 9.995);
}

// The result is a length in UTF-16 units: two characters of "a", face, "b" take 1 + 2 = 3. A limit
// beyond the end gives the whole length.
TEST(CharsPrefixUnits, CountsCharactersAndKeepsSurrogatePairsWhole) {
  const QString face = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two units
  struct Case {
    QString text;
    int maxChars;
    qsizetype want;
  };
  const Case cases[] = {
      {QString(), 15, 0},
      {QStringLiteral("abc"), 15, 3},
      {QStringLiteral("0123456789abcdef"), 15, 15},
      {QString::fromUtf8("Müller-Lüdenscheid"), 15, 15},
      {QStringLiteral("a") + face + QStringLiteral("b"), 2, 3},
      {QStringLiteral("a") + face + QStringLiteral("b"), 1, 1},
      {face + face, 1, 2},
      {face + face, 5, 4},
      // A lone surrogate counts as one character of its own.
      {QString(QChar(0xD800)) + QStringLiteral("ab"), 2, 2},
      {QStringLiteral("ab") + QChar(0xD800), 3, 3},
  };
  for (const auto &c : cases)
    EXPECT_EQ(CharsPrefixUnits(c.text, c.maxChars), c.want)
        << c.text.toStdString() << " / " << c.maxChars;
}

} // namespace
