#include "platform/Regional.h"

#include <QDateTime>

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

TEST(Regional, SystemSettingsComeFromTheSystemLocale) {
  TRegional sys = SystemRegional();
  TRegional expected = RegionalFromLocale(QLocale::system());
  EXPECT_EQ(sys.LongTimePattern, expected.LongTimePattern);
  EXPECT_EQ(sys.ShortDatePattern, expected.ShortDatePattern);
  EXPECT_EQ(sys.TimeSeparator, expected.TimeSeparator);
}
