#include "diagram/DiagramDraw.h"

#include "support/ScanBitmap.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace {

// Pixel words (0x00RRGGBB) of the diagram's colours.
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kDarkRed = 0x100000;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kG1 = 0x004000, kG10 = 0x006000, kG60 = 0x008800, kG600 = 0x00C000,
                   kG3600 = 0x00FF00;

uint32_t PixelOf(uint32_t ref) {
  return ((ref & 0xFF) << 16) | (ref & 0xFF00) | ((ref >> 16) & 0xFF);
}

// A setup, an area and its picture.
struct Picture {
  SetupState Setup = DefaultSetup();
  DiagramGeometry Geo;
  TScanBitmap Bmp;

  Picture(int width, int height, int32_t span, int32_t psCount = 6) {
    Setup.PSMax = 8;
    Setup.PSCount = psCount;
    Setup.ViewSpanSecs = span;
    Resize(width, height);
  }
  void Resize(int width, int height) {
    Geo = MakeDiagramGeometry(width, height, Setup.PSCount, Setup.ViewSpanSecs);
    Bmp.SetSize(Geo.Width, Geo.Height);
  }
  void Draw(bool invalid = false, int32_t runX = -1) {
    Geo = MakeDiagramGeometry(Geo.Width, Geo.Height, Setup.PSCount, Setup.ViewSpanSecs);
    DrawDiagram(Bmp, Setup, Geo, invalid, runX);
  }
  uint32_t At(int x, int y) { return Bmp.GetPixel(x, y); }
  // Pixels of the given colour within [x0, x1) x [y0, y1).
  int Count(uint32_t pixel, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, Bmp.Height()); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, Bmp.Width()); ++x)
        n += At(x, y) == pixel;
    return n;
  }
  int LabelHeight() {
    Bmp.SetFont(DiagramFont());
    return Bmp.TextHeight(QStringLiteral("10"));
  }
};

TEST(DiagramGridTest, SpanOf100DrawsEveryLevelAndLabelsTheTenSecondLines) {
  Picture p(1000, 700, 100, 1); // 10 pixels per second
  p.Draw();
  EXPECT_EQ(p.At(0, 5), kBlack); // no line at second 0
  for (int t = 1; t < 100; ++t) {
    const uint32_t want = t % 60 == 0 ? kG60 : t % 10 == 0 ? kG10 : kG1;
    EXPECT_EQ(p.At(10 * t, 5), want) << "second " << t;
    EXPECT_EQ(p.At(10 * t + 5, 5), kBlack) << "between seconds " << t << " and " << t + 1;
  }
  // Lines run the full height; labels stand on the bottom edge.
  EXPECT_EQ(p.At(30, 0), kG1);
  EXPECT_EQ(p.At(30, 699), kG1);
  const int th = p.LabelHeight();
  EXPECT_EQ(p.Count(kWhite, 0, 700 - th, 100, 700), 0); // the 1 s lines carry none
  for (int t = 10; t < 100; t += 10)
    EXPECT_GT(p.Count(kWhite, 10 * t, 700 - th, 10 * t + 20, 700), 0) << "label " << t;
  EXPECT_EQ(p.Count(kWhite, 0, 0, 1000, 700 - th - 1), p.Count(kWhite, 0, 300, 100, 400))
      << "white above the labels is the channel name only";
}

TEST(DiagramGridTest, SpanOf101StartsAtTenSecondsAndLabelsTheMinutes) {
  Picture p(1010, 700, 101, 1); // 10 pixels per second
  p.Draw();
  EXPECT_EQ(p.At(10, 5), kBlack); // no 1 s level
  EXPECT_EQ(p.At(100, 5), kG10);
  EXPECT_EQ(p.At(600, 5), kG60);
  const int th = p.LabelHeight();
  EXPECT_EQ(p.Count(kWhite, 0, 700 - th, 600, 700), 0);
  EXPECT_GT(p.Count(kWhite, 600, 700 - th, 640, 700), 0); // "1:00"
}

