#pragma once
// Counts the paint events a widget receives and gathers the area they cover.

#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>

class PaintCounter : public QObject {
public:
  int Paints = 0;
  QRegion Painted;

protected:
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Paint) {
      ++Paints;
      Painted += static_cast<QPaintEvent *>(event)->region();
    }
    return false;
  }
};
