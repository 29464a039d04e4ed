// The INI reader: whatever the text, PSMax stays 1 to 8 and PSCount follows
// it, and an entry appended after the text is the one that counts.

#include "FuzzCheck.h"
#include "model/SettingsStore.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);

  SetupState setup;
  setup.PSMax = 6;
  setup.PSCount = 4; // differs from PSMax, so a taken entry shows
  ApplyIniText(text, setup);
  FUZZ_CHECK(setup.PSMax >= 1 && setup.PSMax <= kChannelCount);
  if (setup.PSMax != 6)
    FUZZ_CHECK(setup.PSCount == setup.PSMax);
  else
    FUZZ_CHECK(setup.PSCount == 4 || setup.PSCount == 6);

  // A zero byte ends the text, so the appended entry is only read without one.
  if (text.find('\0') == std::string_view::npos) {
    SetupState later;
    ApplyIniText(std::string(text) + "\n[General]\nPSMax=3\n", later);
    FUZZ_CHECK(later.PSMax == 3 && later.PSCount == 3);
  }
  return 0;
}