TEST(DiagramGridTest, SpanOf60000LabelsTheHoursAnd60001HasNoLabels) {
  Picture p(6000, 700, 60000, 1); // 0.1 pixels per second
  p.Draw();
  const int th = p.LabelHeight();
  EXPECT_EQ(p.At(6, 5), kBlack); // 60 s would be at x = 6: no such level
  EXPECT_EQ(p.At(60, 5), kG600);
  EXPECT_EQ(p.At(120, 5), kG600);
  EXPECT_EQ(p.At(360, 5), kG3600);
  EXPECT_EQ(p.At(720, 5), kG3600);
  EXPECT_EQ(p.Count(kWhite, 0, 700 - th, 360, 700), 0);
  EXPECT_GT(p.Count(kWhite, 360, 700 - th, 420, 700), 0); // "1:00:00"
  EXPECT_GT(p.Count(kWhite, 720, 700 - th, 780, 700), 0); // "2:00:00"

  p.Setup.ViewSpanSecs = 60001;
  p.Draw();
  EXPECT_EQ(p.At(60, 5), kBlack);
  EXPECT_EQ(p.At(360, 5), kG3600);
  EXPECT_EQ(p.Count(kWhite, 0, 700 - th, 6000, 700), 0);
}

TEST(DiagramGridTest, LevelStopsBeforeTheSpansEnd) {
  TScanBitmap bmp;
  bmp.SetBrushColor(0);
  bmp.SetSize(1300, 50);
  DrawGridLevel(bmp, 100, kGrid10s, 10, 50, TimeScale{10.0f}, false);
  EXPECT_EQ(bmp.GetPixel(0, 10), kBlack);
  EXPECT_EQ(bmp.GetPixel(900, 10), kG10);
  EXPECT_EQ(bmp.GetPixel(1000, 10), kBlack); // the span's end
  EXPECT_EQ(bmp.GetPixel(1100, 10), kBlack);
}

TEST(DiagramTraceTest, ChannelFromZeroTo16On900Pixels) {
  Picture p(900, 700, 900); // one pixel per second; rows of 100, amplitude 33
  p.Setup.ViewCycles = 1;
  p.Draw();
  const uint32_t c = PixelOf(p.Setup.Channels[0].Color);
  const int high = 67, low = 133;
  EXPECT_EQ(p.At(0, low), c); // rise at x = 0
  EXPECT_EQ(p.At(0, 100), c);
  EXPECT_EQ(p.At(0, high), c);
  EXPECT_EQ(p.At(8, high), c);
  EXPECT_EQ(p.At(15, high), c);
  EXPECT_EQ(p.At(16, high), c); // fall at x = 16
  EXPECT_EQ(p.At(16, 100), c);
  EXPECT_EQ(p.At(16, low), c);
  EXPECT_EQ(p.At(17, high), kBlack);
  EXPECT_EQ(p.At(8, low), kBlack); // high while the relay is closed
  EXPECT_EQ(p.At(17, low), c);
  EXPECT_EQ(p.At(899, low), c); // low on to the right edge
  EXPECT_EQ(p.Count(c, 0, 0, 900, 700), (low - high) * 2 + 16 + (900 - 16))
      << "only the trace's own pixels";
  // Channel 5 (5 to 11 s): rows of 100 put its centre at 600.
  const uint32_t c5 = PixelOf(p.Setup.Channels[5].Color);
  EXPECT_EQ(p.At(5, 600), c5);
  EXPECT_EQ(p.At(11, 600), c5);
  EXPECT_EQ(p.At(4, 633), c5);
  EXPECT_EQ(p.At(8, 567), c5);
}

TEST(DiagramTraceTest, NamesAreWhiteBesideTheirRows) {
  Picture p(900, 700, 900);
  p.Draw();
  for (int k = 0; k < 6; ++k) {
    const int centre = 100 * (k + 1);
    EXPECT_GT(p.Count(kWhite, 2, centre - 10, 40, centre + 10), 10) << "PS" << k + 1;
  }
  EXPECT_EQ(p.Count(kWhite, 0, 0, 2, 700), 0); // names start at x = 2
}

TEST(DiagramTraceTest, TracesEndLowAfterARiseAndHighAfterAFallBeyondTheEdge) {
  Picture p(900, 600, 900, 2); // rows of 200, amplitude 66
  p.Setup.RepeatCycleSecs = 450;
  p.Setup.ViewCycles = 2;
  p.Setup.Channels[0].On = 400; // second cycle falls at 910
  p.Setup.Channels[0].Off = 460;
  p.Setup.Channels[1].On = 460; // second cycle rises at 910
  p.Setup.Channels[1].Off = 470;
  p.Draw();
  const uint32_t c0 = PixelOf(p.Setup.Channels[0].Color);
  const uint32_t c1 = PixelOf(p.Setup.Channels[1].Color);
  EXPECT_EQ(p.At(850, 200), c0); // second rise
  EXPECT_EQ(p.At(899, 134), c0); // high to the edge
  EXPECT_NE(p.At(899, 266), c0);
  EXPECT_EQ(p.At(885, 266), kBlack);
  EXPECT_EQ(p.At(465, 334), c1); // first pulse
  EXPECT_EQ(p.At(899, 466), c1); // low to the edge
  EXPECT_NE(p.At(899, 334), c1);
}

