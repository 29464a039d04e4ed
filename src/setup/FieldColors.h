#pragma once
// The colours that show a setup field's state (model/FieldState.h).

#include "model/FieldState.h"

#include <QColor>

#include <array>
#include <cstdint>
#include <optional>

class QLineEdit;
class QWidget;

// Colours as 0x00BBGGRR; a non-zero top byte names a system colour by its
// lowest byte (5 the window background, 8 the window text).
constexpr uint32_t kSysWindow = 0xFF000005;
constexpr uint32_t kSysWindowText = 0xFF000008;

// Backgrounds of Valid, Corrected, Invalid, then their text colours: the text
// colour of a state is three entries after its background.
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
// "fieldState" property. A value beyond Invalid is shown as Invalid.
void ShowFieldState(QLineEdit *field, FieldState state);

// The state last shown on the field; none when none was.
std::optional<FieldState> FieldStateOf(const QWidget *field);
