/*
 * Draws gathered report data with one painter, either onto an image or onto PDF pages. Both ways
 * go from top to bottom: DrawHeader and DrawSummary return the y at which the next part begins,
 * and DrawCharts fills the rest with a two-column grid. The image needs its height before anything
 * is drawn, so HeaderHeight and SummaryHeight must be kept in step with the drawing functions.
 * Each chart is built in a scene of its own, rendered into its cell and discarded.
 */
#include "report/ReportRender.h"

#include "model/Setup.h"

#include <QAreaSeries>
#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr int kChartsPerPage = 6;
constexpr int kChartColumns = 2;
constexpr int kPngWidth = 1400;
constexpr int kPngChartHeight = 380;
constexpr int kMargin = 24;
constexpr int kBodyPixels = 12;
constexpr int kTitlePixels = 20;
// Added to a day count from 1970 to get the Julian day QDate expects.
constexpr int64_t kUnixEpochJulianDay = 2440588;
// The fourth value is the opacity, low enough for grid lines to show through the band.
const QColor kBandColor(46, 160, 67, 56);
const QColor kSetColor(60, 60, 60);
const QColor kInk(30, 30, 30);
const QColor kMutedInk(100, 100, 100);

QFont BodyFont(bool bold = false) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(kBodyPixels);
  font.setBold(bold);
  return font;
}

QFont TitleFont() {
  QFont font = BodyFont(true);
  font.setPixelSize(kTitlePixels);
  return font;
}

// The height functions and the drawing functions both step by this value, so a change here keeps
// them in agreement.
int LineHeight() {
  return QFontMetrics(BodyFont()).height() + 3;
}