TEST(DiagramTraceTest, NegativeAndFarEdgesDrawTheirVisibleParts) {
  Picture p(900, 600, 900, 1);
  p.Setup.ViewCycles = 1;
  p.Setup.Channels[0].On = -50;
  p.Setup.Channels[0].Off = 20;
  p.Draw(true);
  const uint32_t c = PixelOf(p.Setup.Channels[0].Color);
  const int high = 300 - 100, low = 300 + 100;
  EXPECT_EQ(p.At(0, high), c); // already high at the left edge
  EXPECT_EQ(p.At(20, 300), c);
  EXPECT_EQ(p.At(500, low), c);
  // The first line runs left from (0, low) and keeps its start point.
  EXPECT_EQ(p.At(0, low), c);
  EXPECT_EQ(p.At(1, low), kDarkRed);
}

TEST(DiagramBackgroundTest, InvalidScheduleFillsTheFieldVeryDarkRed) {
  Picture p(900, 700, 900);
  p.Draw(true);
  EXPECT_EQ(p.At(5, 5), kDarkRed);
  EXPECT_EQ(p.At(899, 699), kDarkRed);
  EXPECT_EQ(p.At(10, 5), kG10);
  EXPECT_EQ(p.At(8, 67), PixelOf(p.Setup.Channels[0].Color));
  p.Draw(false);
  EXPECT_EQ(p.At(5, 5), kBlack);
  EXPECT_EQ(p.At(899, 699), kBlack);
}

TEST(DiagramRunLineTest, BlueLineAtTheCycleClockInTheFirstCycleOnly) {
  Picture p(900, 700, 900);
  p.Setup.RepeatCycleSecs = 450;
  p.Setup.ViewCycles = 2;
  const int32_t x = RunLineX(p.Geo, true, 305.4);
  EXPECT_EQ(x, 305);
  p.Draw(false, x);
  EXPECT_EQ(p.At(305, 0), kBlue);
  EXPECT_EQ(p.At(305, 5), kBlue);
  EXPECT_EQ(p.At(305, 699), kBlue);
  EXPECT_EQ(p.At(755, 5), kBlack); // not repeated in the second cycle
  EXPECT_EQ(p.Count(kBlue, 0, 5, 900, 6), 1);
  EXPECT_EQ(p.At(305, 133), PixelOf(p.Setup.Channels[0].Color)); // traces cross over it

  EXPECT_EQ(RunLineX(p.Geo, false, 305.4), -1);
  EXPECT_EQ(RunLineX(p.Geo, true, 900.0), -1); // beyond the area
  EXPECT_EQ(RunLineX(p.Geo, true, -1.0), -1);
  EXPECT_EQ(RunLineX(p.Geo, true, 0.2), 0);
  p.Draw(false, -1);
  EXPECT_EQ(p.Count(kBlue, 0, 5, 900, 6), 0);
}

TEST(DiagramDegenerateTest, UndrawableAreasShowTheBackgroundOnly) {
  struct Case {
    int Width, Height;
    int32_t Span;
  };
  for (const Case c : std::vector<Case>{{300, 5, 900},    // rows of 0 pixels
                                        {300, 200, 0},    // no span
                                        {300, 200, -900}, // span from a damaged file
                                        {300, 0, 900}}) {
    for (bool invalid : {false, true}) {
      Picture p(c.Width, c.Height, c.Span);
      p.Draw(invalid, 10);
      const uint32_t bg = invalid ? kDarkRed : kBlack;
      EXPECT_EQ(p.Count(bg, 0, 0, c.Width, c.Height), p.Bmp.Width() * p.Bmp.Height())
          << c.Width << "x" << c.Height << " span " << c.Span;
    }
  }
}

TEST(DiagramDegenerateTest, RowsOfOnePixelStillDraw) {
  Picture p(300, 7, 900); // row height 1, amplitude 0
  p.Draw();
  EXPECT_EQ(p.At(100, 1), PixelOf(p.Setup.Channels[0].Color)); // flat on its centre line
}

