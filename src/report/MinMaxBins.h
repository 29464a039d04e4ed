#pragma once
// Thinning a long series for a chart of a given width without losing what a
// reader must see: the series is kept as a fixed number of time bins, each
// with its first, lowest, highest and last point, so a single spike survives
// however many points share its pixel column. The bins cover a span that
// doubles (in either direction) when a point falls outside it, neighbouring
// bins merging, so the memory stays the same whatever the length of the
// series and the points may come in any order.

#include <cstddef>
#include <cstdint>
#include <vector>

struct TimedValue {
  int64_t Secs = 0;
  float Value = 0.0f;
  bool operator==(const TimedValue &) const = default;
};

class TMinMaxBins {
public:
  // binCount is rounded up to an even number of at least 2.
  explicit TMinMaxBins(int binCount);

  void Add(int64_t secs, float value);

  // At most four points per bin (first, lowest, highest, last), in time order.
  std::vector<TimedValue> Points() const;
  int64_t BinSecs() const { return Width; }

private:
  struct Bin {
    uint32_t Count = 0;
    TimedValue First, Last, Min, Max;
  };
  static void Merge(Bin &into, const Bin &from);
  void GrowRight();
  void GrowLeft();

  std::vector<Bin> Bins;
  int64_t Lo = 0;
  int64_t Width = 1;
  bool Started = false;
};

// Where a line through the points should break: the indices of the points
// that follow a pause in the log (a halted run, a run days later) more than
// five times as long as the median step between points, so that no line is
// drawn through a time without records. Thinned points lie up to two bins
// apart without any pause: steps up to 2 * binSecs never break the line.
std::vector<size_t> GapStarts(const std::vector<TimedValue> &points, int64_t binSecs);
