#include "setup/FieldColors.h"

#include <QApplication>
#include <QLineEdit>
#include <QPalette>
#include <QVariant>

#include <algorithm>
#include <cstddef>

namespace {
const char *const kStateProperty = "fieldState";
}

QColor ColorFromValue(uint32_t value) {
  if ((value >> 24) != 0) {
    // Only the two system colours the fields use are mapped; the others
    // have no use here.
    const QPalette palette = QApplication::palette();
    return (value & 0xFF) == (kSysWindowText & 0xFF) ? palette.color(QPalette::Text)
                                                     : palette.color(QPalette::Base);
  }
  return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

void ShowFieldState(QLineEdit *field, FieldState state) {
  if (!field)
    return;
  const size_t index =
      std::min(static_cast<size_t>(state), static_cast<size_t>(FieldState::Invalid));
  QPalette palette = field->palette();
  palette.setColor(QPalette::Base, ColorFromValue(FieldColors[index]));
  // A disabled field (during a run) keeps its background but lets the style
  // grey its text, as the platform's edits do.
  const QColor text = ColorFromValue(FieldColors[index + 3]);
  palette.setColor(QPalette::Active, QPalette::Text, text);
  palette.setColor(QPalette::Inactive, QPalette::Text, text);
  field->setPalette(palette);
  field->setProperty(kStateProperty, int(index));
}

std::optional<FieldState> FieldStateOf(const QWidget *field) {
  if (!field)
    return std::nullopt;
  const QVariant value = field->property(kStateProperty);
  if (!value.isValid())
    return std::nullopt;
  return static_cast<FieldState>(value.toInt());
}