// The trace exactly as the algorithm reads: every displayed cycle in turn.
void ReferenceTrace(TScanBitmap &bmp, const SetupState &s, const DiagramGeometry &g, int k) {
  const TPData &ch = s.Channels[k];
  const TraceRow row = RowOf(g, k);
  bmp.SetPenColor(ch.Color);
  bmp.MoveTo(0, row.Low);
  for (int64_t i = 0; i < s.ViewCycles; ++i) {
    const int32_t rise = g.Scale.X(static_cast<double>(i * s.RepeatCycleSecs + ch.On));
    bmp.LineTo(rise, row.Low);
    if (rise >= g.Width)
      break;
    bmp.LineTo(rise, row.High);
    const int32_t fall = g.Scale.X(static_cast<double>(i * s.RepeatCycleSecs + ch.Off));
    bmp.LineTo(fall, row.High);
    if (fall >= g.Width)
      break;
    bmp.LineTo(fall, row.Low);
  }
  bmp.LineTo(g.Width, row.Low);
}

TEST(DiagramTraceTest, SkippingRepeatedCyclesLeavesTheSamePixels) {
  struct Case {
    int Width;
    int32_t Span, Repeat, Cycles, On, Off;
  };
  for (const Case c : std::vector<Case>{{300, 5000, 1, 5000, 0, 1},
                                        {777, 6000, 3, 2000, 1, 2},
                                        {300, 100, 0, 50, 10, 20},
                                        {300, 100, -7, 100, 90, 95},
                                        {300, 100, -1, 300, 50, 40},
                                        {900, 900, 450, 2, 0, 16},
                                        {1300, 1300, 13, 100, -30, 5},
                                        {500, 20000, 7, 3000, 3, 5}}) {
    Picture fast(c.Width, 100, c.Span, 1), ref(c.Width, 100, c.Span, 1);
    for (Picture *p : {&fast, &ref}) {
      p->Setup.RepeatCycleSecs = c.Repeat;
      p->Setup.ViewCycles = c.Cycles;
      p->Setup.Channels[0].On = c.On;
      p->Setup.Channels[0].Off = c.Off;
      p->Bmp.SetBrushColor(0);
      p->Bmp.SetSize(c.Width, 100);
    }
    DrawTrace(fast.Bmp, fast.Setup, fast.Geo, 0);
    ReferenceTrace(ref.Bmp, ref.Setup, ref.Geo, 0);
    const uint32_t col = PixelOf(fast.Setup.Channels[0].Color);
    int differing = 0, drawn = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < c.Width; ++x) {
        const bool a = fast.At(x, y) == col, b = ref.At(x, y) == col;
        differing += a != b;
        drawn += b;
      }
    EXPECT_EQ(differing, 0) << "repeat " << c.Repeat << " cycles " << c.Cycles;
    EXPECT_GT(drawn, 0);
  }
}

TEST(DiagramTraceTest, HugeSchedulesFinishAndStayInBounds) {
  const int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  struct Case {
    int32_t Span, Repeat, Cycles, On, Off;
  };
  for (const Case c : std::vector<Case>{{hi, 1, hi, 0, 1},
                                        {hi, 2, hi / 2, 0, 1},
                                        {100, hi, hi, hi, lo},
                                        {100, lo, hi, lo, hi},
                                        {100, 0, hi, 10, 20},
                                        {hi, -1, hi, hi, hi}}) {
    Picture p(1000, 100, c.Span, 1);
    p.Setup.RepeatCycleSecs = c.Repeat;
    p.Setup.ViewCycles = c.Cycles;
    p.Setup.Channels[0].On = c.On;
    p.Setup.Channels[0].Off = c.Off;
    p.Draw();
    EXPECT_GT(p.Count(PixelOf(p.Setup.Channels[0].Color), 0, 0, 1000, 100), 0)
        << "repeat " << c.Repeat;
  }
}

// One line of 1 s of a span near the int32 limit would be a step overflow.
TEST(DiagramGridTest, SpanNearTheInt32LimitEnds) {
  Picture p(1000, 100, std::numeric_limits<int32_t>::max(), 1);
  p.Draw();
  EXPECT_GT(p.Count(kG3600, 0, 5, 1000, 6), 900); // 36000 s lines crowd every column
}

} // namespace

