// What a run report of a long soak test costs: a log of one record a minute
// (eight channels, a month and a year of them, the year about 525 000
// records) is written once, then read, gathered and drawn as a PNG, as
// `kivota6 --report` does. The peak resident memory after each size shows
// that the report streams its logs: a year needs no more than a month.
//
//   QT_QPA_PLATFORM=offscreen ./ReportBench --benchmark_repetitions=3

#include "QtBenchMain.h"
#include "report/Report.h"

#include <QApplication>
#include <QDate>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>

namespace {

QTemporaryDir &Folder() {
  static QTemporaryDir dir;
  return dir;
}

// A log of `records` records a minute apart from 2026-01-01 0:00, written
// the way the program writes one: the locale's short date, h:mm:ss, eight
// channels with a little noise, a spike now and then.
std::string LogOf(int64_t records) {
  static std::map<int64_t, std::string> made;
  auto it = made.find(records);
  if (it != made.end())
    return it->second;
  const std::string path =
      Folder().filePath(QStringLiteral("log-%1.csv").arg(records)).toStdString();
  std::FILE *f = std::fopen(path.c_str(), "wb");
  std::fputs("\"Date\",\"Time\",\"Customer\",\"Reference Number\"", f);
  for (int n = 1; n <= 8; ++n)
    std::fprintf(f, ",\"PS%d Set\",\"PS%d Read\"", n, n);
  std::fputs(",\"Time Set\",\"Time Left\"\r\n", f);
  const QLocale locale = QLocale::system();
  const QDate start(2026, 1, 1);
  const double targets[8] = {5, 12, 3.3, 24, 5, 15, 1.8, 48};
  uint32_t noise = 12345;
  for (int64_t i = 0; i < records; ++i) {
    const int64_t day = i / 1440, minute = i % 1440;
    static std::string dateText;
    static int64_t dateDay = -1;
    if (day != dateDay) {
      dateText = locale.toString(start.addDays(day), QLocale::ShortFormat).toStdString();
      dateDay = day;
    }
    std::fprintf(f, "%s,%d:%02d:00,\"Soak lab\",\"R-2026-17\"", dateText.c_str(), int(minute / 60),
                 int(minute % 60));
    for (int c = 0; c < 8; ++c) {
      noise = noise * 1664525u + 1013904223u;
      double v = targets[c] * (1.0 + (double(noise >> 8) / 16777216.0 - 0.5) * 0.01);
      if (i % 100003 == 50000 + c)
        v = targets[c] * 1.3;
      std::fprintf(f, ",%g,%.2f", targets[c], v);
    }
    std::fprintf(f, ",8760:00:00,%d:00:00\r\n", int((records - i) / 60));
  }
  std::fclose(f);
  made[records] = path;
  return path;
}

double PeakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

void BM_ReportPng(benchmark::State &state) {
  ReportOptions options;
  options.Logs = {LogOf(state.range(0))};
  options.Output = Folder().filePath(QStringLiteral("report.png")).toStdString();
  options.SettingsPath = Folder().filePath(QStringLiteral("none.reg")).toStdString();
  options.Version = QStringLiteral("bench");
  for (auto _ : state) {
    std::string message;
    if (RunReport(options, message) != 0)
      state.SkipWithError(message.c_str());
  }
  state.counters["records"] = double(state.range(0));
  state.counters["log_MB"] =
      double(QFileInfo(QString::fromStdString(options.Logs[0])).size()) / 1e6;
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}
BENCHMARK(BM_ReportPng)
    ->Arg(31 * 1440)
    ->Arg(365 * 1440)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace

int main(int argc, char **argv) { return RunQtBenchmarks(argc, argv); }
