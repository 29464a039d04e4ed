#pragma once
// Small control classes that give Qt widgets the few extra hooks the window's
// handlers rely on: a tag, an exit (focus-out) event, a key-down event, a
// caption kept exactly as set, and a paint box that paints through a callback.

#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QString>
#include <QWidget>

#include <functional>

class TEdit : public QLineEdit {
public:
  explicit TEdit(QWidget *parent = nullptr) : QLineEdit(parent) {}
  // Runs when the focus moves from this field to another control of the
  // window (tab, click, shortcut); not when the window is deactivated, a
  // pop-up opens or the window closes.
  std::function<void()> OnExit;
  // Returns true when the key was consumed.
  std::function<bool(int key)> OnKeyDown;

protected:
  void focusOutEvent(QFocusEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
};

// A label whose text is kept exactly as the program set it (line breaks are
// "\r\n"); what is shown has the carriage returns taken out.
class TLabel : public QLabel {
public:
  explicit TLabel(QWidget *parent = nullptr) : QLabel(parent) {}
  void SetText(const QString &text);
  const QString &Text() const { return Caption; }
  // A single-line label whose texts vary in length (a date in the user's
  // format, say): each text is shown at the largest pixel size from
  // largestPx down to a readable minimum at which it fits the label's width.
  void ShrinkToFit(int largestPx);

private:
  void FitFont();
  QString Caption;
  int FitLargestPx = 0;
};

// A horizontal track bar that, like the platform's, ignores a maximum below
// its minimum instead of lowering the minimum.
class TTrackBar : public QSlider {
public:
  explicit TTrackBar(QWidget *parent = nullptr);
  void SetMax(int max);
};
