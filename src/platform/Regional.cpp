/*
 * Derives the patterns and separator of a TRegional by walking through a QLocale's own format
 * texts, minding Qt's quotes, and turns localized digits into ASCII ones. SystemRegional passes
 * UserLocale to RegionalFromLocale, and DoneTimePattern joins two of the resulting patterns.
 * Nothing is cached, so a call follows the default locale of that moment.
 */
#include "platform/Regional.h"

namespace {

bool IsFieldLetter(QChar c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The pattern without its time-zone fields ("t" runs outside quotes), and
// without the blanks or brackets that only framed them.
QString WithoutTimeZone(const QString &pattern) {
  QString out;
  bool quoted = false;
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    QChar c = pattern[i];
    // A doubled quote flips the state twice and so leaves it unchanged.
    if (c == u'\'')
      quoted = !quoted;
    if (!quoted && c == u't')
      continue;
    out += c;
  }
  // "h:mm:ss AP (t)" has become "h:mm:ss AP ()" here and ends as "h:mm:ss AP".
  out.replace(QStringLiteral("()"), QString());
  return out.simplified();
}

// What the short time format puts between its hour and minute fields.
QString TimeSeparatorOf(const QString &shortTime) {
  qsizetype i = 0;
  bool quoted = false;
  for (; i < shortTime.size(); ++i) {
    if (shortTime[i] == u'\'')
      quoted = !quoted;
    else if (!quoted && (shortTime[i] == u'h' || shortTime[i] == u'H'))
      break;
  }
  // "HH.mm" gives "."; a separator that is blank or starts with a quote gives ":".
  while (i < shortTime.size() && (shortTime[i] == u'h' || shortTime[i] == u'H'))
    ++i;
  QString sep;
  while (i < shortTime.size() && !IsFieldLetter(shortTime[i]) && shortTime[i] != u'\'')
    sep += shortTime[i++];
  sep = sep.trimmed();
  return sep.isEmpty() ? QStringLiteral(":") : sep;
}

} // namespace

TRegional RegionalFromLocale(const QLocale &locale) {
  TRegional r;
  r.LongTimePattern = WithoutTimeZone(locale.timeFormat(QLocale::LongFormat));
  r.ShortDatePattern = locale.dateFormat(QLocale::ShortFormat);
  r.TimeSeparator = TimeSeparatorOf(locale.timeFormat(QLocale::ShortFormat));
  return r;
}

QLocale UserLocale() {
  return QLocale();
}

TRegional SystemRegional() {
  return RegionalFromLocale(UserLocale());
}

QString ShortDateAsciiText(const QLocale &locale, const QDate &date) {
  return WithAsciiDigits(locale.toString(date, locale.dateFormat(QLocale::ShortFormat)));
}

QString WithAsciiDigits(const QString &text) {
  QString out;
  out.reserve(text.size());
  // Taken by code point, since some scripts have their digits outside the 16-bit range.
  for (const char32_t c : text.toUcs4()) {
    const int digit = QChar::digitValue(c);
    // The category test leaves characters such as a superscript two as they are.
    if (QChar::category(c) == QChar::Number_DecimalDigit && digit >= 0)
      out += QChar(u'0' + digit);
    else
      out += QString::fromUcs4(&c, 1);
  }
  return out;
}

QString DoneTimePattern(const TRegional &regional) {
  return regional.LongTimePattern + QStringLiteral(" @ ") + regional.ShortDatePattern;
}
