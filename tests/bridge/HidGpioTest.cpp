// USB-HID relay boards and GPIO relays over fakes of their thin seams: the
// byte layouts, choosing a board by its serial, and read-back.
#include "device/bridge/Gpio.h"
#include "device/bridge/Hid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace velmio_bridge {
namespace {

// Worked out anew at each call, so every operation gets its own 250 ms.
Deadline Soon() { return SteadyClock::now() + std::chrono::milliseconds(250); }

// A board as the firmware behaves: output reports switch relays, the
// feature report holds the serial and the relay bits.
struct FakeBoard {
  std::string Serial;
  int Relays = 2;
  // Relay n is bit n - 1, so relays 2 and 4 closed give 0b1010.
  uint8_t Bits = 0;
  bool Unplugged = false;
  bool Stuck = false; // the relays ignore the commands
  // Holds each report that reached the board, even those a stuck board ignores; an unplugged board
  // records nothing.
  std::vector<std::vector<uint8_t>> Reports;
};

// Refers to the board in the bus's map instead of copying it, so relay bits and recorded reports
// outlast a closed handle. A std::map keeps its elements in place, which keeps the reference
// valid.
class FakeHidDevice : public HidDevice {
public:
  explicit FakeHidDevice(FakeBoard &board) : Board(board) {}
  int Write(const uint8_t *data, size_t length) override {
    if (Board.Unplugged)
      return -1;
    Board.Reports.emplace_back(data, data + length);
    // A command has nine bytes: report number 0, then 0xFF to close or 0xFD to open, then the
    // relay counted from 1. Anything else is recorded and leaves the relays as they are. The full
    // length is returned even then, so the sender cannot tell from the result that nothing
    // switched.
    if (length == 9 && data[0] == 0 && data[2] >= 1 && data[2] <= Board.Relays && !Board.Stuck) {
      const uint8_t bit = static_cast<uint8_t>(1u << (data[2] - 1));
      if (data[1] == 0xFF)
        Board.Bits |= bit;
      else if (data[1] == 0xFD)
        Board.Bits &= static_cast<uint8_t>(~bit);
    }
    return static_cast<int>(length);
  }
  int GetFeature(uint8_t *data, size_t length) override {
    // The caller must put report number 1 in the first byte before asking. The answer then
    // overwrites that byte, because the serial starts at byte 0; the relay bits are in byte 7.
    if (Board.Unplugged || length < 9 || data[0] != 0x01)
      return -1;
    std::memcpy(data, Board.Serial.data(), 5);
    data[5] = data[6] = 0;
    data[7] = Board.Bits;
    data[8] = 0;
    return 9;
  }

private:
  FakeBoard &Board;
};

class FakeHidBus : public HidBus {
public:
  std::map<std::string, FakeBoard> Boards; // by path
  std::map<std::string, std::string> Products;
  // An unplugged board is left out of the list, so a search by serial cannot find it until it is
  // back.
  std::vector<HidBoardInfo> Enumerate(uint16_t vendor, uint16_t product) override {
    EXPECT_EQ(vendor, 0x16c0);
    EXPECT_EQ(product, 0x05df);
    std::vector<HidBoardInfo> list;
    for (auto &[path, board] : Boards)
      if (!board.Unplugged)
        list.push_back({path, Products[path]});
    return list;
  }
  std::unique_ptr<HidDevice> Open(const std::string &path) override {
    return std::make_unique<FakeHidDevice>(Boards.at(path));
  }
};

struct HidFixture : ::testing::Test {
  // Points into the bus that HidRelays owns, so it may be used only while the object returned by
  // Make is alive.
  FakeHidBus *Bus = nullptr;
  std::vector<std::string> Lines;
  // Each channel pairs a mask bit, counted from 0, with a relay on the board, counted from 1: {1,
  // 4} lets bit 1 drive relay 4.
  std::unique_ptr<HidRelays> Make(const std::string &serial, std::vector<HidRelayChannel> channels,
                                  bool readBack = true) {
    auto bus = std::make_unique<FakeHidBus>();
    // Taken before the bus is moved into HidRelays, after which the local pointer is empty.
    Bus = bus.get();
    Bus->Boards["/dev/hidraw0"] = {"AAAAA", 2, 0, false, false, {}};
    Bus->Products["/dev/hidraw0"] = "USBRelay2";
    Bus->Boards["/dev/hidraw1"] = {"QWERT", 4, 0, false, false, {}};
    Bus->Products["/dev/hidraw1"] = "USBRelay4";
    Bus->Boards["/dev/hidraw2"] = {"MOUSE", 2, 0, false, false, {}};
    // This device is listed under the same USB ids but has another product name. It must not pass
    // for a relay board, and the message for a missing serial leaves MOUSE out.
    Bus->Products["/dev/hidraw2"] = "Some other gadget";
    HidRelayConfig config;
    config.Serial = serial;
    config.SerialLine = 3;
    config.Channels = std::move(channels);
    return std::make_unique<HidRelays>(config, readBack, std::move(bus),
                                       [this](const std::string &l) { Lines.push_back(l); });
  }
};

TEST(HidReports, SwitchReportLayout) {
  EXPECT_EQ(HidRelays::SwitchReport(3, true), (std::array<uint8_t, 9>{0x00, 0xFF, 3, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(HidRelays::SwitchReport(1, false), (std::array<uint8_t, 9>{0x00, 0xFD, 1, 0, 0, 0, 0, 0, 0}));
}

TEST_F(HidFixture, ChoosesTheBoardBySerialAndSwitchesOnlyWhatChanges) {
  auto relays = Make("QWERT", {{0, 2}, {1, 4}});
  ASSERT_EQ(relays->Open(), "");
  FakeBoard &board = Bus->Boards["/dev/hidraw1"];
  // Mask bits 0 and 1 go to relays 2 and 4, so the board's bits become 0b1010 and not 0b11. Each
  // relay takes a report of its own.
  ASSERT_EQ(relays->Write(0b11, Soon()), Status::Ok);
  EXPECT_EQ(board.Bits, 0b1010); // relays 2 and 4
  ASSERT_EQ(board.Reports.size(), 2u);
  EXPECT_EQ(board.Reports[0], (std::vector<uint8_t>{0x00, 0xFF, 2, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(board.Reports[1], (std::vector<uint8_t>{0x00, 0xFF, 4, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(Bus->Boards["/dev/hidraw0"].Reports.empty()) << "another board was switched";

  // Bit 0 was closed already, so only relay 4 gets a command, and the count of reports rises from
  // 2 to 3.
  ASSERT_EQ(relays->Write(0b01, Soon()), Status::Ok);
  ASSERT_EQ(board.Reports.size(), 3u);
  EXPECT_EQ(board.Reports[2], (std::vector<uint8_t>{0x00, 0xFD, 4, 0, 0, 0, 0, 0, 0}));

  ClosedMask closed = 0;
  // Relay 4 alone is closed on the board, and it belongs to mask bit 1, hence 0b10. An answer from
  // the remembered mask would still be 0b01.
  board.Bits = 0b1000; // someone else switched: the read shows the board's truth
  ASSERT_EQ(relays->Read(&closed, Soon()), Status::Ok);
  EXPECT_EQ(closed, 0b10);
}

TEST_F(HidFixture, AStuckRelayFailsTheWriteThroughReadBack) {
  auto relays = Make("QWERT", {{0, 1}});
  ASSERT_EQ(relays->Open(), "");
  // The board accepts the report and the write itself succeeds; only reading the relay bits
  // afterwards reveals that relay 1 did not close.
  Bus->Boards["/dev/hidraw1"].Stuck = true;
  EXPECT_EQ(relays->Write(0b1, Soon()), Status::ReadBackDiffers);
}

TEST_F(HidFixture, AMissingSerialNamesTheLineAndTheBoardsThereAre) {
  auto relays = Make("ZZZZZ", {{0, 1}});
  EXPECT_EQ(relays->Open(), "line 3: no USB relay board with serial \"ZZZZZ\" (found: AAAAA, QWERT)");
}

TEST_F(HidFixture, ARelayTheBoardLacks) {
  // The number of relays can only come from the product name, here USBRelay2, as the device
  // interface does not report it. The mapping is checked when the board is opened, before a
  // command is sent.
  auto relays = Make("AAAAA", {{0, 3}});
  EXPECT_EQ(relays->Open(), "line 3: board AAAAA has 2 relays; relay 3 is mapped");
}

TEST_F(HidFixture, AnUnpluggedBoardFailsAndIsFoundAgainWhenBack) {
  auto relays = Make("AAAAA", {{0, 1}});
  ASSERT_EQ(relays->Open(), "");
  FakeBoard &board = Bus->Boards["/dev/hidraw0"];
  board.Unplugged = true;
  // The first write still uses the open handle and fails on it. The second has no handle, looks
  // for the board, does not find it and reports Disconnected.
  EXPECT_EQ(relays->Write(0b1, Soon()), Status::IoFailed);
  EXPECT_EQ(relays->Write(0b1, Soon()), Status::Disconnected);
  board.Unplugged = false;
  // The write finds and opens the board by itself; the test does not call Open again.
  EXPECT_EQ(relays->Write(0b1, Soon()), Status::Ok);
  EXPECT_EQ(board.Bits, 0b1);
  // Only changes are logged: the second failed write adds no line, so connecting, failing and
  // connecting again make three.
  ASSERT_EQ(Lines.size(), 3u);
  EXPECT_EQ(Lines[0], "hid relay board AAAAA: connected");
  EXPECT_EQ(Lines[1], "hid relay board AAAAA: cannot write to the board");
  EXPECT_EQ(Lines[2], "hid relay board AAAAA: connected");
}

// ---- GPIO -----------------------------------------------------------------------------

struct FakeChip : GpioChips {
  struct Line {
    int Physical = 0; // the level on the pin
    bool ActiveLow = false;
  };
  std::map<unsigned, Line> Lines; // by offset
  bool Busy = false;
  bool Ignore = false; // a line that does not follow (a fault on the board)

  // Values passed in and out are logical, 1 for active, and the pin level is worked out from
  // ActiveLow. The chip is held by reference and must outlive the request.
  struct Requested : GpioLines {
    FakeChip &Chip;
    std::vector<unsigned> Offsets;
    Requested(FakeChip &chip, std::vector<unsigned> offsets) : Chip(chip), Offsets(std::move(offsets)) {}
    bool Set(const std::vector<int> &values) override {
      for (size_t k = 0; k < Offsets.size(); ++k) {
        // Value k belongs to offset k. On an active-low line the value 1 gives the level 0. When
        // the chip ignores the call the level stays, yet the call still returns true, as if it had
        // worked.
        Line &line = Chip.Lines[Offsets[k]];
        if (!Chip.Ignore)
          line.Physical = line.ActiveLow ? !values[k] : values[k];
      }
      return true;
    }
    bool Get(std::vector<int> *values) override {
      values->clear();
      for (unsigned offset : Offsets) {
        const Line &line = Chip.Lines[offset];
        values->push_back(line.ActiveLow ? !line.Physical : line.Physical);
      }
      return true;
    }
  };

  std::unique_ptr<GpioLines> Request(const std::string &chip, const std::vector<unsigned> &offsets,
                                     const std::vector<bool> &activeLow, std::string *why) override {
    // A refusal gives a null pointer and the reason in *why, which ends up in the message of Open.
    if (Busy || chip != "gpiochip0") {
      *why = Busy ? "Device or resource busy" : "No such file or directory";
      return nullptr;
    }
    // Requesting sets only the polarity and leaves the levels alone, so a relay at rest stays at
    // rest.
    for (size_t k = 0; k < offsets.size(); ++k)
      Lines[offsets[k]].ActiveLow = activeLow[k];
    return std::make_unique<Requested>(*this, offsets);
  }
};

GpioRelayConfig GpioConfig(const std::string &chip) {
  GpioRelayConfig config;
  config.Chip = chip;
  config.ChipLine = 5;
  config.Channels = {{0, 17, false}, {2, 27, true}};
  return config;
}

TEST(GpioRelays, DrivesEachLineActiveToCloseHonouringActiveLow) {
  auto chips = std::make_unique<FakeChip>();
  FakeChip &chip = *chips;
  // Without this the pin would start at 0, which on an active-low line means closed, and the first
  // read would give 0b100 instead of 0.
  chip.Lines[27].Physical = 1; // an active-low relay at rest
  GpioRelays relays(GpioConfig("gpiochip0"), true, std::move(chips));
  ASSERT_EQ(relays.Open(), "");
  EXPECT_EQ(relays.Mapped(), 0b101);
  ClosedMask closed = 0xFF;
  ASSERT_EQ(relays.Read(&closed, Soon()), Status::Ok);
  EXPECT_EQ(closed, 0);

  ASSERT_EQ(relays.Write(0b100, Soon()), Status::Ok);
  EXPECT_EQ(chip.Lines[17].Physical, 0);
  EXPECT_EQ(chip.Lines[27].Physical, 0); // active low: closed is a low pin
  // A write sets the whole mask: closing channel 0 also opens channel 2, and its active-low pin
  // goes back to 1.
  ASSERT_EQ(relays.Write(0b001, Soon()), Status::Ok);
  EXPECT_EQ(chip.Lines[17].Physical, 1);
  EXPECT_EQ(chip.Lines[27].Physical, 1);
  ASSERT_EQ(relays.Read(&closed, Soon()), Status::Ok);
  EXPECT_EQ(closed, 0b001);
}

TEST(GpioRelays, ALineThatDoesNotFollowFailsTheWrite) {
  auto chips = std::make_unique<FakeChip>();
  chips->Ignore = true;
  GpioRelays relays(GpioConfig("gpiochip0"), true, std::move(chips));
  ASSERT_EQ(relays.Open(), "");
  EXPECT_EQ(relays.Write(0b1, Soon()), Status::ReadBackDiffers);
}

TEST(GpioRelays, AChipThatCannotBeHadIsNamedWithItsLine) {
  GpioRelays relays(GpioConfig("gpiochip7"), true, std::make_unique<FakeChip>());
  EXPECT_EQ(relays.Open(),
            "line 5: cannot use the lines of GPIO chip \"gpiochip7\": No such file or directory");
  // A failed Open leaves the object usable: a write made afterwards returns a status instead of
  // touching lines it does not have.
  EXPECT_EQ(relays.Write(0b1, Soon()), Status::Disconnected);
}

} // namespace
} // namespace velmio_bridge
