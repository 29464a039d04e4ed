// The simulated bench: its model under a hand-driven clock, and the built
// library with its bench file and journal.

#include "device/sim/SimBench.h"
#include "TestFiles.h"
#include "device/DeviceState.h"
#include "device/DeviceTable.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

using namespace velmio_sim;

// Uses EXPECT because ASSERT returns without a value and so cannot be used in a function that
// returns one. After a parse error the test is marked failed but goes on with whatever
// configuration came back.
BenchConfig Bench(std::string_view text) {
  const BenchParseResult parsed = ParseBenchConfig(text);
  EXPECT_TRUE(parsed.Ok) << parsed.ErrorLine << ": " << parsed.Error;
  return parsed.Config;
}

// A bench on a clock that moves only when the test says so.
struct Model {
  // Time and Journal are declared ahead of Sim, so they are constructed before it and destroyed
  // after it. The callbacks given to Sim refer to both.
  double Time = 100.0;
  std::vector<std::string> Journal;
  SimBench Sim;

  // The callbacks capture this, so a Model must stay where it was built: a copy's Sim would still
  // read the first one's clock and write to its journal.
  explicit Model(BenchConfig config)
      : Sim(
            std::move(config), [this] { return Time; },
            [this](const std::string &line) { Journal.push_back(line); }) {}
  explicit Model(std::string_view text = "") : Model(Bench(text)) {}

  // Splits the image low byte first: 0x0100 is sent as the bytes 0x00, 0x01. Bits 0 to 7 are the
  // relays, and a clear bit closes one.
  uint32_t Write(uint32_t device, uint32_t image) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(image), static_cast<uint8_t>(image >> 8)};
    return Sim.WriteOutputs(device, bytes);
  }
  // The size goes by pointer, hence the local variable. An ADC board refuses to scan until this
  // has succeeded once.
  uint32_t Configure(uint32_t device) {
    uint32_t size = kAdcConfigSize;
    return Sim.LoadAdcConfig(device, kAdcConfigBlock.data(), &size);
  }
  // A refused scan is recorded as a failure and whatever is in the array is returned, which starts
  // as zeros.
  std::array<double, kInputCount> Scan(uint32_t device = 1) {
    std::array<double, kInputCount> volts{};
    EXPECT_EQ(Sim.ScanVolts(device, volts.data()), 0u);
    return volts;
  }
};

TEST(SimBench, TheDefaultBenchHasARelayBoardAtZeroAndAnAdcBoardAtOne) {
  Model m;
  // Bit n of the mask stands for device n, so 0x3 means devices 0 and 1; index 2 below is the
  // first one without a board.
  EXPECT_EQ(m.Sim.DeviceMask(), 0x3u);
  uint32_t pid = 0;
  EXPECT_EQ(m.Sim.ProductId(0, &pid), 0u);
  EXPECT_EQ(pid, 0x7A10u);
  EXPECT_EQ(m.Sim.ProductId(1, &pid), 0u);
  EXPECT_EQ(pid, 0x7A40u);
  EXPECT_EQ(m.Sim.ProductId(2, &pid), kNoSuchDevice);
  uint8_t lines[4] = {};
  EXPECT_EQ(m.Sim.ReadLines(0, lines), 0u);
  EXPECT_EQ(lines[0], 0xFF) << "all relays open at power-up";
}

TEST(SimBench, RelaysReadBackAsWrittenAndTheOtherLinesFloatHigh) {
  Model m("closed-at-power-up 1 6\n");
  uint8_t lines[4] = {};
  ASSERT_EQ(m.Sim.ReadLines(0, lines), 0u);
  // Relays 1 and 6 are closed, so bits 1 and 6 are clear: 0xFF less 0x02 less 0x40 is 0xBD.
  EXPECT_EQ(lines[0], 0xBD);
  EXPECT_EQ(lines[1], 0xFF);
  EXPECT_EQ(lines[3], 0xFF);
  ASSERT_EQ(m.Write(0, 0x00F0), 0u);
  ASSERT_EQ(m.Sim.ReadLines(0, lines), 0u);
  EXPECT_EQ(lines[0], 0xF0);
}

