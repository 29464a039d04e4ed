/*
 * Checks the colour table, its conversion to QColor, and the painting and remembering of a field's
 * state.
 */
#include "setup/FieldColors.h"

#include <QApplication>
#include <QLineEdit>
#include <QPalette>

#include <optional>

#include <gtest/gtest.h>

namespace {

// The first three entries are the backgrounds for Valid, Corrected and Invalid; the text colours
// follow in the same order, three places on. The lowest byte is red: 0x00FF8000 gives blue 0xFF,
// green 0x80 and red 0.
TEST(FieldColors, BackgroundsThenTextColoursAsBlueGreenRed) {
  EXPECT_EQ(FieldColors[0], kSysWindow);
  EXPECT_EQ(FieldColors[1], 0x0000FFFFu); // yellow
  EXPECT_EQ(FieldColors[2], 0x00000080u); // maroon
  EXPECT_EQ(FieldColors[3], kSysWindowText);
  EXPECT_EQ(FieldColors[4], 0x00000000u);
  EXPECT_EQ(FieldColors[5], 0x00FFFFFFu);
  EXPECT_EQ(ColorFromValue(0x00000080), QColor(0x80, 0, 0));
  EXPECT_EQ(ColorFromValue(0x00FF8000), QColor(0x00, 0x80, 0xFF));
}

TEST(ShowFieldState, ColoursTheFieldAndRemembersTheState) {
  QLineEdit field;
  // A field that was never coloured has no state, which differs from Valid.
  EXPECT_EQ(FieldStateOf(&field), std::nullopt);
  struct Case {
    FieldState state;
    QColor base;
    QColor text;
    FieldState remembered;
  };
  const QPalette app = QApplication::palette();
  const Case cases[] = {
      {FieldState::Corrected, QColor(0xFF, 0xFF, 0x00), QColor(0, 0, 0), FieldState::Corrected},
      {FieldState::Invalid, QColor(0x80, 0x00, 0x00), QColor(0xFF, 0xFF, 0xFF),
       FieldState::Invalid},
      {FieldState::Valid, app.color(QPalette::Base), app.color(QPalette::Text), FieldState::Valid},
      // A value beyond the last state (a cast from a damaged number) is invalid.
      {static_cast<FieldState>(7), QColor(0x80, 0x00, 0x00), QColor(0xFF, 0xFF, 0xFF),
       FieldState::Invalid},
  };
  // One field runs through all the cases, so Valid, coming after Invalid, must bring back the
  // application's own colours.
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.state));
    ShowFieldState(&field, c.state);
    EXPECT_EQ(field.palette().color(QPalette::Active, QPalette::Base), c.base);
    EXPECT_EQ(field.palette().color(QPalette::Active, QPalette::Text), c.text);
    // A palette keeps separate colours for inactive windows, so the text must stay readable there
    // as well.
    EXPECT_EQ(field.palette().color(QPalette::Inactive, QPalette::Text), c.text);
    EXPECT_EQ(FieldStateOf(&field), c.remembered);
  }
}

} // namespace
