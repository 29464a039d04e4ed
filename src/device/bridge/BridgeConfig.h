#pragma once
// The hardware file of the bridge library: which relay hardware and which
// voltage hardware stand behind the two boards the program sees, and how the
// program's channels PS1..PS8 map onto them. The parser is a pure function of
// the file's text; every problem is reported with its line.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmio_bridge {

constexpr int kChannelCount = 8; // PS1..PS8, relay bit i and A/D input i

// Where a Modbus device is reached: a TCP endpoint or a serial line.
struct ModbusTcp {
  std::string Host;
  int Port = 502;
};
struct ModbusRtu {
  std::string Device;
  int Baud = 9600;
  char Parity = 'N'; // 'N', 'E' or 'O'
  int DataBits = 8;
  int StopBits = 1;
};
struct ModbusEndpoint {
  std::variant<ModbusTcp, ModbusRtu> Link;
  int Unit = 1;
  int Line = 0; // line of the table that names it, for messages
  // "127.0.0.1:502" or "/dev/ttyUSB0": what identifies the connection.
  std::string Where() const;
};

// ---- Relays ----------------------------------------------------------------------

struct ModbusCoilChannel {
  int Channel = 0; // 0-based program channel
  int Coil = 0;
};
struct ModbusRelayConfig {
  ModbusEndpoint Endpoint;
  std::vector<ModbusCoilChannel> Channels;
};

struct HidRelayChannel {
  int Channel = 0;
  int Relay = 1; // the board's relay number, from 1
};
struct HidRelayConfig {
  std::string Serial; // the board's 5-character serial
  int SerialLine = 0;
  std::vector<HidRelayChannel> Channels;
};

struct GpioRelayChannel {
  int Channel = 0;
  unsigned Line = 0; // line offset on the chip
  bool ActiveLow = false;
};
struct GpioRelayConfig {
  std::string Chip; // "gpiochip0", or a path
  int ChipLine = 0;
  std::vector<GpioRelayChannel> Channels;
};

struct RelayConfig {
  uint32_t Index = 0;
  int TimeoutMs = 250;
  bool ReadBack = true;
  std::variant<ModbusRelayConfig, HidRelayConfig, GpioRelayConfig> Backend;
  int Line = 0;
};

// ---- Voltages ----------------------------------------------------------------------

enum class RegisterKind : uint8_t { Input, Holding };
enum class RegisterFormat : uint8_t { S16, U16, F32HighFirst, F32LowFirst };

struct Scaling {
  double Gain = 1.0;
  double Offset = 0.0;
  double Apply(double raw) const { return raw * Gain + Offset; }
};

struct ModbusRegisterChannel {
  int Channel = 0;
  int Address = 0;
  Scaling Scale;
};
struct ModbusVoltConfig {
  ModbusEndpoint Endpoint;
  RegisterKind Kind = RegisterKind::Input;
  RegisterFormat Format = RegisterFormat::S16;
  std::vector<ModbusRegisterChannel> Channels;
};

struct ScpiChannel {
  int Channel = 0;
  int Field = 1; // position in the reply's comma-separated list, from 1
  Scaling Scale;
};
struct ScpiVoltConfig {
  std::string Host;
  int Port = 5025;
  std::string Query;
  std::string Setup; // empty: none
  std::vector<ScpiChannel> Channels;
};

struct IioChannel {
  int Channel = 0;
  int Input = 0; // N of in_voltageN_raw
  Scaling Scale;
};
struct IioVoltConfig {
  std::string Root = "/sys/bus/iio/devices";
  std::string Device; // folder under Root ("iio:device0"), or
  std::string Name;   // the device whose "name" file holds this
  int DeviceLine = 0;
  std::vector<IioChannel> Channels;
};

struct VoltConfig {
  uint32_t Index = 1;
  int PollMs = 100;
  int StaleMs = 2000;
  int TimeoutMs = 1000;
  std::variant<ModbusVoltConfig, ScpiVoltConfig, IioVoltConfig> Backend;
  int Line = 0;
};

struct BridgeConfig {
  std::optional<RelayConfig> Relays;
  std::optional<VoltConfig> Volts;
  int RetryMs = 1000; // pause between attempts to reach lost hardware
};

struct BridgeParseResult {
  bool Ok = false;
  BridgeConfig Config;
  int ErrorLine = 0; // 0 when the problem has no line (an empty file)
  std::string Error;
};

BridgeParseResult ParseBridgeConfig(std::string_view text);

} // namespace velmio_bridge
