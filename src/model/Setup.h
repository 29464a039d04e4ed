#pragma once
// The channel table and the test setup that every part of the bench reads.
// Plain data and pure decisions; no Qt.

#include <array>
#include <cstdint>
#include <string>

constexpr int kChannelCount = 8;

struct TPData {
  int32_t On = 0;     // second of the cycle at which the relay closes
  int32_t Off = 0;    // second of the cycle at which the relay opens
  std::string Name;   // "PS1" .. "PS8"
  uint32_t Color = 0; // 0x00BBGGRR
  double TarV = 0.0;  // target voltage
  double TolV = 0.0;  // allowed deviation from TarV
};

struct SetupState {
  int32_t PSMax = 6;
  int32_t PSCount = 6;
  std::array<TPData, kChannelCount> Channels{};
  int32_t RepeatCycleSecs = 900;
  int32_t CountdownTotalSecs = 3600;
  int32_t ViewCycles = 2;
  int32_t ViewSpanSecs = 0;
  int32_t LogDivisor = 1;
  std::string CustomerStr; // UTF-8, at most 15 characters
  std::string RefNumStr;   // UTF-8, at most 15 characters
  bool SettingsDirty = false;
};

// The eight default channels and the default setup variables.
SetupState DefaultSetup();

// The channels the schedule switches: PSCount as the channel table can hold
// it (1 to 8), so that a count read from a damaged settings file never
// indexes past the table. Every loop over the channels in use asks this.
int32_t ChannelsInUse(const SetupState &setup);

enum class ScheduleStatus : uint8_t {
  Valid,    // a run may start
  Settling, // valid, but the view span is still moving towards its target
  Invalid,  // the diagram shows dark red; the correction timer runs
};
ScheduleStatus ScheduleStatusOf(const SetupState &setup);

// Window width bounds of channel k with the setup's PSCount.
int32_t MinWindowSecs(const SetupState &setup, int k);
int32_t MaxWindowSecs(const SetupState &setup, int k);

// A new relay count in force. A channel coming back into use is nested
// strictly inside its predecessor as just adjusted; an empty or reversed
// window is left for the schedule check and correction to deal with.
// Channels going out of use keep their values for when they come back.
void ApplyRelayCount(SetupState &setup, int32_t count);

// Brings a setup read from the settings file into the ranges the program's
// own editing keeps, for files it never wrote itself: a cycle above channel
// 0's Off, a run at least one cycle long, a log divisor of 1 to 100, identity
// texts of at most 15 characters, finite voltages,
// a view that fits the run, and windows that nest within their width bounds.
// A setup within those ranges is left exactly as it is. What the schedule
// correction does by itself (channel 0 back to second 0) is left to it.
void BringStoredSetupIntoRange(SetupState &setup);

// The first maxChars characters (code points) of a UTF-8 text.
std::string Utf8Prefix(const std::string &text, int maxChars);