QColor ChannelColor(int channel) {
  // Built once and kept. The colours are the default setup's, so colours in a settings file have
  // no effect on the report.
  static const SetupState defaults = DefaultSetup();
  const uint32_t bgr = defaults.Channels[channel].Color;
  // Red is in the lowest byte: 0x0000FF gives pure red, 0xFF0000 pure blue.
  const QColor color(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
  // The diagram's pale colours would vanish on white paper.
  return color.lightness() > 150 ? color.darker(135) : color;
}

QString ChannelName(int channel) {
  return QStringLiteral("PS%1").arg(channel + 1);
}

QString DateTimeText(int64_t secs) {
  return QDateTime::fromMSecsSinceEpoch(LogSecsToMSecs(secs))
      .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString Volts(double v) {
  return QString::number(v, 'f', 3);
}

QString Joined(const std::vector<std::string> &texts) {
  QStringList list;
  for (const std::string &t : texts)
    list << QString::fromStdString(t);
  return list.isEmpty() ? QStringLiteral("(none)") : list.join(QStringLiteral(", "));
}

// "3 (0.2 %)"; a share that would round to 0.0 % while some are outside
// is not shown as none.
QString OutsideText(const ChannelStats &s) {
  if (s.Count == 0 || s.Outside == 0)
    return QStringLiteral("0");
  // 3 of 1500 prints as "3 (0.2 %)"; 1 of 5000 is 0.02 and prints as "1 (< 0.1 %)".
  const double percent = 100.0 * double(s.Outside) / double(s.Count);
  return QStringLiteral("%1 (%2 %)")
      .arg(s.Outside)
      .arg(percent < 0.1 ? QStringLiteral("< 0.1") : QString::number(percent, 'f', 1));
}

// The indices come out in channel order. The table rows, the chart order, the image height and the
// page count are all taken from this list.
std::vector<int> UsedChannels(const ReportData &data) {
  std::vector<int> used;
  for (const ChannelReport &c : data.Channels)
    if (c.Used)
      used.push_back(c.Index);
  return used;
}

// ---- Header and summary --------------------------------------------------

int HeaderLines(const ReportData &data) {
  // The two fixed lines are the version line and the caption above the file names.
  return 2 + static_cast<int>(data.Files.size());
}

// Adds up the steps DrawHeader makes; the last 8 are the 4 above and the 4 below the dividing
// line.
int HeaderHeight(const ReportData &data) {
  return QFontMetrics(TitleFont()).height() + 6 + HeaderLines(data) * LineHeight() + 8;
}

int SummaryHeight(const ReportData &data) {
  if (data.RecordCount == 0)
    return 2 * LineHeight() + 8;
  // Three label rows and the table's heading, then a row per used channel. The return adds a line
  // for the gap, of which DrawSummary uses half, and three for the notes: two channels need 10
  // line heights plus 12.
  const int rows = 3 + 1 + static_cast<int>(UsedChannels(data).size());
  return rows * LineHeight() + LineHeight() + 3 * LineHeight() + 12;
}

void DrawText(QPainter &p, const QRectF &row, const QString &text, Qt::Alignment align,
              const QFont &font, const QColor &color = kInk) {
  p.setFont(font);
  p.setPen(color);
  // Cut in the middle, so that a long path keeps both its beginning and its file name.
  const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideMiddle, int(row.width()));
  p.drawText(row, int(align | Qt::AlignVCenter), shown);
}

// Draws the title, the version line and the file list, and returns the y below the dividing line.
// An empty pageText leaves the right end of the title row blank.
double DrawHeader(QPainter &p, const QRectF &area, const ReportData &data,
                  const ReportHeader &header, const QString &pageText) {
  double y = area.top();
  const int titleHeight = QFontMetrics(TitleFont()).height();
  DrawText(p, QRectF(area.left(), y, area.width(), titleHeight),
           QStringLiteral("Kivota 6 run report"), Qt::AlignLeft, TitleFont());
  DrawText(p, QRectF(area.left(), y, area.width(), titleHeight), pageText, Qt::AlignRight,
           BodyFont(), kMutedInk);
  y += titleHeight + 6;
  const int lh = LineHeight();
  // Both values go into one arg call, so a percent sign with a digit in the version text is not
  // taken for the second placeholder.
  DrawText(p, QRectF(area.left(), y, area.width(), lh),
           QStringLiteral("kivota6 %1, report made %2").arg(header.Version, header.CreatedAt),
           Qt::AlignLeft, BodyFont(), kMutedInk);
  y += lh;
  DrawText(p, QRectF(area.left(), y, area.width(), lh),
           data.Files.size() == 1 ? QStringLiteral("File read:")
                                  : QStringLiteral("Files read, in time order:"),
           Qt::AlignLeft, BodyFont(), kMutedInk);
  y += lh;
  for (const std::string &file : data.Files) {
    DrawText(p, QRectF(area.left() + 16, y, area.width() - 16, lh), QString::fromStdString(file),
             Qt::AlignLeft, BodyFont());
    y += lh;
  }
  y += 4;
  p.setPen(QPen(QColor(190, 190, 190), 1));
  p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
  return y + 4;
}

double DrawSummary(QPainter &p, const QRectF &area, const ReportData &data) {
  double y = area.top() + 4;
  const int lh = LineHeight();
  // The table and notes are left out here; SummaryHeight has the same case and must reserve the
  // same height.
  if (data.RecordCount == 0) {
    DrawText(p, QRectF(area.left(), y, area.width(), lh * 1.5),
             QStringLiteral("The log holds no records: there is nothing to chart."), Qt::AlignLeft,
             BodyFont(true));
    return y + 2 * lh + 4;
  }
  const double labelWidth = 110;
  // Captures y by reference and moves it down one line per call, so the order of the calls is the
  // order of the rows.
  const auto pair = [&](const QString &label, const QString &value) {
    DrawText(p, QRectF(area.left(), y, labelWidth, lh), label, Qt::AlignLeft, BodyFont(true));
    DrawText(p, QRectF(area.left() + labelWidth, y, area.width() - labelWidth, lh), value,
             Qt::AlignLeft, BodyFont());
    y += lh;
  };
  pair(QStringLiteral("Customer"), Joined(data.Customers));
  pair(QStringLiteral("Reference"), Joined(data.References));
  pair(QStringLiteral("Records"),
       QStringLiteral("%1, from %2 to %3")
           .arg(data.RecordCount)
           .arg(DateTimeText(data.FirstSecs), DateTimeText(data.LastSecs)));
  y += lh / 2;

  const QStringList heads = {QStringLiteral("Channel"),  QStringLiteral("Readings"),
                             QStringLiteral("Min (V)"),  QStringLiteral("Max (V)"),
                             QStringLiteral("Mean (V)"), QStringLiteral("SD (V)"),
                             QStringLiteral("Band (V)"), QStringLiteral("Outside band")};
  // Shares of the table's width, one for each heading. They add up to 8.5, so on an area 1352 wide
  // the first column gets about 127.
  const double weights[] = {0.8, 1, 1, 1, 1, 1, 1.3, 1.4};
  double total = 0;
  for (double w : weights)
    total += w;
  std::vector<QRectF> cells;
  // Refills cells for a line at the given top, with 4 units of space on either side of each text.
  // It must run before a line's texts are drawn, or they land on the previous line.
  const auto row = [&](double top) {
    cells.clear();
    double x = area.left();
    for (double w : weights) {
      const double width = area.width() * w / total;
      cells.emplace_back(x + 4, top, width - 8, lh);
      x += width;
    }
  };
  row(y);
  p.fillRect(QRectF(area.left(), y, area.width(), lh), QColor(235, 238, 242));
  for (int i = 0; i < heads.size(); ++i)
    DrawText(p, cells[i], heads[i], i == 0 ? Qt::AlignLeft : Qt::AlignRight, BodyFont(true));
  y += lh;
  for (int channel : UsedChannels(data)) {
    const ChannelReport &c = data.Channels[channel];
    const ChannelStats &s = c.Stats;
    row(y);
    // Every path below must bring this list to eight values in the order of heads, because the
    // column number also picks the cell and the styling.
    QStringList values = {ChannelName(channel), QString::number(s.Count)};
    // A channel whose Set was 0 throughout is used but has no counted readings; dashes keep its
    // zero defaults from looking like measurements.
    if (s.Count > 0)
      values << Volts(s.Min) << Volts(s.Max) << Volts(s.Mean) << Volts(s.StdDev);
    else
      values << QStringLiteral("-") << QStringLiteral("-") << QStringLiteral("-")
             << QStringLiteral("-");
    if (c.Band) {
      values << QStringLiteral("%1 \u00B1 %2")
                    .arg(QString::number(c.Band->Target, 'g', 6),
                         QString::number(c.Band->Tolerance, 'g', 6));
      values << OutsideText(s);
    } else {
      // A dash, not 0: without a band nothing was compared.
      values << QStringLiteral("none") << QStringLiteral("-");
    }
    for (int i = 0; i < values.size(); ++i)
      DrawText(p, cells[i], values[i], i == 0 ? Qt::AlignLeft : Qt::AlignRight,
               BodyFont(i == 0 || (i == 7 && c.Band && s.Outside > 0)),
               i == 0                                ? ChannelColor(channel)
               : (i == 7 && c.Band && s.Outside > 0) ? QColor(190, 30, 30)
                                                     : kInk);
    p.setPen(QPen(QColor(225, 225, 225), 1));
    p.drawLine(QPointF(area.left(), y + lh), QPointF(area.right(), y + lh));
    y += lh;
  }
  y += 4;
  DrawText(
      p, QRectF(area.left(), y, area.width(), lh),
      QStringLiteral("Readings are those taken while the channel's relay was closed (Set not 0)."),
      Qt::AlignLeft, BodyFont(), kMutedInk);
  y += lh;
  // The note names a path of any length: wrapped, never cut.
  p.setFont(BodyFont());
  p.setPen(kMutedInk);
  p.drawText(QRectF(area.left(), y, area.width(), 2 * lh), int(Qt::AlignLeft | Qt::TextWordWrap),
             QString::fromStdString(data.SettingsNote));
  return y + 2 * lh + 4;
}

// ---- Charts ----------------------------------------------------------------

// The chart's scene and the chart in it; the scene owns the chart.
struct ChartScene {
  // Deleting the scene deletes the chart with its series and axes, so the pointers below are valid
  // only while this object lives.
  QGraphicsScene Scene;
  QChart *Chart = nullptr;
  QDateTimeAxis *X = nullptr;
  QValueAxis *Y = nullptr;
};

// Builds one channel's chart at the given size. The time axis spans the whole report rather than
// this channel's own records, so the charts can be compared side by side.
std::unique_ptr<ChartScene> MakeChart(const ReportData &data, const ChannelReport &c,
                                      const QSizeF &size) {
  auto scene = std::make_unique<ChartScene>();
  auto *chart = new QChart;
  scene->Chart = chart;
  // The scene is rendered once, right after it is built, so an animation would be caught before
  // its end.
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->setBackgroundRoundness(0);
  chart->setMargins(QMargins(4, 4, 4, 4));
  QFont titleFont = BodyFont(true);
  titleFont.setPixelSize(kBodyPixels + 2);
  chart->setTitleFont(titleFont);
  chart->setTitleBrush(ChannelColor(c.Index));
  chart->setTitle(ChannelName(c.Index));
  chart->legend()->setFont(BodyFont());
  chart->legend()->setAlignment(Qt::AlignBottom);

  const qint64 x0 = LogSecsToMSecs(data.FirstSecs);
  qint64 x1 = LogSecsToMSecs(data.LastSecs);
  // A single record, or several in the same second, would leave the axis without length; it gets
  // one minute.
  if (x1 <= x0)
    x1 = x0 + 60000;
  // Infinite ends let the first covered value set both. They stay infinite if there is neither a
  // band nor a point, which is tested before the range is set.
  double yMin = INFINITY, yMax = -INFINITY;
  const auto cover = [&](double v) {
    yMin = std::min(yMin, v);
    yMax = std::max(yMax, v);
  };

  // The band is added first and so lies beneath the lines. Its edges count towards the value
  // range, which keeps it in view even when the readings are far from it.
  if (c.Band) {
    // The area series does not own its edges: they are its children.
    auto *band = new QAreaSeries;
    auto *upper = new QLineSeries(band);
    auto *lower = new QLineSeries(band);
    const double hi = c.Band->Target + c.Band->Tolerance;
    const double lo = c.Band->Target - c.Band->Tolerance;
    upper->append(double(x0), hi);
    upper->append(double(x1), hi);
    lower->append(double(x0), lo);
    lower->append(double(x1), lo);
    band->setUpperSeries(upper);
    band->setLowerSeries(lower);
    band->setName(QStringLiteral("Band (stored now)"));
    band->setBrush(kBandColor);
    band->setPen(QPen(QColor(46, 160, 67, 140), 1));
    chart->addSeries(band);
    cover(hi);
    cover(lo);
  }
  auto *set = new QLineSeries;
  set->setName(QStringLiteral("Set"));
  set->setPen(QPen(kSetColor, 1.5, Qt::DashLine));
  QList<QPointF> setPoints;
  for (size_t i = 0; i < c.SetPoints.size(); ++i) {
    const double x = double(LogSecsToMSecs(c.SetPoints[i].Secs));
    // Holds the old value up to the moment of change, so the line makes steps instead of slopes: 5
    // V at 10 s and 7 V at 20 s become (10, 5), (20, 5), (20, 7).
    if (i > 0)
      setPoints.append(QPointF(x, c.SetPoints[i - 1].Value));
    setPoints.append(QPointF(x, c.SetPoints[i].Value));
    cover(c.SetPoints[i].Value);
  }
  set->replace(setPoints);
  // One line per stretch of records: none drawn across a pause in the log.
  const std::vector<size_t> gaps = GapStarts(c.Readings, c.BinSecs);
  const bool showPoints = c.Readings.size() <= 120; // a few records would vanish as a bare line
  std::vector<QLineSeries *> segments;
  QList<QPointF> readPoints;
  size_t nextGap = 0;
  // Runs one past the last reading to close the final stretch. Five readings with a gap at index 3
  // give the stretches 0 to 2 and 3 to 4; no readings give one empty series, which still puts
  // "Reading" in the legend.
  for (size_t i = 0; i <= c.Readings.size(); ++i) {
    const bool gapHere = nextGap < gaps.size() && gaps[nextGap] == i;
    if (i == c.Readings.size() || gapHere) {
      auto *segment = new QLineSeries;
      segment->setName(QStringLiteral("Reading"));
      segment->setPen(QPen(ChannelColor(c.Index), 1.5));
      segment->setPointsVisible(showPoints);
      segment->replace(readPoints);
      segments.push_back(segment);
      readPoints.clear();
      if (gapHere)
        ++nextGap;
    }
    if (i == c.Readings.size())
      break;
    readPoints.append(QPointF(double(LogSecsToMSecs(c.Readings[i].Secs)), c.Readings[i].Value));
    cover(c.Readings[i].Value);
  }
  // The set line goes over the readings, which would hide it.
  for (QLineSeries *segment : segments)
    chart->addSeries(segment);
  chart->addSeries(set);
  // Each stretch brings its own legend marker, and markers exist only once the series is in the
  // chart. Keeping the first alone leaves a single "Reading" entry.
  for (size_t k = 1; k < segments.size(); ++k)
    for (QLegendMarker *marker : chart->legend()->markers(segments[k]))
      marker->setVisible(false);

  auto *x = new QDateTimeAxis;
  const qint64 span = x1 - x0;
  // Up to an hour shows seconds, up to two days the day with hours and minutes, anything longer
  // only the date.
  x->setFormat(span <= 3600000LL        ? QStringLiteral("HH:mm:ss")
               : span <= 2 * 86400000LL ? QStringLiteral("dd.MM. HH:mm")
                                        : QStringLiteral("yyyy-MM-dd"));
  // Room for a date label every 120 pixels or so.
  x->setTickCount(std::clamp(int(size.width() / 120), 3, 6));
  x->setLabelsFont(BodyFont());
  x->setRange(QDateTime::fromMSecsSinceEpoch(x0), QDateTime::fromMSecsSinceEpoch(x1));
  auto *y = new QValueAxis;
  if (!std::isfinite(yMin)) {
    yMin = 0;
    yMax = 1;
  }
  // Leaves 8 % free above and below. A constant 5 V has no range to take a share of and gets 4.5
  // to 5.5.
  const double pad = yMax > yMin ? (yMax - yMin) * 0.08 : 0.5;
  y->setRange(yMin - pad, yMax + pad);
  y->setLabelsFont(BodyFont());
  y->setTitleText(QStringLiteral("V"));
  y->setTitleFont(BodyFont());
  // Widens the range to round tick values, so it has to follow setRange; the final limits are to
  // be read from the axis, not from yMin and yMax.
  y->applyNiceNumbers();
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  // Attaching works only after both the series and the axes belong to the chart. A series left out
  // would not follow the axis ranges.
  for (QAbstractSeries *series : chart->series()) {
    series->attachAxis(x);
    series->attachAxis(y);
  }
  scene->X = x;
  scene->Y = y;
  scene->Scene.addItem(chart);
  chart->setGeometry(QRectF(QPointF(0, 0), size));
  // Fixes the scene to the chart's size. Otherwise the scene would take its extent from its items,
  // and the rendering could be scaled.
  scene->Scene.setSceneRect(QRectF(QPointF(0, 0), size));
  return scene;
}

// Fills the grid from left to right, then downwards: the fourth chart (k = 3) goes to the second
// row, right column. places may be null when no positions are wanted.
void DrawCharts(QPainter &p, const QRectF &area, const ReportData &data,
                const std::vector<int> &channels, double chartHeight,
                std::vector<ChartPlace> *places) {
  const double width = area.width() / kChartColumns;
  for (size_t k = 0; k < channels.size(); ++k) {
    const QRectF target(area.left() + double(k % kChartColumns) * width,
                        area.top() + double(k / kChartColumns) * chartHeight, width, chartHeight);
    const ChannelReport &c = data.Channels[channels[k]];
    std::unique_ptr<ChartScene> chart = MakeChart(data, c, target.size());
    chart->Scene.render(&p, target, chart->Scene.sceneRect());
    if (places) {
      ChartPlace place;
      place.Channel = c.Index;
      // The plot area is in the chart's own coordinates; adding the cell's corner turns it into a
      // position on the target. The limits are taken from the axes because the value axis may have
      // been widened.
      place.PlotArea = chart->Chart->plotArea().translated(target.topLeft());
      place.XMin = chart->X->min().toMSecsSinceEpoch();
      place.XMax = chart->X->max().toMSecsSinceEpoch();
      place.YMin = chart->Y->min();
      place.YMax = chart->Y->max();
      places->push_back(place);
    }
  }
}

} // namespace

