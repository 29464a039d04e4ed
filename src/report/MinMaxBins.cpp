/*
 * Puts each point in the bin its time falls into and folds it into that bin's extremes. When a
 * time lies outside the span, bins merge in pairs until it fits. The bins cover Lo up to Lo +
 * Bins.size() * Width: growing right leaves Lo alone, growing left moves it down. GapStarts works
 * on the thinned points, with the bin width as a lower bound.
 */
#include "report/MinMaxBins.h"

#include <algorithm>

TMinMaxBins::TMinMaxBins(int binCount)
    : Bins(static_cast<size_t>(std::max(2, binCount + (binCount & 1)))) {}

void TMinMaxBins::Merge(Bin &into, const Bin &from) {
  if (from.Count == 0)
    return;
  if (into.Count == 0) {
    into = from;
    return;
  }
  into.Count += from.Count;
  if (from.First.Secs < into.First.Secs)
    into.First = from.First;
  // On equal times the later arrival wins here but not for First, so a second with several records
  // keeps the first and the last one added.
  if (from.Last.Secs >= into.Last.Secs)
    into.Last = from.Last;
  if (from.Min.Value < into.Min.Value)
    into.Min = from.Min;
  if (from.Max.Value > into.Max.Value)
    into.Max = from.Max;
}

void TMinMaxBins::GrowRight() {
  const size_t n = Bins.size();
  for (size_t j = 0; j < n / 2; ++j) {
    Bin merged = Bins[2 * j];
    Merge(merged, Bins[2 * j + 1]);
    Bins[j] = merged;
  }
  std::fill(Bins.begin() + static_cast<std::ptrdiff_t>(n / 2), Bins.end(), Bin{});
  Width *= 2;
}

void TMinMaxBins::GrowLeft() {
  const size_t n = Bins.size();
  // From the top down, so that no bin is overwritten before it is read. With 4 bins of 1 s from Lo
  // 100, the old four end up in bins 2 and 3, Lo becomes 96 and Width 2.
  for (size_t j = n / 2; j-- > 0;) {
    Bin merged = Bins[2 * j];
    Merge(merged, Bins[2 * j + 1]);
    Bins[n / 2 + j] = merged;
  }
  std::fill(Bins.begin(), Bins.begin() + static_cast<std::ptrdiff_t>(n / 2), Bin{});
  Lo -= static_cast<int64_t>(n) * Width;
  Width *= 2;
}

void TMinMaxBins::Add(int64_t secs, float value) {
  if (!Started) {
    Started = true;
    Lo = secs;
  }
  while (secs < Lo)
    GrowLeft();
  while ((secs - Lo) / Width >= static_cast<int64_t>(Bins.size()))
    GrowRight();
  Bin &bin = Bins[static_cast<size_t>((secs - Lo) / Width)];
  const TimedValue point{secs, value};
  Bin single;
  single.Count = 1;
  single.First = single.Last = single.Min = single.Max = point;
  Merge(bin, single);
}

std::vector<TimedValue> TMinMaxBins::Points() const {
  std::vector<TimedValue> points;
  for (const Bin &bin : Bins) {
    if (bin.Count == 0)
      continue;
    // A bin holding one record has four equal points here and yields one.
    TimedValue four[] = {bin.First, bin.Min, bin.Max, bin.Last};
    std::stable_sort(std::begin(four), std::end(four),
                     [](const TimedValue &a, const TimedValue &b) { return a.Secs < b.Secs; });
    for (const TimedValue &p : four)
      if (points.empty() || !(points.back() == p))
        points.push_back(p);
  }
  return points;
}

std::vector<size_t> GapStarts(const std::vector<TimedValue> &points, int64_t binSecs) {
  std::vector<size_t> starts;
  if (points.size() < 3)
    return starts;
  std::vector<int64_t> steps;
  for (size_t i = 1; i < points.size(); ++i)
    steps.push_back(points[i].Secs - points[i - 1].Secs);
  std::vector<int64_t> sorted = steps;
  std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2),
                   sorted.end());
  // Steps of 10, 10, 60 and 10 s with 1 s bins give a limit of 50, so index 3 is returned.
  const int64_t limit = std::max<int64_t>(5 * sorted[sorted.size() / 2], 2 * binSecs);
  for (size_t i = 0; i < steps.size(); ++i)
    if (steps[i] > limit)
      starts.push_back(i + 1);
  return starts;
}
