#pragma once
// Drawing a report: a header with the program's version and the files read,
// a summary table, and one chart per channel in use (readings, the set
// voltage as a step line, the stored band shaded), with Qt Charts. A PDF has
// A4 pages of up to six charts; a PNG holds everything in one image.
// Charts are widgets of the graphics scene: a QApplication must exist (the
// offscreen platform will do).

#include "report/ReportData.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <vector>

struct ReportHeader {
  QString Version;   // the program's
  QString CreatedAt; // when the report was made, as shown
};

// Where a channel's chart landed, so its points can be found in the image.
struct ChartPlace {
  int Channel = 0;
  QRectF PlotArea;           // in image pixels
  qint64 XMin = 0, XMax = 0; // msecs since the epoch at the plot's left and right
  double YMin = 0, YMax = 0; // volts at the plot's bottom and top
};

struct ReportImage {
  QImage Image;
  std::vector<ChartPlace> Charts;
};

ReportImage RenderReportImage(const ReportData &data, const ReportHeader &header);

// False with a message when the file cannot be written.
bool WriteReportPdf(const ReportData &data, const ReportHeader &header, const QString &path,
                    QString &error);

// A time of the log (local time as written, seconds since 1970) as the
// msecs since the epoch a date-time axis shows as that local time.
qint64 LogSecsToMSecs(int64_t secs);
