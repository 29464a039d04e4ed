// Finding the boards and choosing the relays to switch, over a scripted
// device table, without a window.

#include "FakeDevices.h"

#include "device/Detection.h"
#include "device/DeviceTable.h"

#include <algorithm>
#include <ostream>

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kRelayPid = 0x7A10;
constexpr uint32_t kAdcPid = 0x7A40;

TEST(Detection, NothingAttachedFindsNoBoardAndKeepsTheKnownImage) {
  FakeDevices fake;
  // The image passed in is what the caller last knew. No relay board is read here, so it comes
  // back unchanged.
  const DetectionResult found = DetectDevices(FakeDevices::Api(), 0x5A);
  EXPECT_EQ(found.RelayDevice, kNoDevice);
  EXPECT_EQ(found.AdcDevice, kNoDevice);
  EXPECT_EQ(found.RelayState, 0x5Au);
  EXPECT_EQ(found.Label, "Detected:\r\nNO Relays\r\nNO A/D");
}

TEST(Detection, TheNoBoardTableFindsNothing) {
  const DetectionResult found = DetectDevices(NoDeviceApi(), kAllOpen);
  EXPECT_EQ(found.RelayDevice, kNoDevice);
  EXPECT_EQ(found.AdcDevice, kNoDevice);
  EXPECT_EQ(found.Label, "Detected:\r\nNO Relays\r\nNO A/D");
}

// Expects 32 closes, for indexes 0 to 31 in order, and then the mask as the 33rd call. The size is
// asserted first because the checks index up to entry 32.
TEST(Detection, ClosesEveryIndexBeforeAskingForTheMask) {
  FakeDevices fake;
  fake.Board(0, kRelayPid);
  fake.Board(1, kAdcPid);
  DetectDevices(FakeDevices::Api(), kAllOpen);
  ASSERT_GE(fake.Calls.size(), 33u);
  for (int j = 0; j < 32; ++j)
    EXPECT_EQ(fake.Calls[static_cast<size_t>(j)], "Close " + std::to_string(j));
  EXPECT_EQ(fake.Calls[32], "Mask");
}

TEST(Detection, TheUsualBenchIsFoundWithItsRelaysRead) {
  FakeDevices fake;
  fake.Board(0, kRelayPid, 0xFFFFFFDAu); // relays 0, 2, 5 closed; other lines high
  fake.Board(1, kAdcPid);
  const DetectionResult found = DetectDevices(FakeDevices::Api(), kAllOpen);
  EXPECT_EQ(found.RelayDevice, 0u);
  EXPECT_EQ(found.AdcDevice, 1u);
  EXPECT_EQ(found.RelayState, 0xDAu) << "only the low byte holds relays";
  EXPECT_EQ(found.Label, "Detected:\r\nRelays @ 0\r\nA/D @ 1");
}

// Statuses are the results of successive reads, with success once they run out. Device, State and
// Reads are the expected outcome.
struct ReadCase {
  const char *Name;
  std::deque<uint32_t> Statuses;
  uint32_t Device;
  uint32_t State;
  size_t Reads;
};
// Found by GoogleTest through the argument's namespace; without it a failing case would be printed
// as raw bytes.
void PrintTo(const ReadCase &c, std::ostream *out) {
  *out << c.Name;
}

class RelayReads : public testing::TestWithParam<ReadCase> {};

TEST_P(RelayReads, AFailedReadIsTriedOnceMore) {
  const ReadCase &c = GetParam();
  FakeDevices fake;
  fake.Board(3, kRelayPid, 0xFE);
  fake.Reads[3] = c.Statuses;
  // The known image 0x0F differs from both expected results, so a detection that just handed it
  // back would fail the test.
  const DetectionResult found = DetectDevices(FakeDevices::Api(), 0x0F);
  EXPECT_EQ(found.RelayDevice, c.Device);
  EXPECT_EQ(found.RelayState, c.State);
  EXPECT_EQ(std::count(fake.Calls.begin(), fake.Calls.end(), "Read 3"),
            static_cast<std::ptrdiff_t>(c.Reads));
}