TEST(SimBench, AClosedRelayPutsTheSupplyThroughTheDividerAndAnOpenOneReadsAboutZero) {
  Model m("supply 3 volts=12\n");
  ASSERT_EQ(m.Configure(1), 0u);
  // Clears bits 0 and 3, giving 0xF6. Supply 0 keeps its 5 V and reads 0.5 after the divide by
  // ten, while supply 3 at 12 V reads 1.2. The tolerance of 0.01 leaves room for the default
  // noise.
  ASSERT_EQ(m.Write(0, 0xFF & ~((1u << 0) | (1u << 3))), 0u);
  const auto volts = m.Scan();
  EXPECT_NEAR(volts[0], 0.5, 0.01);
  EXPECT_NEAR(volts[3], 1.2, 0.01);
  // Inputs 1 to 6 in this list have open relays; 7 does too, and 8 and 15 lie beyond the eight
  // relays altogether.
  for (int i : {1, 2, 4, 5, 6, 7, 8, 15})
    EXPECT_NEAR(volts[static_cast<size_t>(i)], 0.0, 0.01) << "input " << i;
}

TEST(SimBench, OffsetAndNoiseShowInTheReading) {
  // The offset is added ahead of the divider: 0.3 / 10 = 0.03 with the relay open, and (5 + 0.3) /
  // 10 = 0.53 once 0xFB closes relay 2. Noise is off so that exact values can be compared.
  Model m("supply 2 volts=5 noise=0 offset=0.3\nsupply 4 noise=0\n");
  ASSERT_EQ(m.Configure(1), 0u);
  EXPECT_DOUBLE_EQ(m.Scan()[2], 0.03) << "open: the offset alone";
  EXPECT_DOUBLE_EQ(m.Scan()[4], 0.0);
  ASSERT_EQ(m.Write(0, 0xFB), 0u);
  EXPECT_DOUBLE_EQ(m.Scan()[2], 0.53);
}

TEST(SimBench, TheSameSeedGivesTheSameReadingsAndAnotherSeedOthers) {
  Model a("seed 7\n"), b("seed 7\n"), c("seed 8\n");
  // All three get the same calls in the same order, so the seed is the one difference between
  // them. Closing every relay puts all the supplies on the inputs.
  for (Model *m : {&a, &b, &c}) {
    ASSERT_EQ(m->Configure(1), 0u);
    ASSERT_EQ(m->Write(0, 0x00), 0u);
  }
  // Several scans are compared because the noise has to stay in step from one scan to the next,
  // not just at the start.
  for (int scan = 0; scan < 3; ++scan) {
    const auto va = a.Scan(), vb = b.Scan(), vc = c.Scan();
    EXPECT_EQ(va, vb);
    EXPECT_NE(va, vc);
  }
}

TEST(SimBench, CallsThatDoNotFitTheBoardAreRefused) {
  Model m;
  double volts[kInputCount] = {};
  uint8_t lines[4] = {};
  uint32_t size = kAdcConfigSize;
  // The same call gives three different refusals: a board of the right kind not yet configured, a
  // board of the wrong kind, and an index with no board.
  EXPECT_EQ(m.Sim.ScanVolts(1, volts), kNotConfigured);
  EXPECT_EQ(m.Sim.ScanVolts(0, volts), kWrongBoard);
  EXPECT_EQ(m.Sim.ScanVolts(5, volts), kNoSuchDevice);
  EXPECT_EQ(m.Sim.ReadLines(1, lines), kWrongBoard);
  EXPECT_EQ(m.Write(1, 0xFF), kWrongBoard);
  EXPECT_EQ(m.Sim.LoadAdcConfig(0, kAdcConfigBlock.data(), &size), kWrongBoard);
  size = 16;
  EXPECT_EQ(m.Sim.LoadAdcConfig(1, kAdcConfigBlock.data(), &size), kBadArgument);
  // A copy is altered in a single byte, with the size correct again, so the refusal can come from
  // the block's content alone.
  auto block = kAdcConfigBlock;
  block[18] = 0;
  size = kAdcConfigSize;
  EXPECT_EQ(m.Sim.LoadAdcConfig(1, block.data(), &size), kBadArgument);
  // Neither rejected attempt may leave the board half configured; it still refuses to scan until a
  // valid block arrives.
  EXPECT_EQ(m.Sim.ScanVolts(1, volts), kNotConfigured);
  EXPECT_EQ(m.Configure(1), 0u);
  EXPECT_EQ(m.Sim.ScanVolts(1, volts), 0u);
}

