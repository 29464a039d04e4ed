#include "setup/Controls.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

namespace {

// The exit of a field is the focus moving on to another control of the same
// window. The focus also goes when another window is activated, when a pop-up
// (the field's own context menu) opens and when the window closes; the field
// gets it back, or the window is gone, so none of these leaves the field.
bool MovesToAnotherControl(Qt::FocusReason reason) {
  switch (reason) {
  case Qt::MouseFocusReason:
  case Qt::TabFocusReason:
  case Qt::BacktabFocusReason:
  case Qt::ShortcutFocusReason:
    return true;
  default:
    return false;
  }
}

} // namespace

void TEdit::focusOutEvent(QFocusEvent *event) {
  QLineEdit::focusOutEvent(event);
  if (OnExit && MovesToAnotherControl(event->reason()))
    OnExit();
}

void TEdit::keyPressEvent(QKeyEvent *event) {
  if (OnKeyDown && OnKeyDown(event->key())) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TLabel::SetText(const QString &text) {
  if (text == Caption)
    return;
  Caption = text;
  QString shown = text;
  shown.remove(QLatin1Char('\r'));
  setText(shown);
  FitFont();
}

void TLabel::ShrinkToFit(int largestPx) {
  FitLargestPx = largestPx;
  FitFont();
}

void TLabel::FitFont() {
  if (FitLargestPx <= 0)
    return;
  constexpr int kSmallestPx = 8;
  QFont f = font();
  const int room = contentsRect().width();
  int px = FitLargestPx;
  for (; px > kSmallestPx; --px) {
    f.setPixelSize(px);
    if (QFontMetrics(f).horizontalAdvance(text()) <= room)
      break;
  }
  f.setPixelSize(px);
  if (f != font())
    setFont(f);
}

TTrackBar::TTrackBar(QWidget *parent) : QSlider(Qt::Horizontal, parent) {}

void TTrackBar::SetMax(int max) {
  if (max < minimum())
    return;
  setMaximum(max);
}