qint64 LogSecsToMSecs(int64_t secs) {
  // Rounds down for times before 1970 too, so the time of day is never negative: -1 gives day -1
  // and 86399, that is 1969-12-31 23:59:59.
  const int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
  const int64_t tod = secs - days * 86400;
  // The log's clock reading is taken as local time, with the offset in force on that date. Axis
  // labels and texts convert back to local time and so show the time as logged.
  const QDateTime local(QDate::fromJulianDay(days + kUnixEpochJulianDay),
                        QTime(0, 0).addSecs(int(tod)), Qt::LocalTime);
  return local.toMSecsSinceEpoch();
}

ReportImage RenderReportImage(const ReportData &data, const ReportHeader &header) {
  const std::vector<int> channels = UsedChannels(data);
  // Rounded up, so three channels take two rows; without used channels there are no chart rows.
  const int rows = int((channels.size() + kChartColumns - 1) / kChartColumns);
  const int height =
      2 * kMargin + HeaderHeight(data) + SummaryHeight(data) + rows * kPngChartHeight;
  ReportImage result;
  result.Image = QImage(kPngWidth, height, QImage::Format_RGB32);
  // A new QImage holds undefined pixels until it is filled.
  result.Image.fill(Qt::white);
  QPainter p(&result.Image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF area(kMargin, kMargin, kPngWidth - 2 * kMargin, height - 2 * kMargin);
  // The image is a single page, so the page text stays empty.
  double y = DrawHeader(p, area, data, header, QString());
  y = DrawSummary(p, QRectF(area.left(), y, area.width(), area.bottom() - y), data);
  DrawCharts(p, QRectF(area.left(), y, area.width(), area.bottom() - y), data, channels,
             kPngChartHeight, &result.Charts);
  return result;
}

bool WriteReportPdf(const ReportData &data, const ReportHeader &header, const QString &path,
                    QString &error) {
  QPdfWriter writer(path);
  // Must be set before width and height are read, as it decides their unit. At 96 per inch, A4
  // less its margins is about 703 wide, which suits the pixel sizes used for fonts and gaps.
  writer.setResolution(96);
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                   QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter));
  writer.setTitle(QStringLiteral("Kivota 6 run report"));
  writer.setCreator(QStringLiteral("kivota6 %1").arg(header.Version));
  QPainter p;
  if (!p.begin(&writer)) {
    error = QStringLiteral("cannot write %1").arg(path);
    return false;
  }
  p.setRenderHint(QPainter::Antialiasing);
  const std::vector<int> channels = UsedChannels(data);
  // Eight channels take two pages. At least one page is made, so a log without records still
  // yields the header and the notice.
  const int pages = std::max(1, int((channels.size() + kChartsPerPage - 1) / kChartsPerPage));
  const QRectF area(QPointF(0, 0), QSizeF(writer.width(), writer.height()));
  for (int page = 0; page < pages; ++page) {
    if (page > 0)
      writer.newPage();
    const QString pageText =
        pages > 1 ? QStringLiteral("page %1 of %2").arg(page + 1).arg(pages) : QString();
    // The header is repeated on each page, the summary drawn on the first only.
    double y = DrawHeader(p, area, data, header, pageText);
    if (page == 0)
      y = DrawSummary(p, QRectF(area.left(), y, area.width(), area.bottom() - y), data);
    // Both ends are held to the list's length: with eight channels the second page gets entries 6
    // and 7, and with none the range is empty.
    const auto begin =
        channels.begin() + std::min<ptrdiff_t>(page * kChartsPerPage, ptrdiff_t(channels.size()));
    const auto end = channels.begin() +
                     std::min<ptrdiff_t>((page + 1) * kChartsPerPage, ptrdiff_t(channels.size()));
    const std::vector<int> onPage(begin, end);
    // The height below the header or summary is split into three rows however many charts the page
    // holds. Charts on the first page are therefore lower, and a part-filled page keeps blank
    // space at the bottom.
    const int rows = kChartsPerPage / kChartColumns;
    DrawCharts(p, QRectF(area.left(), y, area.width(), area.bottom() - y), data, onPage,
               (area.bottom() - y) / rows, nullptr);
  }
  // Ending the painter completes the document, so failure here is reported like a failed start.
  if (!p.end()) {
    error = QStringLiteral("cannot write %1").arg(path);
    return false;
  }
  return true;
}
