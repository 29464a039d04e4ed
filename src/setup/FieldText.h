#pragma once
// Pure readings of what the operator types into the setup fields.

#include <QString>

#include <string>

// Reads a voltage as typed: blanks (spaces) around it, an optional sign,
// decimal digits with at most one "." and at least one digit, and an optional
// exponent ("e" or "E", an optional sign, one or more digits). The point is
// "." whatever the locale, the same point the fields show. Returns false, with
// value untouched, for anything else and for numbers too large or too small
// in magnitude for a double.
bool ReadDecimal(const std::string &text, double &value);

// The identity texts hold at most this many characters.
constexpr int kIdentityMaxChars = 15;

// How many UTF-16 units the first maxChars characters of text take; a
// surrogate pair is one character and is never split. The whole length when
// text has no more than maxChars characters.
qsizetype CharsPrefixUnits(const QString &text, int maxChars);