namespace {

// The picture drawn step by step in the documented order: background, each
// grid level with its labels, the run line, names and traces.
void ReferenceDiagram(TScanBitmap &bmp, const SetupState &s, const DiagramGeometry &g, bool invalid,
                      int32_t runX) {
  bmp.SetBrushClear(false);
  bmp.SetBrushColor(invalid ? 0x000010 : 0x000000);
  bmp.FillRect(0, 0, g.Width, g.Height);
  bmp.SetBrushClear(true);
  bmp.SetFont(DiagramFont());
  bmp.SetFontColor(0xFFFFFF);
  const GridPlan plan = PlanGrid(s.ViewSpanSecs);
  for (int n = 0; n < plan.Count; ++n)
    DrawGridLevel(bmp, s.ViewSpanSecs, plan.Levels[n].Color, plan.Levels[n].Step, g.Height, g.Scale,
                  plan.Levels[n].Labels);
  if (runX >= 0) {
    bmp.SetPenColor(0xFF0000);
    bmp.MoveTo(runX, 0);
    bmp.LineTo(runX, g.Height);
  }
  for (int k = 0; k < s.PSCount; ++k) {
    const TraceRow row = RowOf(g, k);
    const QString name = QString::fromStdString(s.Channels[k].Name);
    bmp.TextOut(2, (row.High + row.Low - bmp.TextHeight(name)) / 2, name);
    ReferenceTrace(bmp, s, g, k);
  }
}

TEST(DiagramPictureTest, WholePictureMatchesTheStepByStepDrawing) {
  struct Case {
    int Width, Height;
    int32_t Span, Repeat, Cycles;
    bool Invalid;
    int32_t RunX;
  };
  for (const Case c : std::vector<Case>{{785, 200, 1800, 900, 2, false, -1},
                                        {785, 200, 100, 50, 2, true, 300},
                                        {1920, 1080, 100, 50, 2, false, 37},
                                        {785, 200, 101, 101, 1, false, -1},
                                        {785, 200, 60, 30, 2, false, -1},
                                        {300, 200, 600, 300, 2, false, -1},
                                        {300, 200, 1000, 500, 2, false, -1}, // labels overlap
                                        {785, 200, 1001, 1001, 1, false, -1},
                                        {1200, 400, 6000, 600, 10, false, 5},
                                        {6000, 200, 60000, 6000, 10, false, -1},
                                        {785, 200, 60001, 60001, 1, true, -1},
                                        {785, 200, 360001, 900, 400, false, -1}}) {
    SetupState s = DefaultSetup();
    s.PSMax = 8;
    s.PSCount = 8;
    s.RepeatCycleSecs = c.Repeat;
    s.ViewCycles = c.Cycles;
    s.ViewSpanSecs = c.Span;
    const DiagramGeometry g = MakeDiagramGeometry(c.Width, c.Height, s.PSCount, c.Span);
    TScanBitmap fast, ref;
    fast.SetSize(c.Width, c.Height);
    ref.SetSize(c.Width, c.Height);
    DrawDiagram(fast, s, g, c.Invalid, c.RunX);
    ReferenceDiagram(ref, s, g, c.Invalid, c.RunX);
    int differing = 0;
    for (int y = 0; y < c.Height; ++y)
      for (int x = 0; x < c.Width; ++x)
        differing += fast.GetPixel(x, y) != ref.GetPixel(x, y);
    EXPECT_EQ(differing, 0) << c.Width << "x" << c.Height << " span " << c.Span;
  }
}

} // namespace

