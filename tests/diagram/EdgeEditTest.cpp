#include "diagram/EdgeEdit.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace {

using Windows = std::vector<std::pair<int32_t, int32_t>>; // (On, Off) of channels in use

SetupState Defaults(int psCount = 6) {
  SetupState s = DefaultSetup();
  s.PSMax = 8;
  s.PSCount = psCount;
  s.ViewSpanSecs = s.RepeatCycleSecs * s.ViewCycles;
  return s;
}

Windows WindowsOf(const SetupState &s) {
  Windows w;
  for (int k = 0; k < s.PSCount; ++k)
    w.emplace_back(s.Channels[k].On, s.Channels[k].Off);
  return w;
}

void SetWindows(SetupState &s, const Windows &w) {
  s.PSCount = static_cast<int32_t>(w.size());
  for (size_t k = 0; k < w.size(); ++k) {
    s.Channels[k].On = w[k].first;
    s.Channels[k].Off = w[k].second;
  }
}

::testing::AssertionResult StrictlyNested(const SetupState &s) {
  for (int k = 0; k + 1 < s.PSCount; ++k) {
    const TPData &a = s.Channels[k], &b = s.Channels[k + 1];
    if (!(a.On < b.On && a.Off > b.Off))
      return ::testing::AssertionFailure()
             << "channel " << k << " (" << a.On << ".." << a.Off << ") does not enclose channel "
             << k + 1 << " (" << b.On << ".." << b.Off << ")";
  }
  return ::testing::AssertionSuccess();
}

// Row height 30, amplitude 10: channel k answers for y in [(k+1)*30-10, (k+1)*30+10].
constexpr int32_t kRow = 30;
constexpr int32_t kAmp = 10;

TEST(HitTestEdgeTest, ChannelBandsCoverExactlyTheTraceHeight) {
  const SetupState s = Defaults();
  const TimeScale unit{1.0f};
  struct Case {
    int Y;
    bool Hit;
    int Channel;
  };
  for (const Case c : std::vector<Case>{{0, false, 0},
                                        {19, false, 0}, // above channel 0's band
                                        {20, true, 0},  // 30 - 10
                                        {30, true, 0},
                                        {40, true, 0}, // 30 + 10
                                        {41, false, 0},
                                        {49, false, 0}, // between channels 0 and 1
                                        {50, true, 1},
                                        {70, true, 1},
                                        {170, true, 5},
                                        {180, true, 5},
                                        {190, false, 0}, // channel 6 is not in use
                                        {200, false, 0}}) {
    const EdgeHit hit = HitTestEdge(s, s.Channels[c.Channel].On, c.Y, kRow, kAmp, unit);
    EXPECT_EQ(hit.Hit, c.Hit) << "y " << c.Y;
    if (c.Hit) {
      EXPECT_EQ(hit.Channel, c.Channel) << "y " << c.Y;
    }
  }
}

TEST(HitTestEdgeTest, ToleranceIsAQuarterOfTheWindowRoundedUp) {
  const SetupState s = Defaults();
  const TimeScale unit{1.0f};
  struct Case {
    int X;
    bool Hit;
    EdgeKind Edge;
    int32_t Offset;
  };
  // Channel 0: On 0, Off 16, tolerance ceil(4) = 4.
  for (const Case c : std::vector<Case>{{-4, true, EdgeKind::On, -4},
                                        {-5, false, EdgeKind::On, 0},
                                        {0, true, EdgeKind::On, 0},
                                        {4, true, EdgeKind::On, 4},
                                        {5, false, EdgeKind::On, 0},
                                        {11, false, EdgeKind::On, 0},
                                        {12, true, EdgeKind::Off, -4},
                                        {16, true, EdgeKind::Off, 0},
                                        {20, true, EdgeKind::Off, 4},
                                        {21, false, EdgeKind::On, 0}}) {
    const EdgeHit hit = HitTestEdge(s, c.X, 30, kRow, kAmp, unit);
    EXPECT_EQ(hit.Hit, c.Hit) << "x " << c.X;
    if (!c.Hit)
      continue;
    EXPECT_EQ(hit.Channel, 0) << "x " << c.X;
    EXPECT_EQ(hit.Edge, c.Edge) << "x " << c.X;
    EXPECT_EQ(hit.OffsetX, c.Offset) << "x " << c.X;
  }
  // Channel 3: On 3, Off 13; a quarter of 10 pixels is 2.5, so 3.
  EXPECT_TRUE(HitTestEdge(s, 6, 120, kRow, kAmp, unit).Hit);
  EXPECT_FALSE(HitTestEdge(s, 7, 120, kRow, kAmp, unit).Hit);
  // At 2 pixels per second channel 3's tolerance is 5 pixels.
  const EdgeHit scaled = HitTestEdge(s, 31, 120, kRow, kAmp, TimeScale{2.0f});
  EXPECT_TRUE(scaled.Hit);
  EXPECT_EQ(scaled.Edge, EdgeKind::Off);
  EXPECT_EQ(scaled.OffsetX, 5);
}

