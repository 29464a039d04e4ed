#include "model/Setup.h"

#include <algorithm>
#include <cmath>

SetupState DefaultSetup() {
  static constexpr uint32_t kColors[kChannelCount] = {0xFFC000, 0xFF00FF, 0x00C0FF, 0xA0A0A0,
                                                      0x3030FF, 0x30C030, 0xFF3030, 0x80FFF0};
  SetupState s;
  for (int k = 0; k < kChannelCount; ++k) {
    TPData &ch = s.Channels[k];
    ch.On = k;
    ch.Off = 16 - k;
    ch.Name = "PS" + std::to_string(k + 1);
    ch.Color = kColors[k];
    ch.TarV = 5.0;
    ch.TolV = 0.1;
  }
  return s;
}

namespace {
int64_t Window(const TPData &ch) {
  return int64_t{ch.Off} - ch.On;
}
} // namespace

int32_t ChannelsInUse(const SetupState &setup) {
  return std::clamp<int32_t>(setup.PSCount, 1, kChannelCount);
}

ScheduleStatus ScheduleStatusOf(const SetupState &s) {
  const TPData *ch = s.Channels.data();
  const int p = ChannelsInUse(s);
  if (ch[0].On != 0)
    return ScheduleStatus::Invalid;
  if (ch[0].Off >= s.RepeatCycleSecs)
    return ScheduleStatus::Invalid;
  for (int k = 0; k + 1 < p; ++k) {
    if (ch[k].On >= ch[k + 1].On)
      return ScheduleStatus::Invalid;
    if (ch[k].Off <= ch[k + 1].Off)
      return ScheduleStatus::Invalid;
    if (Window(ch[k]) > 300)
      return ScheduleStatus::Invalid;
    if (Window(ch[k]) < 1)
      return ScheduleStatus::Invalid;
  }
  if (Window(ch[p - 1]) < 1)
    return ScheduleStatus::Invalid;
  // Formed in 64 bits: a product beyond 32 bits never equals the span.
  if (int64_t{s.RepeatCycleSecs} * s.ViewCycles != s.ViewSpanSecs)
    return ScheduleStatus::Settling;
  return ScheduleStatus::Valid;
}

int32_t MinWindowSecs(const SetupState &setup, int k) {
  return 2 * (setup.PSCount - 1 - k) + 1;
}

int32_t MaxWindowSecs(const SetupState &, int k) {
  return 300 - 2 * k;
}

void ApplyRelayCount(SetupState &setup, int32_t count) {
  count = std::clamp<int32_t>(count, 1, kChannelCount);
  for (int32_t k = std::max<int32_t>(setup.PSCount, 1); k < count; ++k) {
    TPData &channel = setup.Channels[k];
    const TPData &outer = setup.Channels[k - 1];
    if (channel.On <= outer.On)
      channel.On = outer.On + 1;
    if (channel.Off >= outer.Off)
      channel.Off = outer.Off - 1;
  }
  setup.PSCount = count;
}

std::string Utf8Prefix(const std::string &text, int maxChars) {
  int chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool continuation = (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    if (!continuation && chars++ == maxChars)
      return text.substr(0, i);
  }
  return text;
}

namespace {

// Far beyond any schedule, yet room for sums of a few of them in 32 bits.
constexpr int32_t kTimeLimit = 1 << 28;

int32_t ClampTime(int32_t v) {
  return std::clamp(v, -kTimeLimit, kTimeLimit);
}

double FiniteOr(double v, double fallback) {
  return std::isfinite(v) ? v : fallback;
}

// The correction clamps widths by itself; the order of the edges it leaves alone.
bool Nested(const SetupState &s, int p) {
  for (int k = 1; k < p; ++k)
    if (s.Channels[k].On <= s.Channels[k - 1].On || s.Channels[k].Off >= s.Channels[k - 1].Off)
      return false;
  return true;
}

} // namespace

void BringStoredSetupIntoRange(SetupState &s) {
  s.PSMax = std::clamp(s.PSMax, 1, kChannelCount);
  s.PSCount = std::clamp(s.PSCount, 1, s.PSMax);
  const int p = s.PSCount;
  const SetupState defaults = DefaultSetup();
  for (int k = 0; k < kChannelCount; ++k) {
    TPData &ch = s.Channels[k];
    ch.On = ClampTime(ch.On);
    ch.Off = ClampTime(ch.Off);
    // Targets beyond the fields' range are real benches' business (a 12 V
    // supply); only a reading that can never be compared is replaced.
    ch.TarV = FiniteOr(ch.TarV, defaults.Channels[k].TarV);
    ch.TolV = FiniteOr(ch.TolV, defaults.Channels[k].TolV);
  }
  if (!Nested(s, p)) {
    // Channel 0 keeps its start and its width within bounds; each inner
    // channel keeps what it can of its place inside its outer neighbour.
    TPData &first = s.Channels[0];
    first.Off = first.On +
                std::clamp<int32_t>(first.Off - first.On, MinWindowSecs(s, 0), MaxWindowSecs(s, 0));
    for (int k = 1; k < p; ++k) {
      const TPData &outer = s.Channels[k - 1];
      TPData &ch = s.Channels[k];
      if (ch.On <= outer.On)
        ch.On = outer.On + 1;
      if (ch.Off >= outer.Off)
        ch.Off = outer.Off - 1;
      if (ch.Off - ch.On < MinWindowSecs(s, k)) {
        ch.On = outer.On + 1;
        ch.Off = outer.Off - 1;
      }
    }
  }
  const int32_t firstOff = std::max(s.Channels[0].Off, 0);
  if (s.RepeatCycleSecs <= firstOff)
    s.RepeatCycleSecs = firstOff + 1;
  s.CountdownTotalSecs = std::max(s.CountdownTotalSecs, s.RepeatCycleSecs);
  s.LogDivisor = std::clamp(s.LogDivisor, 1, 100);
  s.ViewCycles = std::clamp(s.ViewCycles, 1, std::max(1, s.CountdownTotalSecs / s.RepeatCycleSecs));
  s.CustomerStr = Utf8Prefix(s.CustomerStr, 15);
  s.RefNumStr = Utf8Prefix(s.RefNumStr, 15);
}
