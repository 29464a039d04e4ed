// The rendered report: a log recorded on the simulated bench, checked by its
// statistics and by pixels of the PNG (the stored band shaded, a spike
// drawn), a long log whose single spike must survive the thinning, and a
// log without records.
#include "LogFixture.h"
#include "TestFiles.h"

#include "report/ReportData.h"
#include "report/ReportRender.h"

#include <QColor>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

const std::string kData = KIVOTA_SOURCE_DIR "/tests/report/data/";

// The recorded run: `kivota6 --settings sim-run.reg --bench sim-run.bench`,
// Start, under the C locale (dates as "16 Dec 2026"), 26 records. PS2's
// supply rises to 12.14 V for 8 s, caught as 12.15 by the record of
// 10:59:57; PS4's falls to 23.72 V, caught as 23.77 at 11:01:01.
TDateReader CLocaleDates() {
  return TDateReader(QLocale::c(), QStringLiteral("d MMM yyyy"), 2026);
}

ReportHeader Header() {
  return {QStringLiteral("test"), QStringLiteral("2026-12-16 12:00")};
}

const ChartPlace *PlaceOf(const ReportImage &report, int channel) {
  for (const ChartPlace &place : report.Charts)
    if (place.Channel == channel)
      return &place;
  return nullptr;
}

QPointF Pixel(const ChartPlace &place, qint64 msecs, double volts) {
  const QRectF &a = place.PlotArea;
  return {a.left() + a.width() * double(msecs - place.XMin) / double(place.XMax - place.XMin),
          a.bottom() - a.height() * (volts - place.YMin) / (place.YMax - place.YMin)};
}

int Distance(QRgb a, const QColor &b) {
  return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) +
         std::abs(qBlue(a) - b.blue());
}

// Some pixel within `radius` of at has nearly the colour.
bool ColourNear(const QImage &image, QPointF at, const QColor &colour, int radius = 3) {
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx) {
      const int x = int(std::lround(at.x())) + dx, y = int(std::lround(at.y())) + dy;
      if (image.valid(x, y) && Distance(image.pixel(x, y), colour) < 90)
        return true;
    }
  return false;
}

// The band's pale green over white paper.
bool BandShade(QRgb p) {
  return qGreen(p) > 200 && qGreen(p) - qRed(p) > 12 && qGreen(p) - qBlue(p) > 8;
}

const QColor kMagenta(255, 0, 255); // PS2

TEST(ReportRender, ARecordedRunGivesItsStatisticsBandsAndSpike) {
  ReportInput input;
  input.Files = {kData + "sim-run.csv"};
  input.Bands = BandsFromSettings(kData + "sim-run.reg", input.SettingsNote);
  TDateReader dates = CLocaleDates();
  const ReportData data = GatherReport(input, dates);

  // Expected values worked out from the file's columns with awk, not with
  // this reader.
  EXPECT_EQ(data.RecordCount, 26);
  EXPECT_EQ(data.Customers, std::vector<std::string>{"Lab 4, bay 2"});
  EXPECT_EQ(data.References, std::vector<std::string>{"R-17"});
  const struct {
    int Channel;
    double Min, Max, Mean, StdDev;
    int64_t Outside;
  } expected[] = {{0, 4.98, 5.04, 5.001538, 0.013212, 0},
                  {1, 11.94, 12.15, 12.001538, 0.043473, 0},
                  {2, 3.27, 3.31, 3.298846, 0.010498, 0},
                  {3, 23.77, 24.08, 23.981923, 0.072537, 0}};
  for (const auto &e : expected) {
    SCOPED_TRACE(e.Channel);
    const ChannelStats &s = data.Channels[e.Channel].Stats;
    EXPECT_EQ(s.Count, 26);
    EXPECT_NEAR(s.Min, e.Min, 1e-5);
    EXPECT_NEAR(s.Max, e.Max, 1e-5);
    EXPECT_NEAR(s.Mean, e.Mean, 1e-5);
    EXPECT_NEAR(s.StdDev, e.StdDev, 1e-5);
    EXPECT_EQ(s.Outside, e.Outside);
  }
  for (int i = 4; i < 8; ++i)
    EXPECT_FALSE(data.Channels[i].Used);

  const ReportImage report = RenderReportImage(data, Header());
  ASSERT_EQ(report.Charts.size(), 4u);
  // Each chart shades its band: inside it, clear of the readings, the
  // shade; between the band and the top of the plot, none.
  for (const ChartPlace &place : report.Charts) {
    SCOPED_TRACE(place.Channel);
    const VoltageBand band = *data.Channels[place.Channel].Band;
    for (double at : {0.05, 0.95}) {
      const qint64 x = place.XMin + qint64(double(place.XMax - place.XMin) * at);
      const QPointF inside = Pixel(place, x, band.Target + 0.85 * band.Tolerance);
      EXPECT_TRUE(BandShade(report.Image.pixel(inside.toPoint())))
          << QColor(report.Image.pixel(inside.toPoint())).name().toStdString();
      const QPointF above = Pixel(place, x, (band.Target + band.Tolerance + place.YMax) / 2);
      EXPECT_FALSE(BandShade(report.Image.pixel(above.toPoint())));
    }
  }
  // PS2's spike is drawn where it happened.
  const ChartPlace *ps2 = PlaceOf(report, 1);
  ASSERT_NE(ps2, nullptr);
  const int64_t spikeSecs = 1797418797; // 2026-12-16 10:59:57 (date -u -d ... +%s)
  EXPECT_TRUE(ColourNear(report.Image, Pixel(*ps2, LogSecsToMSecs(spikeSecs), 12.15), kMagenta));
}