TEST(SimBench, AnImageWithItsHighByteSetIsRefusedAndChangesNothing) {
  Model m;
  // The low byte is 0x00, which would close every relay if it were applied. Relays still at 0xFF
  // prove that the image is checked before anything changes.
  EXPECT_EQ(m.Write(0, 0x0100), kBadArgument);
  EXPECT_EQ(m.Sim.Relays(0), 0xFF);
}

TEST(SimBench, ClosingADeviceKeepsItsRelaysAndConfiguration) {
  Model m;
  ASSERT_EQ(m.Configure(1), 0u);
  ASSERT_EQ(m.Write(0, 0xFE), 0u);
  // Walks through all 32 indices the mask can hold, so most of these calls name a device that is
  // not there. They must do no harm either.
  for (uint32_t j = 0; j < 32; ++j)
    m.Sim.CloseDevice(j);
  EXPECT_EQ(m.Sim.Relays(0), 0xFE);
  double volts[kInputCount];
  EXPECT_EQ(m.Sim.ScanVolts(1, volts), 0u);
}

TEST(SimBench, SuppliesGoThroughTheHighestRelayBoard) {
  Model m("relay-board index=2\nrelay-board index=5\nadc-board index=0\n");
  EXPECT_EQ(m.Sim.DeviceMask(), (1u << 0) | (1u << 2) | (1u << 5));
  ASSERT_EQ(m.Configure(0), 0u);
  // Closing every relay on board 2 brings no voltage to the inputs, because the supplies are wired
  // through board 5, the highest index. Closing relay 0 there with 0xFE gives the usual 0.5.
  ASSERT_EQ(m.Write(2, 0x00), 0u);
  EXPECT_NEAR(m.Scan(0)[0], 0.0, 0.01);
  ASSERT_EQ(m.Write(5, 0xFE), 0u);
  EXPECT_NEAR(m.Scan(0)[0], 0.5, 0.01);
}

TEST(SimBench, AFaultTakesHoldAtItsSecondAfterTheFirstRelayWrite) {
  // The two faults overlap on purpose. Counted from the first write at 500 s, the first holds
  // channel 2 at 0 V from 530 to 540, and the second sets 3 V from 535 with no end.
  Model m("supply all noise=0\nfault at=30 channel=2 volts=0 until=40\n"
          "fault at=35 channel=2 volts=3\n");
  ASSERT_EQ(m.Configure(1), 0u);
  m.Time = 500.0; // long before the first write: the clock alone does nothing
  EXPECT_EQ(m.Sim.SupplyVolts(2), 5.0);
  ASSERT_EQ(m.Write(0, 0xFB), 0u); // the run's first write, at 500 s
  struct {
    double At;
    double Reading;
  } const timeline[] = {{529.9, 0.5}, {530.0, 0.0}, {534.9, 0.0}, {535.0, 0.3},
                        {539.9, 0.3}, {540.0, 0.3}, {900.0, 0.3}};
  for (const auto &point : timeline) {
    m.Time = point.At;
    EXPECT_DOUBLE_EQ(m.Scan()[2], point.Reading) << "at " << point.At;
  }
  ASSERT_EQ(m.Write(0, 0xFF), 0u);
  EXPECT_DOUBLE_EQ(m.Scan()[2], 0.0) << "an open relay hides the supply";
}

