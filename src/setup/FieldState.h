#pragma once
// Validity of a setup field and the colours that show it. The field handlers
// of the cycle, duration, log, relay-count and voltage fields share these.

#include <QColor>

#include <array>
#include <cstdint>

class QLineEdit;
class QWidget;

// 0 valid: taken as typed; 1 corrected: a value was taken but differs from
// what the text says; 2 invalid: nothing was taken.
enum FieldState : uint8_t {
  kFieldValid = 0,
  kFieldCorrected = 1,
  kFieldInvalid = 2,
};

// Colours as 0x00BBGGRR; a non-zero top byte names a system colour by its
// lowest byte (5 the window background, 8 the window text).
constexpr uint32_t kSysWindow = 0xFF000005;
constexpr uint32_t kSysWindowText = 0xFF000008;

// Backgrounds of states 0, 1, 2, then text colours of states 0, 1, 2: the
// text colour of state s is entry s + 3.
constexpr std::array<uint32_t, 6> FieldColors = {
    kSysWindow,     // valid
    0x0000FFFF,     // corrected: yellow
    0x00000080,     // invalid: maroon
    kSysWindowText, // valid
    0x00000000,     // corrected: black
    0x00FFFFFF,     // invalid: white
};

// The colour a 0x00BBGGRR value names; system colours come from the
// application's palette.
QColor ColorFromValue(uint32_t value);

// Colours the field for the state and remembers the state in the field's
// "fieldState" property. A state above 2 is shown as invalid.
void ShowFieldState(QLineEdit *field, uint8_t state);

// The state last shown on the field, or -1 when none was.
int FieldStateOf(const QWidget *field);
