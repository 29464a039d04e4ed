// Voltage sources: a SCPI instrument on the loopback address and an IIO
// device as a tree of files.
#include "ScpiPeer.h"
#include "TestFiles.h"
#include "device/bridge/Iio.h"
#include "device/bridge/Scpi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace velmio_bridge {
namespace {

namespace fs = std::filesystem;
using bridge_test::ScpiPeer;

// Reads voltages through ScpiVolts from a ScpiPeer and through IioVolts from a temporary directory
// tree, checking the scaling and the error texts of both. A source is first opened, with Connect
// or Open, and then scanned into a Readings set; an empty string means success, other text is the
// reason for the failure. The peer and the configuration are given the same query, while the setup
// line is what the peer lists among its commands.
const char *const kQuery = "MEAS:VOLT:DC? (@101:104)";

ScpiVoltConfig ScpiConfig(int port) {
  ScpiVoltConfig config;
  config.Host = "127.0.0.1";
  config.Port = port;
  config.Query = kQuery;
  config.Setup = "CONF:VOLT:DC 10,(@101:104)";
  // Each entry is channel index, field of the reply counted from 1, then gain and offset. The
  // query asks for four values, of which fields 1 and 3 are used.
  config.Channels = {{0, 1, {1, 0}}, {1, 3, {10, 0.5}}};
  return config;
}

TEST(ScpiVolts, ReadsTheListAndPicksEachChannelsField) {
  ScpiPeer peer(kQuery, 0.0);
  peer.SetReply("+5.01000000E+00,+1.0E-3,+4.2E-01,-7");
  std::vector<std::string> lines;
  ScpiVolts scpi(ScpiConfig(peer.Port()), 1000, [&](const std::string &l) { lines.push_back(l); });
  ASSERT_EQ(scpi.Connect(), "");
  ASSERT_EQ(scpi.Setup(), "");
  Readings volts{};
  ASSERT_EQ(scpi.Scan(&volts), "");
  EXPECT_DOUBLE_EQ(volts[0], 5.01);
  // Field 3 is 0.42, and 0.42 * 10 + 0.5 = 4.7; fields 2 and 4 go unused.
  EXPECT_DOUBLE_EQ(volts[1], 4.7);
  EXPECT_EQ(peer.Commands(), std::vector<std::string>{"CONF:VOLT:DC 10,(@101:104)"});
  EXPECT_EQ(lines, std::vector<std::string>{"scpi 127.0.0.1:" + std::to_string(peer.Port()) + ": connected"});
}

TEST(ScpiVolts, AShortOrUnreadableReplyFailsTheScan) {
  ScpiPeer peer(kQuery, 0.0);
  std::vector<std::string> lines;
  ScpiVolts scpi(ScpiConfig(peer.Port()), 1000, [&](const std::string &l) { lines.push_back(l); });
  ASSERT_EQ(scpi.Connect(), "");
  Readings volts{};
  peer.SetReply("1.0,2.0");
  EXPECT_NE(scpi.Scan(&volts).find("the reply has 2 values, PS2 wants value 3"), std::string::npos);
  // A new connection keeps the second case independent of the state the first failure left behind.
  scpi.Disconnect();
  ASSERT_EQ(scpi.Connect(), "");
  // The bad value is in field 2, which no channel uses, yet the whole reply is rejected.
  peer.SetReply("1.0,OVLD,3.0");
  EXPECT_NE(scpi.Scan(&volts).find("unreadable reply"), std::string::npos);
}

TEST(ScpiVolts, ASlowInstrumentRunsOutOfTime) {
  ScpiPeer peer(kQuery, 0.5);
  peer.SetReply("1,2,3");
  ScpiVolts scpi(ScpiConfig(peer.Port()), 100, [](const std::string &) {});
  ASSERT_EQ(scpi.Connect(), "");
  Readings volts{};
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(scpi.Scan(&volts), "no answer within the time-out");
  // The limit lies between the 100 ms time-out and the peer's 500 ms delay, so a scan that sat out
  // the delay would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(400));
}

TEST(ScpiVolts, NoInstrumentIsReportedWithTheReason) {
  int port = 0;
  {
    ScpiPeer gone(kQuery, 0.0);
    port = gone.Port();
  }
  std::vector<std::string> lines;
  ScpiVolts scpi(ScpiConfig(port), 200, [&](const std::string &l) { lines.push_back(l); });
  EXPECT_EQ(scpi.Connect(), "Connection refused");
  // The caller gets the reason on each attempt, but the repeated failure adds no second line.
  EXPECT_EQ(scpi.Connect(), "Connection refused");
  EXPECT_EQ(lines, std::vector<std::string>{"scpi 127.0.0.1:" + std::to_string(port) + ": Connection refused"});
}

TEST(ScpiVolts, ParseReply) {
  // Blanks around a number and a leading plus sign are accepted.
  EXPECT_EQ(ScpiVolts::ParseReply("1, -2.5e1 ,+3E-1"), (std::vector<double>{1, -25, 0.3}));
  EXPECT_EQ(ScpiVolts::ParseReply("4.5"), (std::vector<double>{4.5}));
  EXPECT_FALSE(ScpiVolts::ParseReply(""));
  EXPECT_FALSE(ScpiVolts::ParseReply("1,,2"));
  EXPECT_FALSE(ScpiVolts::ParseReply("1,2V"));
  // Well formed, but beyond the range of a double, which ends near 1.8e308.
  EXPECT_FALSE(ScpiVolts::ParseReply("1e999"));
}

class IioTree : public ::testing::Test {
protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the chosen name in place of the X characters.
    char pattern[] = "/tmp/bridge-iio-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    Root = pattern;
    Device = Root / "iio:device2";
    fs::create_directories(Device);
    fs::create_directories(Root / "iio:device0");
    // A second device with another name, so a search by name has to read the name files and not
    // take the first directory.
    WriteFile(Root / "iio:device0" / "name", "other\n");
    WriteFile(Device / "name", "ads1015\n");
  }
  void TearDown() override { fs::remove_all(Root); }
  fs::path Root, Device;
};

