// The GPIO seam over libgpiod's 1.6 interface.
#include "device/bridge/Gpio.h"

#include <gpiod.h>

#include <cerrno>
#include <cstring>

namespace velmio_bridge {

namespace {

constexpr const char *kConsumer = "velmio-bridge";

// Owns the chip handle. The line pointers belong to the chip and die with it, so they are not
// freed one by one.
class GpiodLines : public GpioLines {
public:
  GpiodLines(gpiod_chip *chip, std::vector<gpiod_line *> lines) : Chip(chip), Lines(std::move(lines)) {}
  ~GpiodLines() override { gpiod_chip_close(Chip); } // releases the lines

  bool Set(const std::vector<int> &values) override {
    // Lines are set one after another, so a failure part way leaves the earlier ones already
    // changed.
    for (size_t k = 0; k < Lines.size(); ++k)
      if (gpiod_line_set_value(Lines[k], values[k]) != 0)
        return false;
    return true;
  }
  bool Get(std::vector<int> *values) override {
    values->clear();
    for (gpiod_line *line : Lines) {
      const int value = gpiod_line_get_value(line);
      if (value < 0)
        return false;
      values->push_back(value);
    }
    return true;
  }

private:
  gpiod_chip *Chip;
  std::vector<gpiod_line *> Lines;
};

class GpiodChips : public GpioChips {
public:
  std::unique_ptr<GpioLines> Request(const std::string &name, const std::vector<unsigned> &offsets,
                                     const std::vector<bool> &activeLow, std::string *why) override {
    gpiod_chip *chip = gpiod_chip_open_lookup(name.c_str());
    if (!chip) {
      *why = std::strerror(errno);
      return nullptr;
    }
    std::vector<gpiod_line *> lines;
    for (size_t k = 0; k < offsets.size(); ++k) {
      gpiod_line *line = gpiod_chip_get_line(chip, offsets[k]);
      const int flags = activeLow[k] ? GPIOD_LINE_REQUEST_FLAG_ACTIVE_LOW : 0;
      // Read as an input first, so the output keeps what the relay shows.
      int value = -1;
      // Both requests carry the same active-low flag, so the value read is logical and can be
      // handed back unchanged: a closed active-low relay reads 1 and is requested with 1. The
      // release in between is needed because a line that is still held cannot be requested again.
      if (line && gpiod_line_request_input_flags(line, kConsumer, flags) == 0) {
        value = gpiod_line_get_value(line);
        gpiod_line_release(line);
      }
      // value is still negative when the line is missing or the input request or the read failed,
      // and the test then stops before the output request.
      if (value < 0 || gpiod_line_request_output_flags(line, kConsumer, flags, value) != 0) {
        *why = "line " + std::to_string(offsets[k]) + ": " + std::strerror(errno);
        // Closing the chip also releases the lines taken in earlier rounds.
        gpiod_chip_close(chip);
        return nullptr;
      }
      lines.push_back(line);
    }
    return std::make_unique<GpiodLines>(chip, std::move(lines));
  }
};

} // namespace

std::unique_ptr<GpioChips> MakeGpiodChips() { return std::make_unique<GpiodChips>(); }

} // namespace velmio_bridge
