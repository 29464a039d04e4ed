/*
 * Reads the steady clock in nanoseconds, matching its Frequency of 1000000000.
 */
#include "platform/Counter.h"

#include <chrono>

int64_t TSteadyCounter::Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
