#pragma once
// What the screen shows of a widget: its window's pixels at the widget's
// place, as the platform hands them out (the offscreen platform takes them
// from the window's backing store). Unlike QWidget::grab, which paints the
// widget afresh, this shows what was put there.

#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

inline QImage OnScreen(const QWidget &widget) {
  const QWidget *top = widget.window();
  const QPoint at = widget.mapTo(top, QPoint(0, 0));
  return top->screen()
      ->grabWindow(top->winId(), at.x(), at.y(), widget.width(), widget.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}
