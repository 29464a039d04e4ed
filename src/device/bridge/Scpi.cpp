/*
 * Reads voltages from an instrument over a non-blocking TCP socket, so waits on the socket go
 * through poll and end at a deadline. Connect opens the socket, Setup sends an optional command,
 * and Scan sends the query, takes one line out of Pending and spreads its fields over the
 * channels. Setup and Scan use Fd as it stands, so Connect has to succeed first. Errors travel as
 * text, with an empty string for success, and Fail also hands them to Reporter.
 */
#include "device/bridge/Scpi.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmio_bridge {

namespace {

// A deadline already past gives 0, which makes poll check once and return; a negative time-out
// would make it wait without end.
int MillisLeft(Deadline deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return static_cast<int>(std::max<int64_t>(left, 0));
}

// Waits until the socket is ready for `events`; an empty text when it is.
std::string WaitFor(int fd, short events, Deadline deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, MillisLeft(deadline));
    if (rc > 0)
      return {};
    if (rc == 0)
      return "no answer within the time-out";
    // A signal ends poll early. The loop then polls again with only the time still left, so
    // signals do not stretch the wait.
    if (errno != EINTR)
      return std::strerror(errno);
  }
}

} // namespace

ScpiVolts::ScpiVolts(ScpiVoltConfig config, int timeoutMs, StateReporter::Sink sink)
    : Config(std::move(config)), Timeout(timeoutMs),
      Reporter("scpi " + Config.Host + ":" + std::to_string(Config.Port), std::move(sink)) {}

ScpiVolts::~ScpiVolts() { Disconnect(); }

std::string ScpiVolts::Describe() const {
  return "scpi " + Config.Host + ":" + std::to_string(Config.Port);
}

std::string ScpiVolts::Fail(const std::string &why) {
  Reporter.Down(why);
  return why;
}

std::string ScpiVolts::Connect() {
  // An open socket is kept, so a repeated call while connected changes nothing.
  if (Fd >= 0)
    return {};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  const int rc = ::getaddrinfo(Config.Host.c_str(), std::to_string(Config.Port).c_str(), &hints, &found);
  if (rc != 0)
    return Fail(::gai_strerror(rc));
  // The deadline starts after the name lookup and is shared by the addresses: with 1000 ms, a
  // first address that uses 700 leaves 300 for the next.
  const Deadline deadline = SteadyClock::now() + Timeout;
  std::string why = "no address";
  for (addrinfo *a = found; a && Fd < 0; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      why = std::strerror(errno);
      continue;
    }
    // EINPROGRESS is the usual answer of a non-blocking connect; the outcome is known once the
    // socket turns writable.
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
      why = std::strerror(errno);
      ::close(fd);
      continue;
    }
    why = WaitFor(fd, POLLOUT, deadline);
    int error = 0;
    socklen_t length = sizeof error;
    // A refused connection also makes the socket writable, so SO_ERROR is what tells success (0)
    // from failure.
    if (why.empty() && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error != 0)
      why = std::strerror(error);
    if (why.empty())
      Fd = fd;
    else
      ::close(fd);
  }
  ::freeaddrinfo(found);
  if (Fd < 0)
    return Fail(why);
  Pending.clear();
  Reporter.Up();
  return {};
}

void ScpiVolts::Disconnect() {
  if (Fd >= 0)
    ::close(Fd);
  Fd = -1;
  Pending.clear();
}

std::string ScpiVolts::Send(const std::string &command, Deadline deadline) {
  const std::string line = command + "\n";
  size_t done = 0;
  while (done < line.size()) {
    // send may take only part of the line, so `done` counts what has gone out. MSG_NOSIGNAL turns
    // a closed peer into an error return instead of a SIGPIPE, which by default ends the process.
    const ssize_t n = ::send(Fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const std::string why = WaitFor(Fd, POLLOUT, deadline);
      if (!why.empty())
        return why;
      continue;
    }
    return n < 0 ? std::strerror(errno) : "connection closed";
  }
  return {};
}

std::string ScpiVolts::ReadLine(std::string *line, Deadline deadline) {
  for (;;) {
    // Pending is searched before receiving, because one recv can bring several lines or part of
    // one. With "1,2\r\n3" this returns "1,2" and keeps "3" for the next call.
    const size_t eol = Pending.find('\n');
    if (eol != std::string::npos) {
      *line = Pending.substr(0, eol);
      Pending.erase(0, eol + 1);
      if (!line->empty() && line->back() == '\r')
        line->pop_back();
      return {};
    }
    char buffer[4096];
    const ssize_t n = ::recv(Fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      Pending.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0)
      return "connection closed by the instrument";
    if (errno == EINTR)
      continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      return std::strerror(errno);
    const std::string why = WaitFor(Fd, POLLIN, deadline);
    if (!why.empty())
      return why;
  }
}

// Nothing is read back, so the configured command must be one that gives no reply: a reply would
// be taken for the first Scan's line.
std::string ScpiVolts::Setup() {
  if (Config.Setup.empty())
    return {};
  const std::string why = Send(Config.Setup, SteadyClock::now() + Timeout);
  return why.empty() ? why : Fail(why);
}

std::optional<std::vector<double>> ScpiVolts::ParseReply(const std::string &line) {
  std::vector<double> values;
  size_t start = 0;
  for (;;) {
    const size_t comma = line.find(',', start);
    std::string field = line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const size_t first = field.find_first_not_of(" \t");
    const size_t last = field.find_last_not_of(" \t");
    // One blank field rejects the whole line, so "1,,2" and a trailing comma both give nothing.
    if (first == std::string::npos)
      return std::nullopt;
    field = field.substr(first, last - first + 1);
    char *end = nullptr;
    // strtod leaves errno alone on success, so it is cleared first. The end check then refuses
    // trailing text such as "1.2V", and ERANGE refuses numbers too large for a double.
    errno = 0;
    const double value = std::strtod(field.c_str(), &end);
    if (end != field.c_str() + field.size() || errno == ERANGE)
      return std::nullopt;
    values.push_back(value);
    if (comma == std::string::npos)
      return values;
    start = comma + 1;
  }
}

std::string ScpiVolts::Scan(Readings *volts) {
  // One deadline covers both sending the query and waiting for its reply.
  const Deadline deadline = SteadyClock::now() + Timeout;
  std::string why = Send(Config.Query, deadline);
  std::string line;
  if (why.empty())
    why = ReadLine(&line, deadline);
  if (!why.empty())
    return Fail(why);
  const auto values = ParseReply(line);
  if (!values)
    return Fail("unreadable reply \"" + line.substr(0, 80) + "\"");
  for (const ScpiChannel &c : Config.Channels) {
    // Field counts from 1, so Field 3 takes the third value, at position 2. Values that no channel
    // asks for are ignored.
    if (static_cast<size_t>(c.Field) > values->size())
      return Fail("the reply has " + std::to_string(values->size()) + " values, PS" +
                  std::to_string(c.Channel + 1) + " wants value " + std::to_string(c.Field));
    (*volts)[static_cast<size_t>(c.Channel)] = c.Scale.Apply((*values)[static_cast<size_t>(c.Field - 1)]);
  }
  Reporter.Up();
  return {};
}

} // namespace velmio_bridge