TEST(SimBench, ScriptedFailuresHitTheNamedCallsAndChangeNothing) {
  // after=1 lets the first write through and next=2 fails the two that follow, so the fourth
  // succeeds. Relays still at 0xFE in between show that neither 0xFC nor 0xF8 was applied.
  Model m("fail call=WriteOutputs next=2 after=1 code=5\n");
  EXPECT_EQ(m.Write(0, 0xFE), 0u);
  EXPECT_EQ(m.Write(0, 0xFC), 5u);
  EXPECT_EQ(m.Write(0, 0xF8), 5u);
  EXPECT_EQ(m.Sim.Relays(0), 0xFE);
  EXPECT_EQ(m.Write(0, 0xF0), 0u);
  EXPECT_EQ(m.Sim.Relays(0), 0xF0);
}

TEST(SimBench, AFailedReadLeavesTheBufferAlone) {
  Model m("fail call=ReadLines next=1 code=9\n");
  // Distinct values that a real read would not give, so any write into the buffer by the failing
  // call would show.
  uint8_t lines[4] = {1, 2, 3, 4};
  EXPECT_EQ(m.Sim.ReadLines(0, lines), 9u);
  EXPECT_EQ(lines[0], 1);
  EXPECT_EQ(lines[3], 4);
  EXPECT_EQ(m.Sim.ReadLines(0, lines), 0u);
  EXPECT_EQ(lines[0], 0xFF);
}

// Gives one entry per scan, true where the scan returned the scripted code 7. Another non-zero
// status would count as no failure, so the scripts passed in must use code=7.
std::vector<bool> FailurePattern(std::string_view text, int calls) {
  Model m(text);
  EXPECT_EQ(m.Configure(1), 0u);
  std::vector<bool> failed;
  double volts[kInputCount];
  for (int i = 0; i < calls; ++i)
    failed.push_back(m.Sim.ScanVolts(1, volts) == 7u);
  return failed;
}

TEST(SimBench, RandomFailuresFollowTheirProbabilityAndTheSeed) {
  const auto always = FailurePattern("fail call=ScanVolts probability=1 code=7\n", 50);
  EXPECT_EQ(std::count(always.begin(), always.end(), true), 50);
  const auto never = FailurePattern("fail call=ScanVolts probability=0 code=7\n", 50);
  EXPECT_EQ(std::count(never.begin(), never.end(), true), 0);
  const auto tenth = FailurePattern("seed 3\nfail call=ScanVolts probability=0.1 code=7\n", 2000);
  const auto failures = std::count(tenth.begin(), tenth.end(), true);
  // 2000 calls at 0.1 should give about 200 failures with a standard deviation near 13, so the
  // bounds lie some six deviations out. The seed is fixed, so the count is the same on every run.
  EXPECT_GT(failures, 120);
  EXPECT_LT(failures, 280);
  EXPECT_EQ(tenth, FailurePattern("seed 3\nfail call=ScanVolts probability=0.1 code=7\n", 2000));
  EXPECT_NE(tenth, FailurePattern("seed 4\nfail call=ScanVolts probability=0.1 code=7\n", 2000));
}

