// Thinning a long series for a chart: bounded, and no extreme lost.
#include "report/MinMaxBins.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

bool HasValue(const std::vector<TimedValue> &points, float value) {
  return std::any_of(points.begin(), points.end(),
                     [&](const TimedValue &p) { return p.Value == value; });
}

TEST(MinMaxBins, ASingleSpikeInAYearOfMinutesSurvives) {
  TMinMaxBins bins(800);
  const int64_t start = 1797379200;
  for (int64_t i = 0; i < 525600; ++i) {
    float v = (i % 2) ? 5.01f : 4.99f;
    if (i == 300001)
      v = 9.5f;
    if (i == 400000)
      v = 0.5f;
    bins.Add(start + 60 * i, v);
  }
  const std::vector<TimedValue> points = bins.Points();
  EXPECT_LE(points.size(), 4u * 800u);
  EXPECT_GE(points.size(), 800u); // a point or more per bin over the year
  EXPECT_TRUE(HasValue(points, 9.5f));
  EXPECT_TRUE(HasValue(points, 0.5f));
  EXPECT_TRUE(HasValue(points, 4.99f));
  EXPECT_TRUE(HasValue(points, 5.01f));
  EXPECT_EQ(points.front().Secs, start);
  EXPECT_EQ(points.back().Secs, start + 60 * 525599);
  // The spike keeps its own time.
  const auto spike = std::find_if(points.begin(), points.end(),
                                  [](const TimedValue &p) { return p.Value == 9.5f; });
  EXPECT_EQ(spike->Secs, start + 60 * 300001);
  EXPECT_TRUE(
      std::is_sorted(points.begin(), points.end(),
                     [](const TimedValue &a, const TimedValue &b) { return a.Secs < b.Secs; }));
}

TEST(MinMaxBins, FewPointsComeBackAsTheyWere) {
  TMinMaxBins bins(100);
  bins.Add(1000, 5.0f);
  bins.Add(1060, 5.1f);
  bins.Add(1120, 4.9f);
  EXPECT_EQ(bins.Points(), (std::vector<TimedValue>{{1000, 5.0f}, {1060, 5.1f}, {1120, 4.9f}}));
}

TEST(MinMaxBins, PointsBeforeTheFirstWidenTheSpanToTheLeft) {
  TMinMaxBins bins(4);
  bins.Add(1000, 1.0f);
  bins.Add(1001, 2.0f);
  bins.Add(990, 3.0f); // an earlier file, or the hour a clock goes back
  bins.Add(2000, 4.0f);
  const std::vector<TimedValue> points = bins.Points();
  EXPECT_LE(points.size(), 16u);
  EXPECT_EQ(points.front(), (TimedValue{990, 3.0f}));
  EXPECT_EQ(points.back(), (TimedValue{2000, 4.0f}));
  EXPECT_TRUE(HasValue(points, 1.0f));
  EXPECT_TRUE(HasValue(points, 2.0f));
}

} // namespace

namespace {

TEST(GapStarts, BreakTheLineAfterAPauseOfMoreThanFiveSteps) {
  const auto at = [](std::vector<int64_t> secs) {
    std::vector<TimedValue> points;
    for (int64_t s : secs)
      points.push_back({s, 5.0f});
    return points;
  };
  // Records every 8 s; a halt of 79 s; a run a day later.
  EXPECT_EQ(GapStarts(at({0, 8, 16, 24, 103, 111, 119, 86519, 86527}), 1),
            (std::vector<size_t>{4, 7}));
  // Jitter and a pause of five steps are no gap.
  EXPECT_TRUE(GapStarts(at({0, 8, 17, 24, 64, 72}), 1).empty());
  EXPECT_TRUE(GapStarts(at({0, 1000}), 1).empty());
  EXPECT_TRUE(GapStarts({}, 1).empty());
  // Thinned points, first, lowest, highest and last of 100 s bins: no gap
  // within two bins, whatever the median step.
  EXPECT_TRUE(GapStarts(at({0, 1, 2, 99, 100, 101, 180, 199, 200, 201, 202, 299}), 100).empty());
  EXPECT_EQ(GapStarts(at({0, 1, 2, 99, 100, 101, 180, 199, 900, 901}), 100),
            std::vector<size_t>{8});
}

} // namespace
