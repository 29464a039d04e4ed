/*
 * Turns a hardware file into a running bridge: the text is read and parsed, each configured board
 * gets its backend, and the shared Modbus links are started last. An unreadable or rejected file
 * still yields a Bridge object, so the result can be dereferenced without a null check. The link
 * pool lives only during the build; afterwards the Modbus backends keep their links alive through
 * shared pointers.
 */
#include "device/bridge/BridgeFactory.h"

#include "device/bridge/Gpio.h"
#include "device/bridge/Hid.h"
#include "device/bridge/Iio.h"
#include "device/bridge/Modbus.h"
#include "device/bridge/Scpi.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace velmio_bridge {

namespace {

// Every backend that reaches the same connection shares one link: a serial
// bus carries one exchange at a time, and many Modbus TCP devices accept few
// connections.
class LinkPool {
public:
  explicit LinkPool(int retryMs) : RetryMs(retryMs) {}
  std::shared_ptr<ModbusLink> Get(const ModbusEndpoint &endpoint) {
    std::shared_ptr<ModbusLink> &link = Links[endpoint.Where()];
    if (!link)
      link = std::make_shared<ModbusLink>(endpoint, RetryMs);
    link->AddUnit(endpoint.Unit);
    return link;
  }
  void StartAll() {
    for (auto &[where, link] : Links)
      link->Start();
  }

private:
  int RetryMs;
  std::map<std::string, std::shared_ptr<ModbusLink>> Links;
};

std::unique_ptr<RelayBackend> MakeRelays(const RelayConfig &config, LinkPool &links) {
  if (const auto *modbus = std::get_if<ModbusRelayConfig>(&config.Backend))
    return std::make_unique<ModbusRelays>(*modbus, config.ReadBack, links.Get(modbus->Endpoint));
  if (const auto *hid = std::get_if<HidRelayConfig>(&config.Backend))
    return std::make_unique<HidRelays>(*hid, config.ReadBack, MakeHidapiBus());
  return std::make_unique<GpioRelays>(std::get<GpioRelayConfig>(config.Backend), config.ReadBack,
                                      MakeGpiodChips());
}

std::unique_ptr<VoltageSource> MakeVolts(const VoltConfig &config, LinkPool &links) {
  if (const auto *modbus = std::get_if<ModbusVoltConfig>(&config.Backend))
    return std::make_unique<ModbusVolts>(*modbus, config.TimeoutMs, links.Get(modbus->Endpoint));
  if (const auto *scpi = std::get_if<ScpiVoltConfig>(&config.Backend))
    return std::make_unique<ScpiVolts>(*scpi, config.TimeoutMs);
  return std::make_unique<IioVolts>(std::get<IioVoltConfig>(config.Backend));
}

} // namespace

std::unique_ptr<Bridge> BuildBridge(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Announce(path + ": cannot read the hardware file: " + std::strerror(errno));
    return std::make_unique<Bridge>(path, std::nullopt, std::nullopt);
  }
  std::ostringstream text;
  text << in.rdbuf();
  const BridgeParseResult parsed = ParseBridgeConfig(text.str());
  if (!parsed.Ok) {
    Announce(path + ", line " + std::to_string(parsed.ErrorLine) + ": " + parsed.Error);
    return std::make_unique<Bridge>(path, std::nullopt, std::nullopt);
  }
  const BridgeConfig &config = parsed.Config;
  LinkPool links(config.RetryMs);
  std::optional<Bridge::Relays> relays;
  if (config.Relays) {
    relays.emplace();
    relays->Backend = MakeRelays(*config.Relays, links);
    relays->Index = config.Relays->Index;
    relays->TimeoutMs = config.Relays->TimeoutMs;
  }
  std::optional<Bridge::Volts> volts;
  if (config.Volts) {
    volts.emplace();
    volts->Source = MakeVolts(*config.Volts, links);
    volts->Index = config.Volts->Index;
    volts->PollMs = config.Volts->PollMs;
    volts->StaleMs = config.Volts->StaleMs;
    volts->TimeoutMs = config.Volts->TimeoutMs;
    const auto *scpi = std::get_if<ScpiVoltConfig>(&config.Volts->Backend);
    // get_if gives null for the other backends, and the && then stops before the dereference.
    volts->HasSetup = scpi && !scpi->Setup.empty();
  }
  // Start builds the link's label from the units added so far, so both boards must have called Get
  // before it. It also makes the first connection attempt on this thread, before the bridge
  // exists.
  links.StartAll();
  return std::make_unique<Bridge>(path, std::move(relays), std::move(volts), config.RetryMs);
}

std::unique_ptr<Bridge> BuildBridgeFromEnvironment() {
  const char *path = std::getenv("VELMIO_BRIDGE_CONFIG");
  // An unset variable and an empty one are treated alike; the second test runs only on a non-null
  // pointer.
  if (!path || !*path) {
    Announce("VELMIO_BRIDGE_CONFIG names no hardware file; no boards");
    return std::make_unique<Bridge>("(no hardware file)", std::nullopt, std::nullopt);
  }
  return BuildBridge(path);
}

} // namespace velmio_bridge
