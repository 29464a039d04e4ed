// The settings store as the window uses it: its file, what it reports to the
// user, and a file that cannot be used as it is kept aside.

#include "app/MainForm.h"
#include "model/SettingsStore.h"

#include <cstdio>
#include <string>

namespace {

constexpr const char *kSaveFailurePrefix = "Settings could not be saved: ";

// What the store has to say goes to standard error and to the report label.
void TellUser(TMainForm &form, const std::string &text) {
  std::fprintf(stderr, "kivota6: %s\n", text.c_str());
  form.USBReportLabel->SetText(QString::fromStdString(text));
}

void NoteSave(TMainForm &form, bool ok, const std::string &why) {
  SettingsFileState &file = form.SettingsFile;
  if (ok) {
    file.ReportedFailures.clear();
    if (form.USBReportLabel->Text().startsWith(QString::fromLatin1(kSaveFailurePrefix)))
      form.USBReportLabel->SetText(QString());
    return;
  }
  const std::string text = kSaveFailurePrefix + why;
  // Every failed save shows in the label; standard error hears of each kind once.
  if (file.ReportedFailures.insert(why).second)
    std::fprintf(stderr, "kivota6: %s\n", text.c_str());
  form.USBReportLabel->SetText(QString::fromStdString(text));
}

// Before a save writes over a file whose load stopped at a value: the file as
// it was stays on the disk. False, with the failure noted, when it cannot.
bool KeepPartlyReadFile(TMainForm &form) {
  SettingsFileState &file = form.SettingsFile;
  if (file.UnreadValue.empty())
    return true;
  std::string error;
  const auto aside = KeepFileAside(form.Env.SettingsPath, form.LocalNow(), false, error);
  if (!aside && !error.empty()) {
    NoteSave(form, false,
             "the old file " + form.Env.SettingsPath + " could not be kept aside: " + error);
    return false;
  }
  if (aside)
    TellUser(form, "Settings file had an unreadable value '" + file.UnreadValue +
                       "'; the old file is kept as " + *aside);
  file.UnreadValue.clear();
  return true;
}

} // namespace

void TMainForm::ReadIniFile() {
  const std::string refused = ReadIniFileAt(Env.IniPath, Setup);
  if (!refused.empty())
    std::fprintf(stderr, "kivota6: %s\n", refused.c_str());
}

void TMainForm::LoadSettings() {
  TRegistryFile store(Env.SettingsPath);
  LoadSettingsHooks hooks;
  hooks.ShowRelayCount = [this](int32_t n) { RelaysEdit->setText(QString::number(n)); };
  // resize() keeps the window's minimum width; move() places the frame.
  hooks.SetClientWidth = [this](int32_t w) { resize(w, height()); };
  hooks.SetClientHeight = [this](int32_t h) { resize(width(), h); };
  hooks.SetLeft = [this](int32_t x) { move(x, y()); };
  hooks.SetTop = [this](int32_t y) { move(x(), y); };
  const LoadSettingsResult loaded = LoadSettingsFrom(store, Setup, hooks);
  BringStoredSetupIntoRange(Setup);

  SettingsFile.UnreadValue = loaded.StoppedAt;
  if (loaded.OpenFailure == TRegOpenFailure::NotAStore ||
      loaded.OpenFailure == TRegOpenFailure::TooLarge) {
    // The defaults stand, as for a key that does not open; the file moves
    // out of the way so that the saves to come can write a sound one.
    std::string error;
    const auto aside = KeepFileAside(Env.SettingsPath, LocalNow(), true, error);
    const std::string why = "Settings file could not be read: " + store.ErrorText();
    if (aside)
      TellUser(*this, why + "; the old file is kept as " + *aside);
    else if (!error.empty())
      TellUser(*this, why + "; it could not be kept aside: " + error);
  }
}

bool TMainForm::SaveSettings() {
  if (!KeepPartlyReadFile(*this))
    return false;
  TRegistryFile store(Env.SettingsPath);
  const bool ok = SaveSettingsTo(store, Setup, WindowPlace{width(), height(), x(), y()});
  NoteSave(*this, ok, store.ErrorText());
  return ok;
}

void TMainForm::SaveViewCycles() {
  if (!KeepPartlyReadFile(*this))
    throw ERegistryException("Failed to set data for 'ViewCycles'");
  TRegistryFile store(Env.SettingsPath);
  SaveViewCyclesTo(store, Setup.ViewCycles);
}
