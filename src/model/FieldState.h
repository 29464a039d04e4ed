#pragma once
// How a setup field's text was taken. The rules decide it; the window shows it
// in the field's colours.

#include <cstdint>

enum class FieldState : uint8_t {
  Valid,     // the value was taken as typed
  Corrected, // a value was taken, but it differs from what the text says
             // (brought to a limit, or the text is not in its plain form)
  Invalid,   // the text cannot be read or is out of range: nothing was taken
};
