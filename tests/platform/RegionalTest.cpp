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
  if (qEnvironmentVariableIsSet(printVar)) {
    const TRegional sys = SystemRegional();
    std::printf("regional[%s|%s|%s]\n", qPrintable(sys.LongTimePattern),
                qPrintable(sys.ShortDatePattern), qPrintable(sys.TimeSeparator));
    return;
  }
  struct Case {
    std::vector<std::pair<QString, QString>> vars;
    const char *shown;
  } const cases[] = {
      {{{"LANG", "de_DE.UTF-8"}}, "regional[HH:mm:ss|dd.MM.yy|:]"},
      {{{"LANG", "en_US.UTF-8"}}, "regional[h:mm:ss AP|M/d/yy|:]"},
      {{{"LANG", "en_US.UTF-8"}, {"LC_TIME", "de_DE.UTF-8"}}, "regional[HH:mm:ss|dd.MM.yy|:]"},
      {{{"LC_ALL", "en_US.UTF-8"}, {"LC_TIME", "de_DE.UTF-8"}}, "regional[h:mm:ss AP|M/d/yy|:]"},
  };
  for (const auto &c : cases) {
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
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QLatin1String(c.shown))) << out.toStdString();
  }
}