namespace {

// Pixels in which two pictures differ.
int Differing(const TScanBitmap &a, const TScanBitmap &b) {
  const QImage &x = a.Image(), &y = b.Image();
  if (x.size() != y.size())
    return -1;
  if (x == y)
    return 0;
  int n = 0;
  for (int r = 0; r < x.height(); ++r)
    for (int c = 0; c < x.width(); ++c)
      n += (x.pixel(c, r) & 0xFFFFFF) != (y.pixel(c, r) & 0xFFFFFF);
  return n;
}

TEST(DiagramRunLineTest, MovingTheLineGivesExactlyTheFullDrawing) {
  struct Case {
    int Width, Height;
    int32_t Span, Repeat, Cycles, PSCount;
    bool Invalid;
    // A trace coloured like something it crosses: the run line, the
    // background, a grid line or a label. None: the default colours, which
    // differ from all of these.
    std::optional<uint32_t> TraceColor = std::nullopt;
  };
  for (const Case c : std::vector<Case>{
           {1000, 300, 100, 50, 2, 8, false}, // every grid level, labels, eight names
           {785, 200, 1800, 900, 2, 6, true}, // the default schedule, invalid background
           {400, 60, 100, 50, 2, 8, false},   // rows of 6: names cross traces and labels
           {300, 30, 600, 300, 2, 8, false},
           {1000, 300, 100, 50, 2, 8, false, kRunLine},
           {1000, 300, 100, 50, 2, 8, false, kDiagramBlack},
           {785, 200, 1800, 900, 2, 6, true, kDiagramInvalid},
           {1000, 300, 100, 50, 2, 8, false, kGrid10s},
           {1000, 300, 100, 50, 2, 8, false, kDiagramText}}) {
    SetupState s = DefaultSetup();
    if (c.TraceColor)
      s.Channels[2].Color = *c.TraceColor;
    s.PSMax = 8;
    s.PSCount = c.PSCount;
    s.RepeatCycleSecs = c.Repeat;
    s.ViewCycles = c.Cycles;
    s.ViewSpanSecs = c.Span;
    s.Channels[1].On = -3; // a rise left of the area
    const DiagramGeometry g = MakeDiagramGeometry(c.Width, c.Height, s.PSCount, c.Span);
    ASSERT_TRUE(g.Drawable());

    // Run start, every column of the names, each trace edge and its
    // neighbours, the grid's labels, the last columns, jumps, run end and a
    // restart.
    std::vector<int32_t> xs{-1};
    for (int32_t x = 0; x <= 60; ++x)
      xs.push_back(x);
    for (int k = 0; k < c.PSCount; ++k)
      for (int64_t i = 0; i < c.Cycles; ++i)
        for (const int32_t secs : {s.Channels[k].On, s.Channels[k].Off}) {
          const int32_t edge = g.Scale.X(static_cast<double>(i * c.Repeat + secs));
          for (int32_t d = -1; d <= 1; ++d)
            if (edge + d >= 0 && edge + d < c.Width)
              xs.push_back(edge + d);
        }
    for (int32_t x = c.Width / 2 - 8; x < c.Width / 2 + 8; ++x)
      xs.push_back(x);
    for (const int32_t x : {c.Width - 2, c.Width - 1, -1, c.Width - 1, 0, -1, -1, 7})
      xs.push_back(x);

    TScanBitmap moved, full;
    moved.SetSize(c.Width, c.Height);
    full.SetSize(c.Width, c.Height);
    DiagramUnderlay under;
    DrawDiagram(moved, s, g, c.Invalid, xs[0], &under);
    ASSERT_TRUE(under.Valid);
    // Most columns of a picture in the default colours take the short way
    // (the line swapped with what it covers), the others the long one.
    if (!c.TraceColor && c.Width >= 785) {
      EXPECT_LT(under.PlainFrom, c.Width / 4);
    }
    for (size_t n = 1; n < xs.size(); ++n) {
      MoveRunLine(moved, s, g, under, xs[n - 1], xs[n]);
      DrawDiagram(full, s, g, c.Invalid, xs[n]);
      ASSERT_EQ(Differing(moved, full), 0)
          << c.Width << "x" << c.Height << ": from " << xs[n - 1] << " to " << xs[n];
    }
  }
}

TEST(DiagramRunLineTest, MovingTheLineTouchesOnlyItsTwoColumns) {
  Picture p(900, 700, 900);
  DiagramUnderlay under;
  DrawDiagram(p.Bmp, p.Setup, p.Geo, false, 305, &under);
  p.Bmp.SetPixel(500, 650, 0x123456); // a full drawing would clear it
  MoveRunLine(p.Bmp, p.Setup, p.Geo, under, 305, 306);
  EXPECT_EQ(p.At(500, 650), 0x123456u);
  EXPECT_EQ(p.At(306, 5), kBlue);
  EXPECT_EQ(p.At(305, 5), kBlack);
  // An underlay that does not belong to a drawing changes nothing.
  MoveRunLine(p.Bmp, p.Setup, p.Geo, DiagramUnderlay{}, 306, 307);
  EXPECT_EQ(p.At(306, 5), kBlue);
  EXPECT_EQ(p.At(307, 5), kBlack);
}

} // namespace
