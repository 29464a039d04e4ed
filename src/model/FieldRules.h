#pragma once
// What the setup fields make of the text typed into them: the value that goes
// into force and how it was taken. Pure functions of the text and the setup;
// whoever holds the fields shows the state and puts the value in force.

#include "model/FieldState.h"
#include "model/Setup.h"

#include <QString>

#include <cstdint>
#include <string>

template <typename T> struct FieldReading {
  T Value{}; // the value to put in force; none when Invalid
  FieldState State = FieldState::Invalid;
  bool Taken() const { return State != FieldState::Invalid; }
};

// The cycle length: h:mm:ss, m:ss or seconds, with an optional trailing
// lower-case "s". At least one second beyond channel 0's window, which holds
// every other channel's.
FieldReading<int32_t> ReadRepeatCycle(const QString &text, const SetupState &setup);
// The run length, as the cycle; at least one cycle.
FieldReading<int32_t> ReadTotalTime(const QString &text, const SetupState &setup);
// Log every N cycles: a whole number brought into 1..100. "05" is taken as
// plainly written: only the range can correct it.
FieldReading<int32_t> ReadLogDivisor(const QString &text);

// The relay count: a whole number brought into 1..PSMax; corrected whenever
// the text is not the count in plain decimal ("03").
FieldReading<int32_t> ReadRelayCount(const QString &text, const SetupState &setup);
// The count the up and down buttons ask for: one more or one less than the
// count in force (not what the field shows), wrapping between 1 and PSMax.
int32_t RelayCountUp(const SetupState &setup);
int32_t RelayCountDown(const SetupState &setup);

// A voltage as read, not rounded; corrected when the text is not its
// two-decimal form. A target lies in -10..10, a tolerance in 0.01..10.
FieldReading<double> ReadTargetVolts(const QString &text);
FieldReading<double> ReadToleranceVolts(const QString &text);

// The identity texts hold at most this many characters.
constexpr int kIdentityMaxChars = 15;
// An identity text as it may be kept: its first kIdentityMaxChars characters.
QString IdentityText(const QString &text);

// The texts the fields show for a value in force; each reads back as Valid.
QString TimeFieldText(int32_t secs);
QString CountFieldText(int32_t n);
QString VoltsFieldText(double volts);

// Reads a voltage as typed: blanks (spaces) around it, an optional sign,
// decimal digits with at most one "." and at least one digit, and an optional
// exponent ("e" or "E", an optional sign, one or more digits). The point is
// "." whatever the locale, the same point the fields show. Returns false, with
// value untouched, for anything else and for numbers too large or too small
// in magnitude for a double.
bool ReadDecimal(const std::string &text, double &value);

// How many UTF-16 units the first maxChars characters of text take; a
// surrogate pair is one character and is never split. The whole length when
// text has no more than maxChars characters.
qsizetype CharsPrefixUnits(const QString &text, int maxChars);