TEST(HitTestEdgeTest, OnWinsWhenBothEdgesAreWithinTolerance) {
  SetupState s = Defaults(1);
  SetWindows(s, {{5, 6}}); // tolerance ceil(0.25) = 1
  const EdgeHit atOff = HitTestEdge(s, 6, 30, kRow, kAmp, TimeScale{1.0f});
  ASSERT_TRUE(atOff.Hit);
  EXPECT_EQ(atOff.Edge, EdgeKind::On);
  EXPECT_EQ(atOff.OffsetX, 1);
  const EdgeHit beyond = HitTestEdge(s, 7, 30, kRow, kAmp, TimeScale{1.0f});
  ASSERT_TRUE(beyond.Hit);
  EXPECT_EQ(beyond.Edge, EdgeKind::Off);
  EXPECT_EQ(beyond.OffsetX, 1);
}

TEST(HitTestEdgeTest, OnlyTheFirstCyclesEdgesCanBeGrabbed) {
  const SetupState s = Defaults(); // cycle 900, two cycles shown
  const TimeScale unit{1.0f};
  EXPECT_TRUE(HitTestEdge(s, 0, 30, kRow, kAmp, unit).Hit);
  EXPECT_FALSE(HitTestEdge(s, 900, 30, kRow, kAmp, unit).Hit);
  EXPECT_FALSE(HitTestEdge(s, 916, 30, kRow, kAmp, unit).Hit);
}

TEST(HitTestEdgeTest, NothingIsHitWithoutRowsOrScale) {
  const SetupState s = Defaults();
  EXPECT_FALSE(HitTestEdge(s, 0, 0, 0, 0, TimeScale{1.0f}).Hit);
  EXPECT_FALSE(HitTestEdge(s, 0, 30, kRow, kAmp, TimeScale{0.0f}).Hit);
  EXPECT_FALSE(HitTestEdge(s, 0, 30, kRow, kAmp, TimeScale{-1.0f}).Hit);
}

TEST(HitTestEdgeTest, ExtremeEdgesNeitherOverflowNorHit) {
  SetupState s = Defaults(1);
  SetWindows(s, {{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}});
  // A quarter of the window is 1.07e12 pixels, but both edges lie 2.15e12
  // pixels from x = 0: nothing is hit, and nothing overflows on the way.
  const EdgeHit hit = HitTestEdge(s, 0, 30, kRow, kAmp, TimeScale{1000.0f});
  EXPECT_FALSE(hit.Hit);
  // A window of negative width has no tolerance at all.
  SetWindows(s, {{10, 5}});
  EXPECT_FALSE(HitTestEdge(s, 10, 30, kRow, kAmp, TimeScale{1.0f}).Hit);
}

