/*
 * Checks the arithmetic behind the diagram without drawing anything: converting seconds to pixels
 * and back, dividing an area into channel rows, and choosing grid levels for a span. The expected
 * numbers are written out by hand, so a change in rounding, clamping or a threshold fails here
 * directly. The cases sit on ties, limits and unusable input, where a small change in the formulas
 * first shows.
 */
#include "diagram/DiagramMetrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

TEST(TimeScaleTest, RoundsToNearestWithTiesToEven) {
  const TimeScale half{0.5f};
  // Both 1.5 and 2.5 must give 2, the even neighbour; rounding halves away from zero would turn
  // 2.5 into 3.
  EXPECT_EQ(half.X(1), 0);  // 0.5
  EXPECT_EQ(half.X(3), 2);  // 1.5
  EXPECT_EQ(half.X(5), 2);  // 2.5
  EXPECT_EQ(half.X(7), 4);  // 3.5
  EXPECT_EQ(half.X(-1), 0); // -0.5
  EXPECT_EQ(half.X(-3), -2);
  const TimeScale two{2.0f};
  EXPECT_EQ(two.Secs(1), 0); // 0.5
  EXPECT_EQ(two.Secs(3), 2); // 1.5
  EXPECT_EQ(two.Secs(5), 2); // 2.5
  EXPECT_EQ(two.Secs(-5), -2);
}

TEST(TimeScaleTest, FormsTheProductFromTheFloatScale) {
  // 785 / 1800 held as a float is 0.43611112236976624, a little above the
  // ratio: 180 s lands at 78.5000020 pixels and rounds up, where the exact
  // ratio would give the tie 78.5 and round to even.
  const TimeScale s{static_cast<float>(785.0 / 1800.0)};
  EXPECT_EQ(s.X(180), 79);
  // Also sensitive to the float: 392.50001 rounds up to 393, while the exact tie 392.5 would go to
  // 392.
  EXPECT_EQ(s.X(900), 393);
  EXPECT_EQ(s.X(1147), 500);
  EXPECT_EQ(s.X(1148), 501);
}

