#pragma once
// The user's regional time and date settings, read from the system locale
// (LC_ALL / LC_TIME / LANG) at the moment of the call. Patterns are in Qt's
// date-time format syntax (QLocale::toString, QDateTime::toString), which is
// what the run control and the log format with.
//
// The long time pattern is the locale's long time format without its time
// zone field: the platform's long time is a clock time with seconds (Windows'
// "h:mm:ss tt"), and Qt's long format adds the zone, which no finish time or
// log line shows. The time separator is what the locale's short time format
// puts between hours and minutes (":" when it puts nothing readable there).

#include <QDate>
#include <QLocale>
#include <QString>

struct TRegional {
  QString LongTimePattern;  // e.g. "h:mm:ss AP" (en_US), "HH:mm:ss" (de_DE)
  QString ShortDatePattern; // e.g. "M/d/yy" (en_US), "dd.MM.yy" (de_DE)
  QString TimeSeparator;    // e.g. ":" (en_US), "." (fi_FI)
};

// The user's locale: the system's, unless the program made another one its
// default.
QLocale UserLocale();

TRegional RegionalFromLocale(const QLocale &locale);
TRegional SystemRegional(); // RegionalFromLocale(UserLocale())

// The date in the locale's short date pattern, but with ASCII digits where
// the locale has digits of its own (Arabic, Persian, Bengali, Devanagari...):
// the log's Date field, which CSV readers must be able to parse.
QString ShortDateAsciiText(const QLocale &locale, const QDate &date);

// Every decimal digit of any script turned into its ASCII digit.
QString WithAsciiDigits(const QString &text);

// DoneTimeFormat: long time, " @ ", short date.
QString DoneTimePattern(const TRegional &regional);