TEST(FitTest, BoundsFollowTheChannelAndTheCount) {
  // P = 6: channel 0 from 11 to 300 seconds, channel 5 from 1 to 290.
  struct Case {
    int K;
    int32_t On, Off;
    int32_t FitOffOff, FitOnOn;
  };
  for (const Case c : std::vector<Case>{{0, 0, 5, 11, -6},
                                        {0, 0, 11, 11, 0},
                                        {0, 0, 300, 300, 0},
                                        {0, 0, 400, 300, 100},
                                        {5, 20, 20, 21, 19},
                                        {5, 0, 291, 290, 1},
                                        {2, 10, 0, 17, -7}}) {
    SetupState a = Defaults();
    a.Channels[c.K].On = c.On;
    a.Channels[c.K].Off = c.Off;
    SetupState b = a;
    const bool offChanged = FitOff(a, c.K);
    EXPECT_EQ(a.Channels[c.K].On, c.On);
    EXPECT_EQ(a.Channels[c.K].Off, c.FitOffOff)
        << "channel " << c.K << " " << c.On << ".." << c.Off;
    EXPECT_EQ(offChanged, c.FitOffOff != c.Off);
    const bool onChanged = FitOn(b, c.K);
    EXPECT_EQ(b.Channels[c.K].Off, c.Off);
    EXPECT_EQ(b.Channels[c.K].On, c.FitOnOn) << "channel " << c.K << " " << c.On << ".." << c.Off;
    EXPECT_EQ(onChanged, c.FitOnOn != c.On);
  }
  SetupState single = Defaults(1);
  SetWindows(single, {{0, 300}});
  EXPECT_FALSE(FitOff(single, 0)); // one channel may be 300 seconds wide
  single.Channels[0].Off = 301;
  EXPECT_TRUE(FitOff(single, 0));
  EXPECT_EQ(single.Channels[0].Off, 300);
}

TEST(DragTest, TargetSecondKeepsTheGrabOffsetAndRoundsTiesToEven) {
  EXPECT_EQ(DragTargetSecs(104, 4, TimeScale{2.0f}), 50);
  EXPECT_EQ(DragTargetSecs(9, 4, TimeScale{2.0f}), 2);  // 2.5
  EXPECT_EQ(DragTargetSecs(11, 4, TimeScale{2.0f}), 4); // 3.5
  EXPECT_EQ(DragTargetSecs(-1, 0, TimeScale{2.0f}), 0); // -0.5
  EXPECT_EQ(DragTargetSecs(std::numeric_limits<int>::max(), -1000, TimeScale{1.0e-6f}),
            std::numeric_limits<int32_t>::max());
}

TEST(DragTest, MovingToTheSameSecondChangesNothing) {
  SetupState s = Defaults();
  const SetupState before = s;
  EXPECT_FALSE(MoveDraggedEdge(s, DragState{true, EdgeKind::On, 2, 0}, 2));
  EXPECT_FALSE(MoveDraggedEdge(s, DragState{true, EdgeKind::Off, 2, 0}, 14));
  EXPECT_EQ(WindowsOf(s), WindowsOf(before));
}

struct DragCase {
  const char *Name;
  int PSCount;
  EdgeKind Edge;
  int Channel;
  int32_t T;
  Windows Expected;
};

class DragScenarioTest : public ::testing::TestWithParam<DragCase> {};

