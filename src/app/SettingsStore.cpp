/*
 * Moves the setup and the window's place between memory and two files: an INI text, which is only
 * read, and a settings store, which is read and written. The INI file has to be applied first,
 * since it sets PSMax, the ceiling for the stored relay count. Loading is lenient and keeps what
 * it could read, while saving reports failure to its caller. The free functions do the work on a
 * SetupState passed in; the TMainForm methods at the end bind them to the form's own setup, paths
 * and window.
 */
#include "app/SettingsStore.h"

#include "app/MainForm.h"
#include "support/TextLines.h"
#include "support/TimeText.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Changes only a to z, so matching does not depend on the locale and other bytes pass through as
// they are.
std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char &c : out)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Trims spaces and control characters, a trailing carriage return among them. The unsigned cast
// keeps bytes above 127 from counting as blank where char is signed.
std::string_view TrimControls(std::string_view s) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!s.empty() && blank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && blank(s.back()))
    s.remove_suffix(1);
  return s;
}

// The caller keeps section from line to line: a header replaces it and later lines are judged by
// it. Lines before the first header meet an empty section and are ignored.
void ApplyIniLine(std::string_view line, std::string &section, SetupState &setup) {
  line = TrimControls(line);
  if (line.empty() || line.front() == ';')
    return;
  if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
    section = UpperAscii(line.substr(1, line.size() - 2));
    return;
  }
  size_t eq = line.find('=');
  if (eq == std::string_view::npos)
    return;
  if (section != "GENERAL" || UpperAscii(line.substr(0, eq)) != "PSMAX")
    return;
  int32_t value;
  try {
    value = TextToInt(std::string(line.substr(eq + 1)));
  } catch (const EConvertError &) {
    // A number that cannot be read leaves both counts unchanged.
    return;
  }
  // Out-of-range values are pulled in, so 0 becomes 1. PSCount follows, so all permitted channels
  // are in use unless the settings store holds a count; a repeated entry overrides the earlier
  // one.
  setup.PSMax = std::clamp(value, 1, kChannelCount);
  setup.PSCount = setup.PSMax;
}

// Reads the named value into field when it exists.
void ReadInt(const TRegistryFile &store, const std::string &name, int32_t &field) {
  if (store.ValueExists(name))
    field = store.ReadInteger(name);
}
void ReadText(const TRegistryFile &store, const std::string &name, std::string &field) {
  if (store.ValueExists(name))
    field = store.ReadString(name);
}
void ReadReal(const TRegistryFile &store, const std::string &name, double &field) {
  if (store.ValueExists(name))
    field = store.ReadFloat(name);
}
void ReadInto(const TRegistryFile &store, const std::string &name,
              const std::function<void(int32_t)> &apply) {
  if (store.ValueExists(name)) {
    // Read before the hook is tested, so a read that throws ends the load whether or not a hook is
    // set.
    int32_t v = store.ReadInteger(name);
    if (apply)
      apply(v);
  }
}

} // namespace

void ApplyIniText(std::string_view text, SetupState &setup) {
  // Text from the first NUL on is dropped; without one, find gives npos and substr keeps
  // everything.
  text = text.substr(0, text.find('\0'));
  std::string section;
  for (const std::string_view line : SplitLines(text))
    ApplyIniLine(line, section, setup);
}

