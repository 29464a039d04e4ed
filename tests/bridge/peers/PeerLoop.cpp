/*
 * Waits in one select call on the listener and the clients together, hands a new connection to the
 * callback, and returns the descriptors with something to read, which includes closed connections.
 */
#include "PeerLoop.h"

#include <algorithm>
#include <sys/select.h>
#include <sys/socket.h>

namespace bridge_test {

std::vector<int> ReadyClients(int listener, const std::vector<int> &clients,
                              const std::function<void(int fd)> &accepted) {
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(listener, &ready);
  int top = listener;
  for (int fd : clients) {
    FD_SET(fd, &ready);
    top = std::max(top, fd);
  }
  // Short, so that the server notices soon when it is to stop.
  timeval wait{0, 20000};
  if (::select(top + 1, &ready, nullptr, nullptr, &wait) <= 0)
    return {};
  if (FD_ISSET(listener, &ready)) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd >= 0)
      accepted(fd);
  }
  std::vector<int> readable;
  // The callback may have added the new client to this list; it was not in the set, so its turn
  // comes next time.
  for (int fd : clients)
    if (FD_ISSET(fd, &ready))
      readable.push_back(fd);
  return readable;
}

} // namespace bridge_test
