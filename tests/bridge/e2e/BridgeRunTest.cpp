// The real program on the bridge library, against real protocol peers on
// this machine: a Modbus server (TCP on the loopback address, RTU on a
// pseudo-terminal), a SCPI instrument and an IIO tree of files. Each run is
// short: two or three 4-second cycles.
#include "E2eSupport.h"
#include "ModbusPeer.h"
#include "ScpiPeer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sys/wait.h>

namespace e2e {
namespace {

using bridge_test::CoilWrite;
using bridge_test::ModbusPeer;
using bridge_test::ScpiPeer;

// PS1 closed from second 0 to 3, PS2 from 1 to 2, in a 4-second cycle; the
// log record is taken in the middle of PS2's window.
constexpr int kCycle = 4;
const std::vector<TChannel> kChannels = {{0, 3, 5.0, 0.5}, {1, 2, 5.0, 0.5}};
// Coils 0 (PS1) and 1 (PS2) after each write of one cycle, and when.
const std::vector<uint32_t> kCycleCoils = {0b01, 0b11, 0b01, 0b00};
const std::vector<double> kCycleTimes = {0, 1, 2, 3};
// How far a switch may be from its moment: the program's ticks on a machine
// that other builds keep busy.
constexpr double kSlackSecs = 0.3;

// What the supplies deliver: 5.02 V and 4.98 V.
constexpr uint16_t kPs1MilliVolts = 5020, kPs2MilliVolts = 4980;

std::string ModbusTcpRelays(int port, const std::string &extra = "") {
  return "retry_ms = 200\n"
         "[relays]\n"
         "backend = \"modbus\"\n"
         "host = \"127.0.0.1\"\n"
         "port = " + std::to_string(port) + "\n" + extra +
         "channels = [ { channel = 1, coil = 0 }, { channel = 2, coil = 1 } ]\n";
}

std::string ModbusTcpVolts(int port) {
  return "[volts]\n"
         "backend = \"modbus\"\n"
         "host = \"127.0.0.1\"\n"
         "port = " + std::to_string(port) + "\n"
         "stale_ms = 1000\n"
         "channels = [ { channel = 1, address = 0, gain = 0.001 },\n"
         "             { channel = 2, address = 1, gain = 0.001 } ]\n";
}

class BridgeRun : public ::testing::Test {
protected:
  TScratch Scratch;
  std::unique_ptr<TProgram> Program;

  void Start(const std::string &hardware, int totalSecs) {
    const auto file = Scratch.File("hardware.toml");
    const auto settings = Scratch.File("Kivota_6.reg");
    WriteFile(file, hardware);
    WriteFile(settings, ShortRunSettings(kCycle, totalSecs, "Bridge", "B-1", kChannels));
    TProgram::Options options;
    // As an operator starts it: the program finds the bridge beside itself.
    options.Args = {"--settings", settings.string(), "--hardware", file.string()};
    options.WorkDir = Scratch.Work;
    options.Runtime = Scratch.Runtime;
    options.Fifo = Scratch.MakeFifo("cmd");
    Program = std::make_unique<TProgram>(options);
  }

  void StartRun() {
    ASSERT_TRUE(WaitUntilStartEnabled(*Program, 30.0)) << Program->StderrText();
    EXPECT_EQ(Program->Label("DetectLabel"), "Detected:\\r\\nRelays @ 0\\r\\nA/D @ 1");
    Program->Send("click GoButton");
    ASSERT_TRUE(PollUntil([&] { return Program->Button("GoButton") == "enabled Pause"; }, 5.0))
        << "Start did not start a run: " << Program->Label("USBReportLabel").value_or("?");
  }

  bool WaitForRunEnd(double secs) {
    return PollUntil([&] { return Program->Button("GoButton") == "enabled Start"; }, secs, 0.1);
  }

  void Quit() {
    Program->Send("quit");
    const auto status = Program->WaitExit(10.0);
    ASSERT_TRUE(status.has_value()) << "quit did not end the program";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Program->StderrText();
  }

  // The coils switched on the schedule: the states in order, each at its
  // moment counted from the first write; and last, the bridge's own write
  // that opens everything when the program unloads it.
  static void ExpectOnSchedule(const std::vector<CoilWrite> &writes, int cycles) {
    std::vector<uint32_t> expected, seen;
    for (int c = 0; c < cycles; ++c)
      expected.insert(expected.end(), kCycleCoils.begin(), kCycleCoils.end());
    expected.push_back(0b00);
    for (const CoilWrite &w : writes)
      seen.push_back(w.Coils & 0b11);
    ASSERT_EQ(seen, expected);
    for (size_t i = 0; i + 1 < writes.size(); ++i) {
      const double due = (i / kCycleCoils.size()) * kCycle + kCycleTimes[i % kCycleCoils.size()];
      EXPECT_NEAR(writes[i].T - writes[0].T, due, kSlackSecs) << "write " << i;
    }
  }

