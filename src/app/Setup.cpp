/*
 * Builds the default channel setup and judges whether a schedule can run: the windows of the
 * channels in use must nest strictly inside one another, and the repeat cycles must add up to the
 * view span.
 */
#include "app/Setup.h"

SetupState DefaultSetup() {
  static constexpr uint32_t kColors[kChannelCount] = {0xFFC000, 0xFF00FF, 0x00C0FF, 0xA0A0A0,
                                                      0x3030FF, 0x30C030, 0xFF3030, 0x80FFF0};
  SetupState s;
  for (int k = 0; k < kChannelCount; ++k) {
    TPData &ch = s.Channels[k];
    ch.On = k;
    // Channel 0 runs from 0 to 16 and channel 1 from 1 to 15, so the defaults nest.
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

uint8_t ScheduleStatus(const SetupState &s) {
  const TPData *ch = s.Channels.data();
  // Clamped so that ch[p - 1] stays inside the array.
  const int p = s.PSCount < 1 ? 1 : (s.PSCount > kChannelCount ? kChannelCount : s.PSCount);
  if (ch[0].On != 0)
    return 2;
  if (ch[0].Off >= s.RepeatCycleSecs)
    return 2;
  for (int k = 0; k + 1 < p; ++k) {
    if (ch[k].On >= ch[k + 1].On)
      return 2;
    if (ch[k].Off <= ch[k + 1].Off)
      return 2;
    if (Window(ch[k]) > 300)
      return 2;
    if (Window(ch[k]) < 1)
      return 2;
  }
  if (Window(ch[p - 1]) < 1)
    return 2;
  // Formed in 64 bits: a product beyond 32 bits never equals the span.
  if (int64_t{s.RepeatCycleSecs} * s.ViewCycles != s.ViewSpanSecs)
    return 1;
  return 0;
}

int32_t MinWindowSecs(const SetupState &setup, int k) {
  // With PSCount 4, channel 3 needs 1 second and channel 0 needs 7, two more per level.
  return 2 * (setup.PSCount - 1 - k) + 1;
}

int32_t MaxWindowSecs(const SetupState &, int k) {
  return 300 - 2 * k;
}
