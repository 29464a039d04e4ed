#pragma once
// The settings store apart from the window: the INI file that sets
// PSMax, and the registry key that holds the setup and the window geometry.
// TMainForm's ReadIniFile, LoadSettings, SaveSettings and SaveViewCycles hand
// these their file, their setup and what they touch of the window.

#include "app/Setup.h"
#include "platform/RegistryFile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// HKEY_LOCAL_MACHINE "\Software\Tamsk\Kivota_6\1.0\", as the store's key.
inline constexpr const char *kSettingsKey = "HKEY_LOCAL_MACHINE\\Software\\Tamsk\\Kivota_6\\1.0";

// ReadIniFile on the file's text: may set PSMax and PSCount.
void ApplyIniText(std::string_view text, SetupState &setup);
// ReadIniFile: nothing when the file is missing or cannot be read.
void ReadIniFileAt(const std::string &path, SetupState &setup);

// What LoadSettings does to the window, each at the moment its step is reached.
struct LoadSettingsHooks {
  std::function<void(int32_t psCount)> ShowRelayCount; // RelaysEdit's text; its handler runs
  std::function<void(int32_t)> SetClientWidth;
  std::function<void(int32_t)> SetClientHeight;
  std::function<void(int32_t)> SetLeft;
  std::function<void(int32_t)> SetTop;
};
void LoadSettingsFrom(TRegistryFile &store, SetupState &setup, const LoadSettingsHooks &hooks);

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
