// One run on the simulated bench, recorded when it was first made: the
// settings file an older version wrote goes in, and what the window leaves
// behind (the settings file, the day's CSV log and the relay writes the bench
// saw) must stay byte for byte what was recorded in tests/run/data. A change
// inside the program that changes any of them fails here.
//
// KIVOTA_RECORD=DIR writes the three files into DIR instead of comparing
// (to record them anew after a change that is meant).

#include "TestFiles.h"
#include "TestSupport.h"

#include "device/DeviceTable.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace {

const std::string kData = KIVOTA_SOURCE_DIR "/tests/run/data/";

// The journal's calls without the bench's own clock in front, and without
// the scans (one a tick; their readings are in the log) and the bench's
// file name.
std::string BoardCalls(const std::string &journal) {
  std::istringstream in(journal);
  std::string line, out;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    const std::string call = space == std::string::npos ? line : line.substr(space + 1);
    if (call.rfind("ScanVolts", 0) != 0 && call.rfind("PowerUp", 0) != 0)
      out += call + "\n";
  }
  return out;
}

TEST(RecordedRun, SettingsLogAndRelayWritesStayByteForByte) {
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  const std::string journal = work.filePath(QStringLiteral("journal.txt")).toStdString();
  setenv("VELMIO_SIM_CONFIG", (kData + "recorded.bench").c_str(), 1);
  setenv("VELMIO_SIM_JOURNAL", journal.c_str(), 1);
  DeviceLibrary lib = DeviceLibrary::Open(VELMIO_SIM_PATH);
  ASSERT_TRUE(lib.Loaded());

  TestBench bench;
  const std::string settings = bench.Dir.filePath(QStringLiteral("Kivota_6.reg")).toStdString();
  WriteFile(settings, ReadFile(kData + "recorded-old.reg"));
  const QString oldDir = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(work.path()));

  // Local time moves with the counter, so that each record has its own time.
  const QDateTime start = bench.Now;
  MainFormEnv env = bench.Env(&lib.Api());
  env.LocalNow = [&bench, start] { return start.addMSecs((bench.Counter.Ticks - 1000) / 1000000); };
  {
    TMainForm form(std::move(env));
    for (int n = 0; n < 1000 && form.Diagram->Correcting(); ++n)
      form.Diagram->CorrectionTick();
    form.CustomerEdit->setText(QStringLiteral("Lab 4, \"bay\" 2"));
    form.GoButton->click();
    ASSERT_TRUE(form.Session().RunActive());
    bool paused = false;
    for (int n = 0; n < 100000 && form.Session().RunActive(); ++n) {
      bench.Counter.AdvanceSecs(0.015);
      if (form.Session().Recovering()) {
        if (n % 66 == 0)
          form.Session().RecoverStep();
        continue;
      }
      form.Session().Tick();
      // Once, mid-cycle with relays closed: a pause that waits for the
      // relays, then Resume.
      if (!paused && form.Session().Run().OverallClock > 44.5) {
        paused = true;
        form.GoButton->click();
      }
      if (form.ResumeButton->isEnabled())
        form.ResumeButton->click();
    }
    ASSERT_FALSE(form.Session().RunActive());
  }
  QDir::setCurrent(oldDir);
  // The bench reads them at its first call, which the window made.
  unsetenv("VELMIO_SIM_CONFIG");
  unsetenv("VELMIO_SIM_JOURNAL");

  const std::string log = work.filePath(QStringLiteral("Log 2026.12.15.csv")).toStdString();
  const std::string got[3] = {ReadFile(settings), ReadFile(log), BoardCalls(ReadFile(journal))};
  const char *names[3] = {"recorded-new.reg", "recorded.csv", "recorded-relays.txt"};
  if (const char *record = std::getenv("KIVOTA_RECORD")) {
    for (int i = 0; i < 3; ++i)
      WriteFile(std::string(record) + "/" + names[i], got[i]);
    GTEST_SKIP() << "recorded into " << record;
  }
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(got[i], ReadFile(kData + names[i]));
  }
}

} // namespace
