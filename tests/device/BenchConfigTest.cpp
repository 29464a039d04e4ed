// The simulated bench's file format.

#include "device/sim/BenchConfig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace velmio_sim;

// Uses EXPECT because ASSERT macros need a function returning void. After a failure the test goes
// on with whatever configuration came back.
BenchConfig Parse(std::string_view text) {
  const BenchParseResult result = ParseBenchConfig(text);
  EXPECT_TRUE(result.Ok) << "line " << result.ErrorLine << ": " << result.Error;
  return result.Config;
}

// Comments, empty lines and lines of blanks all count as nothing, so the defaults remain: a relay
// board at index 0 and an A/D board at index 1.
TEST(BenchFile, AnEmptyFileIsTheDefaultBench) {
  const BenchConfig config = Parse("# nothing here\n\n   \n");
  ASSERT_EQ(config.Boards.size(), 2u);
  EXPECT_EQ(config.Boards[0].Kind, BoardKind::Relay);
  EXPECT_EQ(config.Boards[0].Index, 0u);
  EXPECT_EQ(config.Boards[0].Pid, 0x7A10u);
  EXPECT_EQ(config.Boards[1].Kind, BoardKind::Adc);
  EXPECT_EQ(config.Boards[1].Index, 1u);
  EXPECT_EQ(config.Boards[1].Pid, 0x7A40u);
  for (const SupplyConfig &supply : config.Supplies) {
    EXPECT_EQ(supply.Volts, 5.0);
    EXPECT_EQ(supply.Offset, 0.0);
    // The default noise must be present, yet small enough not to look like a supply out of
    // tolerance.
    EXPECT_GT(supply.Noise, 0.0);
    EXPECT_LT(supply.Noise, 0.02) << "well inside the default 0.1 V tolerance";
  }
  EXPECT_EQ(config.ClosedAtPowerUp, 0);
  EXPECT_TRUE(config.Faults.empty());
  EXPECT_TRUE(config.Fails.empty());
}

TEST(BenchFile, ReadsEveryDirective) {
  // The text also mixes the accepted spellings: a hexadecimal seed, a comment after a directive, a
  // CRLF ending, a leading tab, and keys in different orders.
  const BenchConfig config = Parse("seed 0x2A   # the answer\r\n"
                                   "supply all noise=0\n"
                                   "supply 3 volts=12.5 offset=-0.25\n"
                                   "\tfault at=30 channel=2 volts=0\n"
                                   "fault at=1.5 channel=7 volts=4.2 until=9\n"
                                   "relay-board index=4\n"
                                   "adc-board index=9 pid=0x7B41\n"
                                   "other-board index=31 pid=4660\n"
                                   "closed-at-power-up 0 2\n"
                                   "closed-at-power-up 5\n"
                                   "fail call=WriteOutputs next=2 after=3 code=5\n"
                                   "fail call=Velmio_ScanVolts probability=0.1 code=7\n");
  EXPECT_EQ(config.Seed, 42u);
  EXPECT_EQ(config.Supplies[3].Volts, 12.5);
  EXPECT_EQ(config.Supplies[3].Offset, -0.25);
  // Channel 3 keeps the zero noise from the "all" line, as its own line sets only volts and
  // offset. In the same way "all noise=0" leaves the volts of channel 0 at the default.
  EXPECT_EQ(config.Supplies[3].Noise, 0.0);
  EXPECT_EQ(config.Supplies[0].Volts, 5.0);
  EXPECT_EQ(config.Supplies[0].Noise, 0.0);

  ASSERT_EQ(config.Faults.size(), 2u);
  EXPECT_EQ(config.Faults[0].At, 30.0);
  EXPECT_EQ(config.Faults[0].Channel, 2);
  EXPECT_EQ(config.Faults[0].Volts, 0.0);
  // Without until= a fault never ends, which is stored as infinity.
  EXPECT_TRUE(std::isinf(config.Faults[0].Until));
  // Faults keep the order of the file and are not sorted by time: the one at 30 s stays ahead of
  // the one at 1.5 s.
  EXPECT_EQ(config.Faults[1].At, 1.5);
  EXPECT_EQ(config.Faults[1].Until, 9.0);

  ASSERT_EQ(config.Boards.size(), 3u) << "board lines replace the default boards";
  EXPECT_EQ(config.Boards[0].Kind, BoardKind::Relay);
  EXPECT_EQ(config.Boards[0].Index, 4u);
  // The line gave no pid=, so the default for a relay board is filled in. An other-board has no
  // such default and is refused without one.
  EXPECT_EQ(config.Boards[0].Pid, 0x7A10u);
  EXPECT_EQ(config.Boards[1].Kind, BoardKind::Adc);
  EXPECT_EQ(config.Boards[1].Pid, 0x7B41u);
  EXPECT_EQ(config.Boards[2].Kind, BoardKind::Other);
  EXPECT_EQ(config.Boards[2].Index, 31u);
  // The file says 4660 in decimal, which is 0x1234.
  EXPECT_EQ(config.Boards[2].Pid, 0x1234u);

  // The two lines add up: relays 0, 2 and 5 give 1 + 4 + 32 = 37 = 0x25. A set bit means closed
  // here, the opposite of the relay image in the detection tests, where the same relays closed
  // read 0xDA.
  EXPECT_EQ(config.ClosedAtPowerUp, 0x25);

  ASSERT_EQ(config.Fails.size(), 2u);
  // A call may be named with or without the Velmio_ prefix; the second fail line uses the long
  // form.
  EXPECT_EQ(config.Fails[0].Call, CallKind::WriteOutputs);
  EXPECT_FALSE(config.Fails[0].ByProbability);
  EXPECT_EQ(config.Fails[0].Next, 2u);
  EXPECT_EQ(config.Fails[0].After, 3u);
  EXPECT_EQ(config.Fails[0].Code, 5u);
  EXPECT_EQ(config.Fails[1].Call, CallKind::ScanVolts);
  EXPECT_TRUE(config.Fails[1].ByProbability);
  EXPECT_EQ(config.Fails[1].Probability, 0.1);
  EXPECT_EQ(config.Fails[1].Code, 7u);
}

