/*
 * Declares a C interface in which DeviceMask reports the devices as bits, while the other calls
 * pick a device by its bit number, return a status and exchange any data through buffers the
 * caller owns.
 */
#pragma once
/* The seven calls of a Velmio device library, exported unmangled. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t Velmio_DeviceMask(void);
uint32_t Velmio_ProductId(uint32_t deviceIndex, uint32_t *productId, void *reserved1,
                          void *reserved2, void *reserved3, void *reserved4);
uint32_t Velmio_CloseDevice(uint32_t deviceIndex);
uint32_t Velmio_ReadLines(uint32_t deviceIndex, void *lines /* 4 bytes */);
uint32_t Velmio_WriteOutputs(uint32_t deviceIndex, const void *image /* 2 bytes */);
uint32_t Velmio_LoadAdcConfig(uint32_t deviceIndex, const void *config /* 20 bytes */,
                              uint32_t *size);
uint32_t Velmio_ScanVolts(uint32_t deviceIndex, double *volts /* 16 readings */);

#ifdef __cplusplus
}
#endif