// With {4} the second read succeeds and gives 0xFE. With {4, 4} there is no third try: the board
// is not used, and the image becomes all open instead of staying at 0x0F.
INSTANTIATE_TEST_SUITE_P(Detection, RelayReads,
                         testing::Values(ReadCase{"FirstReadSucceeds", {}, 3, 0xFE, 1},
                                         ReadCase{"FailsOnceThenSucceeds", {4}, 3, 0xFE, 2},
                                         ReadCase{"FailsTwice", {4, 4}, kNoDevice, kAllOpen, 2}),
                         [](const testing::TestParamInfo<ReadCase> &info) {
                           // Test names may hold only letters, digits and underscores, which the
                           // case names keep to.
                           return info.param.Name;
                         });

// Each kind is chosen on its own: A/D boards at 2 and 9 give 9, relay boards at 4 and 12 give 12,
// and the unknown board at 20 counts for neither. The image must come from board 12, not from
// board 4 with its 0xF0.
TEST(Detection, OfSeveralBoardsTheHighestIndexWins) {
  FakeDevices fake;
  fake.Board(2, kAdcPid);
  fake.Board(4, kRelayPid, 0xF0);
  fake.Board(9, 0x7B41); // an A/D variant
  fake.Board(12, 0x7A1F, 0x0F);
  fake.Board(20, 0x1234); // something else
  const DetectionResult found = DetectDevices(FakeDevices::Api(), kAllOpen);
  EXPECT_EQ(found.AdcDevice, 9u);
  EXPECT_EQ(found.RelayDevice, 12u);
  EXPECT_EQ(found.RelayState, 0x0Fu);
  EXPECT_EQ(found.Label, "Detected:\r\nRelays @ 12\r\nA/D @ 9");
}

// Pins down a mixed result: the device stays the readable board 2, but the image is not its 0xF0,
// because the failed reads of board 5 replaced it with all open.
TEST(Detection, AnUnreadableLaterRelayBoardLeavesTheEarlierOneWithAnImageOfAllOpen) {
  FakeDevices fake;
  fake.Board(2, kRelayPid, 0xF0);
  fake.Board(5, kRelayPid, 0x0F);
  fake.Reads[5] = {4, 4};
  const DetectionResult found = DetectDevices(FakeDevices::Api(), kAllOpen);
  EXPECT_EQ(found.RelayDevice, 2u);
  EXPECT_EQ(found.RelayState, kAllOpen) << "the state of the last relay board read";
}

// Without a product id the kind is unknown, so the lines are never read and the known image 0x33
// stays. A failed read of a known relay board gives all open instead.
TEST(Detection, ABoardWhoseProductIdFailsIsPassedOver) {
  FakeDevices fake;
  fake.Board(0, kRelayPid, 0x00);
  fake.Board(1, kAdcPid);
  fake.PidFails = {0, 1};
  const DetectionResult found = DetectDevices(FakeDevices::Api(), 0x33);
  EXPECT_EQ(found.RelayDevice, kNoDevice);
  EXPECT_EQ(found.AdcDevice, kNoDevice);
  EXPECT_EQ(found.RelayState, 0x33u);
  EXPECT_EQ(std::count(fake.Calls.begin(), fake.Calls.end(), "Read 0"), 0);
}

struct PidCase {
  uint32_t Pid;
  bool Adc;
  bool Relay;
};
void PrintTo(const PidCase &c, std::ostream *out) {
  *out << "pid 0x" << std::hex << c.Pid;
}

class ProductIds : public testing::TestWithParam<PidCase> {};

TEST_P(ProductIds, AreSortedIntoBoardKinds) {
  const PidCase &c = GetParam();
  FakeDevices fake;
  fake.Board(6, c.Pid, 0xFF);
  const DetectionResult found = DetectDevices(FakeDevices::Api(), kAllOpen);
  // Compares two truth values, so the same line checks that a board is taken and that it is not.
  EXPECT_EQ(found.AdcDevice == 6u, c.Adc) << std::hex << c.Pid;
  EXPECT_EQ(found.RelayDevice == 6u, c.Relay) << std::hex << c.Pid;
}