TEST_F(IioTree, RawPlusOffsetTimesScaleInMillivoltsThenGainAndOffset) {
  // 2500 * 2 = 5000 mV, which is 5 V. Input 1 has no scale of its own and takes the shared 0.5:
  // (1000 - 200) * 0.5 = 400 mV, times the gain of 11 gives 4.4 V.
  WriteFile(Device / "in_voltage0_raw", "2500\n");
  WriteFile(Device / "in_voltage0_scale", "2.000000\n");
  WriteFile(Device / "in_voltage1_raw", "1000\n");
  WriteFile(Device / "in_voltage_scale", "0.5\n");  // shared by the inputs without their own
  WriteFile(Device / "in_voltage1_offset", "-200\n");
  IioVoltConfig config;
  config.Root = Root.string();
  config.Name = "ads1015";
  config.Channels = {{0, 0, {1, 0}}, {4, 1, {11, 0}}};
  IioVolts iio(config, [](const std::string &) {});
  ASSERT_EQ(iio.Open(), "");
  Readings volts{};
  ASSERT_EQ(iio.Scan(&volts), "");
  EXPECT_DOUBLE_EQ(volts[0], 5.0);
  EXPECT_DOUBLE_EQ(volts[4], (1000 - 200) * 0.5 / 1000 * 11);
}

TEST_F(IioTree, AMissingDeviceOrFileIsNamed) {
  IioVoltConfig config;
  config.Root = Root.string();
  config.Device = "iio:device9";
  config.DeviceLine = 7;
  config.Channels = {{0, 0, {1, 0}}};
  IioVolts missing(config, [](const std::string &) {});
  EXPECT_EQ(missing.Open(), "line 7: no IIO device " + (Root / "iio:device9").string());

  // This device has only a name file, so Open succeeds and the missing input comes to light in
  // Scan.
  config.Device = "iio:device2";
  std::vector<std::string> lines;
  IioVolts present(config, [&](const std::string &l) { lines.push_back(l); });
  ASSERT_EQ(present.Open(), "");
  Readings volts{};
  EXPECT_EQ(present.Scan(&volts), "cannot read " + (Device / "in_voltage0_raw").string());
  EXPECT_EQ(present.Scan(&volts), "cannot read " + (Device / "in_voltage0_raw").string());
  // Both scans return the error, but it is reported once.
  EXPECT_EQ(lines.size(), 1u);
}

} // namespace
} // namespace velmio_bridge
