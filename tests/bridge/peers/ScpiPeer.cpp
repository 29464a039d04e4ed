/*
 * Runs a line-based TCP instrument on one background thread, which serves its clients in turn, so
 * the scan delay of one holds up the others. Received bytes gather per client until a newline
 * completes a line, which is then either answered or recorded. The reply, the recorded lines and
 * the query count are shared with the test thread under one mutex. Kill must come before Restart,
 * which listens on the same port again.
 */
#include "ScpiPeer.h"
#include "PeerLoop.h"

#include <arpa/inet.h>
#include <chrono>
#include <map>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace bridge_test {

ScpiPeer::ScpiPeer(std::string query, double scanSecs) : Query(std::move(query)), ScanSecs(scanSecs) {
  Listen();
  Server = std::thread([this] { Run(); });
}

ScpiPeer::~ScpiPeer() { Kill(); }

void ScpiPeer::Listen() {
  Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Lets Restart bind the port while old connections still linger in TIME_WAIT.
  const int on = 1;
  ::setsockopt(Listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Zero the first time, so the system picks a port; the number read back below is used from then
  // on.
  address.sin_port = htons(static_cast<uint16_t>(PortNumber));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(Listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      ::listen(Listener, 4) != 0)
    throw std::runtime_error("the SCPI peer cannot listen");
  socklen_t length = sizeof address;
  ::getsockname(Listener, reinterpret_cast<sockaddr *>(&address), &length);
  PortNumber = ntohs(address.sin_port);
}

void ScpiPeer::SetReply(const std::string &reply) {
  std::lock_guard<std::mutex> guard(Lock);
  Reply = reply;
}

std::vector<std::string> ScpiPeer::Commands() {
  std::lock_guard<std::mutex> guard(Lock);
  return Received;
}

int ScpiPeer::Queries() {
  std::lock_guard<std::mutex> guard(Lock);
  return QueryCount;
}

void ScpiPeer::Answer(int fd, std::string &pending) {
  size_t eol;
  // With "A\nB\nC" pending, A and B are handled and C stays until its newline arrives.
  while ((eol = pending.find('\n')) != std::string::npos) {
    const std::string line = pending.substr(0, eol);
    pending.erase(0, eol + 1);
    std::string reply;
    {
      std::lock_guard<std::mutex> guard(Lock);
      // The match is exact: a carriage return before the newline makes the query count as a
      // command.
      if (line != Query) {
        Received.push_back(line);
        continue;
      }
      ++QueryCount;
      // Copied under the lock, so the sleep runs without it and a SetReply during the scan affects
      // only later queries.
      reply = Reply + "\n";
    }
    // The instrument's scan takes its time.
    std::this_thread::sleep_for(std::chrono::duration<double>(ScanSecs));
    ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
  }
}

void ScpiPeer::Run() {
  std::map<int, std::string> clients; // with the bytes after their last line
  while (!Stop) {
    std::vector<int> fds;
    for (const auto &[fd, pending] : clients)
      fds.push_back(fd);
    // Indexing the map is what registers the new client, with an empty buffer.
    for (int fd : ReadyClients(Listener, fds, [&](int accepted) { clients[accepted]; })) {
      char buffer[1024];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        ::close(fd);
        clients.erase(fd);
        continue;
      }
      clients[fd].append(buffer, static_cast<size_t>(n));
      Answer(fd, clients[fd]);
    }
  }
  for (const auto &[fd, pending] : clients)
    ::close(fd);
}

void ScpiPeer::Kill() {
  Stop = true;
  if (Server.joinable())
    Server.join();
  if (Listener >= 0)
    ::close(Listener);
  Listener = -1;
}

// Stop is cleared before the thread starts, or Run would return at once.
void ScpiPeer::Restart() {
  Stop = false;
  Listen();
  Server = std::thread([this] { Run(); });
}

} // namespace bridge_test
