#pragma once
// A small SCPI instrument on the loopback address: it answers one query with
// the readings the test sets, as a comma-separated list, after a scan time
// of its own, and remembers every other line it was sent.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bridge_test {

class ScpiPeer {
public:
  ScpiPeer(std::string query, double scanSecs);
  ~ScpiPeer();
  ScpiPeer(const ScpiPeer &) = delete;
  ScpiPeer &operator=(const ScpiPeer &) = delete;

  int Port() const { return PortNumber; }
  void SetReply(const std::string &reply);
  std::vector<std::string> Commands(); // lines other than the query
  int Queries();
  void Kill();
  void Restart();

private:
  void Listen();
  void Run();
  void Answer(int fd, std::string &pending);

  std::string Query;
  double ScanSecs;
  int PortNumber = 0;
  int Listener = -1;
  std::atomic<bool> Stop{false};
  std::thread Server;
  std::mutex Lock;
  std::string Reply = "0";
  std::vector<std::string> Received;
  int QueryCount = 0;
};

} // namespace bridge_test
