// The seven calls over fake backends: what the program is told, how stale
// readings fail, relay images, and the relays opened when the library goes.
#include "device/DeviceState.h"
#include "device/bridge/Bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace velmio_bridge {
namespace {

// The bridge owns the backend, so what the tests set and inspect lives in Shared, which both sides
// hold by shared_ptr. It can still be read after the bridge and its backend are gone.
struct FakeRelays : RelayBackend {
  struct Shared {
    std::mutex Lock;
    // A set bit is a closed relay. Only a write that succeeds changes it.
    ClosedMask Closed = 0;
    std::vector<ClosedMask> Writes;
    // Stays in force for each following write until a test changes it; a write does not use it up.
    Status Next = Status::Ok;
    std::string OpenProblem;
    int Opens = 0;
  };
  explicit FakeRelays(std::shared_ptr<Shared> shared, ClosedMask mapped = 0xFF)
      : S(std::move(shared)), MappedMask(mapped) {}
  std::string Open() override {
    std::lock_guard<std::mutex> guard(S->Lock);
    ++S->Opens;
    return S->OpenProblem;
  }
  ClosedMask Mapped() const override { return MappedMask; }
  Status Write(ClosedMask closed, Deadline) override {
    std::lock_guard<std::mutex> guard(S->Lock);
    // Recorded before the status is looked at, so a write that failed here still leaves a trace.
    // An empty list thus proves that the bridge refused the call before it reached the backend.
    S->Writes.push_back(closed);
    if (S->Next == Status::Ok)
      S->Closed = closed;
    return S->Next;
  }
  Status Read(ClosedMask *closed, Deadline) override {
    std::lock_guard<std::mutex> guard(S->Lock);
    *closed = S->Closed;
    return Status::Ok;
  }
  bool CanReadBack() const override { return true; }
  std::shared_ptr<Shared> S;
  ClosedMask MappedMask;
};

// A source whose scans the test releases one by one.
struct FakeSource : VoltageSource {
  struct Shared {
    std::mutex Lock;
    std::condition_variable Changed;
    Readings Next{};
    // Counts attempts, failed ones included, so tests can wait for scans even while Fail is set.
    int Scans = 0;
    bool Fail = false;
    std::string ConnectProblem;
    std::vector<std::string> Setups;
  };
  explicit FakeSource(std::shared_ptr<Shared> shared) : S(std::move(shared)) {}
  std::string Describe() const override { return "fake"; }
  std::string Connect() override {
    std::lock_guard<std::mutex> guard(S->Lock);
    return S->ConnectProblem;
  }
  void Disconnect() override {}
  std::string Setup() override {
    std::lock_guard<std::mutex> guard(S->Lock);
    S->Setups.push_back("setup");
    return {};
  }
  std::string Scan(Readings *volts) override {
    std::lock_guard<std::mutex> guard(S->Lock);
    // The count rises when a scan begins, before the bridge has its result. A test that needs a
    // result stored must therefore wait for one scan more: once scan 2 has begun, the poller has
    // finished with scan 1.
    ++S->Scans;
    S->Changed.notify_all();
    if (S->Fail)
      return "gone";
    *volts = S->Next;
    return {};
  }
  std::shared_ptr<Shared> S;
};

class BridgeTest : public ::testing::Test {
protected:
  std::shared_ptr<FakeRelays::Shared> RelayState = std::make_shared<FakeRelays::Shared>();
  std::shared_ptr<FakeSource::Shared> SourceState = std::make_shared<FakeSource::Shared>();
  // Time in seconds, which moves only when a test moves it, so the age of a set is exact. It is
  // atomic because the bridge may read it from its polling thread while the test changes it.
  std::atomic<double> Clock{100.0};