TEST_P(DragScenarioTest, DraggedEdgeFitsAndTheOthersStayNested) {
  const DragCase &c = GetParam();
  SetupState s = Defaults(c.PSCount);
  const DragState drag{true, c.Edge, c.Channel, 0};
  ASSERT_TRUE(MoveDraggedEdge(s, drag, c.T));
  const int sweeps = PropagateNesting(s, c.Channel);
  EXPECT_EQ(WindowsOf(s), c.Expected);
  EXPECT_TRUE(StrictlyNested(s));
  EXPECT_LE(sweeps, 2); // every width starts within its bounds
  const TPData &dragged = s.Channels[c.Channel];
  EXPECT_EQ(c.Edge == EdgeKind::On ? dragged.On : dragged.Off, c.T); // stays under the mouse
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, DragScenarioTest,
    ::testing::Values(
        // On of channel 2 right past Off - 7: its Off is pushed, the inner
        // channels follow inward, the outer ones make room outward.
        DragCase{"OnRightPushesOff",
                 6,
                 EdgeKind::On,
                 2,
                 10,
                 {{0, 19}, {1, 18}, {10, 17}, {11, 16}, {12, 15}, {13, 14}}},
        // On of channel 0 left past 300 seconds of width pulls its Off along
        // and squeezes the inner channels.
        DragCase{"OnLeftPullsOff",
                 6,
                 EdgeKind::On,
                 0,
                 -290,
                 {{-290, 10}, {0, 9}, {1, 8}, {2, 7}, {3, 6}, {4, 5}}},
        // Off of the innermost channel past every outer Off pushes each
        // outer channel one second further out.
        DragCase{"InnerOffPushesOuter",
                 6,
                 EdgeKind::Off,
                 5,
                 20,
                 {{0, 25}, {1, 24}, {2, 23}, {3, 22}, {4, 21}, {5, 20}}},
        // On of the innermost channel to second 0 pushes every outer On
        // out to the left.
        DragCase{"InnerOnPushesOuter",
                 6,
                 EdgeKind::On,
                 5,
                 0,
                 {{-5, 16}, {-4, 15}, {-3, 14}, {-2, 13}, {-1, 12}, {0, 11}}},
        // Channel 0 drag to second 5: the rest move right to stay inside.
        DragCase{"ChannelZeroToFive",
                 6,
                 EdgeKind::On,
                 0,
                 5,
                 {{5, 16}, {6, 15}, {7, 14}, {8, 13}, {9, 12}, {10, 11}}},
        // A single channel may be 300 seconds wide and nothing propagates.
        DragCase{"SingleChannelWide", 1, EdgeKind::Off, 0, 300, {{0, 300}}},
        DragCase{"SingleChannelTooWide", 1, EdgeKind::Off, 0, 400, {{100, 400}}}),
    [](const ::testing::TestParamInfo<DragCase> &info) { return std::string(info.param.Name); });

TEST(PropagateNestingTest, EndsAndNestsWhenAnUndraggedWidthIsOutOfBounds) {
  // Channel 1 is one second wide where three channels need three: channel 2
  // cannot fit inside it, and the two fixes of channel 2 undo each other in
  // every sweep until the widths are clamped.
  SetupState s = Defaults(3);
  SetWindows(s, {{0, 16}, {5, 6}, {7, 9}});
  ASSERT_TRUE(MoveDraggedEdge(s, DragState{true, EdgeKind::On, 0, 0}, -1));
  const int sweeps = PropagateNesting(s, 0);
  EXPECT_GT(sweeps, 2);
  EXPECT_TRUE(StrictlyNested(s));
  EXPECT_EQ(s.Channels[0].On, -1); // the dragged edge stays put
  for (int k = 1; k < 3; ++k) {
    const int32_t w = s.Channels[k].Off - s.Channels[k].On;
    EXPECT_GE(w, MinWindowSecs(s, k)) << "channel " << k;
    EXPECT_LE(w, MaxWindowSecs(s, k)) << "channel " << k;
  }
}

TEST(PropagateNestingTest, OutOfBoundsWidthThatDoesNotOscillateIsLeftAlone) {
  // Channel 2 is narrower than its bound but nested; a drag of channel 0
  // that needs no fix leaves it for the correction timer, as the sweeps do.
  SetupState s = Defaults(3);
  SetWindows(s, {{0, 16}, {1, 15}, {5, 5}});
  ASSERT_TRUE(MoveDraggedEdge(s, DragState{true, EdgeKind::On, 0, 0}, -1));
  EXPECT_EQ(PropagateNesting(s, 0), 1);
  EXPECT_EQ(WindowsOf(s), (Windows{{-1, 16}, {1, 15}, {5, 5}}));
}

TEST(PropagateNestingTest, ExtremeValuesEndWithoutOverflow) {
  SetupState s = Defaults(4);
  const int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  SetWindows(s, {{hi, lo}, {lo, hi}, {hi, hi}, {lo, lo}});
  ASSERT_TRUE(MoveDraggedEdge(s, DragState{true, EdgeKind::Off, 0, 0}, hi));
  PropagateNesting(s, 0); // must return; the sanitizer build checks the arithmetic
  for (int k = 0; k < 4; ++k)
    EXPECT_LE(s.Channels[k].On, s.Channels[k].Off) << "channel " << k;
}

