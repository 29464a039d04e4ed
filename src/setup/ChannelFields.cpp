// The relay count with its up and down buttons, the sixteen voltage fields
// and the two identity texts that go into the log.

#include "app/MainForm.h"
#include "model/FieldRules.h"
#include "setup/FieldState.h"

#include <QString>

namespace {

// A voltage field's tag is 256 × kind + channel; kind 0 is a target, 1 a
// tolerance.
constexpr unsigned kTargetKind = 0;
constexpr unsigned kToleranceKind = 1;

struct VoltageField {
  unsigned Kind = 0;
  int Channel = 0;
};

bool IdentifyVoltageField(const TEdit *field, int32_t psMax, VoltageField &out) {
  if (!field)
    return false;
  const unsigned tag = static_cast<unsigned>(field->Tag);
  const unsigned kind = tag / 256;
  const int channel = static_cast<int>(tag % 256);
  if (kind != kTargetKind && kind != kToleranceKind)
    return false;
  if (channel >= psMax || channel >= kChannelCount)
    return false;
  out = {kind, channel};
  return true;
}

FieldReading<double> ReadVoltageField(unsigned kind, const QString &text) {
  return kind == kTargetKind ? ReadTargetVolts(text) : ReadToleranceVolts(text);
}

// Cuts the field's text to the identity limit, keeping whole characters, and
// puts the caret back where it was as far as the shorter text allows.
// Returns the text in force.
std::string TakeIdentityText(TEdit *field) {
  const QString text = field->text();
  const QString cut = IdentityText(text);
  if (cut.size() == text.size())
    return text.toStdString();
  const int caret = field->cursorPosition();
  // Runs this field's change handler once more, on the shortened text.
  field->setText(cut);
  field->setCursorPosition(caret < cut.size() ? caret : int(cut.size()));
  return cut.toStdString();
}

} // namespace

void TMainForm::RelaysUpButtonClick() {
  if (RunActive())
    return;
  // From the count in force, not from what the field shows.
  const int32_t next = RelayCountUp(Setup);
  RelaysEdit->setText(QString::number(next));
}

void TMainForm::RelaysDnButtonClick() {
  if (RunActive())
    return;
  const int32_t next = RelayCountDown(Setup);
  RelaysEdit->setText(QString::number(next));
}

bool TMainForm::RelaysEditKeyDown(int key) {
  if (key == Qt::Key_Up) {
    RelaysUpButton->click();
    return true;
  }
  if (key == Qt::Key_Down) {
    RelaysDnButton->click();
    return true;
  }
  return false;
}

void TMainForm::RelaysEditChange() {
  if (RunActive())
    return;
  const FieldReading<int32_t> r = ReadRelayCount(RelaysEdit->text(), Setup);
  ShowFieldState(RelaysEdit, r.State);
  if (!r.Taken())
    return;
  const int32_t count = r.Value;

  const int32_t oldCount = Setup.PSCount;
  // A channel coming back into use is nested strictly inside its predecessor
  // as just adjusted; an empty or reversed window is left for the schedule
  // check and correction to deal with.
  for (int32_t k = oldCount; k < count; ++k) {
    TPData &channel = Setup.Channels[k];
    const TPData &outer = Setup.Channels[k - 1];
    if (channel.On <= outer.On)
      channel.On = outer.On + 1;
    if (channel.Off >= outer.Off)
      channel.Off = outer.Off - 1;
    VTarEdits[k]->setVisible(true);
    VTolEdits[k]->setVisible(true);
  }
  // Channels going out of use keep their values for when they come back.
  for (int32_t k = count; k < oldCount; ++k) {
    VTarEdits[k]->setVisible(false);
    VTolEdits[k]->setVisible(false);
  }
  Setup.PSCount = count;
  Setup.SettingsDirty = true;
  RequestRepaint();
  CommitSetup();
}

void TMainForm::RelaysEditExit() {
  const QString text = CountFieldText(Setup.PSCount);
  if (RelaysEdit->text() != text)
    RelaysEdit->setText(text);
}

void TMainForm::VEditChange(TEdit *field) {
  if (RunActive())
    return;
  VoltageField which;
  if (!IdentifyVoltageField(field, Setup.PSMax, which))
    return;
  const FieldReading<double> r = ReadVoltageField(which.Kind, field->text());
  ShowFieldState(field, r.State);
  if (!r.Taken())
    return;
  const double v = r.Value;
  // Stored as read, not rounded: leaving the field writes the two-decimal
  // text back, and its change event then stores that.
  TPData &channel = Setup.Channels[which.Channel];
  (which.Kind == kTargetKind ? channel.TarV : channel.TolV) = v;
  Setup.SettingsDirty = true;
  RequestRepaint();
  CommitSetup();
}

void TMainForm::VEditExit(TEdit *field) {
  VoltageField which;
  if (!IdentifyVoltageField(field, Setup.PSMax, which))
    return;
  const TPData &channel = Setup.Channels[which.Channel];
  const double stored = which.Kind == kTargetKind ? channel.TarV : channel.TolV;
  const QString text = VoltsFieldText(stored);
  if (field->text() != text)
    field->setText(text);
}

void TMainForm::CustomerEditChange() {
  // Left active during a run: records written after the change carry it.
  Setup.CustomerStr = TakeIdentityText(CustomerEdit);
  Setup.SettingsDirty = true;
  CommitSetup();
}

void TMainForm::RefNumEditChange() {
  Setup.RefNumStr = TakeIdentityText(RefNumEdit);
  Setup.SettingsDirty = true;
  CommitSetup();
}
