// Detection and relay recovery through the window's handlers, over a
// scripted device table.

#include "FakeDevices.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr uint32_t kRelayPid = 0x7A10;
constexpr uint32_t kAdcPid = 0x7A40;

// Holds a scripted device table and a window made over it. Tests that need boards call Open, since
// they must be in the table before the window's constructor looks for them.
class DetectionForm : public testing::Test {
protected:
  // The window detects at construction; the boards are set up before.
  void Open(uint32_t relayLines) {
    // Relays are the low byte, one bit each, with 1 for open. The other 24 lines read high, so
    // 0xDA becomes 0xFFFFFFDA and detection has to mask it.
    Fake.Board(0, kRelayPid, 0xFFFFFF00u | relayLines);
    Fake.Board(1, kAdcPid);
    Form = Bench.MakeForm(&FakeDevices::Api());
  }
  // Runs one recovery step directly, so that a test decides when each step happens instead of
  // waiting for a timer.
  void Tick() { Form->Session().RecoverStep(); }
  bool Recovering() const { return Form->Session().Recovering(); }

  FakeDevices Fake;
  TestBench Bench;
  // Declared last and so destroyed first, while the device table and the bench still exist.
  std::unique_ptr<TMainForm> Form;
};

TEST_F(DetectionForm, WithNoBoardStartAndEndStayDisabled) {
  Form = Bench.MakeForm(&FakeDevices::Api());
  EXPECT_EQ(Form->DetectLabel->Text(), QStringLiteral("Detected:\r\nNO Relays\r\nNO A/D"));
  EXPECT_EQ(Form->Session().MutableDevices().RelayDevice, kNoDevice);
  EXPECT_EQ(Form->Session().MutableDevices().AdcDevice, kNoDevice);
  EXPECT_FALSE(Form->GoButton->isEnabled());
  EXPECT_FALSE(Form->StopButton->isEnabled());
  EXPECT_FALSE(Recovering());
}

// A null table must give the same result as a table without boards.
TEST_F(DetectionForm, WithoutADeviceLibraryNoBoardIsFound) {
  Form = Bench.MakeForm(nullptr);
  EXPECT_EQ(Form->DetectLabel->Text(), QStringLiteral("Detected:\r\nNO Relays\r\nNO A/D"));
  EXPECT_FALSE(Form->GoButton->isEnabled());
}

TEST_F(DetectionForm, BothBoardsFoundWithRelaysOpenEnableStartWithoutRecovery) {
  Open(0xFF);
  EXPECT_EQ(Form->DetectLabel->Text(), QStringLiteral("Detected:\r\nRelays @ 0\r\nA/D @ 1"));
  EXPECT_EQ(Form->Session().MutableDevices().RelayState, kAllOpen);
  EXPECT_FALSE(Recovering());
  EXPECT_TRUE(Form->GoButton->isEnabled());
  EXPECT_TRUE(Form->StopButton->isEnabled());
}

TEST_F(DetectionForm, ClosedRelaysOpenHighestFirstAndTheHaltCompletesInTheLastStep) {
  Open(0xDA); // relays 0, 2 and 5 closed
  ASSERT_TRUE(Recovering());
  EXPECT_EQ(Form->Session().MutableDevices().Pending, PendingAction::None);
  // A run halted while these relays were closed (the fault's own message
  // and its last line are the run's tests').
  Form->Session().PosePhase(RunPhase::Halted);
  Form->Session().MutableDevices().Pending = PendingAction::Halt;

  Tick();
  Tick();
  // Each step sets one bit: opening relay 5 turns 0xDA into 0xFA, and opening relay 2 turns that
  // into 0xFE. Relay 0 is still closed, so the halt has to wait.
  EXPECT_EQ(Fake.Written, (std::vector<uint32_t>{0xFA, 0xFE}));
  EXPECT_TRUE(Recovering());
  EXPECT_FALSE(Form->ResetButton->isEnabled());
  EXPECT_EQ(Form->Session().MutableDevices().Pending, PendingAction::Halt);

  // The third step writes 0xFF and completes the halt in the same call, with no further tick
  // needed.
  Tick();
  EXPECT_EQ(Fake.Written, (std::vector<uint32_t>{0xFA, 0xFE, 0xFF}));
  EXPECT_EQ(Form->Session().MutableDevices().RelayState, kAllOpen);
  EXPECT_FALSE(Recovering());
  EXPECT_EQ(Form->Session().MutableDevices().Pending, PendingAction::None);
  EXPECT_TRUE(Form->ResetButton->isEnabled());
  EXPECT_TRUE(Form->ResumeButton->isEnabled());

  Tick(); // a late tick of a stopped timer does nothing
  EXPECT_EQ(Fake.Written.size(), 3u);
}

