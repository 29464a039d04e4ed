// A field's exit handler runs when the focus moves on to another control of
// the window, driven here by Qt's own focus handling of real key, mouse,
// activation and pop-up events.

#include "SetupFormFixture.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace {

// The reasons of the focus-out events a field received.
class FocusOuts : public QObject {
public:
  // In order of arrival, one entry for each focus-out.
  std::vector<Qt::FocusReason> Reasons;

protected:
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::FocusOut)
      Reasons.push_back(static_cast<QFocusEvent *>(event)->reason());
    // False passes the event on, so the watched field still handles its own focus-out.
    return false;
  }
};

// Unlike the plain form tests, these show and activate the window, because a control only has the
// focus while its window is active.
class FieldExitTest : public SetupFormTest {
protected:
  void SetUp() override {
    // Must come first: the form used below is set up by the base class.
    SetupFormTest::SetUp();
    form->show();
    ASSERT_TRUE(Activate(form.get()));
  }
  // Records the focus-outs of the field from now on.
  void Watch(TEdit *edit) { edit->installEventFilter(&Outs); }
  bool LostFocusFor(Qt::FocusReason reason) const {
    return std::find(Outs.Reasons.begin(), Outs.Reasons.end(), reason) != Outs.Reasons.end();
  }
  // Destroyed before the base class's members. Qt drops an event filter by itself when the filter
  // object goes, so the field is not left with a dangling one.
  FocusOuts Outs;

  // Activation arrives through the event loop, so this waits for it: at most 200 rounds of up to 5
  // ms, about one second. The result is returned for the caller to assert on.
  static bool Activate(QWidget *window) {
    window->activateWindow();
    for (int n = 0; n < 200 && QApplication::activeWindow() != window; ++n)
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    return QApplication::activeWindow() == window;
  }
  static void Focus(TEdit *edit) {
    edit->setFocus();
    // A failed assertion ends only this helper; the calling test goes on.
    ASSERT_TRUE(edit->hasFocus());
  }
  // Both events go to the widget given, even if the press has already moved the focus elsewhere,
  // as Tab does.
  static void Key(QWidget *to, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(to, &release);
  }
  // A click as the windowing system delivers it to the window.
  void Click(QWidget *control) {
    const QPoint at = control->mapTo(form.get(), control->rect().center());
    // The third value is the set of buttons still held after the event, hence none on release,
    // although the left button caused it.
    for (auto [type, buttons] : {std::pair{QEvent::MouseButtonPress, Qt::LeftButton},
                                 std::pair{QEvent::MouseButtonRelease, Qt::NoButton}}) {
      QMouseEvent event(type, QPointF(at), QPointF(at), QPointF(form->mapToGlobal(at)),
                        Qt::LeftButton, buttons, Qt::NoModifier);
      // Sent to the window and not to the control, so Qt itself finds the control under the point
      // and moves the focus. The handle exists because SetUp has shown the form.
      QApplication::sendEvent(form->windowHandle(), &event);
    }
  }
};

TEST_F(FieldExitTest, TabShiftTabAndAClickLeaveTheField) {
  Focus(form->RepeatEdit);
  Type(form->RepeatEdit, "10"); // below channel 0's window: 17 s in force
  ASSERT_TRUE(ShowsState(form->RepeatEdit, Corrected));
  Key(form->RepeatEdit, Qt::Key_Tab);
  EXPECT_TRUE(form->TotalTimeEdit->hasFocus());
  EXPECT_EQ(form->RepeatEdit->text(), QStringLiteral("0:00:17"));
  EXPECT_TRUE(ShowsState(form->RepeatEdit, Valid));

  Type(form->TotalTimeEdit, "5"); // below one cycle: 17 s in force
  // Qt reports Shift+Tab as a key of its own, Key_Backtab, with the Shift modifier still set.
  Key(form->TotalTimeEdit, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(form->RepeatEdit->hasFocus());
  EXPECT_EQ(form->TotalTimeEdit->text(), QStringLiteral("0:00:17"));

  Focus(form->VTarEdits[0]);
  Type(form->VTarEdits[0], "5.123");
  Click(form->VTolEdits[0]);
  EXPECT_TRUE(form->VTolEdits[0]->hasFocus());
  EXPECT_EQ(form->VTarEdits[0]->text(), QStringLiteral("5.12"));
  // The click rounds the stored target too, just as leaving by key would.
  EXPECT_DOUBLE_EQ(Setup().Channels[0].TarV, 5.12);
}

// Switching to another window is a focus-out but not an exit. Text and colour stay, and the
// rewrite waits until the focus moves within the form.
TEST_F(FieldExitTest, AnotherWindowActivatedLeavesTheFieldAsTyped) {
  Focus(form->RepeatEdit);
  Watch(form->RepeatEdit);
  Type(form->RepeatEdit, "10");
  QWidget other;
  other.resize(100, 100);
  other.show();
  ASSERT_TRUE(Activate(&other));
  // Proves that the field did lose the focus. Without this, the unchanged text below would say
  // nothing.
  ASSERT_TRUE(LostFocusFor(Qt::ActiveWindowFocusReason));
  EXPECT_EQ(form->RepeatEdit->text(), QStringLiteral("10"));
  EXPECT_TRUE(ShowsState(form->RepeatEdit, Corrected));

  ASSERT_TRUE(Activate(form.get()));
  // Qt gives the focus back to the control that had it when the window becomes active again.
  EXPECT_TRUE(form->RepeatEdit->hasFocus());
  EXPECT_EQ(form->RepeatEdit->text(), QStringLiteral("10"));
  Key(form->RepeatEdit, Qt::Key_Tab); // the user leaves it after all
  EXPECT_EQ(form->RepeatEdit->text(), QStringLiteral("0:00:17"));
}

TEST_F(FieldExitTest, TheFieldsContextMenuLeavesTheFieldAsTyped) {
  TEdit *target = form->VTarEdits[0];
  Focus(target);
  Watch(target);
  Type(target, "5.123");
  // Sent as if the menu key had been pressed; the line edit answers by opening its own menu as a
  // pop-up.
  QContextMenuEvent event(QContextMenuEvent::Keyboard, target->rect().center(),
                          target->mapToGlobal(target->rect().center()));
  QApplication::sendEvent(target, &event);
  QWidget *menu = QApplication::activePopupWidget();
  ASSERT_NE(menu, nullptr) << "the field's context menu is open";
  ASSERT_TRUE(LostFocusFor(Qt::PopupFocusReason));
  EXPECT_EQ(target->text(), QStringLiteral("5.123"));
  menu->close();
  QApplication::processEvents();
  // Closing the menu must not count as leaving either, so the target is still 5.123 and not the
  // rounded 5.12.
  EXPECT_EQ(target->text(), QStringLiteral("5.123"));
  EXPECT_DOUBLE_EQ(Setup().Channels[0].TarV, 5.123);
}

TEST_F(FieldExitTest, ClosingTheWindowKeepsTheValueAsTyped) {
  TEdit *target = form->VTarEdits[0];
  Focus(target);
  Watch(target);
  Type(target, "5.123");
  form->close();
  QApplication::processEvents();
  // Any reason will do here; it only matters that a focus-out took place before the text is
  // checked.
  ASSERT_FALSE(Outs.Reasons.empty()) << "closing took the focus away";
  EXPECT_EQ(target->text(), QStringLiteral("5.123"));
  EXPECT_DOUBLE_EQ(Setup().Channels[0].TarV, 5.123);
}

} // namespace
