#pragma once
// One turn of a test server's loop: waits a little for a new client or a
// request, accepts the client, and gives the clients that have bytes to read.

#include <functional>
#include <vector>

namespace bridge_test {

std::vector<int> ReadyClients(int listener, const std::vector<int> &clients,
                              const std::function<void(int fd)> &accepted);

} // namespace bridge_test