TEST(SimBench, TheJournalHasOneParsableLinePerCall) {
  Model m("fail call=WriteOutputs next=1 after=1 code=5\n");
  // Has more than six decimals, to show that the journal rounds the time: 12.3456789 becomes
  // 12.345679.
  m.Time = 12.3456789;
  m.Sim.DeviceMask();
  uint32_t pid;
  m.Sim.ProductId(1, &pid);
  m.Sim.CloseDevice(7);
  uint8_t lines[4];
  m.Sim.ReadLines(0, lines);
  m.Write(0, 0xFE);
  m.Write(0, 0xFC);
  m.Configure(1);
  m.Scan();
  // Eight calls give eight lines. Refused calls are journalled like the others, such as closing
  // the absent device 7 and the second write, which the script fails.
  ASSERT_EQ(m.Journal.size(), 8u);
  EXPECT_EQ(m.Journal[0], "12.345679 DeviceMask mask=0x00000003");
  EXPECT_EQ(m.Journal[1], "12.345679 ProductId dev=1 pid=0x7a40 status=0");
  EXPECT_EQ(m.Journal[2], "12.345679 CloseDevice dev=7 status=1");
  EXPECT_EQ(m.Journal[3], "12.345679 ReadLines dev=0 lines=0xffffffff status=0");
  EXPECT_EQ(m.Journal[4], "12.345679 WriteOutputs dev=0 image=0x00fe status=0");
  EXPECT_EQ(m.Journal[5], "12.345679 WriteOutputs dev=0 image=0x00fc status=5");
  EXPECT_EQ(m.Journal[6], "12.345679 LoadAdcConfig dev=1 size=20 status=0");
  // The noise makes the readings unpredictable here, so their form is checked: one number and
  // fifteen more after commas, each with six decimals.
  EXPECT_TRUE(
      std::regex_match(m.Journal[7], std::regex(R"(12\.345679 ScanVolts dev=1 status=0 volts=)"
                                                R"(-?\d+\.\d{6}(,-?\d+\.\d{6}){15})")))
      << m.Journal[7];
}

TEST(SimBench, HugeReadingsAreJournalledDigitForDigit) {
  // Relay 0 is closed, so input 0 reads 1e60 / 10. Relay 1 stays open, so input 1 shows its offset
  // alone, -1e300 / 10, which takes some 300 digits. Text of that length would be cut short by a
  // small fixed buffer.
  Model m("supply all noise=0\nsupply 0 volts=1e60\nsupply 1 offset=-1e300\n");
  m.Time = 1.0;
  ASSERT_EQ(m.Write(0, 0xFE), 0u);
  ASSERT_EQ(m.Configure(1), 0u);
  m.Scan();
  ASSERT_EQ(m.Journal.size(), 3u);
  const std::string &line = m.Journal[2];
  // The digits are not round because they are the exact decimal values of the nearest doubles to
  // 1e59 and -1e299.
  const std::string start =
      "1.000000 ScanVolts dev=1 status=0 volts="
      "99999999999999997168788049560464200849936328366177157906432.000000,"
      "-1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375"
      "08044786404370444383288387817694252323536043057564479218478670698284838720092657580373783023"
      "37947880900593689532349707999450811190389676408800746527427801424945792587888200568428381156"
      "6947219638686545940054016.000000"
      ",0.000000,";
  EXPECT_EQ(line.substr(0, start.size()), start);
  EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return c >= 32 && c < 127; }))
      << line;
  // Starting one character early keeps the comma that ends the prefix. The prefix covers three
  // readings, so thirteen remain, each led by its comma.
  EXPECT_TRUE(std::regex_match(line.substr(start.size() - 1), std::regex(R"((,-?\d+\.\d{6}){13})")))
      << line;
}

// ---- the built library ---------------------------------------------------

class ScopedEnv {
public:
  // The old value has to be copied before setenv runs, which would replace it and may invalidate
  // the pointer from getenv.
  ScopedEnv(const char *name, const std::string &value) : Name(name) {
    if (const char *old = std::getenv(name))
      Old = old;
    Had = std::getenv(name) != nullptr;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (Had)
      setenv(Name, Old.c_str(), 1);
    else
      unsetenv(Name);
  }

private:
  const char *Name;
  std::string Old;
  bool Had = false;
};

// The library's bench is shared by the whole process and outlives a single test. A test therefore
// sets its environment first and then calls Reset, and the next call into the library builds a
// bench from that environment.
class SimLibrary : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    Lib = DeviceLibrary::Open(VELMIO_SIM_PATH);
    ASSERT_TRUE(Lib.Loaded()) << Lib.Error();
    // RTLD_NOLOAD gives a handle only if the library is already loaded, so Lib must be opened
    // first. This ensures that Reset acts on the very instance behind Lib's table. The handle adds
    // a reference, which TearDown gives back.
    Handle = dlopen(VELMIO_SIM_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(Handle, nullptr);
    Reset = reinterpret_cast<void (*)()>(dlsym(Handle, "VelmioSim_Reset"));
    ASSERT_NE(Reset, nullptr);
  }
  // Runs even when an ASSERT in SetUp failed, hence the null checks. By now the test's ScopedEnv
  // objects are gone and the environment is restored. Reset must be called before dlclose, since
  // its code lives in the library.
  void TearDown() override {
    if (Reset)
      Reset(); // the next test's bench comes from its own environment
    if (Handle)
      dlclose(Handle);
  }
  std::string Path(const char *name) const { return Dir.filePath(name).toStdString(); }
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before the library reads it.
  void WriteBench(const std::string &text) { std::ofstream(Path("bench.txt")) << text; }

  QTemporaryDir Dir;
  DeviceLibrary Lib;
  void *Handle = nullptr;
  void (*Reset)() = nullptr;
};

