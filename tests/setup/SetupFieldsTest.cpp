// The setup fields over a bench session, without the window: the fields show
// what the session puts in force, whoever asked for it.

#include "setup/SetupFields.h"
#include "platform/Counter.h"
#include "platform/RegistryFile.h"
#include "run/BenchSession.h"
#include "setup/Controls.h"
#include "setup/FieldColors.h"

#include <QDateTime>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

using enum FieldState;

// Joins a real session to bare controls on a panel that is never shown. Tests change either side,
// by typing into an edit or by calling the session, and check that the other follows.
class SetupFieldsTest : public testing::Test {
protected:
  SetupFieldsTest() : Session(Env()) {
    c.RepeatEdit = new TEdit(&Panel);
    c.TotalTimeEdit = new TEdit(&Panel);
    c.LogTimeEdit = new TEdit(&Panel);
    c.LogCycleLabel = new TLabel(&Panel);
    c.ViewTrack = new TTrackBar(&Panel);
    // Only a starting range; the start-up test expects the maximum to become 4 from the loaded
    // setup.
    c.ViewTrack->setRange(1, 10);
    c.ViewLabel = new TLabel(&Panel);
    c.RelaysEdit = new TEdit(&Panel);
    c.RelaysUpButton = new QPushButton(&Panel);
    c.RelaysDnButton = new QPushButton(&Panel);
    for (int k = 0; k < kChannelCount; ++k) {
      c.VTarEdits[k] = new TEdit(&Panel);
      c.VTolEdits[k] = new TEdit(&Panel);
      // All voltage edits begin hidden, so those found shown later were shown by the fields
      // object.
      c.VTarEdits[k]->hide();
      c.VTolEdits[k]->hide();
    }
    c.CustomerEdit = new TEdit(&Panel);
    c.RefNumEdit = new TEdit(&Panel);
  }

  // The session loads its setup before the fields object exists, so the first display already
  // works from loaded values. The view is shown and settled before the edits are filled.
  void SetUp() override {
    Session.ReadIniFile();
    Session.LoadSettings();
    Fields = std::make_unique<TSetupFields>(c, Session);
    Fields->ShowView();
    Session.SettleView();
    Fields->ShowFields();
  }

  // Both paths lie in a temporary folder of the test's own, so no earlier settings are found and
  // the defaults apply. The clock is fixed to keep results repeatable.
  BenchSessionEnv Env() {
    BenchSessionEnv env;
    env.SettingsPath = Dir.filePath(QStringLiteral("Kivota_6.reg")).toStdString();
    env.IniPath = Dir.filePath(QStringLiteral("Kivota_6.ini")).toStdString();
    env.Counter = &Counter;
    env.LocalNow = [] { return QDateTime(QDate(2026, 12, 15), QTime(14, 5, 9)); };
    return env;
  }

  // setText emits textChanged, so the fields react as they do to typing.
  static void Type(TEdit *edit, const char *text) { edit->setText(QString::fromUtf8(text)); }
  // An edit without a state never matches, because an empty optional is unequal to every state.
  static bool Shows(const TEdit *edit, const char *text, FieldState state) {
    return edit->text() == QString::fromUtf8(text) && FieldStateOf(edit) == state;
  }

  // Dir and Counter must stay declared above Session: members are built in this order, and Env
  // uses both to build the session.
  QTemporaryDir Dir;
  TManualCounter Counter;
  TBenchSession Session;
  QWidget Panel;
  SetupFieldControls c;
  // Declared last and so destroyed first, while the session and the controls it works on still
  // exist.
  std::unique_ptr<TSetupFields> Fields;
};

TEST_F(SetupFieldsTest, StartUpShowsTheSessionsSetup) {
  EXPECT_TRUE(Shows(c.RepeatEdit, "0:15:00", Valid));
  EXPECT_TRUE(Shows(c.TotalTimeEdit, "1:00:00", Valid));
  EXPECT_TRUE(Shows(c.LogTimeEdit, "1", Valid));
  EXPECT_EQ(c.LogCycleLabel->Text(), QStringLiteral("Cycle"));
  EXPECT_TRUE(Shows(c.RelaysEdit, "6", Valid));
  // Channels from index 6 are not available on this bench: their edits stay empty and hidden.
  for (int k = 0; k < kChannelCount; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(c.VTarEdits[k]->text(), k < 6 ? QStringLiteral("5") : QString());
    EXPECT_EQ(c.VTolEdits[k]->text(), k < 6 ? QStringLiteral("0.1") : QString());
    EXPECT_EQ(c.VTarEdits[k]->isHidden(), k >= 6);
    EXPECT_EQ(c.VTolEdits[k]->isHidden(), k >= 6);
  }
  EXPECT_EQ(c.ViewTrack->maximum(), 4);
  EXPECT_EQ(c.ViewTrack->value(), 2);
  EXPECT_EQ(c.ViewLabel->Text(), QStringLiteral("View 2 cycles"));
  EXPECT_EQ(FieldStateOf(c.CustomerEdit), std::nullopt);
}

// 4000 s exceeds the run of 3600 s, so the run changes as well. That is why "bad" is replaced in a
// field that was not set directly.
TEST_F(SetupFieldsTest, ACycleSetElsewhereShowsInTheCycleTheRunAndTheView) {
  Type(c.TotalTimeEdit, "bad");
  ASSERT_EQ(FieldStateOf(c.TotalTimeEdit), Invalid);
  Session.SetRepeatCycle(4000); // as a run without a window would
  EXPECT_TRUE(Shows(c.RepeatEdit, "1:06:40", Valid));
  EXPECT_TRUE(Shows(c.TotalTimeEdit, "1:06:40", Valid));
  EXPECT_EQ(c.ViewTrack->maximum(), 1);
  EXPECT_EQ(c.ViewTrack->value(), 1);
  EXPECT_EQ(Session.Setup().ViewCycles, 1);
  EXPECT_EQ(c.ViewLabel->Text(), QStringLiteral("View 1 cycle"));
}