void ReadIniFileAt(const std::string &path, SetupState &setup) {
  // With an error code, a path that cannot be examined counts as no file instead of throwing.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    return;
  try {
    std::ifstream file(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Checked after reading, so text cut short by a read error is not applied.
    if (!file.is_open() || file.bad())
      return;
    ApplyIniText(text, setup);
  } catch (const std::exception &) {
    // Whatever was set before the failure stays.
  }
}

// Needs setup.PSMax to be set already. Names missing from the store leave their fields alone. The
// hooks run during the load: the relay count before the channels, the window's place last, so an
// earlier failure leaves the window where it is.
void LoadSettingsFrom(TRegistryFile &store, SetupState &setup, const LoadSettingsHooks &hooks) {
  if (!store.OpenKey(kSettingsKey, false))
    return;
  // A failed read ends the load where it happened; what was read stays.
  try {
    ReadInt(store, "RepeatCycleSecs", setup.RepeatCycleSecs);
    ReadInt(store, "CountdownTotalSecs", setup.CountdownTotalSecs);
    // Without ViewCycles, the flag bViewRepeat decides: nonzero gives 2 cycles, zero gives 1.
    // Saving writes ViewCycles, which then takes precedence.
    if (store.ValueExists("ViewCycles"))
      setup.ViewCycles = store.ReadInteger("ViewCycles");
    else if (store.ValueExists("bViewRepeat"))
      setup.ViewCycles = store.ReadInteger("bViewRepeat") != 0 ? 2 : 1;
    setup.ViewCycles = std::max(setup.ViewCycles, 1);

    ReadInt(store, "LogDivisor", setup.LogDivisor);
    ReadText(store, "CustomerStr", setup.CustomerStr);
    ReadText(store, "RefNumStr", setup.RefNumStr);
    ReadInt(store, "PSCount", setup.PSCount);
    // With PSMax 4, a stored 6 becomes 4 and a stored 0 becomes 1.
    if (setup.PSCount < 1)
      setup.PSCount = 1;
    else if (setup.PSCount > setup.PSMax)
      setup.PSCount = setup.PSMax;
    if (hooks.ShowRelayCount)
      hooks.ShowRelayCount(setup.PSCount);

    // The relay count's handler has run; the loop's bound is taken after it.
    const int32_t count = std::clamp(setup.PSCount, 0, kChannelCount);
    for (int32_t k = 0; k < count; ++k) {
      TPData &ch = setup.Channels[k];
      const std::string n = ch.Name;
      ReadInt(store, n + ".On", ch.On);
      ReadInt(store, n + ".Off", ch.Off);
      ReadReal(store, n + ".TarV", ch.TarV);
      ReadReal(store, n + ".TolV", ch.TolV);
    }

    ReadInto(store, "Loc.dX", hooks.SetClientWidth);
    ReadInto(store, "Loc.dY", hooks.SetClientHeight);
    ReadInto(store, "Loc.X", hooks.SetLeft);
    ReadInto(store, "Loc.Y", hooks.SetTop);
  } catch (const std::exception &) {
  }
  store.CloseKey();
}

bool SaveSettingsTo(TRegistryFile &store, const SetupState &setup, const WindowPlace &place) {
  // Whether the key opened shows in the first write.
  store.OpenKey(kSettingsKey, true);
  try {
    store.WriteInteger("ViewCycles", setup.ViewCycles);
    store.WriteInteger("RepeatCycleSecs", setup.RepeatCycleSecs);
    store.WriteInteger("CountdownTotalSecs", setup.CountdownTotalSecs);
    store.WriteInteger("LogDivisor", setup.LogDivisor);
    store.WriteString("CustomerStr", setup.CustomerStr);
    store.WriteString("RefNumStr", setup.RefNumStr);
    store.WriteInteger("PSCount", setup.PSCount);
    // Channels beyond the count are not written, so this save leaves any entries they have in the
    // store.
    const int32_t count = std::clamp(setup.PSCount, 0, kChannelCount);
    for (int32_t k = 0; k < count; ++k) {
      const TPData &ch = setup.Channels[k];
      store.WriteInteger(ch.Name + ".On", ch.On);
      store.WriteInteger(ch.Name + ".Off", ch.Off);
      store.WriteFloat(ch.Name + ".TarV", ch.TarV);
      store.WriteFloat(ch.Name + ".TolV", ch.TolV);
    }
    store.WriteInteger("Loc.dX", place.ClientWidth);
    store.WriteInteger("Loc.dY", place.ClientHeight);
    store.WriteInteger("Loc.X", place.Left);
    store.WriteInteger("Loc.Y", place.Top);
  } catch (const std::exception &) {
    store.CloseKey(); // what was written before the failure stays written
    return false;
  }
  // Closing can fail too, so its result decides whether the save succeeded.
  return store.CloseKey();
}

// Stores this one value and leaves the others in the key alone. Unlike SaveSettingsTo it reports
// failure by exception, turning a failed close into one as well.
void SaveViewCyclesTo(TRegistryFile &store, int32_t viewCycles) {
  store.OpenKey(kSettingsKey, true);
  store.WriteInteger("ViewCycles", viewCycles);
  if (!store.CloseKey())
    throw ERegistryException("Failed to set data for 'ViewCycles'");
}

// ---- TMainForm ---------------------------------------------------------------

void TMainForm::ReadIniFile() {
  ReadIniFileAt(Env.IniPath, Setup);
}

void TMainForm::LoadSettings() {
  TRegistryFile store(Env.SettingsPath);
  LoadSettingsHooks hooks;
  // Setting the text runs the field's change handler within the load, before the channels are
  // read.
  hooks.ShowRelayCount = [this](int32_t n) { RelaysEdit->setText(QString::number(n)); };
  // resize() keeps the window's minimum width; move() places the frame.
  hooks.SetClientWidth = [this](int32_t w) { resize(w, height()); };
  // Takes the width as it is now, so one just restored is kept. Each place hook changes one
  // coordinate and passes the current other one.
  hooks.SetClientHeight = [this](int32_t h) { resize(width(), h); };
  hooks.SetLeft = [this](int32_t x) { move(x, y()); };
  hooks.SetTop = [this](int32_t y) { move(x(), y); };
  LoadSettingsFrom(store, Setup, hooks);
  // Runs after a load that stopped early as well, so a partly read setup is also brought into
  // range.
  BringStoredSetupIntoRange(Setup);
}

bool TMainForm::SaveSettings() {
  TRegistryFile store(Env.SettingsPath);
  return SaveSettingsTo(store, Setup, WindowPlace{width(), height(), x(), y()});
}

void TMainForm::SaveViewCycles() {
  TRegistryFile store(Env.SettingsPath);
  SaveViewCyclesTo(store, Setup.ViewCycles);
}
