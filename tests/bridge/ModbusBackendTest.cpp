// Coils as relays and registers as voltage inputs, against a real Modbus
// server (libmodbus's own) on the loopback address and on a pseudo-terminal.
#include "ModbusPeer.h"
#include "device/bridge/Modbus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace velmio_bridge {
namespace {

using bridge_test::ModbusPeer;

// Drives ModbusRelays and ModbusVolts through a ModbusLink and compares what the calls return with
// the coils and registers held by the ModbusPeer at the other end. An endpoint names the server,
// StartLink turns it into a running link, and the object under test shares that link. Lines
// gathers the link's state reports, so a test can check both the result of a call and what was
// printed about the connection. Relay calls take a deadline, and Soon counts its 500 ms from the
// moment it is called, so each call needs a new one.
Deadline Soon() { return SteadyClock::now() + std::chrono::milliseconds(500); }

// The unit appears in the state lines: they read "unit 1" unless a test passes another number, as
// the reconnect test does with 7.
ModbusEndpoint TcpEndpoint(int port, int unit = 1) {
  ModbusEndpoint endpoint;
  endpoint.Link = ModbusTcp{"127.0.0.1", port};
  endpoint.Unit = unit;
  return endpoint;
}

// Collects the state lines a link would print.
struct Lines {
  // Guards All, since a link reports a reconnection while the test thread is only waiting.
  std::mutex Lock;
  std::vector<std::string> All;
  // The returned function keeps a pointer to this object, so the object must stay in place and
  // outlive the link; the tests declare it before the link for that reason.
  StateReporter::Sink Sink() {
    return [this](const std::string &line) {
      std::lock_guard<std::mutex> guard(Lock);
      All.push_back(line);
    };
  }
  std::vector<std::string> Copy() {
    std::lock_guard<std::mutex> guard(Lock);
    return All;
  }
};

// The unit is added before the link starts. Tests use the link as soon as this returns, without
// waiting for IsUp, so they rely on Start having made its first connection attempt by then.
std::shared_ptr<ModbusLink> StartLink(const ModbusEndpoint &endpoint, Lines &lines, int retryMs = 50) {
  auto link = std::make_shared<ModbusLink>(endpoint, retryMs, lines.Sink());
  link->AddUnit(endpoint.Unit);
  link->Start();
  return link;
}

// The condition is tested before the clock, so one that already holds succeeds even with no time
// left. It is polled every 10 ms on the calling thread.
bool WaitFor(const std::function<bool()> &cond, double secs = 3.0) {
  const auto end = SteadyClock::now() + std::chrono::duration<double>(secs);
  while (!cond()) {
    if (SteadyClock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(ModbusRelays, WriteSwitchesTheMappedCoilsAndReadsThemBack) {
  ModbusPeer peer = ModbusPeer::Tcp();
  Lines lines;
  const ModbusEndpoint endpoint = TcpEndpoint(peer.Port());
  // PS1..PS3 on coils 10, 11, 12 (one request), PS5 on coil 20 (another).
  ModbusRelayConfig config{endpoint, {{0, 10}, {1, 11}, {2, 12}, {4, 20}}};
  ModbusRelays relays(config, true, StartLink(endpoint, lines));
  // Bits follow the channel index, not the coil number: channels 0, 1, 2 and 4 give 1 + 2 + 4 +
  // 16, and bit 3 stays clear because PS4 has no coil.
  EXPECT_EQ(relays.Mapped(), 0b10111);

  // Bits 0, 2 and 4 are set, so coils 10, 12 and 20 close while coil 11, in the middle of the same
  // request, stays open.
  ASSERT_EQ(relays.Write(0b10101, Soon()), Status::Ok);
  EXPECT_TRUE(peer.Coil(10));
  EXPECT_FALSE(peer.Coil(11));
  EXPECT_TRUE(peer.Coil(12));
  EXPECT_TRUE(peer.Coil(20));
  // Coil 13 lies just past the run 10..12 and belongs to no channel.
  EXPECT_FALSE(peer.Coil(13));
  ClosedMask closed = 0;
  ASSERT_EQ(relays.Read(&closed, Soon()), Status::Ok);
  EXPECT_EQ(closed, 0b10101);

  // A write sets the whole state: closing only channel 1 must also open coils 10 and 20 from the
  // write before.
  ASSERT_EQ(relays.Write(0b00010, Soon()), Status::Ok);
  EXPECT_FALSE(peer.Coil(10));
  EXPECT_TRUE(peer.Coil(11));
  EXPECT_FALSE(peer.Coil(20));
  EXPECT_EQ(lines.Copy(), std::vector<std::string>{"modbus 127.0.0.1:" + std::to_string(peer.Port()) +
                                                   " unit 1: connected"});
}

TEST(ModbusRelays, ACoilThatDoesNotFollowFailsTheWrite) {
  ModbusPeer peer = ModbusPeer::Tcp();
  Lines lines;
  const ModbusEndpoint endpoint = TcpEndpoint(peer.Port());
  ModbusRelays relays({endpoint, {{0, 0}, {1, 1}}}, true, StartLink(endpoint, lines));
  // The jammed peer still accepts requests, so the fault shows only when the coils are read back.
  peer.JamCoils(true);
  EXPECT_EQ(relays.Write(0b01, Soon()), Status::ReadBackDiffers);
  // Without read-back the same write is taken on trust.
  ModbusRelays trusting({endpoint, {{0, 0}, {1, 1}}}, false, StartLink(endpoint, lines));
  EXPECT_EQ(trusting.Write(0b01, Soon()), Status::Ok);
}

TEST(ModbusRelays, ALostServerFailsCallsAtOnceAndIsReconnectedInTheBackground) {
  ModbusPeer peer = ModbusPeer::Tcp();
  Lines lines;
  const ModbusEndpoint endpoint = TcpEndpoint(peer.Port(), 7);
  auto link = StartLink(endpoint, lines);
  ModbusRelays relays({endpoint, {{0, 3}}}, true, link);
  ASSERT_EQ(relays.Write(0b1, Soon()), Status::Ok);

  peer.Kill();
  EXPECT_EQ(relays.Write(0b0, Soon()), Status::IoFailed); // the write that finds it gone
  // Each call could use up its 500 ms deadline, 10 s for all twenty; the 100 ms limit on the whole
  // loop shows that none of them waits for a reconnection.
  const auto before = SteadyClock::now();
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(relays.Write(0b0, Soon()), Status::Disconnected);
  EXPECT_LT(SteadyClock::now() - before, std::chrono::milliseconds(100)) << "calls waited for the link";

  peer.Restart();
  // No call is made while waiting, so the link has to come back by its own retries.
  ASSERT_TRUE(WaitFor([&] { return link->IsUp(); })) << "not reconnected";
  EXPECT_EQ(relays.Write(0b0, Soon()), Status::Ok);
  EXPECT_FALSE(peer.Coil(3));

  // One line per change of state, however many calls failed meanwhile.
  const std::vector<std::string> seen = lines.Copy();
  const std::string who = "modbus 127.0.0.1:" + std::to_string(peer.Port()) + " unit 7: ";
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], who + "connected");
  // The reason for the loss is left open; the line only has to come from this link and differ from
  // "connected".
  EXPECT_TRUE(seen[1].starts_with(who)) << seen[1];
  EXPECT_NE(seen[1], who + "connected");
  EXPECT_EQ(seen[2], who + "connected");
}

TEST(ModbusRelays, NoServerAtAllIsReportedOnceWithTheReason) {
  int port = 0;
  {
    ModbusPeer peer = ModbusPeer::Tcp(); // a port that nothing serves once it is gone
    port = peer.Port();
  }
  Lines lines;
  const ModbusEndpoint endpoint = TcpEndpoint(port);
  auto link = StartLink(endpoint, lines, 20);
  ModbusRelays relays({endpoint, {{0, 0}}}, true, link);
  EXPECT_EQ(relays.Write(0b1, Soon()), Status::Disconnected);
  // With 20 ms between attempts there is room for about seven, and as each fails for the same
  // reason the list must still hold one line.
  std::this_thread::sleep_for(std::chrono::milliseconds(150)); // several attempts
  EXPECT_EQ(lines.Copy(), std::vector<std::string>{"modbus 127.0.0.1:" + std::to_string(port) +
                                                   " unit 1: Connection refused"});
}

TEST(ModbusRelays, ATimeOutBoundsTheWrite) {
  ModbusPeer peer = ModbusPeer::Tcp();
  Lines lines;
  const ModbusEndpoint endpoint = TcpEndpoint(peer.Port());
  auto link = StartLink(endpoint, lines);
  ModbusRelays relays({endpoint, {{0, 0}}}, true, link);
  // A deadline already past: nothing is sent, the call fails at once.
  EXPECT_EQ(relays.Write(0b1, SteadyClock::now() - std::chrono::milliseconds(1)), Status::IoFailed);
  // The result alone could not tell a write that was never sent from one that was sent and failed;
  // the peer's coil can.
  EXPECT_FALSE(peer.Coil(0));
}

// The bits are copied with memcpy because reading a float through an integer pointer is undefined.
// 12.5 is 0x41480000, so its high word is 0x4148.
uint16_t High(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return static_cast<uint16_t>(bits >> 16);
}
// For 12.5 and -3.25 this word is 0, so decoding with the words swapped gives a number next to
// zero, which the tests cannot mistake for the right one.
uint16_t Low(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return static_cast<uint16_t>(bits & 0xFFFF);
}

TEST(ModbusVolts, DecodesEachFormatAndScales) {
  ModbusPeer peer = ModbusPeer::Tcp();
  Lines lines;
  const ModbusEndpoint endpoint = TcpEndpoint(peer.Port());
  auto link = StartLink(endpoint, lines);

  peer.SetInput(0, 0xFFF6); // -10 signed, 65526 unsigned
  peer.SetInput(1, 12000);
  peer.SetHolding(4, High(12.5f));
  peer.SetHolding(5, Low(12.5f));
  peer.SetHolding(8, Low(-3.25f));
  peer.SetHolding(9, High(-3.25f));

  Readings volts{};
  // Each channel entry is index, register address, then gain and offset: -10 * 0.01 = -0.1 for
  // channel 0, and 12000 * 0.001 + 0.5 = 12.5 for channel 3.
  ModbusVolts s16({endpoint, RegisterKind::Input, RegisterFormat::S16,
                   {{0, 0, {0.01, 0}}, {3, 1, {0.001, 0.5}}}},
                  500, link);
  ASSERT_EQ(s16.Scan(&volts), "");
  EXPECT_DOUBLE_EQ(volts[0], -0.1);
  EXPECT_DOUBLE_EQ(volts[3], 12.5);

  // Reads the same register 0 as before, now unsigned, so only the format explains the different
  // value.
  ModbusVolts u16({endpoint, RegisterKind::Input, RegisterFormat::U16, {{1, 0, {1, 0}}}}, 500, link);
  ASSERT_EQ(u16.Scan(&volts), "");
  EXPECT_DOUBLE_EQ(volts[1], 65526);

  // A float takes two registers from its address on, here 4 and 5; 12.5 with gain 2 gives 25.
  ModbusVolts high({endpoint, RegisterKind::Holding, RegisterFormat::F32HighFirst, {{2, 4, {2, 0}}}},
                   500, link);
  ASSERT_EQ(high.Scan(&volts), "");
  EXPECT_DOUBLE_EQ(volts[2], 25.0);

  ModbusVolts low({endpoint, RegisterKind::Holding, RegisterFormat::F32LowFirst, {{5, 8, {1, 0}}}},
                  500, link);
  ASSERT_EQ(low.Scan(&volts), "");
  EXPECT_DOUBLE_EQ(volts[5], -3.25);
}

TEST(ModbusVolts, ChannelsFarApartAreReadOneByOne) {
  ModbusPeer peer = ModbusPeer::Tcp();
  Lines lines;
  const ModbusEndpoint endpoint = TcpEndpoint(peer.Port());
  peer.SetInput(0, 100);
  peer.SetInput(200, 250);
  // One Modbus request reads at most 125 registers, so addresses 0 and 200 cannot share one.
  ModbusVolts volts({endpoint, RegisterKind::Input, RegisterFormat::U16, {{0, 0, {0.01, 0}}, {1, 200, {0.01, 0}}}},
                    500, StartLink(endpoint, lines));
  Readings read{};
  ASSERT_EQ(volts.Scan(&read), "");
  EXPECT_DOUBLE_EQ(read[0], 1.0);
  EXPECT_DOUBLE_EQ(read[1], 2.5);
}

TEST(ModbusVolts, AnAddressTheUnitLacksFailsTheScanButKeepsTheLink) {
  ModbusPeer peer = ModbusPeer::Tcp();
  Lines lines;
  const ModbusEndpoint endpoint = TcpEndpoint(peer.Port());
  auto link = StartLink(endpoint, lines);
  ModbusVolts volts({endpoint, RegisterKind::Input, RegisterFormat::U16, {{0, 4000, {1, 0}}}}, 500, link);
  Readings read{};
  EXPECT_NE(volts.Scan(&read), "");
  // The server did answer, if only with a refusal, so the connection works and must stay up for
  // whatever else shares the link.
  EXPECT_TRUE(link->IsUp());
  EXPECT_EQ(lines.Copy().size(), 1u) << "an exception reply is no change of the link's state";
}

TEST(ModbusRtu, CoilsAndRegistersOverASerialLine) {
  ModbusPeer peer = ModbusPeer::Rtu(4);
  Lines lines;
  ModbusEndpoint endpoint;
  endpoint.Link = ModbusRtu{peer.SerialPath(), 115200, 'N', 8, 1};
  // Must equal the unit the peer was created with, since a serial server answers only to its own
  // number.
  endpoint.Unit = 4;
  auto link = StartLink(endpoint, lines);
  // The emptiness test matters: back() on an empty vector is undefined, and no line may have been
  // reported.
  ASSERT_TRUE(link->IsUp()) << (lines.Copy().empty() ? "" : lines.Copy().back());
  ModbusRelays relays({endpoint, {{0, 0}, {1, 1}}}, true, link);
  ASSERT_EQ(relays.Write(0b10, Soon()), Status::Ok);
  EXPECT_FALSE(peer.Coil(0));
  EXPECT_TRUE(peer.Coil(1));

  peer.SetInput(2, 4990);
  ModbusVolts volts({endpoint, RegisterKind::Input, RegisterFormat::U16, {{6, 2, {0.001, 0}}}}, 500, link);
  Readings read{};
  ASSERT_EQ(volts.Scan(&read), "");
  EXPECT_DOUBLE_EQ(read[6], 4.99);
  EXPECT_EQ(link->Describe(), "modbus " + peer.SerialPath() + " unit 4");
}

TEST(ModbusRtu, AMissingSerialDeviceIsMissingHardware) {
  ModbusEndpoint endpoint;
  endpoint.Link = ModbusRtu{"/dev/no-such-tty", 9600, 'N', 8, 1};
  endpoint.Line = 4;
  EXPECT_EQ(MissingSerialLine(endpoint), "line 4: no serial device /dev/no-such-tty");
  // /dev/null exists but is no serial line, and it still passes: the check does not ask whether
  // the device can serve as one.
  endpoint.Link = ModbusRtu{"/dev/null", 9600, 'N', 8, 1};
  EXPECT_EQ(MissingSerialLine(endpoint), "");
  EXPECT_EQ(MissingSerialLine(TcpEndpoint(1)), "") << "a network device is never missing";
}

} // namespace
} // namespace velmio_bridge
