// The bridge as a device library: the seven calls, unmangled, over one
// process-wide bridge built on the first call from the hardware file that
// VELMIO_BRIDGE_CONFIG names. Unloading the library destroys the bridge,
// which opens every relay.

#include "device/Velmio.h"
#include "device/bridge/BridgeFactory.h"

#define VELMIO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

velmio_bridge::Bridge &TheBridge() {
  // Built once, even when the first calls race.
  static const std::unique_ptr<velmio_bridge::Bridge> bridge =
      velmio_bridge::BuildBridgeFromEnvironment();
  return *bridge;
}

} // namespace

VELMIO_EXPORT uint32_t Velmio_DeviceMask(void) { return TheBridge().DeviceMask(); }

VELMIO_EXPORT uint32_t Velmio_ProductId(uint32_t deviceIndex, uint32_t *productId, void *, void *,
                                        void *, void *) {
  return TheBridge().ProductId(deviceIndex, productId);
}

VELMIO_EXPORT uint32_t Velmio_CloseDevice(uint32_t deviceIndex) {
  return TheBridge().CloseDevice(deviceIndex);
}

VELMIO_EXPORT uint32_t Velmio_ReadLines(uint32_t deviceIndex, void *lines) {
  return TheBridge().ReadLines(deviceIndex, lines);
}

VELMIO_EXPORT uint32_t Velmio_WriteOutputs(uint32_t deviceIndex, const void *image) {
  return TheBridge().WriteOutputs(deviceIndex, image);
}

VELMIO_EXPORT uint32_t Velmio_LoadAdcConfig(uint32_t deviceIndex, const void *config,
                                            uint32_t *size) {
  return TheBridge().LoadAdcConfig(deviceIndex, config, size);
}

VELMIO_EXPORT uint32_t Velmio_ScanVolts(uint32_t deviceIndex, double *volts) {
  return TheBridge().ScanVolts(deviceIndex, volts);
}
