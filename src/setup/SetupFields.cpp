#include "setup/SetupFields.h"

#include "model/FieldRules.h"
#include "platform/RegistryFile.h"
#include "setup/Controls.h"
#include "setup/FieldColors.h"

#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>

#include <algorithm>

TSetupFields::TSetupFields(const SetupFieldControls &controls, TBenchSession &session,
                           QObject *parent)
    : QObject(parent), Session(session), Controls(controls) {
  const SetupFieldControls &c = Controls;
  for (int k = 0; k < kChannelCount; ++k) {
    VoltFields[2 * k] = {c.VTarEdits[k], k, VoltKind::Target, {}};
    VoltFields[2 * k + 1] = {c.VTolEdits[k], k, VoltKind::Tolerance, {}};
  }

  auto onText = [this](TEdit *edit, void (TSetupFields::*change)()) {
    connect(edit, &QLineEdit::textChanged, this, [this, change] { (this->*change)(); });
  };
  onText(c.RepeatEdit, &TSetupFields::RepeatEditChange);
  onText(c.TotalTimeEdit, &TSetupFields::TotalTimeEditChange);
  onText(c.LogTimeEdit, &TSetupFields::LogTimeEditChange);
  onText(c.CustomerEdit, &TSetupFields::CustomerEditChange);
  onText(c.RefNumEdit, &TSetupFields::RefNumEditChange);
  onText(c.RelaysEdit, &TSetupFields::RelaysEditChange);
  c.RepeatEdit->OnExit = [this] { RepeatEditExit(); };
  c.TotalTimeEdit->OnExit = [this] { TotalTimeEditExit(); };
  c.LogTimeEdit->OnExit = [this] { LogTimeEditExit(); };
  c.RelaysEdit->OnExit = [this] { RelaysEditExit(); };
  c.RelaysEdit->OnKeyDown = [this](int key) { return RelaysEditKeyDown(key); };
  for (VoltField &field : VoltFields) {
    VoltField *f = &field;
    connect(f->Edit, &QLineEdit::textChanged, this, [this, f] { VEditChange(*f); });
    f->Edit->OnExit = [this, f] { VEditExit(*f); };
  }
  connect(c.ViewTrack, &QSlider::valueChanged, this, [this] { ViewTrackChange(); });
  connect(c.RelaysUpButton, &QPushButton::clicked, this, [this] { RelaysUpButtonClick(); });
  connect(c.RelaysDnButton, &QPushButton::clicked, this, [this] { RelaysDnButtonClick(); });
  connect(&Session, &TBenchSession::setupChanged, this, [this] { ShowChanges(); });

  size_t i = 0;
  for (TEdit *edit :
       {c.RepeatEdit, c.TotalTimeEdit, c.LogTimeEdit, c.RelaysEdit, c.CustomerEdit, c.RefNumEdit})
    HookedEdits[i++] = edit;
  for (const VoltField &field : VoltFields)
    HookedEdits[i++] = field.Edit;
}

TSetupFields::~TSetupFields() {
  // The window may outlive this object, and closing it moves the focus out
  // of a field.
  for (const QPointer<TEdit> &edit : HookedEdits) {
    if (edit) {
      edit->OnExit = nullptr;
      edit->OnKeyDown = nullptr;
    }
  }
}

// ---- start-up -----------------------------------------------------------------

void TSetupFields::ShowView() {
  UpdateViewTrackMax();
  Controls.ViewTrack->setValue(Session.Setup().ViewCycles);
  UpdateViewLabel();
}

