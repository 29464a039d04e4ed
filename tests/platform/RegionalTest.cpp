/*
 * Compares regional patterns with texts written out for named locales, then checks rules that must
 * hold over a longer list of locales. The test of the system locale runs this same program again
 * as a child, once for each set of locale variables, and looks for the line the child prints. The
 * last tests cover dates and digits for the log, where the locale's order and separators stay but
 * the digits turn ASCII.
 */
#include "platform/Regional.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

TEST(Regional, TakesTheLocalesPatternsWithoutTheTimeZone) {
  TRegional us = RegionalFromLocale(QLocale(QStringLiteral("en_US")));
  EXPECT_EQ(us.LongTimePattern, QStringLiteral("h:mm:ss AP"));
  EXPECT_EQ(us.ShortDatePattern, QStringLiteral("M/d/yy"));
  EXPECT_EQ(us.TimeSeparator, QStringLiteral(":"));

  TRegional de = RegionalFromLocale(QLocale(QStringLiteral("de_DE")));
  EXPECT_EQ(de.LongTimePattern, QStringLiteral("HH:mm:ss"));
  EXPECT_EQ(de.ShortDatePattern, QStringLiteral("dd.MM.yy"));
  EXPECT_EQ(de.TimeSeparator, QStringLiteral(":"));

  TRegional fi = RegionalFromLocale(QLocale(QStringLiteral("fi_FI")));
  EXPECT_EQ(fi.LongTimePattern, QStringLiteral("H.mm.ss"));
  EXPECT_EQ(fi.TimeSeparator, QStringLiteral("."));
}

TEST(Regional, NoLocaleLeavesAZoneInTheLongTime) {
  for (const char *name : {"C", "en_US", "en_GB", "de_DE", "fi_FI", "zh_CN", "fa_IR", "ko_KR",
                           "bg_BG", "ar_EG", "ja_JP"}) {
    QLocale locale{QString::fromLatin1(name)};
    TRegional r = RegionalFromLocale(locale);
    QDateTime t(QDate(2026, 12, 15), QTime(14, 5, 9));
    // Formatting a real time shows a zone that a pattern still asks for. Qt's en_US long time is
    // "h:mm:ss AP t", so dropping just the "t" would leave a space at the end, which the trimmed
    // comparison catches.
    QString shown = locale.toString(t, r.LongTimePattern);
    EXPECT_FALSE(shown.contains(t.timeZoneAbbreviation())) << name << ": " << shown.toStdString();
    EXPECT_EQ(r.LongTimePattern, r.LongTimePattern.trimmed()) << name;
    EXPECT_FALSE(r.TimeSeparator.isEmpty()) << name;
  }
}

TEST(Regional, DoneTimePatternJoinsLongTimeAndShortDate) {
  TRegional us = RegionalFromLocale(QLocale(QStringLiteral("en_US")));
  EXPECT_EQ(DoneTimePattern(us), QStringLiteral("h:mm:ss AP @ M/d/yy"));
  QDateTime t(QDate(2026, 12, 15), QTime(14, 5, 9));
  EXPECT_EQ(QLocale(QStringLiteral("en_US")).toString(t, DoneTimePattern(us)),
            QStringLiteral("2:05:09 PM @ 12/15/26"));
}

