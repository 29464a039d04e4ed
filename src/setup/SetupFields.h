#pragma once
// TSetupFields: the setup's text fields, the relay buttons and the view track
// bar, tied to the bench session. A field's change reads its text by the
// field rules, shows how it was taken in the field's colours and puts the
// value in force through the session; leaving a field shows the value in
// force. When the session's setup changes, the fields that were not typed in
// show the values that changed under them, and the captions, the voltage
// fields' visibility and the view's range follow.
//
// The fields hold no state of the setup: what each last put in force (or
// showed) is kept only to tell which values changed under it.

#include "model/FieldRules.h"
#include "model/Setup.h"
#include "run/BenchSession.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

class QLineEdit;
class QPushButton;
class TEdit;
class TLabel;
class TTrackBar;

// The controls, as the window built them.
struct SetupFieldControls {
  TEdit *RepeatEdit = nullptr;
  TEdit *TotalTimeEdit = nullptr;
  TEdit *LogTimeEdit = nullptr;
  TLabel *LogCycleLabel = nullptr;
  TTrackBar *ViewTrack = nullptr;
  TLabel *ViewLabel = nullptr;
  TEdit *RelaysEdit = nullptr;
  QPushButton *RelaysUpButton = nullptr;
  QPushButton *RelaysDnButton = nullptr;
  std::array<TEdit *, kChannelCount> VTarEdits{};
  std::array<TEdit *, kChannelCount> VTolEdits{};
  TEdit *CustomerEdit = nullptr;
  TEdit *RefNumEdit = nullptr;
};

class TSetupFields : public QObject {
  Q_OBJECT
public:
  // Connects the controls' events; shows nothing until ShowView.
  TSetupFields(const SetupFieldControls &controls, TBenchSession &session,
               QObject *parent = nullptr);
  // The edits' exit and key hooks call into this object; they are let go.
  ~TSetupFields() override;

  // Start-up, in two steps around the view's settling. The view range, the
  // track bar at the stored count (which stores it when it moves: may throw
  // ERegistryException) and the view's caption.
  void ShowView();
  // The field texts in the form's order (cycle, run, log, customer, ref #,
  // relays, then each existing channel's target and tolerance); each change
  // runs as its text is set, so each is coloured and put in force.
  void ShowFields();

  // The Parts' handlers, each run by its control's event.
  void RepeatEditChange();
  void RepeatEditExit();
  void TotalTimeEditChange();
  void TotalTimeEditExit();
  void LogTimeEditChange();
  void LogTimeEditExit();
  void ViewTrackChange();
  void UpdateViewLabel();
  void ShowViewLabel(int32_t cycles);
  void UpdateViewTrackMax();
  void RelaysUpButtonClick();
  void RelaysDnButtonClick();
  bool RelaysEditKeyDown(int key); // true: the key was consumed
  void RelaysEditChange();
  void RelaysEditExit();
  void CustomerEditChange();
  void RefNumEditChange();

signals:
  // A field put a value in force (the session has committed it): the window
  // settles what the schedule or the view now needs.
  void setupEdited();
  // The view pulled down by another field's change could not be stored; the
  // smaller view stays in force and shown. (Moved by hand, the track bar's
  // failed store is thrown, as every other handler's error is.)
  void viewStoreFailed(const QString &text);

private:
  using VoltKind = TBenchSession::VoltKind;
  // A voltage field knows its channel and kind from the start.
  struct VoltField {
    TEdit *Edit = nullptr;
    int Channel = 0;
    VoltKind Kind = VoltKind::Target;
    std::optional<double> Known; // what it last put in force or showed
  };

  // Whether a change of a field's text is the operator's input to take.
  bool TakesInput() const;
  // Shows how the field's text was taken; a value taken becomes the field's own.
  template <typename T>
  bool Took(QLineEdit *edit, const FieldReading<T> &reading, std::optional<T> &known);
  // An exit: the field shows the value in force (its change then takes it).
  static void PutBack(QLineEdit *edit, const QString &text);
  void VEditChange(VoltField &field);
  void VEditExit(const VoltField &field);
  void IdentityChange(TEdit *edit, std::optional<std::string> &known,
                      void (TBenchSession::*set)(const std::string &));
  // Shows the setup where it changed under the fields; see the class comment.
  void ShowChanges();
  void ShowChangesOnce();
  // Writes the text of a value that changed under a field (not the one being
  // typed in), in the valid colours, without taking it back in.
  void ShowChanged(QLineEdit *edit, const QString &text);
  void ShowVoltFieldsInUse();
  void ShowLogCaption();
  static double StoredVolts(const TPData &channel, VoltKind kind);

  TBenchSession &Session;
  SetupFieldControls Controls;
  std::array<VoltField, 2 * kChannelCount> VoltFields;

  // What each field last put in force or showed; none before start-up filled it.
  std::optional<int32_t> KnownRepeat, KnownTotal, KnownLog, KnownRelays;
  std::optional<std::string> KnownCustomer, KnownRefNum;

  bool Shown = false;          // start-up showed the setup
  bool ShowingChanges = false; // ShowChanges is on the stack
  bool ChangesAgain = false;   // the setup changed again meanwhile
  bool WritingShown = false;   // a shown value is being written: not a user's edit
  QLineEdit *Typing = nullptr; // the field whose change is being handled

  std::array<QPointer<TEdit>, 6 + 2 * kChannelCount> HookedEdits;
};