void TSetupFields::ShowFields() {
  const SetupState &s = Session.Setup();
  // What each field shows from now on; a change it takes replaces it.
  auto fill = [](TEdit *edit, auto &known, const auto &value, const QString &text) {
    known = value;
    edit->setText(text);
  };
  fill(Controls.RepeatEdit, KnownRepeat, s.RepeatCycleSecs, TimeFieldText(s.RepeatCycleSecs));
  fill(Controls.TotalTimeEdit, KnownTotal, s.CountdownTotalSecs,
       TimeFieldText(s.CountdownTotalSecs));
  fill(Controls.LogTimeEdit, KnownLog, s.LogDivisor, CountFieldText(s.LogDivisor));
  fill(Controls.CustomerEdit, KnownCustomer, s.CustomerStr, QString::fromStdString(s.CustomerStr));
  fill(Controls.RefNumEdit, KnownRefNum, s.RefNumStr, QString::fromStdString(s.RefNumStr));
  fill(Controls.RelaysEdit, KnownRelays, s.PSCount, CountFieldText(s.PSCount));
  for (int k = 0; k < std::min(s.PSMax, kChannelCount); ++k) {
    for (VoltField *field : {&VoltFields[2 * k], &VoltFields[2 * k + 1]}) {
      const double volts = StoredVolts(s.Channels[k], field->Kind);
      fill(field->Edit, field->Known, volts, VoltsFieldText(volts));
      field->Edit->setVisible(k < s.PSCount);
    }
  }
  // From now on a change of the setup shows in the fields.
  Shown = true;
  ShowChanges();
}

// ---- cycle, run length, log interval ------------------------------------------------

template <typename T>
bool TSetupFields::Took(QLineEdit *edit, const FieldReading<T> &reading, std::optional<T> &known) {
  ShowFieldState(edit, reading.State);
  if (reading.Taken())
    known = reading.Value;
  return reading.Taken();
}

bool TSetupFields::TakesInput() const {
  // During a run the schedule's fields take nothing, although the log
  // interval's stays open; a shown value is no input.
  return !WritingShown && !Session.RunActive();
}

void TSetupFields::PutBack(QLineEdit *edit, const QString &text) {
  if (edit->text() != text)
    edit->setText(text);
}

void TSetupFields::RepeatEditChange() {
  if (!TakesInput())
    return;
  QScopedValueRollback<QLineEdit *> typing(Typing, Controls.RepeatEdit);
  const auto r = ReadRepeatCycle(Controls.RepeatEdit->text(), Session.Setup());
  // The value already in force only recolours the field.
  if (Took(Controls.RepeatEdit, r, KnownRepeat) && r.Value != Session.Setup().RepeatCycleSecs) {
    Session.SetRepeatCycle(r.Value);
    emit setupEdited();
  }
}

void TSetupFields::RepeatEditExit() {
  PutBack(Controls.RepeatEdit, TimeFieldText(Session.Setup().RepeatCycleSecs));
}

void TSetupFields::TotalTimeEditChange() {
  if (!TakesInput())
    return;
  QScopedValueRollback<QLineEdit *> typing(Typing, Controls.TotalTimeEdit);
  const auto r = ReadTotalTime(Controls.TotalTimeEdit->text(), Session.Setup());
  if (Took(Controls.TotalTimeEdit, r, KnownTotal) &&
      r.Value != Session.Setup().CountdownTotalSecs) {
    Session.SetTotalTime(r.Value);
    emit setupEdited();
  }
}

void TSetupFields::TotalTimeEditExit() {
  PutBack(Controls.TotalTimeEdit, TimeFieldText(Session.Setup().CountdownTotalSecs));
}

void TSetupFields::LogTimeEditChange() {
  if (!TakesInput())
    return;
  QScopedValueRollback<QLineEdit *> typing(Typing, Controls.LogTimeEdit);
  const auto r = ReadLogDivisor(Controls.LogTimeEdit->text());
  if (!Took(Controls.LogTimeEdit, r, KnownLog))
    return;
  // Taken (and so marked changed) even when it is the value in force.
  Session.SetLogDivisor(r.Value);
  emit setupEdited();
  ShowLogCaption();
}

void TSetupFields::LogTimeEditExit() {
  PutBack(Controls.LogTimeEdit, CountFieldText(Session.Setup().LogDivisor));
}

void TSetupFields::ShowLogCaption() {
  Controls.LogCycleLabel->SetText(Session.Setup().LogDivisor == 1 ? QStringLiteral("Cycle")
                                                                  : QStringLiteral("Cycles"));
}

// ---- the view -----------------------------------------------------------------------