TEST_F(DetectionForm, AFailedWriteIsReportedAndTheSameRelayTriedNextTick) {
  Open(0xDA);
  // Scripts status 6 for the next write; the one after it succeeds again.
  Fake.Writes = {6};
  Tick();
  EXPECT_EQ(Form->USBReportLabel->Text(), QStringLiteral("Error 6 writing to relays(will retry)."));
  // The image changes only after a successful write. It still shows relay 5 closed, so the next
  // step picks the same relay and writes 0xFA.
  EXPECT_EQ(Form->Session().MutableDevices().RelayState, 0xDAu);
  EXPECT_TRUE(Recovering());
  EXPECT_TRUE(Fake.Written.empty());
  Tick();
  EXPECT_EQ(Fake.Written, (std::vector<uint32_t>{0xFA}));
  EXPECT_EQ(Form->Session().MutableDevices().RelayState, 0xFAu);
}

TEST_F(DetectionForm, ARelayAboveTheRelayCountIsOpenedSoTheWaitingActionRuns) {
  // Bit 7 is the only clear one. If recovery looked only at the six channels in use, the image
  // would never become all open and the halt would wait forever.
  Open(0x7F); // relay 7 closed, six channels in use
  ASSERT_EQ(Form->Session().MutableSetup().PSCount, 6);
  ASSERT_TRUE(Recovering());
  Form->Session().PosePhase(RunPhase::Halted);
  Form->Session().MutableDevices().Pending = PendingAction::Halt;
  Tick();
  EXPECT_EQ(Fake.Written, (std::vector<uint32_t>{0xFF}));
  EXPECT_FALSE(Recovering());
  EXPECT_TRUE(Form->ResetButton->isEnabled());
}

TEST_F(DetectionForm, AStartThatWaitsSurvivesDetectionAndFollowsOnceTheRelaysAreOpen) {
  // Relay 0 is closed, so the click leaves a pending start instead of a run.
  Open(0xFE);
  Form->GoButtonClick();
  ASSERT_EQ(Form->Session().MutableDevices().Pending, PendingAction::Start);
  ASSERT_FALSE(Form->Session().RunActive());

  // 0xFA has bits 0 and 2 clear. Detecting again must take over this new image and still keep the
  // pending start.
  Fake.Lines[0] = 0xFFFFFFFAu; // meanwhile relay 2 closed too
  Form->RedetectButtonClick();
  EXPECT_EQ(Form->Session().MutableDevices().RelayDevice, 0u);
  EXPECT_EQ(Form->Session().MutableDevices().AdcDevice, 1u);
  EXPECT_EQ(Form->Session().MutableDevices().RelayState, 0xFAu);
  EXPECT_EQ(Form->Session().MutableDevices().Pending, PendingAction::Start);
  EXPECT_TRUE(Recovering());

  // The first step opens relay 2, which leaves relay 0 closed, so the run may not begin yet.
  Tick();
  EXPECT_FALSE(Form->Session().RunActive());
  Tick();
  EXPECT_EQ(Fake.Written, (std::vector<uint32_t>{0xFE, 0xFF}));
  EXPECT_EQ(Form->Session().MutableDevices().Pending, PendingAction::None);
  EXPECT_TRUE(Form->Session().RunActive())
      << "the start followed in the step that opened the last relay";
}

TEST_F(DetectionForm, AnEndThatWaitsFollowsOnceTheRelaysAreOpen) {
  Open(0xFF);
  Form->GoButtonClick();
  ASSERT_TRUE(Form->Session().RunActive());
  // With one relay closed in the image the end cannot happen at once. The run stays active until
  // the single step below has opened it.
  Form->Session().MutableDevices().RelayState = 0xFE; // as the run left them
  Form->StopButtonClick();
  ASSERT_EQ(Form->Session().MutableDevices().Pending, PendingAction::End);
  ASSERT_TRUE(Form->Session().RunActive());
  Tick();
  EXPECT_FALSE(Form->Session().RunActive());
  EXPECT_FALSE(Recovering());
  EXPECT_EQ(Form->GoButton->text(), QStringLiteral("Start"));
}