// ---- A long log ------------------------------------------------------------

TEST(ReportRender, ASingleSpikeInAHundredDaysOfMinutesIsDrawn) {
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("long.csv")).toStdString();
  std::string text = kLogHeader;
  constexpr int kRecords = 144000; // 100 days, one a minute
  constexpr int kSpike = 99999;
  text.reserve(size_t(kRecords) * 64);
  char line[128];
  for (int i = 0; i < kRecords; ++i) {
    const QDate day = QDate(2026, 1, 1).addDays(i / 1440);
    const char *reading = i == kSpike ? "12.2" : (i % 2 ? "12.02" : "11.98");
    std::snprintf(
        line, sizeof line, "%s,%d:%02d:00,\"A\",\"B\",,,12,%s,,,,,,,,,,,,,1:00:00,0:30:00\r\n",
        day.toString(Qt::ISODate).toStdString().c_str(), (i % 1440) / 60, i % 60, reading);
    text += line;
  }
  WriteFile(path, text);
  ReportInput input;
  input.Files = {path};
  input.Bands[1] = VoltageBand{12.0, 0.25};
  TDateReader dates = CLocaleDates();
  const ReportData data = GatherReport(input, dates);
  ASSERT_EQ(data.RecordCount, kRecords);
  EXPECT_LE(data.Channels[1].Readings.size(), 4u * size_t(input.ChartColumns));
  EXPECT_NEAR(data.Channels[1].Stats.Max, 12.2, 1e-5);
  EXPECT_EQ(data.Channels[1].Stats.Outside, 0);

  const ReportImage report = RenderReportImage(data, Header());
  ASSERT_EQ(report.Charts.size(), 1u);
  const ChartPlace &place = report.Charts[0];
  const int64_t spikeSecs = data.FirstSecs + int64_t(kSpike) * 60;
  EXPECT_TRUE(ColourNear(report.Image, Pixel(place, LogSecsToMSecs(spikeSecs), 12.2), kMagenta));
  // Nowhere else does the line reach that high.
  const QPointF elsewhere = Pixel(place, LogSecsToMSecs(data.FirstSecs + 20 * 86400), 12.2);
  EXPECT_FALSE(ColourNear(report.Image, elsewhere, kMagenta));
}

TEST(ReportRender, ALogWithoutRecordsGivesAReportSayingSo) {
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("empty.csv")).toStdString();
  WriteFile(path, kLogHeader);
  ReportInput input;
  input.Files = {path};
  TDateReader dates = CLocaleDates();
  const ReportData data = GatherReport(input, dates);
  EXPECT_EQ(data.RecordCount, 0);
  const ReportImage report = RenderReportImage(data, Header());
  EXPECT_TRUE(report.Charts.empty());
  EXPECT_FALSE(report.Image.isNull());
  QString error;
  const QString pdf = dir.filePath(QStringLiteral("empty.pdf"));
  ASSERT_TRUE(WriteReportPdf(data, Header(), pdf, error)) << error.toStdString();
  EXPECT_EQ(ReadFile(pdf.toStdString()).substr(0, 5), "%PDF-");
}

} // namespace

namespace {

int PdfPages(const std::string &pdf) {
  int pages = 0;
  for (size_t at = pdf.find("/Type /Page"); at != std::string::npos;
       at = pdf.find("/Type /Page", at + 1))
    if (pdf.compare(at, 12, "/Type /Pages") != 0)
      ++pages;
  return pages;
}

TEST(ReportRender, APdfHasAPageForEachSixChannels) {
  QTemporaryDir dir;
  const auto pagesFor = [&](int channels) {
    std::string text = kLogHeader;
    for (int minute = 0; minute < 3; ++minute) {
      text += "2026-12-16,10:0" + std::to_string(minute) + ":00,\"A\",\"B\"";
      for (int i = 0; i < 8; ++i)
        text += i < channels ? ",5,5.01" : ",,";
      text += ",1:00:00,0:30:00\r\n";
    }
    const std::string log = dir.filePath(QStringLiteral("log.csv")).toStdString();
    WriteFile(log, text);
    ReportInput input;
    input.Files = {log};
    TDateReader dates = CLocaleDates();
    const QString pdf = dir.filePath(QStringLiteral("r.pdf"));
    QString error;
    EXPECT_TRUE(WriteReportPdf(GatherReport(input, dates), Header(), pdf, error));
    return PdfPages(ReadFile(pdf.toStdString()));
  };
  EXPECT_EQ(pagesFor(1), 1);
  EXPECT_EQ(pagesFor(6), 1);
  EXPECT_EQ(pagesFor(7), 2);
  EXPECT_EQ(pagesFor(8), 2);
}

} // namespace
