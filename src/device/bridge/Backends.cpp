/*
 * Writes the bridge's messages to standard error and reduces a link's repeated state reports to
 * one line per change; the first report prints too, because a reporter starts as neither up nor
 * down.
 */
#include "device/bridge/Backends.h"

#include <cstdio>

namespace velmio_bridge {

void Announce(const std::string &text) {
  std::fprintf(stderr, "velmio-bridge: %s\n", text.c_str());
  std::fflush(stderr);
}

StateReporter::StateReporter(std::string what, Sink sink)
    : What(std::move(what)), Write(sink ? std::move(sink) : Sink(Announce)) {}

void StateReporter::Up() {
  std::lock_guard<std::mutex> guard(Lock);
  if (Now == State::Up)
    return;
  Now = State::Up;
  Write(What + ": connected");
}

void StateReporter::Down(const std::string &reason) {
  std::lock_guard<std::mutex> guard(Lock);
  if (Now == State::Down)
    return;
  Now = State::Down;
  Write(What + ": " + reason);
}

} // namespace velmio_bridge
