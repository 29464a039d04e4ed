#pragma once
// A SCPI multimeter or data-acquisition unit over a raw TCP socket: one
// query reads every channel as a comma-separated list of numbers.

#include "device/bridge/Backends.h"

#include <optional>
#include <string>
#include <vector>

namespace velmio_bridge {

class ScpiVolts : public VoltageSource {
public:
  ScpiVolts(ScpiVoltConfig config, int timeoutMs, StateReporter::Sink sink = {});
  ~ScpiVolts() override;

  std::string Describe() const override;
  std::string Connect() override;
  void Disconnect() override;
  std::string Setup() override;
  std::string Scan(Readings *volts) override;

  // The numbers of one reply line ("+1.2E+00,-3.4E-01"); nothing when a
  // field is not a number.
  static std::optional<std::vector<double>> ParseReply(const std::string &line);

private:
  std::string Send(const std::string &command, Deadline deadline);
  std::string ReadLine(std::string *line, Deadline deadline);
  std::string Fail(const std::string &why);

  ScpiVoltConfig Config;
  std::chrono::milliseconds Timeout;
  StateReporter Reporter;
  int Fd = -1;
  std::string Pending; // bytes received past the last line
};

} // namespace velmio_bridge