TEST_F(SimLibrary, ReadsItsBenchFileAndJournalsEveryCall) {
  WriteBench("closed-at-power-up 0 2 5\nfail call=WriteOutputs next=1 after=1 code=5\n");
  ScopedEnv config("VELMIO_SIM_CONFIG", Path("bench.txt"));
  ScopedEnv journal("VELMIO_SIM_JOURNAL", Path("journal.txt"));
  Reset();
  const VelmioApi &api = Lib.Api();
  uint8_t lines[4] = {};
  ASSERT_EQ(api.ReadLines(0, lines), 0u);
  // Relays 0, 2 and 5 are closed: 0xFF less 0x01, 0x04 and 0x20 is 0xDA.
  EXPECT_EQ(lines[0], 0xDA);
  const uint8_t open5[2] = {0xFA, 0x00};
  EXPECT_EQ(api.WriteOutputs(0, open5), 0u);
  EXPECT_EQ(api.WriteOutputs(0, open5), 5u);

  const std::string text = ReadFile(Path("journal.txt"));
  std::istringstream in(text);
  std::vector<std::string> entries;
  for (std::string line; std::getline(in, line);)
    entries.push_back(line);
  // Three calls and the PowerUp line that comes before them. The file is read while the library is
  // still loaded, so entries must reach it without waiting for an unload.
  ASSERT_EQ(entries.size(), 4u) << text;
  EXPECT_NE(entries[0].find(" PowerUp bench=" + Path("bench.txt")), std::string::npos);
  EXPECT_NE(entries[1].find(" ReadLines dev=0 lines=0xffffffda status=0"), std::string::npos);
  const std::regex write(R"((\d+\.\d{6}) WriteOutputs dev=0 image=0x00fa status=(\d+))");
  std::smatch first, second;
  ASSERT_TRUE(std::regex_match(entries[2], first, write)) << entries[2];
  ASSERT_TRUE(std::regex_match(entries[3], second, write)) << entries[3];
  EXPECT_EQ(first[2], "0");
  EXPECT_EQ(second[2], "5");
  // Equal times are allowed, since two calls may fall within the same microsecond.
  EXPECT_LE(std::stod(first[1]), std::stod(second[1])) << "the clock is monotonic";
}

TEST_F(SimLibrary, ABadBenchFileIsReportedWithItsLineAndTheDefaultBenchServes) {
  WriteBench("seed 5\nsupply 9 volts=3\n");
  ScopedEnv config("VELMIO_SIM_CONFIG", Path("bench.txt"));
  Reset();
  // Capturing after Reset is early enough because the bench file is read at the first call that
  // follows, here DeviceMask.
  testing::internal::CaptureStderr();
  const uint32_t mask = Lib.Api().DeviceMask();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(mask, 0x3u);
  EXPECT_NE(err.find("line 2"), std::string::npos) << err;
  EXPECT_NE(err.find(Path("bench.txt")), std::string::npos) << err;
  EXPECT_NE(err.find("default bench"), std::string::npos) << err;
}

