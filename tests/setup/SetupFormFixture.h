#pragma once
// A window on a fresh settings file, with helpers that type into a field,
// leave it, and read the state it shows.

#include "TestSupport.h"
#include "setup/FieldColors.h"
#include "setup/SetupFields.h"

#include <QApplication>
#include <QPalette>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

class SetupFormTest : public testing::Test {
protected:
  void SetUp() override {
    form = bench.MakeForm();
    ASSERT_TRUE(ReportedErrors().empty()) << ReportedErrors().front().toStdString();
  }
  void TearDown() override { ReportedErrors().clear(); }

  // Typing replaces the whole text; the change handler runs at once.
  static void Type(TEdit *edit, const char *text) { edit->setText(QString::fromUtf8(text)); }
  static void Leave(TEdit *edit) {
    ASSERT_TRUE(edit->OnExit);
    edit->OnExit();
  }

  // A valid schedule is saved at every commit, which clears SettingsDirty; a
  // view span that is still moving holds the save back, so a test can see
  // whether a handler marked the settings changed.
  void HoldSaves() {
    EditSetup().ViewSpanSecs = 0;
    EditSetup().SettingsDirty = false;
  }

  const SetupState &Setup() const { return form->Session().Setup(); }
  SetupState &EditSetup() { return form->Session().MutableSetup(); }
  TSetupFields &Fields() { return form->SetupFields(); }

  void StartRunClock() { form->Session().PosePhase(RunPhase::Running); }
  void StopRunClock() { form->Session().PosePhase(RunPhase::Idle); }

  TestBench bench;
  std::unique_ptr<TMainForm> form;
};

// The state a field shows, checked against its colours as well.
using enum FieldState;

inline testing::AssertionResult ShowsState(const TEdit *edit, FieldState state) {
  const std::optional<FieldState> shown = FieldStateOf(edit);
  if (shown != state)
    return testing::AssertionFailure()
           << "state " << (shown ? int(*shown) : -1) << ", want " << int(state);
  const QPalette app = QApplication::palette();
  const QColor bases[] = {app.color(QPalette::Base), QColor(0xFF, 0xFF, 0), QColor(0x80, 0, 0)};
  const QColor texts[] = {app.color(QPalette::Text), QColor(0, 0, 0), QColor(0xFF, 0xFF, 0xFF)};
  const auto i = static_cast<size_t>(state);
  if (edit->palette().color(QPalette::Base) != bases[i] ||
      edit->palette().color(QPalette::Active, QPalette::Text) != texts[i])
    return testing::AssertionFailure() << "colours do not match state " << int(state);
  return testing::AssertionSuccess();
}