  // The log has one record per cycle with both supplies' readings.
  void ExpectReadingsLogged(int cycles, const std::string &ps1, const std::string &ps2) {
    const auto logs = LogFiles(Scratch.Work);
    ASSERT_EQ(logs.size(), 1u);
    const std::string text = ReadFile(logs[0]);
    const std::vector<std::string> lines = CsvLines(text, nullptr);
    ASSERT_EQ(lines.size(), static_cast<size_t>(cycles + 1)) << text;
    EXPECT_EQ(lines[0], ExpectedLogHeader());
    for (int r = 1; r <= cycles; ++r) {
      const std::vector<std::string> fields = SplitCsv(lines[static_cast<size_t>(r)]);
      ASSERT_EQ(fields.size(), 22u) << lines[static_cast<size_t>(r)];
      EXPECT_EQ(fields[4], "5");
      EXPECT_EQ(fields[5], ps1) << lines[static_cast<size_t>(r)];
      EXPECT_EQ(fields[6], "5");
      EXPECT_EQ(fields[7], ps2) << lines[static_cast<size_t>(r)];
    }
  }

  // A run of two cycles from Start to its end, then the switching and the
  // readings in the log.
  void RunTwoCycles(ModbusPeer &relays) {
    StartRun();
    ASSERT_TRUE(WaitForRunEnd(2 * kCycle + 10.0)) << "the run did not end";
    EXPECT_EQ(Program->Label("ProcessReportLabel"), "");
    EXPECT_EQ(Program->Label("USBReportLabel"), "");
    Quit();
    ExpectOnSchedule(relays.CoilWrites(), 2);
    ExpectReadingsLogged(2, "5.02", "4.98");
  }