TEST(CorrectionStepTest, ChannelZeroReturnsToZeroInHalvingSteps) {
  SetupState s = Defaults();
  for (int k = 0; k < kChannelCount; ++k) {
    s.Channels[k].On += 7;
    s.Channels[k].Off += 7;
  }
  const TPData unused = s.Channels[6];
  std::vector<int32_t> seen;
  for (int tick = 0; tick < 4; ++tick) {
    s.SettingsDirty = false;
    CorrectionStep(s);
    seen.push_back(s.Channels[0].On);
    EXPECT_EQ(s.SettingsDirty, tick < 3) << "tick " << tick;
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{3, 1, 0, 0}));
  EXPECT_EQ(WindowsOf(s), WindowsOf(Defaults())); // all moved together
  EXPECT_EQ(s.Channels[6].On, unused.On);         // channels not in use keep theirs
  EXPECT_EQ(s.Channels[6].Off, unused.Off);
}

TEST(CorrectionStepTest, ShiftsTowardZeroFromEitherSide) {
  struct Case {
    int32_t Start;
    std::vector<int32_t> Path;
  };
  for (const Case &c : std::vector<Case>{{5, {2, 1, 0}},
                                         {-5, {-2, -1, 0}},
                                         {1, {0}},
                                         {-1, {0}},
                                         {1000, {500, 250, 125, 62, 31, 15, 7, 3, 1, 0}}}) {
    SetupState s = Defaults(1);
    SetWindows(s, {{c.Start, c.Start + 16}});
    std::vector<int32_t> path;
    while (s.Channels[0].On != 0 && path.size() < 40) {
      CorrectionStep(s);
      path.push_back(s.Channels[0].On);
      EXPECT_EQ(s.Channels[0].Off - s.Channels[0].On, 16);
    }
    EXPECT_EQ(path, c.Path) << "from " << c.Start;
  }
}

TEST(CorrectionStepTest, ViewSpanMovesHalfwayWithoutMarkingTheSettings) {
  SetupState s = Defaults();
  s.ViewCycles = 1;
  s.ViewSpanSecs = 1800;
  s.SettingsDirty = false;
  std::vector<int32_t> spans;
  while (s.ViewSpanSecs != 900 && spans.size() < 40) {
    CorrectionStep(s);
    spans.push_back(s.ViewSpanSecs);
  }
  EXPECT_EQ(spans, (std::vector<int32_t>{1350, 1125, 1012, 956, 928, 914, 907, 903, 901, 900}));
  EXPECT_FALSE(s.SettingsDirty);
  // Growing works the same way.
  s.ViewSpanSecs = 0;
  CorrectionStep(s);
  EXPECT_EQ(s.ViewSpanSecs, 450);
}

TEST(CorrectionStepTest, WidthsAreClampedForEveryChannelInUse) {
  SetupState single = Defaults(1);
  SetWindows(single, {{0, 400}});
  single.SettingsDirty = false;
  CorrectionStep(single);
  EXPECT_EQ(WindowsOf(single), (Windows{{0, 300}}));
  EXPECT_TRUE(single.SettingsDirty);

  SetupState s = Defaults(3);
  SetWindows(s, {{0, 3}, {1, 400}, {2, 3}});
  CorrectionStep(s);
  // Too narrow grows to its minimum, too wide shrinks to its maximum; Off moves.
  EXPECT_EQ(WindowsOf(s), (Windows{{0, 5}, {1, 299}, {2, 3}}));
}

TEST(CorrectionStepTest, ExtremeSettingsSaturateInsteadOfOverflowing) {
  SetupState s = Defaults(2);
  const int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  SetWindows(s, {{lo, lo}, {hi - 1, hi}});
  s.RepeatCycleSecs = hi;
  s.ViewCycles = hi;
  s.ViewSpanSecs = lo;
  CorrectionStep(s);
  EXPECT_EQ(s.Channels[0].On, lo / 2); // shifted by 2^30
  EXPECT_EQ(s.Channels[1].Off, hi);    // saturated
  // The target lies beyond 32 bits: each step is the largest RoundAway gives,
  // and the span comes to rest at the int32 limit.
  EXPECT_EQ(s.ViewSpanSecs, -1);
  for (int tick = 0; tick < 3; ++tick)
    CorrectionStep(s);
  EXPECT_EQ(s.ViewSpanSecs, hi);
}

} // namespace