  // Puts the relay board at index 0 and the voltage board at 3, which leaves gaps for the tests of
  // absent devices. The short poll interval keeps the waits for scans brief.
  std::unique_ptr<Bridge> Make(ClosedMask mapped = 0xFF, bool withSetup = false) {
    Bridge::Relays relays;
    relays.Backend = std::make_unique<FakeRelays>(RelayState, mapped);
    relays.Index = 0;
    Bridge::Volts volts;
    volts.Source = std::make_unique<FakeSource>(SourceState);
    volts.Index = 3;
    volts.PollMs = 5;
    volts.StaleMs = 2000;
    volts.HasSetup = withSetup;
    // The clock function captures the fixture, so the bridge must not outlive it. Tests keep the
    // bridge in a local variable, which goes first.
    return std::make_unique<Bridge>("bench.toml", std::move(relays), std::move(volts), 20,
                                    [this] { return Clock.load(); });
  }

  // The predicate also accepts scans that happened before the call, so no wake-up can be missed. A
  // timeout fails the test, but ASSERT only leaves this helper and the caller runs on.
  void WaitForScans(int count) {
    std::unique_lock<std::mutex> guard(SourceState->Lock);
    ASSERT_TRUE(SourceState->Changed.wait_for(guard, std::chrono::seconds(3),
                                              [&] { return SourceState->Scans >= count; }));
  }
  int Scans() {
    std::lock_guard<std::mutex> guard(SourceState->Lock);
    return SourceState->Scans;
  }
};

TEST_F(BridgeTest, ShowsOneRelayBoardAndOneAdBoardAtTheirIndices) {
  auto bridge = Make();
  // One bit for each index in use: bits 0 and 3, which is 9.
  EXPECT_EQ(bridge->DeviceMask(), (1u << 0) | (1u << 3));
  uint32_t pid = 0;
  ASSERT_EQ(bridge->ProductId(0, &pid), 0u);
  EXPECT_TRUE(IsRelayPid(pid));
  ASSERT_EQ(bridge->ProductId(3, &pid), 0u);
  EXPECT_TRUE(IsAdcPid(pid));
  EXPECT_EQ(bridge->ProductId(1, &pid), Code(Status::NoDevice));
  EXPECT_EQ(bridge->ProductId(0, nullptr), Code(Status::BadArgument));
  EXPECT_EQ(bridge->CloseDevice(0), 0u);
  EXPECT_EQ(bridge->CloseDevice(5), Code(Status::NoDevice));
  double volts[16];
  uint8_t image[2] = {0xFF, 0};
  // Index 0 exists but is a relay board, so the answer is WrongBoard; NoDevice is kept for indices
  // with nothing behind them.
  EXPECT_EQ(bridge->ScanVolts(0, volts), Code(Status::WrongBoard));
  EXPECT_EQ(bridge->WriteOutputs(3, image), Code(Status::WrongBoard));
}

TEST_F(BridgeTest, ScanVoltsGivesTheLatestSetInTenthsAndFailsWhenItIsStale) {
  // Set before the bridge is made, so that the very first scan already delivers these values.
  SourceState->Next = {5.0, 9.0, 0, 0, 0, 0, 0, 12.5};
  auto bridge = Make();
  WaitForScans(2);
  double volts[16];
  // The marker value shows which entries the call really writes, including the zeros expected in
  // the upper eight.
  std::fill(std::begin(volts), std::end(volts), -1.0);
  ASSERT_EQ(bridge->ScanVolts(3, volts), 0u);
  // The source gives 5.0 and the caller gets a tenth of it, 0.5.
  EXPECT_DOUBLE_EQ(volts[0], 0.5);
  EXPECT_DOUBLE_EQ(volts[1], 0.9);
  EXPECT_DOUBLE_EQ(volts[7], 1.25);
  for (int i = 8; i < 16; ++i)
    EXPECT_EQ(volts[i], 0.0) << i;

  // The source stops answering; within the limit the last set still holds.
  {
    std::lock_guard<std::mutex> guard(SourceState->Lock);
    SourceState->Fail = true;
  }
  // The first scan counted after the change may still be under way; when the second begins, a
  // failed scan has been dealt with.
  WaitForScans(Scans() + 2);
  // The last good set was taken at 100.0. At 101.9 it is 1.9 s old and within the 2000 ms limit;
  // the next step, to 102.1, makes it 2.1 s old and stale.
  Clock = Clock + 1.9;
  EXPECT_EQ(bridge->ScanVolts(3, volts), 0u);
  Clock = Clock + 0.2;
  std::fill(std::begin(volts), std::end(volts), -1.0);
  EXPECT_EQ(bridge->ScanVolts(3, volts), Code(Status::Stale));
  // What the program will multiply by ten even so: the last set, not noise.
  EXPECT_DOUBLE_EQ(volts[1], 0.9);

  // Back again: fresh readings end the failure.
  {
    std::lock_guard<std::mutex> guard(SourceState->Lock);
    SourceState->Fail = false;
    SourceState->Next[0] = 4.0;
  }
  WaitForScans(Scans() + 2);
  ASSERT_EQ(bridge->ScanVolts(3, volts), 0u);
  EXPECT_DOUBLE_EQ(volts[0], 0.4);
}

// With no set ever stored there is no age to compare, and the call must still fail as stale. One
// scan is enough to wait for, since no result is needed.
TEST_F(BridgeTest, ScanVoltsFailsBeforeTheFirstSet) {
  {
    std::lock_guard<std::mutex> guard(SourceState->Lock);
    SourceState->Fail = true;
  }
  auto bridge = Make();
  WaitForScans(1);
  double volts[16];
  EXPECT_EQ(bridge->ScanVolts(3, volts), Code(Status::Stale));
}

TEST_F(BridgeTest, RelayImagesAreInvertedToClosedMasksAndBack) {
  auto bridge = Make(0b00000111);
  // In an image a 0 bit closes a relay: 0xFA is 11111010, and inverted it is 00000101. Reading
  // back inverts again, so the unmapped relays 3 to 7 show as open.
  const uint8_t image[2] = {0xFA, 0}; // relays 0 and 2 closed
  ASSERT_EQ(bridge->WriteOutputs(0, image), 0u);
  EXPECT_EQ(RelayState->Closed, 0b101);
  // Filled with non-zero values to prove that all four bytes are written, not just the first.
  uint8_t lines[4] = {1, 2, 3, 4};
  ASSERT_EQ(bridge->ReadLines(0, lines), 0u);
  EXPECT_EQ(lines[0], 0xFA);
  EXPECT_EQ(lines[1], 0);
  EXPECT_EQ(lines[2], 0);
  EXPECT_EQ(lines[3], 0);
}

TEST_F(BridgeTest, ClosingARelayTheFileDoesNotMapFailsTheWrite) {
  auto bridge = Make(0b00000011);
  // 0xFB clears bit 2, which asks for relay 2 to close, while the mask maps only relays 0 and 1.
  // The whole write is refused and nothing reaches the backend.
  const uint8_t closesPs3[2] = {0xFB, 0};
  EXPECT_EQ(bridge->WriteOutputs(0, closesPs3), Code(Status::Unmapped));
  EXPECT_TRUE(RelayState->Writes.empty());
  // Unmapped relays left open are fine.
  const uint8_t closesPs1[2] = {0xFE, 0};
  EXPECT_EQ(bridge->WriteOutputs(0, closesPs1), 0u);
}

TEST_F(BridgeTest, AFailedWriteReturnsTheBackendsStatus) {
  auto bridge = Make();
  RelayState->Next = Status::ReadBackDiffers;
  const uint8_t image[2] = {0xFE, 0};
  EXPECT_EQ(bridge->WriteOutputs(0, image), Code(Status::ReadBackDiffers));
}

TEST_F(BridgeTest, EveryRelayIsOpenedWhenTheBridgeGoes) {
  {
    // The inner scope destroys the bridge while RelayState lives on. Its last write must be the
    // mask 0, after the image 0x00 had closed all eight.
    auto bridge = Make();
    const uint8_t image[2] = {0x00, 0};
    ASSERT_EQ(bridge->WriteOutputs(0, image), 0u);
    EXPECT_EQ(RelayState->Closed, 0xFF);
  }
  EXPECT_EQ(RelayState->Closed, 0);
  EXPECT_EQ(RelayState->Writes.back(), 0);
}

TEST_F(BridgeTest, MissingHardwareIsNotShownAndIsLookedForAgainAtDetection) {
  RelayState->OpenProblem = "line 3: no USB relay board with serial \"ABCDE\" (none found)";
  auto bridge = Make();
  EXPECT_EQ(bridge->DeviceMask(), 1u << 3);
  uint32_t pid = 0;
  EXPECT_EQ(bridge->ProductId(0, &pid), Code(Status::NoDevice));
  const uint8_t image[2] = {0xFF, 0};
  EXPECT_EQ(bridge->WriteOutputs(0, image), Code(Status::NoDevice));
  RelayState->OpenProblem.clear();
  // DeviceMask is the first call after the problem is cleared, so it is the one that tries to open
  // the board again.
  EXPECT_EQ(bridge->DeviceMask(), (1u << 0) | (1u << 3));
}

TEST_F(BridgeTest, LoadAdcConfigChecksTheBlockAndSendsTheSetUp) {
  // Right after loading: the set-up waits for the poller's round.
  auto bridge = Make(0xFF, true);
  uint32_t size = kAdcConfigSize;
  // The size is passed by pointer and must match the block. This call, the null block and the
  // wrong board must all be refused without sending a set-up, which the single entry counted at
  // the end confirms.
  uint32_t wrong = 19;
  EXPECT_EQ(bridge->LoadAdcConfig(3, kAdcConfigBlock.data(), &wrong), Code(Status::BadArgument));
  EXPECT_EQ(bridge->LoadAdcConfig(3, nullptr, &size), Code(Status::BadArgument));
  EXPECT_EQ(bridge->LoadAdcConfig(0, kAdcConfigBlock.data(), &size), Code(Status::WrongBoard));
  ASSERT_EQ(bridge->LoadAdcConfig(3, kAdcConfigBlock.data(), &size), 0u);
  std::lock_guard<std::mutex> guard(SourceState->Lock);
  EXPECT_EQ(SourceState->Setups.size(), 1u);
}

TEST_F(BridgeTest, LoadAdcConfigFailsWhileTheHardwareCannotBeReached) {
  SourceState->ConnectProblem = "Connection refused";
  auto bridge = Make(0xFF, true);
  uint32_t size = kAdcConfigSize;
  EXPECT_EQ(bridge->LoadAdcConfig(3, kAdcConfigBlock.data(), &size), Code(Status::Disconnected));
  {
    std::lock_guard<std::mutex> guard(SourceState->Lock);
    EXPECT_TRUE(SourceState->Setups.empty());
    SourceState->ConnectProblem.clear();
  }
  // The same bridge recovers without being rebuilt once the connection works.
  EXPECT_EQ(bridge->LoadAdcConfig(3, kAdcConfigBlock.data(), &size), 0u);
}

TEST_F(BridgeTest, CallsFromManyThreadsAtOnce) {
  SourceState->Next = {5.0};
  auto bridge = Make();
  WaitForScans(2); // the first set is stored by now
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        double volts[16];
        // Each thread closes a relay of its own: for t = 2 the byte is 0xFB. The cast drops the
        // upper bits that ~ sets. Another thread may write before the read below, so only the
        // read's status is checked, not its lines.
        const uint8_t image[2] = {static_cast<uint8_t>(~(1u << t)), 0};
        uint8_t lines[4];
        if (bridge->ScanVolts(3, volts) != 0 || volts[0] != 0.5 || bridge->WriteOutputs(0, image) != 0 ||
            bridge->ReadLines(0, lines) != 0)
          ++failures;
      }
    });
  // The threads use the bridge and the counter by reference, so they must end before either goes
  // out of scope.
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(failures, 0);
}

// Without either board the bridge can still be built and called; it shows an empty mask and
// answers NoDevice.
TEST(BridgeWithoutFile, ShowsNoBoards) {
  Bridge bridge("missing.toml", std::nullopt, std::nullopt);
  EXPECT_EQ(bridge.DeviceMask(), 0u);
  double volts[16];
  uint8_t lines[4];
  EXPECT_EQ(bridge.ScanVolts(1, volts), Code(Status::NoDevice));
  EXPECT_EQ(bridge.ReadLines(0, lines), Code(Status::NoDevice));
}

} // namespace
} // namespace velmio_bridge
