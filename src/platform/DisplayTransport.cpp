/*
 * Turns the value of QT_XCB_NO_MITSHM into one of three choices and changes the process's
 * environment to match.
 */
#include "platform/DisplayTransport.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdlib>
#include <cstring>

namespace {
constexpr char kNoMitShm[] = "QT_XCB_NO_MITSHM";
} // namespace

XSharedMemory ChooseXSharedMemory(const char *noMitShm) {
  if (!noMitShm)
    return XSharedMemory::TurnOff;
  // Just the exact text "0" matches; an empty value is AsGiven.
  if (std::strcmp(noMitShm, "0") == 0)
    return XSharedMemory::TurnOn;
  return XSharedMemory::AsGiven;
}

void ApplyXSharedMemoryChoice() {
  switch (ChooseXSharedMemory(std::getenv(kNoMitShm))) {
  case XSharedMemory::TurnOff:
    qputenv(kNoMitShm, QByteArrayLiteral("1"));
    break;
  case XSharedMemory::TurnOn:
    // Once per process: a second call would find it unset and choose TurnOff.
    qunsetenv(kNoMitShm);
    break;
  case XSharedMemory::AsGiven:
    break;
  }
}