// Differs from an empty file, which gives the two default boards.
TEST(BenchFile, NoBoardsEmptiesTheBench) {
  EXPECT_TRUE(Parse("no-boards\n").Boards.empty());
}

// Text is a whole file, Line the number expected in the error, counted from 1, and Says a part of
// the message, so the rest of the wording can change freely.
struct BadLine {
  const char *Text;
  int Line;
  const char *Says;
};

class BadBenchFile : public testing::TestWithParam<BadLine> {};

// A refused file must leave nothing behind, so the result is checked against the defaults: two
// boards, 5 V and no faults.
TEST_P(BadBenchFile, IsRefusedNamingTheLineAndFallsBackToTheDefault) {
  const BadLine &bad = GetParam();
  const BenchParseResult result = ParseBenchConfig(bad.Text);
  EXPECT_FALSE(result.Ok);
  EXPECT_EQ(result.ErrorLine, bad.Line);
  EXPECT_NE(result.Error.find(bad.Says), std::string::npos) << result.Error;
  EXPECT_EQ(result.Config.Boards.size(), 2u);
  EXPECT_EQ(result.Config.Supplies[0].Volts, 5.0);
  EXPECT_TRUE(result.Config.Faults.empty());
}

INSTANTIATE_TEST_SUITE_P(
    BenchFile, BadBenchFile,
    testing::Values(BadLine{"seed 1\nsuply 3 volts=1\n", 2, "unknown directive 'suply'"},
                    BadLine{"supply 3 volt=12\n", 1, "unknown key 'volt'"},
                    BadLine{"supply 8 volts=12\n", 1, "channel 8"},
                    BadLine{"supply 2\n", 1, "supply needs"},
                    BadLine{"supply 2 volts=12,5\n", 1, "volts must be a number"},
                    BadLine{"supply 2 volts=nan\n", 1, "volts must be a number"},
                    BadLine{"supply 2 noise=-1\n", 1, "noise must not be negative"},
                    BadLine{"supply 2 volts=1 volts=2\n", 1, "given twice"},
                    BadLine{"\n\nfault at=3 volts=0\n", 3, "missing channel="},
                    BadLine{"fault at=5 channel=1 volts=0 until=5\n", 1, "until"},
                    BadLine{"fault at=-1 channel=1 volts=0\n", 1, "at must not be negative"},
                    BadLine{"relay-board index=32\n", 1, "index must be 0 to 31"},
                    BadLine{"relay-board index=0\nadc-board index=0\n", 2, "taken"},
                    BadLine{"other-board index=3\n", 1, "missing pid="},
                    BadLine{"closed-at-power-up 1 x\n", 1, "whole number"},
                    BadLine{"fail call=WriteOutputs code=5\n", 1, "either next= or probability="},
                    BadLine{"fail call=ScanVolts next=1 probability=0.5 code=5\n", 1, "either"},
                    BadLine{"fail call=ScanVolts probability=1.5 code=5\n", 1, "0 to 1"},
                    BadLine{"fail call=ScanVolts next=1 code=0\n", 1, "code must be"},
                    BadLine{"fail call=DeviceMask next=1 code=3\n", 1, "DeviceMask"},
                    BadLine{"fail call=Scan next=1 code=3\n", 1, "unknown call 'Scan'"},
                    BadLine{"seed\n", 1, "seed takes one number"},
                    BadLine{"no-boards please\n", 1, "no-boards takes nothing"},
                    BadLine{"supply 1 =3\n", 1, "key=value"}));

} // namespace
