#pragma once
// Builds the bridge from a hardware file: reads and checks the file, opens
// the links its backends share and hands everything to the bridge. A file
// that cannot be used gives a bridge without boards, after one message that
// names the file, the line and the problem.

#include "device/bridge/Bridge.h"

#include <memory>
#include <string>

namespace velmio_bridge {

std::unique_ptr<Bridge> BuildBridge(const std::string &path);

// The bridge of the file that VELMIO_BRIDGE_CONFIG names.
std::unique_ptr<Bridge> BuildBridgeFromEnvironment();

} // namespace velmio_bridge