TEST_F(DetectionForm, DetectionDuringARunChangesNothing) {
  Open(0xFF);
  Form->Session().PosePhase(RunPhase::Running);
  // An empty mask would lose both boards if detection ran. The call list is cleared too, because
  // detection at construction already filled it.
  Fake.Mask = 0;
  Fake.Calls.clear();
  const DeviceState before = Form->Session().Devices();
  Form->RedetectButtonClick();
  Form->Session().PosePhase(RunPhase::Idle);
  EXPECT_TRUE(Fake.Calls.empty());
  EXPECT_EQ(Form->Session().MutableDevices().RelayDevice, before.RelayDevice);
  EXPECT_EQ(Form->Session().MutableDevices().AdcDevice, before.AdcDevice);
  EXPECT_EQ(Form->DetectLabel->Text(), QStringLiteral("Detected:\r\nRelays @ 0\r\nA/D @ 1"));
}

TEST_F(DetectionForm, LosingABoardOnRedetectDisablesStart) {
  Open(0xFF);
  ASSERT_TRUE(Form->GoButton->isEnabled());
  // The mask has one bit per device index, so only the relay board at index 0 remains.
  Fake.Mask = 1u << 0; // the A/D board is gone
  Form->RedetectButtonClick();
  EXPECT_EQ(Form->DetectLabel->Text(), QStringLiteral("Detected:\r\nRelays @ 0\r\nNO A/D"));
  EXPECT_FALSE(Form->GoButton->isEnabled());
  EXPECT_FALSE(Form->StopButton->isEnabled());
}

// A start must not outlive the board it waits for, or it would fire by surprise when the board
// returns. The second half of the test brings the board back to prove this.
TEST_F(DetectionForm, ARelayBoardGoneWhileAStartWaitsStopsRecoveryAndDropsTheStart) {
  Open(0xFA); // relays 0 and 2 closed
  Form->GoButtonClick();
  ASSERT_EQ(Form->Session().MutableDevices().Pending, PendingAction::Start);
  ASSERT_TRUE(Recovering());

  Fake.Mask = 1u << 1; // only the A/D board answers
  Form->RedetectButtonClick();
  EXPECT_EQ(Form->Session().MutableDevices().RelayDevice, kNoDevice);
  EXPECT_FALSE(Recovering());
  EXPECT_EQ(Form->Session().MutableDevices().Pending, PendingAction::None);
  EXPECT_EQ(Form->USBReportLabel->Text(),
            QStringLiteral("No relay board: the start waiting for the relays was dropped."));
  // Cleared so that the check below sees only the calls made by this tick.
  Fake.Calls.clear();
  Tick(); // a step already due does nothing
  EXPECT_TRUE(Fake.Calls.empty());

  // The board comes back: its relays are opened, but no run starts.
  Fake.Mask = 0b11;
  Form->RedetectButtonClick();
  ASSERT_TRUE(Recovering());
  Tick();
  Tick();
  // Nothing was written while the board was away, so both relays are still closed and take two
  // steps: 0xFA to 0xFE to 0xFF.
  EXPECT_EQ(Fake.Written, (std::vector<uint32_t>{0xFE, 0xFF}));
  EXPECT_FALSE(Recovering());
  EXPECT_FALSE(Form->Session().RunActive());
  EXPECT_EQ(Form->GoButton->text(), QStringLiteral("Start"));
}

TEST_F(DetectionForm, ARelayBoardGoneDuringRecoveryWithNothingWaitingStopsItQuietly) {
  Open(0xFE);
  ASSERT_TRUE(Recovering());
  Fake.Mask = 1u << 1;
  Form->RedetectButtonClick();
  EXPECT_FALSE(Recovering());
  // The message belongs to a dropped start; with nothing pending the label stays empty.
  EXPECT_EQ(Form->USBReportLabel->Text(), QString());
  Fake.Calls.clear();
  Tick();
  EXPECT_TRUE(Fake.Calls.empty());
}

} // namespace
