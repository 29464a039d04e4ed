#pragma once
// The settings store apart from the window: the INI file that sets
// PSMax, and the registry key that holds the setup and the window geometry.
// The session's ReadIniFile, LoadSettings, SaveSettings and SetViewCycles hand
// these their file, their setup and what they touch of the window.

#include "model/Setup.h"
#include "platform/RegistryFile.h"

#include <QDateTime>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// HKEY_LOCAL_MACHINE "\Software\Tamsk\Kivota_6\1.0\", as the store's key.
inline constexpr const char *kSettingsKey = "HKEY_LOCAL_MACHINE\\Software\\Tamsk\\Kivota_6\\1.0";

// ReadIniFile on the file's text: may set PSMax and PSCount.
void ApplyIniText(std::string_view text, SetupState &setup);
inline constexpr size_t kMaxIniFileBytes = size_t{1} << 20;
// ReadIniFile: nothing when the file is missing or cannot be read. Returns a
// message naming the file when it was refused for its size, else nothing.
std::string ReadIniFileAt(const std::string &path, SetupState &setup);

// What LoadSettings does to the window, each at the moment its step is reached.
struct LoadSettingsHooks {
  std::function<void(int32_t psCount)> ShowRelayCount; // RelaysEdit's text; its handler runs
  std::function<void(int32_t)> SetClientWidth;
  std::function<void(int32_t)> SetClientHeight;
  std::function<void(int32_t)> SetLeft;
  std::function<void(int32_t)> SetTop;
};
struct LoadSettingsResult {
  TRegOpenFailure OpenFailure = TRegOpenFailure::None; // the key opened when None
  std::string StoppedAt; // the value whose read failed and ended the load; empty when none did
};
LoadSettingsResult LoadSettingsFrom(TRegistryFile &store, SetupState &setup,
                                    const LoadSettingsHooks &hooks);

// The window's client size when the settings file holds none: where the
// window opens, and what a run without a window saves in its place.
constexpr int32_t kDefaultClientWidth = 785;
constexpr int32_t kDefaultClientHeight = 513;

struct WindowPlace {
  int32_t ClientWidth = 0;
  int32_t ClientHeight = 0;
  int32_t Left = 0;
  int32_t Top = 0;
};
// True when every value was written.
bool SaveSettingsTo(TRegistryFile &store, const SetupState &setup, const WindowPlace &place);
// Throws ERegistryException "Failed to set data for 'ViewCycles'" when the
// value cannot be written.
void SaveViewCyclesTo(TRegistryFile &store, int32_t viewCycles);

// A settings file that cannot be used as it is stays on the disk under
// another name in its folder: path + ".unreadable-" + when as yyyyMMdd-HHmmss,
// with "-2", "-3"... added when that name is taken; an earlier file is never
// overwritten. With move the file leaves its own name, else a copy is kept.
// Returns the name kept; nothing when the file does not exist (error stays
// empty) or could not be kept (error says why).
std::optional<std::string> KeepFileAside(const std::string &path, const QDateTime &when, bool move,
                                         std::string &error);

// What the window remembers of its settings file between load and saves.
struct SettingsFileState {
  // The value a load stopped at: the file is kept aside before the next save
  // writes over what followed it.
  std::string UnreadValue;
  // Save failures already told on standard error since the last good save.
  std::set<std::string> ReportedFailures;
};