// Only the field whose value changed is rewritten. The run, the cycle and the target keep their
// unfinished text and colour while the log interval is set.
TEST_F(SetupFieldsTest, FieldsWhoseValueStayedKeepWhatWasTypedInThem) {
  Type(c.TotalTimeEdit, "bad");
  Type(c.RepeatEdit, "10"); // 17 s in force, the text as typed
  Type(c.VTarEdits[2], "5.123");
  Session.SetLogDivisor(5);
  EXPECT_TRUE(Shows(c.LogTimeEdit, "5", Valid));
  EXPECT_EQ(c.LogCycleLabel->Text(), QStringLiteral("Cycles"));
  EXPECT_TRUE(Shows(c.TotalTimeEdit, "bad", Invalid));
  EXPECT_TRUE(Shows(c.RepeatEdit, "10", Corrected));
  EXPECT_TRUE(Shows(c.VTarEdits[2], "5.123", Corrected));
  EXPECT_EQ(Session.Setup().RepeatCycleSecs, 17);
}

TEST_F(SetupFieldsTest, CountVoltagesAndTextsSetElsewhereShow) {
  Type(c.RelaysEdit, "x");
  // The count goes from 6 to 2, which replaces the unreadable text and hides the edits from index
  // 2 on.
  Session.SetRelayCount(2);
  EXPECT_TRUE(Shows(c.RelaysEdit, "2", Valid));
  EXPECT_FALSE(c.VTarEdits[1]->isHidden());
  EXPECT_TRUE(c.VTarEdits[2]->isHidden());
  EXPECT_TRUE(c.VTolEdits[5]->isHidden());

  Type(c.VTolEdits[1], "20");
  // The tolerance in force changes from 0.1 to 0.25 and displaces the refused "20"; the target of
  // the same channel is not touched.
  Session.SetVolts(1, TBenchSession::VoltKind::Tolerance, 0.25);
  EXPECT_TRUE(Shows(c.VTolEdits[1], "0.25", Valid));
  EXPECT_TRUE(Shows(c.VTarEdits[1], "5", Valid));

  Session.SetCustomer("Acme");
  EXPECT_EQ(c.CustomerEdit->text(), QStringLiteral("Acme"));
  EXPECT_EQ(FieldStateOf(c.CustomerEdit), std::nullopt);
}

TEST_F(SetupFieldsTest, AViewSetElsewhereMovesTheTrackBar) {
  Session.SetViewCycles(3);
  EXPECT_EQ(c.ViewTrack->value(), 3);
  EXPECT_EQ(c.ViewLabel->Text(), QStringLiteral("View 3 cycles"));
}

TEST_F(SetupFieldsTest, AViewThatCannotBeStoredLeavesTheFieldsFollowingTheSetup) {
  // Where the settings folder should be there is a file: nothing can be stored.
  QFile blocker(Dir.filePath(QStringLiteral("blocked")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  Session.SetSettingsPath(Dir.filePath(QStringLiteral("blocked/Kivota_6.reg")).toStdString());

  // The longer cycle lowers the view range, which pulls the view down; its
  // write fails in the middle of the change and is told, not thrown through
  // the field's own handling.
  std::vector<QString> told;
  QObject::connect(Fields.get(), &TSetupFields::viewStoreFailed,
                   [&told](const QString &text) { told.push_back(text); });
  EXPECT_NO_THROW(Type(c.RepeatEdit, "1:06:40"));
  // Exactly one message, although the single change altered the cycle, the run and the view.
  EXPECT_EQ(told, std::vector<QString>{QStringLiteral("Failed to set data for 'ViewCycles'")});
  EXPECT_TRUE(Shows(c.RepeatEdit, "1:06:40", Valid));
  EXPECT_TRUE(Shows(c.TotalTimeEdit, "1:06:40", Valid));
  // The failed write does not undo the view: it is 1 in the setup and on the label, just not in
  // the store.
  EXPECT_EQ(Session.Setup().ViewCycles, 1);
  EXPECT_EQ(c.ViewLabel->Text(), QStringLiteral("View 1 cycle"));

  // Nothing of the interrupted change is left holding the fields.
  Session.SetRepeatCycle(1800);
  EXPECT_TRUE(Shows(c.RepeatEdit, "0:30:00", Valid));
  Session.SetRelayCount(2);
  EXPECT_TRUE(Shows(c.RelaysEdit, "2", Valid));
  EXPECT_EQ(c.ViewTrack->maximum(), 2);
}

TEST_F(SetupFieldsTest, WithoutTheFieldsObjectTheEditsAreUnhooked) {
  // Destroying the object must also clear the callbacks it set on the edits, which would otherwise
  // call into a deleted object. Typing then no longer reaches the session, and the cycle stays at
  // 900 s.
  Fields.reset();
  EXPECT_FALSE(c.RepeatEdit->OnExit);
  EXPECT_FALSE(c.VTolEdits[7]->OnExit);
  EXPECT_FALSE(c.RelaysEdit->OnKeyDown);
  Type(c.RepeatEdit, "20:00");
  EXPECT_EQ(Session.Setup().RepeatCycleSecs, 900);
}

} // namespace