TEST_F(SimLibrary, AFaultAtSecondZeroShowsRightAfterTheFirstWrite) {
  // This runs on the library's real clock, so a fault at second zero is the one that needs no
  // waiting. With noise off, 4.5 / 10 must read exactly 0.45.
  WriteBench("supply all noise=0\nfault at=0 channel=0 volts=4.5\n");
  ScopedEnv config("VELMIO_SIM_CONFIG", Path("bench.txt"));
  Reset();
  const VelmioApi &api = Lib.Api();
  uint32_t size = kAdcConfigSize;
  ASSERT_EQ(api.LoadAdcConfig(1, kAdcConfigBlock.data(), &size), 0u);
  const uint8_t close0[2] = {0xFE, 0x00};
  ASSERT_EQ(api.WriteOutputs(0, close0), 0u);
  double volts[kInputCount] = {};
  ASSERT_EQ(api.ScanVolts(1, volts), 0u);
  EXPECT_DOUBLE_EQ(volts[0], 0.45);
}

TEST_F(SimLibrary, ABenchFileLargerThan16MiBIsRefusedByNameAndTheDefaultBenchServes) {
  // A sound bench file, but for its size: its first line would close relay 0.
  std::string text = "closed-at-power-up 0\n";
  const std::string comment = "# " + std::string(1000, 'x') + "\n";
  // Stops at the first size above 16,777,216 bytes, so the file passes the limit by no more than
  // one comment line.
  while (text.size() <= 16u << 20)
    text += comment;
  WriteBench(text);
  ScopedEnv config("VELMIO_SIM_CONFIG", Path("bench.txt"));
  Reset();
  testing::internal::CaptureStderr();
  uint8_t lines[4] = {};
  const uint32_t status = Lib.Api().ReadLines(0, lines);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0u);
  // Had the file been used, relay 0 would be closed and this would read 0xFE.
  EXPECT_EQ(lines[0], 0xFF) << "the default bench, every relay open";
  EXPECT_EQ(err, "velmio-sim: bench file " + Path("bench.txt") +
                     " is larger than 16 MiB; using the default bench\n");
}

TEST_F(SimLibrary, AnEndlessBenchFileIsRefusedToo) {
  // This device yields zero bytes without end and has no useful file size, so the limit has to be
  // enforced while reading. A reader that waited for the end of the file would hang here.
  ScopedEnv config("VELMIO_SIM_CONFIG", "/dev/zero");
  Reset();
  testing::internal::CaptureStderr();
  const uint32_t mask = Lib.Api().DeviceMask();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(mask, 0x3u);
  EXPECT_EQ(err,
            "velmio-sim: bench file /dev/zero is larger than 16 MiB; using the default bench\n");
}

} // namespace

namespace {

// Without a journal the bench skips the readings' text, never the readings.
TEST(SimBench, ReadingsDoNotDependOnTheJournal) {
  Model journaled("seed 9\nsupply 2 volts=12 noise=0.5\n");
  double time = 100.0;
  // Given the same bench text but no journal callback, which is the one difference between the
  // two.
  SimBench quiet(Bench("seed 9\nsupply 2 volts=12 noise=0.5\n"), [&time] { return time; });
  for (SimBench *sim : {&journaled.Sim, &quiet}) {
    uint32_t size = kAdcConfigSize;
    ASSERT_EQ(sim->LoadAdcConfig(1, kAdcConfigBlock.data(), &size), 0u);
    // Closes relays 0 to 3, among them the one for supply 2, whose larger noise would make any
    // drift between the benches easy to see.
    const uint8_t closed[2] = {0xF0, 0};
    ASSERT_EQ(sim->WriteOutputs(0, closed), 0u);
  }
  // If the journal's work drew on the random numbers, the two benches would part from the second
  // scan on, so one scan would not be enough.
  for (int scan = 0; scan < 5; ++scan) {
    std::array<double, kInputCount> quietVolts{};
    ASSERT_EQ(quiet.ScanVolts(1, quietVolts.data()), 0u);
    EXPECT_EQ(journaled.Scan(), quietVolts) << "scan " << scan;
  }
  // Confirms that the first bench really did write its readings as text; otherwise the comparison
  // would prove nothing.
  EXPECT_NE(journaled.Journal.back().find(" volts="), std::string::npos);
}

} // namespace