// The values sit on both sides of each limit: 0x7A40 to 0x7A44 is A/D, 0x7A10 to 0x7A1F is relay.
// Bit 8 is ignored for A/D only, so 0x7B40 counts as 0x7A40 while 0x7B10 is not a relay board.
INSTANTIATE_TEST_SUITE_P(
    Detection, ProductIds,
    testing::Values(PidCase{0x7A40, true, false}, PidCase{0x7A44, true, false},
                    PidCase{0x7B40, true, false}, // bit 8 set: still an A/D board
                    PidCase{0x7B44, true, false}, PidCase{0x7A45, false, false},
                    PidCase{0x7A3F, false, false}, PidCase{0x7A10, false, true},
                    PidCase{0x7A1F, false, true}, PidCase{0x7A0F, false, false},
                    PidCase{0x7A20, false, false},
                    PidCase{0x7B10, false, false}, // the relay range has no mask
                    PidCase{0x0000, false, false}));

TEST(Recovery, OpensTheClosedRelaysHighestFirst) {
  uint32_t state = 0xDA; // relays 0, 2 and 5 closed
  std::vector<int> order;
  // Runs the same choose and switch steps as recovery, until -1 says that nothing differs from the
  // target.
  for (int relay; (relay = NextRecoveryRelay(state, kAllOpen)) >= 0;) {
    order.push_back(relay);
    state = SwitchRelay(state, relay);
    // Eight relays need at most eight steps; this ends the loop if a switch makes no progress.
    ASSERT_LE(order.size(), 8u);
  }
  // 0xDA differs from 0xFF in 0x25, which is bits 5, 2 and 0, so the image goes 0xDA, 0xFA, 0xFE,
  // 0xFF.
  EXPECT_EQ(order, (std::vector<int>{5, 2, 0}));
  EXPECT_EQ(state, kAllOpen);
}

TEST(Recovery, ReachesRelaysAboveTheRelayCountToo) {
  // Relay 7 is beyond the six channels in use; it must still be opened or
  // recovery would never reach its target.
  EXPECT_EQ(NextRecoveryRelay(0x7F, kAllOpen), 7);
  EXPECT_EQ(SwitchRelay(0x7F, 7), 0xFF);
}

// Recovery works towards any target, not only all open. 0xFF and 0xFB differ in bit 2, and
// switching flips that bit, here from open to closed.
TEST(Recovery, ClosesARelayTheTargetWantsClosed) {
  EXPECT_EQ(NextRecoveryRelay(0xFF, 0xFB), 2);
  EXPECT_EQ(SwitchRelay(0xFF, 2), 0xFB);
}

TEST(Recovery, HasNothingToSwitchAtTheTarget) {
  EXPECT_EQ(NextRecoveryRelay(0xFF, 0xFF), -1);
  // What counts is being equal to the target, even with relays closed in both.
  EXPECT_EQ(NextRecoveryRelay(0x12, 0x12), -1);
}

// The two bytes of 0x00DB differ, so sending them in the wrong order would not give the same value
// back.
TEST(Recovery, TheImageGoesOutLowByteFirst) {
  FakeDevices fake;
  fake.Board(0, kRelayPid);
  EXPECT_EQ(WriteRelayImage(FakeDevices::Api(), 0, 0x00DB), 0u);
  ASSERT_EQ(fake.Written.size(), 1u);
  EXPECT_EQ(fake.Written[0], 0x00DBu);
}

// The caller's text is appended as it is, so it has to bring its own leading space.
TEST(Recovery, ErrorTextsNameTheCodeInDecimal) {
  EXPECT_EQ(DeviceErrorText(255, " writing to relays(will retry)."),
            "Error 255 writing to relays(will retry).");
}

} // namespace