  // The bridge's lines on standard error that start with `prefix`.
  std::vector<std::string> BridgeLines(const std::string &prefix) {
    std::vector<std::string> found;
    const std::string text = Program->StderrText();
    size_t start = 0, eol;
    while ((eol = text.find('\n', start)) != std::string::npos) {
      const std::string line = text.substr(start, eol - start);
      if (line.starts_with("velmio-bridge: " + prefix))
        found.push_back(line);
      start = eol + 1;
    }
    return found;
  }
};

TEST_F(BridgeRun, ModbusTcpCoilsFollowTheScheduleAndRegistersReachTheLog) {
  ModbusPeer peer = ModbusPeer::Tcp();
  peer.SetInput(0, kPs1MilliVolts);
  peer.SetInput(1, kPs2MilliVolts);
  Start(ModbusTcpRelays(peer.Port()) + ModbusTcpVolts(peer.Port()), 2 * kCycle);
  RunTwoCycles(peer);
  // Relays and inputs share the one connection; it never dropped.
  EXPECT_EQ(BridgeLines("modbus"),
            std::vector<std::string>{"velmio-bridge: modbus 127.0.0.1:" + std::to_string(peer.Port()) +
                                     " unit 1: connected"});
}

TEST_F(BridgeRun, ARegisterOutOfBandHaltsTheRunAndTheRelaysOpen) {
  ModbusPeer peer = ModbusPeer::Tcp();
  peer.SetInput(0, kPs1MilliVolts);
  peer.SetInput(1, kPs2MilliVolts);
  Start(ModbusTcpRelays(peer.Port()) + ModbusTcpVolts(peer.Port()), 4 * kCycle);
  StartRun();
  ASSERT_TRUE(PollUntil([&] { return !peer.CoilWrites().empty(); }, 5.0));
  peer.SetInput(0, 4000); // PS1 sags to 4 V while closed
  std::string report;
  ASSERT_TRUE(PollUntil(
      [&] {
        report = Program->Label("ProcessReportLabel").value_or("");
        return !report.empty();
      },
      5.0, 0.05))
      << "no fault was reported";
  EXPECT_TRUE(report.starts_with("PS1, expected 5V, got 4V.")) << report;
  // The halt opens the relays through the bridge, one per second.
  ASSERT_TRUE(PollUntil([&] { return Program->Button("ResumeButton") == "enabled Resume"; }, 6.0));
  EXPECT_FALSE(peer.Coil(0));
  EXPECT_FALSE(peer.Coil(1));
  Quit();
}

TEST_F(BridgeRun, ServersKilledAndRestartedMidRunShowErrorsAndTheRunGoesOn) {
  ModbusPeer relays = ModbusPeer::Tcp();
  ModbusPeer inputs = ModbusPeer::Tcp();
  inputs.SetInput(0, kPs1MilliVolts);
  inputs.SetInput(1, kPs2MilliVolts);
  Start(ModbusTcpRelays(relays.Port()) + ModbusTcpVolts(inputs.Port()), 3 * kCycle);
  StartRun();
  // Both go at second 1.3 of the run, so the openings at seconds 2 and 3
  // fall in the gap; the relay module is back at 3.6, the input module,
  // whose readings have gone stale meanwhile, at 5.0.
  ASSERT_TRUE(PollUntil([&] { return !relays.CoilWrites().empty(); }, 5.0));
  const double first = relays.CoilWrites()[0].T;
  const auto runAt = [&](double secs) { return bridge_test::MonoNow() >= first + secs; };
  ASSERT_TRUE(PollUntil([&] { return runAt(1.3); }, 5.0));
  relays.Kill();
  inputs.Kill();
  // Watches the report label until the run reaches `until`; true when an
  // error of that kind was shown meanwhile.
  std::string usb;
  const auto errorShown = [&](const std::string &kind, double until) {
    bool seen = false;
    PollUntil(
        [&] {
          usb = Program->Label("USBReportLabel").value_or("");
          seen = seen || (usb.starts_with("Error ") && usb.ends_with(kind));
          return runAt(until);
        },
        10.0, 0.05);
    return seen;
  };
  EXPECT_TRUE(errorShown("writing to relays(will retry).", 3.6)) << "last: " << usb;
  ASSERT_TRUE(Program->Running()) << "the program died";
  const size_t beforeRestart = relays.CoilWrites().size();
  relays.Restart();
  EXPECT_TRUE(errorShown("reading from A/D (will retry).", 5.0)) << "last: " << usb;
  ASSERT_TRUE(Program->Running()) << "the program died";
  inputs.Restart();

  ASSERT_TRUE(WaitForRunEnd(3 * kCycle + 10.0)) << "the run did not go on to its end";
  EXPECT_EQ(Program->Label("ProcessReportLabel"), "") << "a fault was raised";
  Quit();
  // Before the gap PS1 and PS2 closed; after it the relays went straight to
  // what the schedule wanted by then (all open), and the next two cycles ran
  // as planned.
  EXPECT_EQ(beforeRestart, 2u) << "writes went through while the server was gone";
  std::vector<uint32_t> seen;
  for (const CoilWrite &w : relays.CoilWrites())
    seen.push_back(w.Coils & 0b11);
  const std::vector<uint32_t> expected = {0b01, 0b11, 0b00, 0b01, 0b11, 0b01, 0b00,
                                          0b01, 0b11, 0b01, 0b00, 0b00};
  EXPECT_EQ(seen, expected);
  ASSERT_GT(relays.CoilWrites().size(), beforeRestart);
  EXPECT_LT(relays.CoilWrites()[beforeRestart].T - (first + 3.6), 1.0) << "reconnected late";
  // The readings were good again for the voltage checks of the last cycle,
  // and nothing was logged from a stale set but the last good one.
  ExpectReadingsLogged(3, "5.02", "4.98");

  // One line per change of state and link, with the reason.
  for (ModbusPeer *peer : {&relays, &inputs}) {
    const std::string who = "velmio-bridge: modbus 127.0.0.1:" + std::to_string(peer->Port()) + " unit 1: ";
    const std::vector<std::string> lines = BridgeLines("modbus 127.0.0.1:" + std::to_string(peer->Port()));
    ASSERT_EQ(lines.size(), 3u) << Program->StderrText();
    EXPECT_EQ(lines[0], who + "connected");
    EXPECT_TRUE(lines[1].starts_with(who) && lines[1] != who + "connected") << lines[1];
    EXPECT_EQ(lines[2], who + "connected");
  }
}

TEST_F(BridgeRun, ModbusRtuOnASerialLine) {
  ModbusPeer peer = ModbusPeer::Rtu(2);
  // 32-bit floats, high word first, in holding registers 10..13.
  const auto setFloat = [&](int address, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    peer.SetHolding(address, static_cast<uint16_t>(bits >> 16));
    peer.SetHolding(address + 1, static_cast<uint16_t>(bits & 0xFFFF));
  };
  setFloat(10, 5.02f);
  setFloat(12, 4.98f);
  const std::string line = "transport = \"rtu\"\ndevice = \"" + peer.SerialPath() +
                           "\"\nbaud = 115200\nunit = 2\n";
  Start("[relays]\nbackend = \"modbus\"\n" + line +
            "channels = [ { channel = 1, coil = 0 }, { channel = 2, coil = 1 } ]\n"
            "[volts]\nbackend = \"modbus\"\n" + line +
            "register = \"holding\"\nformat = \"f32\"\n"
            "channels = [ { channel = 1, address = 10 }, { channel = 2, address = 12 } ]\n",
        2 * kCycle);
  RunTwoCycles(peer);
}

TEST_F(BridgeRun, ScpiInstrumentWithASlowScan) {
  ModbusPeer relays = ModbusPeer::Tcp();
  const std::string query = "MEAS:VOLT:DC? (@101:102)";
  ScpiPeer dmm(query, 0.25); // a scan takes 17 ticks of the program
  dmm.SetReply("+5.02000000E+00,+4.98000000E+00");
  Start(ModbusTcpRelays(relays.Port()) +
            "[volts]\nbackend = \"scpi\"\nhost = \"127.0.0.1\"\nport = " + std::to_string(dmm.Port()) +
            "\nquery = \"" + query + "\"\nsetup = \"CONF:VOLT:DC 10,(@101:102)\"\n"
            "channels = [ { channel = 1, field = 1 }, { channel = 2, field = 2 } ]\n",
        2 * kCycle);
  // The slow scans never held the tick: the relays switched on time.
  RunTwoCycles(relays);
  // Set up once, when the run started.
  EXPECT_EQ(dmm.Commands(), std::vector<std::string>{"CONF:VOLT:DC 10,(@101:102)"});
}

TEST_F(BridgeRun, IioTreeOfFiles) {
  ModbusPeer relays = ModbusPeer::Tcp();
  const auto device = Scratch.File("iio") / "iio:device0";
  std::filesystem::create_directories(device);
  WriteFile(device / "name", "ads1115\n");
  // 12-bit counts of 1.25 mV behind a 1:4 divider.
  WriteFile(device / "in_voltage_scale", "1.25\n");
  WriteFile(device / "in_voltage0_raw", "1004\n");
  WriteFile(device / "in_voltage1_raw", "996\n");
  Start(ModbusTcpRelays(relays.Port()) + "[volts]\nbackend = \"iio\"\nroot = \"" +
            Scratch.File("iio").string() + "\"\nname = \"ads1115\"\n"
            "channels = [ { channel = 1, input = 0, gain = 4 }, { channel = 2, input = 1, gain = 4 } ]\n",
        2 * kCycle);
  RunTwoCycles(relays);
}

TEST_F(BridgeRun, ABadHardwareFileShowsNoBoardsAndOneMessage) {
  Start("[relays]\nbackend = \"can\"\nchannels = [ { channel = 1, coil = 0 } ]\n", 2 * kCycle);
  ASSERT_TRUE(Program->WaitForLine("first-paint ", 30.0)) << Program->StderrText();
  ASSERT_TRUE(PollUntil(
      [&] { return Program->Label("DetectLabel") == "Detected:\\r\\nNO Relays\\r\\nNO A/D"; }, 5.0));
  EXPECT_EQ(Program->Button("GoButton"), "disabled Start");
  Program->Send("click RedetectButton");
  EXPECT_EQ(Program->Label("DetectLabel"), "Detected:\\r\\nNO Relays\\r\\nNO A/D");
  Quit();
  const std::vector<std::string> lines = BridgeLines("");
  ASSERT_EQ(lines.size(), 1u) << Program->StderrText();
  EXPECT_EQ(lines[0], "velmio-bridge: " + Scratch.File("hardware.toml").string() +
                          ", line 2: unknown relays.backend \"can\" (known: \"modbus\", \"hid\", \"gpio\")");
}

TEST_F(BridgeRun, AMissingDeviceShowsThatBoardAsNotFound) {
  ModbusPeer relays = ModbusPeer::Tcp();
  Start(ModbusTcpRelays(relays.Port()) + "[volts]\nbackend = \"iio\"\nroot = \"" +
            Scratch.File("no-iio").string() + "\"\ndevice = \"iio:device3\"\n"
            "channels = [ { channel = 1, input = 0 } ]\n",
        2 * kCycle);
  ASSERT_TRUE(Program->WaitForLine("first-paint ", 30.0)) << Program->StderrText();
  ASSERT_TRUE(PollUntil(
      [&] { return Program->Label("DetectLabel") == "Detected:\\r\\nRelays @ 0\\r\\nNO A/D"; }, 5.0))
      << Program->Label("DetectLabel").value_or("?");
  Quit();
  const std::vector<std::string> lines = BridgeLines(Scratch.File("hardware.toml").string());
  ASSERT_EQ(lines.size(), 1u) << Program->StderrText();
  EXPECT_EQ(lines[0], "velmio-bridge: " + Scratch.File("hardware.toml").string() +
                          ", line 10: no IIO device " + (Scratch.File("no-iio") / "iio:device3").string());
}

} // namespace
} // namespace e2e
