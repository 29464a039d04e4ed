// The real program logging onto a small disk that fills up: a record that
// meets the full disk is not left torn in the file, the records due while the
// disk is full wait in the program, and once there is room again they are all
// written, in order, each with the time it was taken.
#include "E2eSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// A record every 2 s cycle, taken half a second into it.
constexpr int kCycle = 2;
const std::vector<TChannel> kChannels = {{0, 1, 5.0, 0.5}};
// Fifteen three-byte characters each: long records fill the log's first
// page of the disk in fewer cycles.
std::string Long() {
  std::string text;
  for (int i = 0; i < 15; ++i)
    text += "\xE2\x82\xAC"; // the euro sign
  return text;
}
const std::string kCustomer = Long();
const std::string kRefNum = Long();

// A tmpfs of four pages at a folder, gone with the object.
class TSmallDisk {
public:
  explicit TSmallDisk(const fs::path &at) : At(at) {
    fs::create_directory(At);
    Mounted =
        ::mount("tmpfs", At.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k,mode=0755") == 0;
    if (!Mounted)
      Error = std::strerror(errno);
  }
  ~TSmallDisk() {
    if (Mounted)
      ::umount2(At.c_str(), MNT_DETACH);
  }
  TSmallDisk(const TSmallDisk &) = delete;
  TSmallDisk &operator=(const TSmallDisk &) = delete;

  fs::path At;
  bool Mounted = false;
  std::string Error;
};

// Fills the disk to the last byte with a file of its own.
void Fill(const fs::path &filler) {
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string chunk(512, 'f');
  for (;;) {
    const ssize_t n = ::write(fd, chunk.data(), chunk.size());
    if (n <= 0) {
      EXPECT_EQ(errno, ENOSPC);
      break;
    }
  }
  ::close(fd);
}

int SecondsOfDay(const std::string &hms) {
  int h = 0, m = 0, s = 0;
  if (std::sscanf(hms.c_str(), "%d:%d:%d", &h, &m, &s) != 3)
    return -1;
  return h * 3600 + m * 60 + s;
}

TEST(LogOnFullDisk, RecordsWaitWholeAndGoOutInTimeOrderWhenThereIsRoomAgain) {
  TScratch scratch;
  TSmallDisk disk(scratch.File("disk"));
  if (!disk.Mounted)
    GTEST_SKIP() << "a small tmpfs could not be mounted for the working folder (" << disk.Error
                 << "); this test needs the right to mount (root)";

  const auto settings = scratch.File("Kivota_6.reg");
  const auto bench = scratch.File("bench.txt");
  const auto journal = scratch.File("journal.txt");
  WriteFile(settings, ShortRunSettings(kCycle, 600, kCustomer, kRefNum, kChannels));
  WriteFile(bench, "seed 7\nsupply all noise=0\n");
  TProgram::Options options =
      BenchOptions(scratch, settings, bench, journal, scratch.MakeFifo("cmd"));
  options.WorkDir = disk.At;
  TProgram program(options);

  ASSERT_TRUE(WaitUntilStartEnabled(program, 30.0)) << program.StderrText();
  program.Send("click GoButton");

  // The first record makes the day's file; then the disk is filled up, with
  // room left only in the log's own page, which the next records use up.
  std::vector<fs::path> logs;
  ASSERT_TRUE(PollUntil(
      [&] {
        logs = LogFiles(disk.At);
        return logs.size() == 1 && fs::file_size(logs[0]) > 0;
      },
      15.0, 0.05))
      << "no log file with a record in it";
  const fs::path log = logs[0];
  const fs::path filler = disk.At / "filler.bin";
  Fill(filler);

  std::string report;
  const auto waiting = [&](const std::string &count) {
    report = program.Label("USBReportLabel").value_or("?");
    return report.find("(" + count + " records waiting)") != std::string::npos;
  };
  // A 4 KiB page holds some twenty records of this run: forty seconds and more.
  ASSERT_TRUE(PollUntil([&] { return waiting("3"); }, 150.0, 0.25)) << report;
  EXPECT_EQ(report, "Error writing log file " + log.filename().string() +
                        ": No space left on device (3 records waiting)");

  // The record that met the full disk left nothing of itself in the file.
  std::string partial;
  std::vector<std::string> lines;
  ASSERT_TRUE(PollUntil(
      [&] {
        lines = CsvLines(ReadFile(log), &partial);
        return partial.empty();
      },
      2.0, 0.1))
      << "the file ends in a torn record: " << partial;
  ASSERT_GE(lines.size(), 3u);
  for (size_t i = 1; i < lines.size(); ++i)
    EXPECT_EQ(SplitCsv(lines[i]).size(), 22u) << lines[i];
  const size_t onDiskWhileFull = lines.size() - 1;

  // Room again: the waiting records go out with the next one.
  fs::remove(filler);
  const double freed = MonoNow();
  ASSERT_TRUE(PollUntil(
      [&] {
        report = program.Label("USBReportLabel").value_or("?");
        return report.empty();
      },
      3 * kCycle + 10.0, 0.1))
      << "the error stays: " << report;

  std::this_thread::sleep_for(std::chrono::seconds(2 * kCycle));
  program.Send("click StopButton");
  ASSERT_TRUE(PollUntil([&] { return program.Button("GoButton") == "enabled Start"; }, 10.0, 0.1));
  EXPECT_EQ(program.Label("USBReportLabel"), "") << "nothing waits at End";
  program.Send("quit");
  const auto status = program.WaitExit(10.0);
  ASSERT_TRUE(status.has_value()) << "quit did not end the program";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(program.StderrText().find("of the test log"), std::string::npos)
      << program.StderrText();

  // Every line is whole: 22 fields and its CRLF, the header first.
  const std::string text = ReadFile(log);
  lines = CsvLines(text, &partial);
  EXPECT_EQ(partial, "") << "the file does not end in a line end";
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], ExpectedLogHeader());
  std::vector<int> times;
  for (size_t i = 1; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(lines[i].find('\r'), std::string::npos);
    EXPECT_EQ(lines[i].find('\n'), std::string::npos);
    const std::vector<std::string> fields = SplitCsv(lines[i]);
    ASSERT_EQ(fields.size(), 22u);
    EXPECT_EQ(fields[2], "\"" + kCustomer + "\"");
    EXPECT_EQ(fields[3], "\"" + kRefNum + "\"");
    EXPECT_EQ(fields[4], "5");
    times.push_back(SecondsOfDay(fields[1]));
  }
  // The records of the full period are all there, each with its own time:
  // one every cycle, in order, no gap and none stamped with the moment it
  // finally reached the disk.
  ASSERT_GT(times.size(), onDiskWhileFull + 3);
  for (size_t i = 1; i < times.size(); ++i) {
    int step = times[i] - times[i - 1];
    if (step < -43200)
      step += 86400; // past midnight
    EXPECT_GE(step, kCycle - 1) << "records " << i << " and " << i + 1;
    EXPECT_LE(step, kCycle + 2) << "records " << i << " and " << i + 1;
  }
  // Taken before the room came back: those on the disk while it was full and
  // at least the three that waited.
  const int freedAt = SecondsOfDay(LocalTimeText(freed));
  size_t takenBefore = 0;
  for (int t : times)
    if (t <= freedAt)
      ++takenBefore;
  EXPECT_GE(takenBefore, onDiskWhileFull + 3) << "room came back at " << LocalTimeText(freed);
}

} // namespace
} // namespace e2e
