// A device library that lacks Velmio_ScanVolts, for the loader's tests.

#include "device/Velmio.h"

extern "C" {
uint32_t Velmio_DeviceMask(void) {
  return 1;
}
uint32_t Velmio_ProductId(uint32_t, uint32_t *, void *, void *, void *, void *) {
  return 0;
}
uint32_t Velmio_CloseDevice(uint32_t) {
  return 0;
}
uint32_t Velmio_ReadLines(uint32_t, void *) {
  return 0;
}
uint32_t Velmio_WriteOutputs(uint32_t, const void *) {
  return 0;
}
uint32_t Velmio_LoadAdcConfig(uint32_t, const void *, uint32_t *) {
  return 0;
}
}