// The system locale is read once per process, so each setting of the locale
// variables is tried in a fresh copy of this test program, which prints what
// it sees.
TEST(Regional, SystemSettingsFollowTheLocaleVariables) {
  const char *const printVar = "KIVOTA_PRINT_SYSTEM_REGIONAL";
  // This branch is the child's part. It must return before the loop below, or each child would
  // start children of its own.
  if (qEnvironmentVariableIsSet(printVar)) {
    const TRegional sys = SystemRegional();
    // The brackets and bars mark where each field begins and ends, so a longer or shorter pattern
    // cannot match by accident.
    std::printf("regional[%s|%s|%s]\n", qPrintable(sys.LongTimePattern),
                qPrintable(sys.ShortDatePattern), qPrintable(sys.TimeSeparator));
    return;
  }
  struct Case {
    // The last two cases hold the order of precedence: LC_TIME beats LANG, and LC_ALL beats
    // LC_TIME.
    std::vector<std::pair<QString, QString>> vars;
    const char *shown;
  } const cases[] = {
      {{{"LANG", "de_DE.UTF-8"}}, "regional[HH:mm:ss|dd.MM.yy|:]"},
      {{{"LANG", "en_US.UTF-8"}}, "regional[h:mm:ss AP|M/d/yy|:]"},
      {{{"LANG", "en_US.UTF-8"}, {"LC_TIME", "de_DE.UTF-8"}}, "regional[HH:mm:ss|dd.MM.yy|:]"},
      {{{"LC_ALL", "en_US.UTF-8"}, {"LC_TIME", "de_DE.UTF-8"}}, "regional[h:mm:ss AP|M/d/yy|:]"},
  };
  for (const auto &c : cases) {
    // The rest of the environment is passed on, but inherited locale variables go first; an LC_ALL
    // from the caller's shell would otherwise override the case. keys() returns a separate list,
    // so removing inside the loop is allowed.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : env.keys())
      if (name == QLatin1String("LANG") || name == QLatin1String("LANGUAGE") ||
          name.startsWith(QLatin1String("LC_")))
        env.remove(name);
    QString vars;
    for (const auto &[name, value] : c.vars) {
      env.insert(name, value);
      vars += name + u'=' + value + u' ';
    }
    SCOPED_TRACE(vars.toStdString());
    env.insert(QString::fromLatin1(printVar), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=Regional.SystemSettingsFollowTheLocaleVariables")});
    ASSERT_TRUE(child.waitForFinished(60000));
    // The child's output also holds the test framework's own lines, so the text is searched for
    // rather than compared whole.
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QLatin1String(c.shown))) << out.toStdString();
  }
}

// The log's date: the locale's short date pattern, ASCII digits. Expected
// texts are written out; U+200F is the right-to-left mark of Arabic dates.
TEST(Regional, ShortDateForTheLogHasAsciiDigitsInEveryLocale) {
  // Day 15 cannot be a month, so a swapped day and month would show.
  const QDate date(2026, 12, 15);
  const struct {
    const char *Locale;
    const char16_t *Text;
  } cases[] = {
      {"en_US", u"12/15/26"},
      {"de_DE", u"15.12.26"},
      {"ar_EG", u"15\u200f/12\u200f/2026"},
      {"fa_IR", u"2026/12/15"},
      {"bn_BD", u"15/12/26"},
      {"mr_IN", u"15/12/26"},
      {"ko_KR", u"26. 12. 15."},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ShortDateAsciiText(QLocale(QString::fromLatin1(c.Locale)), date),
              QString::fromUtf16(c.Text))
        << c.Locale;
}

TEST(Regional, DigitsOfEveryScriptBecomeAscii) {
  // Arabic-Indic 1 and 5, extended Arabic-Indic 0 and 9, then Bengali 1 and Devanagari 2: scripts
  // may be mixed within one text.
  EXPECT_EQ(WithAsciiDigits(QString::fromUtf16(u"\u0661\u0665/\u06f0\u06f9/\u09e7\u0968")),
            QStringLiteral("15/09/12"));
  // Each of these digits is a surrogate pair in UTF-16, so four code units become two characters.
  EXPECT_EQ(WithAsciiDigits(QString::fromUtf16(u"\U0001D7D8\U0001D7D9")),
            QStringLiteral("01")); // mathematical digits, beyond 16 bits
  // Only decimal digits: no superscripts, fractions or Roman numerals.
  const QString others = QString::fromUtf16(u"a\u00b2\u00bd\u2163 x");
  EXPECT_EQ(WithAsciiDigits(others), others);
}