TEST(TimeScaleTest, SaturatesHugeValuesAndIgnoresUnusableScales) {
  const TimeScale big{1.0e6f};
  // The product, 3e15, is far outside int32, so the result must stop at the limit instead of
  // wrapping.
  EXPECT_EQ(big.X(3.0e9), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(big.X(-3.0e9), std::numeric_limits<int32_t>::min());
  const TimeScale tiny{1.0e-9f};
  EXPECT_EQ(tiny.Secs(std::numeric_limits<int32_t>::max()), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(tiny.Secs(-100000), std::numeric_limits<int32_t>::min());
  // With an unusable scale both directions give 0, so Secs never divides by zero or passes on a
  // NaN.
  for (float pps : {0.0f, -1.0f, std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()}) {
    const TimeScale s{pps};
    EXPECT_FALSE(s.Usable()) << pps;
    EXPECT_EQ(s.X(100), 0) << pps;
    EXPECT_EQ(s.Secs(100), 0) << pps;
  }
}

TEST(DiagramGeometryTest, RowsAndScaleFollowAreaChannelsAndSpan) {
  const DiagramGeometry g = MakeDiagramGeometry(785, 200, 6, 1800);
  EXPECT_EQ(g.Width, 785);
  EXPECT_EQ(g.Height, 200);
  EXPECT_EQ(g.RowHeight, 28); // 200 div 7
  EXPECT_EQ(g.Amplitude, 9);  // 28 div 3
  EXPECT_EQ(g.Scale.PixelsPerSecond, static_cast<float>(785.0 / 1800.0));
  EXPECT_TRUE(g.Drawable());
  // Channel k is centred k + 1 row heights down, here 3 * 28 = 84, and its trace reaches 9 pixels
  // either way. High is the smaller y because y grows downwards.
  const TraceRow r = RowOf(g, 2);
  EXPECT_EQ(r.Centre, 84);
  EXPECT_EQ(r.High, 75);
  EXPECT_EQ(r.Low, 93);
}

TEST(DiagramGeometryTest, DegenerateAreasAndSpansAreNotDrawable) {
  struct Case {
    int32_t Width, Height, PSCount, Span;
  };
  for (const Case c : std::vector<Case>{{785, 0, 6, 1800},
                                        {785, 6, 6, 1800}, // rows of 0 pixels
                                        {0, 200, 6, 1800},
                                        {785, 200, 6, 0},
                                        {785, 200, 6, -900},
                                        {-5, -7, 6, 1800}}) {
    const DiagramGeometry g = MakeDiagramGeometry(c.Width, c.Height, c.PSCount, c.Span);
    EXPECT_FALSE(g.Drawable()) << c.Width << "x" << c.Height << " span " << c.Span;
    // Negative sizes, as in the last case, must come out no lower than 0.
    EXPECT_GE(g.Width, 0);
    EXPECT_GE(g.Height, 0);
  }
  EXPECT_TRUE(MakeDiagramGeometry(785, 7, 6, 1800).Drawable()); // rows of 1 pixel
}

TEST(DiagramGeometryTest, ChannelCountOutsideTheTableIsClamped) {
  // A count of 0 is taken as 1, giving 900 div 2 = 450; 20 is taken as 8, giving 900 div 9 = 100.
  EXPECT_EQ(MakeDiagramGeometry(800, 900, 0, 900).RowHeight, 450);
  EXPECT_EQ(MakeDiagramGeometry(800, 900, 20, 900).RowHeight, 100);
  SetupState s;
  s.PSCount = 0;
  EXPECT_EQ(ChannelsInUse(s), 1);
  s.PSCount = 9;
  EXPECT_EQ(ChannelsInUse(s), 8);
}

// Steps and Colors run in parallel, one entry per expected level, finest first.
struct GridCase {
  int32_t Span;
  std::vector<int32_t> Steps;
  std::vector<uint32_t> Colors;
  int Labelled; // index of the labelled level, -1 none
};

TEST(GridPlanTest, LevelsColoursAndLabelsFollowTheSpan) {
  const uint32_t c1 = 0x004000, c10 = 0x006000, c60 = 0x008800, c600 = 0x00C000, c3600 = 0x00FF00;
  // Spans come in pairs around each threshold: a level stays while the span is at most 100 of its
  // steps, so 10 s lines last to 1000 and are gone at 1001. Past 360000 the step becomes 36000 in
  // the unchanged hour colour.
  const std::vector<GridCase> cases = {
      {1, {1, 10, 60, 600, 3600}, {c1, c10, c60, c600, c3600}, 1},
      {100, {1, 10, 60, 600, 3600}, {c1, c10, c60, c600, c3600}, 1},
      {101, {10, 60, 600, 3600}, {c10, c60, c600, c3600}, 1},
      {1000, {10, 60, 600, 3600}, {c10, c60, c600, c3600}, 1},
      {1001, {60, 600, 3600}, {c60, c600, c3600}, 1},
      {6000, {60, 600, 3600}, {c60, c600, c3600}, 1},
      {6001, {600, 3600}, {c600, c3600}, 1},
      {60000, {600, 3600}, {c600, c3600}, 1},
      {60001, {3600}, {c3600}, -1},
      {360000, {3600}, {c3600}, -1},
      {360001, {36000}, {c3600}, -1},
      {std::numeric_limits<int32_t>::max(), {36000}, {c3600}, -1},
  };
  for (const GridCase &c : cases) {
    const GridPlan plan = PlanGrid(c.Span);
    // Must stop the test on a mismatch, since the loop indexes Steps and Colors up to plan.Count.
    ASSERT_EQ(plan.Count, static_cast<int>(c.Steps.size())) << "span " << c.Span;
    for (int n = 0; n < plan.Count; ++n) {
      EXPECT_EQ(plan.Levels[n].Step, c.Steps[n]) << "span " << c.Span << " level " << n;
      EXPECT_EQ(plan.Levels[n].Color, c.Colors[n]) << "span " << c.Span << " level " << n;
      EXPECT_EQ(plan.Levels[n].Labels, n == c.Labelled) << "span " << c.Span << " level " << n;
    }
  }
  EXPECT_EQ(PlanGrid(0).Count, 0);
  EXPECT_EQ(PlanGrid(-100).Count, 0);
}

} // namespace
