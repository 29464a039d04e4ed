// The hardware file: what good files give, and for bad ones the line and the
// problem the message will name.
#include "device/bridge/BridgeConfig.h"

#include <gtest/gtest.h>

#include <string>

namespace velmio_bridge {
namespace {

// A failed parse is reported with EXPECT, which does not stop the test: the Config is returned
// even then. Callers therefore check the optional tables with ASSERT_TRUE before they dereference
// them.
BridgeConfig ParseOk(const std::string &text) {
  const BridgeParseResult result = ParseBridgeConfig(text);
  EXPECT_TRUE(result.Ok) << "line " << result.ErrorLine << ": " << result.Error;
  return result.Config;
}

// The relay table gives only what it must, so its port, unit, index, timeout and read-back show
// the defaults. The volts table sets port, unit, register kind and format, to show that given
// values win.
TEST(BridgeConfig, ModbusTcpRelaysAndRegistersWithDefaults) {
  const BridgeConfig config = ParseOk(R"toml(
[relays]
backend = "modbus"
host = "192.0.2.7"
channels = [ { channel = 1, coil = 16 },
             { channel = 3, coil = 18 } ]

[volts]
backend = "modbus"
host = "192.0.2.8"
port = 1502
unit = 3
register = "holding"
format = "f32_swapped"
channels = [ { channel = 2, address = 10, gain = 2.5, offset = -0.5 } ]
)toml");
  // Both tables are dereferenced from here on, so a missing one has to end the test at this point.
  ASSERT_TRUE(config.Relays && config.Volts);
  // Neither table gives an index. Relays then take 0 and volts take 1, so that a file without
  // indices does not put both boards in one place.
  EXPECT_EQ(config.Relays->Index, 0u);
  EXPECT_EQ(config.Relays->TimeoutMs, 250);
  EXPECT_TRUE(config.Relays->ReadBack);
  // std::get throws when the variant holds another alternative, so this line also checks which
  // backend was chosen.
  const auto &relays = std::get<ModbusRelayConfig>(config.Relays->Backend);
  EXPECT_EQ(relays.Endpoint.Where(), "192.0.2.7:502");
  EXPECT_EQ(relays.Endpoint.Unit, 1);
  ASSERT_EQ(relays.Channels.size(), 2u);
  // The file counts channels from 1 and the config from 0, so channel 3 is stored as 2. Hardware
  // numbers are not shifted: coil 18 stays 18.
  EXPECT_EQ(relays.Channels[1].Channel, 2); // PS3
  EXPECT_EQ(relays.Channels[1].Coil, 18);

  EXPECT_EQ(config.Volts->Index, 1u);
  EXPECT_EQ(config.Volts->StaleMs, 2000);
  EXPECT_EQ(config.Volts->PollMs, 100);
  const auto &volts = std::get<ModbusVoltConfig>(config.Volts->Backend);
  EXPECT_EQ(volts.Endpoint.Where(), "192.0.2.8:1502");
  EXPECT_EQ(volts.Endpoint.Unit, 3);
  EXPECT_EQ(volts.Kind, RegisterKind::Holding);
  EXPECT_EQ(volts.Format, RegisterFormat::F32LowFirst);
  ASSERT_EQ(volts.Channels.size(), 1u);
  EXPECT_EQ(volts.Channels[0].Channel, 1);
  // The gain is applied before the offset: 2.0 * 2.5 - 0.5 = 4.5. The other order would give (2.0
  // - 0.5) * 2.5 = 3.75.
  EXPECT_DOUBLE_EQ(volts.Channels[0].Scale.Apply(2.0), 4.5);
  EXPECT_EQ(config.RetryMs, 1000);
}

// The retry_ms key belongs to the whole file, so it must stand before the first table header.
// After [relays] TOML would make it a key of that table.
TEST(BridgeConfig, RtuLineSettings) {
  const BridgeConfig config = ParseOk(R"toml(
retry_ms = 300
[relays]
backend = "modbus"
transport = "rtu"
device = "/dev/ttyUSB0"
baud = 19200
parity = "even"
stop_bits = 2
unit = 5
index = 4
timeout_ms = 100
read_back = false
channels = [ { channel = 8, coil = 0 } ]
)toml");
  ASSERT_TRUE(config.Relays);
  // One table is enough for a good file; the absent one leaves its optional empty.
  EXPECT_FALSE(config.Volts);
  EXPECT_EQ(config.RetryMs, 300);
  EXPECT_EQ(config.Relays->Index, 4u);
  EXPECT_EQ(config.Relays->TimeoutMs, 100);
  EXPECT_FALSE(config.Relays->ReadBack);
  const auto &endpoint = std::get<ModbusRelayConfig>(config.Relays->Backend).Endpoint;
  const auto &rtu = std::get<ModbusRtu>(endpoint.Link);
  EXPECT_EQ(rtu.Device, "/dev/ttyUSB0");
  EXPECT_EQ(rtu.Baud, 19200);
  // The word "even" is stored as the letter E. The data bits checked next are not in the file, so
  // 8 is their default.
  EXPECT_EQ(rtu.Parity, 'E');
  EXPECT_EQ(rtu.DataBits, 8);
  EXPECT_EQ(rtu.StopBits, 2);
  EXPECT_EQ(endpoint.Unit, 5);
  // A serial link is named by its device path alone, while a TCP link is named as host:port.
  EXPECT_EQ(endpoint.Where(), "/dev/ttyUSB0");
}

// Two files cover four backends, each pairing one kind of relay board with one kind of voltage
// source.
TEST(BridgeConfig, HidGpioScpiAndIio) {
  const BridgeConfig hid = ParseOk(R"toml(
[relays]
backend = "hid"
serial = "QWERT"
channels = [ { channel = 1, relay = 2 } ]
[volts]
backend = "scpi"
host = "dmm.lab"
query = "MEAS:VOLT:DC? (@101:108)"
setup = "CONF:VOLT:DC 10,(@101:108)"
stale_ms = 5000
channels = [ { channel = 1, field = 3, gain = 10 } ]
)toml");
  const auto &board = std::get<HidRelayConfig>(hid.Relays->Backend);
  EXPECT_EQ(board.Serial, "QWERT");
  EXPECT_EQ(board.SerialLine, 4);
  // Relay numbers stay as the file writes them, counted from 1, although the channel beside them
  // is shifted to start at 0. The SCPI field below is likewise kept as 3.
  EXPECT_EQ(board.Channels[0].Relay, 2);
  const auto &scpi = std::get<ScpiVoltConfig>(hid.Volts->Backend);
  EXPECT_EQ(scpi.Port, 5025);
  EXPECT_EQ(scpi.Query, "MEAS:VOLT:DC? (@101:108)");
  EXPECT_EQ(scpi.Setup, "CONF:VOLT:DC 10,(@101:108)");
  EXPECT_EQ(scpi.Channels[0].Field, 3);
  EXPECT_EQ(hid.Volts->StaleMs, 5000);

  const BridgeConfig gpio = ParseOk(R"toml(
[relays]
backend = "gpio"
chip = "gpiochip0"
channels = [ { channel = 1, line = 17, active_low = true }, { channel = 2, line = 27 } ]
[volts]
backend = "iio"
name = "ads1015"
channels = [ { channel = 1, input = 3 } ]
)toml");
  const auto &lines = std::get<GpioRelayConfig>(gpio.Relays->Backend);
  EXPECT_EQ(lines.Chip, "gpiochip0");
  // The active_low key belongs to a single channel: the first entry sets it, and the second leaves
  // it out and gets false.
  EXPECT_TRUE(lines.Channels[0].ActiveLow);
  EXPECT_FALSE(lines.Channels[1].ActiveLow);
  EXPECT_EQ(lines.Channels[1].Line, 27u);
  const auto &iio = std::get<IioVoltConfig>(gpio.Volts->Backend);
  EXPECT_EQ(iio.Root, "/sys/bus/iio/devices");
  EXPECT_EQ(iio.Name, "ads1015");
  EXPECT_EQ(iio.DeviceLine, 8);
  EXPECT_EQ(iio.Channels[0].Input, 3);
}

struct BadFile {
  // Also becomes the test's name, so it must stay unique once spaces and punctuation have turned
  // into underscores.
  const char *What;
  const char *Text;
  int Line;
  const char *Problem; // a part of the message
};

const BadFile kBadFiles[] = {
    {"not TOML", "[relays\nbackend = 1\n", 1, ""},
    {"empty", "", 1, "neither a [relays] nor a [volts] table"},
    {"unknown backend", "[relays]\nbackend = \"can\"\nchannels = []\n", 2,
     "unknown relays.backend \"can\""},
    {"no backend", "\n[volts]\nhost = \"h\"\n", 2, "[volts] lacks backend"},
    {"channel mapped twice",
     "[relays]\nbackend = \"modbus\"\nhost = \"h\"\nchannels = [\n { channel = 2, coil = 0 },\n"
     " { channel = 2, coil = 1 },\n]\n",
     6, "channel 2 (PS2) is mapped twice"},
    {"coil used twice",
     "[relays]\nbackend = \"modbus\"\nhost = \"h\"\nchannels = [ { channel = 1, coil = 4 },\n"
     " { channel = 2, coil = 4 } ]\n",
     5, "coil 4 is mapped to two channels"},
    {"channel out of range",
     "[volts]\nbackend = \"iio\"\ndevice = \"iio:device0\"\nchannels = [ { channel = 9, input = 0 } ]\n",
     4, "volts.channels.channel must lie between 1 and 8"},
    {"misspelt key",
     "[relays]\nbackend = \"modbus\"\nhost = \"h\"\nprot = 502\nchannels = [ { channel = 1, coil = 0 } ]\n",
     4, "unknown key \"prot\" in [relays]"},
    {"key of another backend",
     "[relays]\nbackend = \"gpio\"\nchip = \"gpiochip0\"\nhost = \"h\"\n"
     "channels = [ { channel = 1, line = 0 } ]\n",
     4, "unknown key \"host\""},
    {"unknown table", "[relay]\nbackend = \"modbus\"\n", 1, "unknown key \"relay\""},
    {"text for a number",
     "[relays]\nbackend = \"modbus\"\nhost = \"h\"\nport = \"502\"\nchannels = [ { channel = 1, coil = 0 } ]\n",
     4, "relays.port must be a whole number"},
    {"no channels", "[relays]\nbackend = \"modbus\"\nhost = \"h\"\n", 1, "[relays] lacks channels"},
    {"empty channel list", "[relays]\nbackend = \"modbus\"\nhost = \"h\"\nchannels = []\n", 4,
     "maps no channel"},
    {"tcp without host", "[relays]\nbackend = \"modbus\"\nchannels = [ { channel = 1, coil = 0 } ]\n", 1,
     "[relays] lacks host"},
    {"rtu without device",
     "[relays]\nbackend = \"modbus\"\ntransport = \"rtu\"\nchannels = [ { channel = 1, coil = 0 } ]\n", 1,
     "[relays] lacks device"},
    {"unknown parity",
     "[relays]\nbackend = \"modbus\"\ntransport = \"rtu\"\ndevice = \"/dev/ttyS0\"\nparity = \"mark\"\n"
     "channels = [ { channel = 1, coil = 0 } ]\n",
     5, "unknown relays.parity \"mark\""},
    {"short serial", "[relays]\nbackend = \"hid\"\nserial = \"AB\"\nchannels = [ { channel = 1, relay = 1 } ]\n",
     3, "relays.serial must have 5 characters"},
    {"relay number 0", "[relays]\nbackend = \"hid\"\nserial = \"ABCDE\"\nchannels = [ { channel = 1, relay = 0 } ]\n",
     4, "relay must lie between 1 and 8"},
    {"unknown register format",
     "[volts]\nbackend = \"modbus\"\nhost = \"h\"\nformat = \"f64\"\nchannels = [ { channel = 1, address = 0 } ]\n",
     4, "unknown volts.format \"f64\""},
    {"gain as text",
     "[volts]\nbackend = \"modbus\"\nhost = \"h\"\nchannels = [ { channel = 1, address = 0, gain = \"x\" } ]\n",
     4, "volts.channels.gain must be a number"},
    {"scpi without query", "[volts]\nbackend = \"scpi\"\nhost = \"h\"\nchannels = [ { channel = 1, field = 1 } ]\n",
     1, "[volts] lacks query"},
    {"iio device and name",
     "[volts]\nbackend = \"iio\"\ndevice = \"iio:device0\"\nname = \"x\"\nchannels = [ { channel = 1, input = 0 } ]\n",
     1, "exactly one of device or name"},
    {"both boards at one index",
     "[relays]\nbackend = \"gpio\"\nchip = \"c\"\nindex = 2\nchannels = [ { channel = 1, line = 0 } ]\n"
     "[volts]\nbackend = \"iio\"\ndevice = \"d\"\nindex = 2\nchannels = [ { channel = 1, input = 0 } ]\n",
     6, "both use index 2"},
    {"index past 31", "[relays]\nbackend = \"gpio\"\nchip = \"c\"\nindex = 32\nchannels = [ { channel = 1, line = 0 } ]\n",
     4, "relays.index must lie between 0 and 31"},
    {"relays not a table", "relays = 3\n", 1, "relays must be a table"},
    {"entry not a table", "[relays]\nbackend = \"gpio\"\nchip = \"c\"\nchannels = [ 1 ]\n", 4,
     "must be a table { channel = N"},
};

class BadFiles : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadFiles, NameTheLineAndTheProblem) {
  const BadFile &bad = GetParam();
  const BridgeParseResult result = ParseBridgeConfig(bad.Text);
  // The error fields are only worth comparing after a failed parse, so a file that is accepted
  // ends the test here.
  ASSERT_FALSE(result.Ok);
  EXPECT_EQ(result.ErrorLine, bad.Line) << result.Error;
  // Only a part of the message has to match, so the words around it may change without touching
  // the table.
  EXPECT_NE(result.Error.find(bad.Problem), std::string::npos) << result.Error;
  EXPECT_FALSE(result.Error.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, BadFiles, ::testing::ValuesIn(kBadFiles),
                         [](const auto &info) {
                           // GoogleTest takes only letters, digits and underscores in these names,
                           // so "tcp without host" becomes "tcp_without_host". The cast to
                           // unsigned char is needed because isalnum is undefined for negative
                           // char values.
                           std::string name = info.param.What;
                           for (char &c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c)))
                               c = '_';
                           return name;
                         });

} // namespace
} // namespace velmio_bridge
