/*
 * Drives relays through GPIO lines that Open requests once; while Lines is null, Write and Read
 * answer Disconnected. Values travel in the order of Config.Channels, so position k means the same
 * channel in the request, in Set and in Get, while the masks use program channel numbers.
 */
#include "device/bridge/Gpio.h"

namespace velmio_bridge {

GpioRelays::GpioRelays(GpioRelayConfig config, bool readBack, std::unique_ptr<GpioChips> chips)
    : Config(std::move(config)), ReadBack(readBack), Chips(std::move(chips)) {}

std::string GpioRelays::Open() {
  std::vector<unsigned> offsets;
  std::vector<bool> activeLow;
  for (const GpioRelayChannel &c : Config.Channels) {
    offsets.push_back(c.Line);
    activeLow.push_back(c.ActiveLow);
  }
  std::string why;
  Lines = Chips->Request(Config.Chip, offsets, activeLow, &why);
  if (!Lines)
    return "line " + std::to_string(Config.ChipLine) + ": cannot use the lines of GPIO chip \"" +
           Config.Chip + "\": " + why;
  return {};
}

ClosedMask GpioRelays::Mapped() const { return MaskOf(Config.Channels); }

Status GpioRelays::Write(ClosedMask closed, Deadline deadline) {
  if (!Lines)
    return Status::Disconnected;
  std::vector<int> values;
  // One value per configured channel, not per mask bit: channels 0 and 3 with closed = 0b1000 give
  // {0, 1}.
  for (const GpioRelayChannel &c : Config.Channels)
    values.push_back((closed >> c.Channel) & 1u);
  if (!Lines->Set(values))
    return Status::IoFailed;
  return ReadBack ? Verify(closed, deadline) : Status::Ok;
}

Status GpioRelays::Read(ClosedMask *closed, Deadline) {
  if (!Lines)
    return Status::Disconnected;
  std::vector<int> values;
  // The loop below indexes Config.Channels by position, so a differing count is refused.
  if (!Lines->Get(&values) || values.size() != Config.Channels.size())
    return Status::IoFailed;
  ClosedMask mask = 0;
  for (size_t k = 0; k < values.size(); ++k)
    if (values[k])
      mask |= static_cast<ClosedMask>(1u << Config.Channels[k].Channel);
  *closed = mask;
  return Status::Ok;
}

} // namespace velmio_bridge