void TSetupFields::ViewTrackChange() {
  // Open during a run: the number of cycles shown is no part of the run.
  const int32_t cycles = std::max(Controls.ViewTrack->value(), 1);
  ShowViewLabel(cycles);
  // Last: a failed write of the count leaves the new view in force and shown.
  Session.SetViewCycles(cycles);
}

void TSetupFields::UpdateViewLabel() {
  ShowViewLabel(Session.Setup().ViewCycles);
}

void TSetupFields::ShowViewLabel(int32_t cycles) {
  Controls.ViewLabel->SetText(cycles == 1 ? QStringLiteral("View 1 cycle")
                                          : QStringLiteral("View %1 cycles").arg(cycles));
}

void TSetupFields::UpdateViewTrackMax() {
  const SetupState &s = Session.Setup();
  // A cycle length of 0 or less can only come from a hand-edited store; the
  // view then keeps its range rather than dividing by it.
  if (s.RepeatCycleSecs <= 0)
    return;
  // Lowering the maximum below the position pulls the position down, which
  // runs ViewTrackChange; a maximum below 1 is ignored by the track bar.
  // A failed store of that view is told, not thrown: this runs inside
  // another field's change, and the toolkit's handling of that field is not
  // built to be unwound through.
  try {
    Controls.ViewTrack->SetMax(s.CountdownTotalSecs / s.RepeatCycleSecs);
  } catch (const ERegistryException &e) {
    // The smaller view is in force and shown; only its store failed.
    emit viewStoreFailed(QString::fromUtf8(e.what()));
  }
}

// ---- relay count ----------------------------------------------------------------------

void TSetupFields::RelaysUpButtonClick() {
  if (Session.RunActive())
    return;
  Controls.RelaysEdit->setText(CountFieldText(RelayCountUp(Session.Setup())));
}

void TSetupFields::RelaysDnButtonClick() {
  if (Session.RunActive())
    return;
  Controls.RelaysEdit->setText(CountFieldText(RelayCountDown(Session.Setup())));
}

bool TSetupFields::RelaysEditKeyDown(int key) {
  if (key == Qt::Key_Up) {
    Controls.RelaysUpButton->click();
    return true;
  }
  if (key == Qt::Key_Down) {
    Controls.RelaysDnButton->click();
    return true;
  }
  return false;
}

void TSetupFields::RelaysEditChange() {
  if (!TakesInput())
    return;
  QScopedValueRollback<QLineEdit *> typing(Typing, Controls.RelaysEdit);
  const auto r = ReadRelayCount(Controls.RelaysEdit->text(), Session.Setup());
  if (!Took(Controls.RelaysEdit, r, KnownRelays))
    return;
  Session.SetRelayCount(r.Value);
  emit setupEdited();
  ShowVoltFieldsInUse();
}

void TSetupFields::RelaysEditExit() {
  PutBack(Controls.RelaysEdit, CountFieldText(Session.Setup().PSCount));
}

void TSetupFields::ShowVoltFieldsInUse() {
  const int32_t inUse = ChannelsInUse(Session.Setup());
  for (const VoltField &field : VoltFields)
    field.Edit->setVisible(field.Channel < inUse);
}

// ---- voltages ---------------------------------------------------------------------------

double TSetupFields::StoredVolts(const TPData &channel, VoltKind kind) {
  return kind == VoltKind::Target ? channel.TarV : channel.TolV;
}

void TSetupFields::VEditChange(VoltField &field) {
  // The fields of channels the bench does not have take nothing.
  if (!TakesInput() || field.Channel >= Session.Setup().PSMax)
    return;
  QScopedValueRollback<QLineEdit *> typing(Typing, field.Edit);
  const QString text = field.Edit->text();
  const auto r = field.Kind == VoltKind::Target ? ReadTargetVolts(text) : ReadToleranceVolts(text);
  // Stored as read, not rounded: leaving the field writes the two-decimal
  // text back, and its change then stores that.
  if (Took(field.Edit, r, field.Known)) {
    Session.SetVolts(field.Channel, field.Kind, r.Value);
    emit setupEdited();
  }
}

void TSetupFields::VEditExit(const VoltField &field) {
  const SetupState &s = Session.Setup();
  if (field.Channel < s.PSMax)
    PutBack(field.Edit, VoltsFieldText(StoredVolts(s.Channels[field.Channel], field.Kind)));
}

// ---- identity texts ---------------------------------------------------------------------

void TSetupFields::CustomerEditChange() {
  IdentityChange(Controls.CustomerEdit, KnownCustomer, &TBenchSession::SetCustomer);
}

void TSetupFields::RefNumEditChange() {
  IdentityChange(Controls.RefNumEdit, KnownRefNum, &TBenchSession::SetRefNum);
}

void TSetupFields::IdentityChange(TEdit *edit, std::optional<std::string> &known,
                                  void (TBenchSession::*set)(const std::string &)) {
  // Open during a run: the records written after the change carry it.
  if (WritingShown)
    return;
  const QString text = edit->text();
  const QString kept = IdentityText(text);
  if (kept.size() != text.size()) {
    // The caret stays where it was as far as the shorter text allows; the
    // change that the shorter text raises puts it in force.
    const int caret = edit->cursorPosition();
    edit->setText(kept);
    edit->setCursorPosition(std::min(caret, int(kept.size())));
    return;
  }
  QScopedValueRollback<QLineEdit *> typing(Typing, edit);
  known = text.toStdString();
  (Session.*set)(*known);
  emit setupEdited();
}

// ---- what changed under the fields ----------------------------------------------------------

void TSetupFields::ShowChanges() {
  if (!Shown)
    return;
  // Showing a change may change the setup again (a lower view range pulls
  // the track bar down): that shows once this pass is done.
  if (ShowingChanges) {
    ChangesAgain = true;
    return;
  }
  QScopedValueRollback showing(ShowingChanges, true);
  do {
    ChangesAgain = false;
    ShowChangesOnce();
  } while (ChangesAgain);
}

void TSetupFields::ShowChangesOnce() {
  const SetupState &s = Session.Setup();
  auto show = [this](QLineEdit *edit, auto &known, const auto &value, const QString &text) {
    if (edit == Typing || !known || *known == value)
      return;
    known = value;
    ShowChanged(edit, text);
  };
  show(Controls.RepeatEdit, KnownRepeat, s.RepeatCycleSecs, TimeFieldText(s.RepeatCycleSecs));
  show(Controls.TotalTimeEdit, KnownTotal, s.CountdownTotalSecs,
       TimeFieldText(s.CountdownTotalSecs));
  show(Controls.LogTimeEdit, KnownLog, s.LogDivisor, CountFieldText(s.LogDivisor));
  show(Controls.RelaysEdit, KnownRelays, s.PSCount, CountFieldText(s.PSCount));
  for (VoltField &field : VoltFields) {
    const double volts = StoredVolts(s.Channels[field.Channel], field.Kind);
    show(field.Edit, field.Known, volts, VoltsFieldText(volts));
  }
  show(Controls.CustomerEdit, KnownCustomer, s.CustomerStr, QString::fromStdString(s.CustomerStr));
  show(Controls.RefNumEdit, KnownRefNum, s.RefNumStr, QString::fromStdString(s.RefNumStr));
  ShowVoltFieldsInUse();
  ShowLogCaption();
  // The range first: lowering it below the position pulls the track bar
  // down, which puts the smaller view in force and stores it.
  UpdateViewTrackMax();
  if (Controls.ViewTrack->value() != s.ViewCycles) {
    // A view put in force elsewhere is stored already.
    const QSignalBlocker quiet(Controls.ViewTrack);
    Controls.ViewTrack->setValue(s.ViewCycles);
  }
  UpdateViewLabel();
}

void TSetupFields::ShowChanged(QLineEdit *edit, const QString &text) {
  {
    QScopedValueRollback writing(WritingShown, true);
    edit->setText(text);
  }
  // The identity texts have no colours.
  if (edit != Controls.CustomerEdit && edit != Controls.RefNumEdit)
    ShowFieldState(edit, FieldState::Valid);
}
