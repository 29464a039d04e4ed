/*
 * Checks the texts of the test log without writing a file: the name for a date, the search for a
 * free name, the header, the quoting and the record line. Expected strings are spelled out in
 * full, so a changed column order, separator or line end shows at once. The record tests share a
 * fixture that holds a setup and a set of voltages; each test changes these and then has Line()
 * build the record, with date and time as fixed texts.
 */
#include "run/TestLog.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(LogFileNameTest, BaseNameHasFourYearDigitsAndTwoForMonthAndDay) {
  EXPECT_EQ(LogBaseName(2026, 12, 15), "Log 2026.12.15");
  EXPECT_EQ(LogBaseName(2024, 3, 7), "Log 2024.03.07");
  // A year below 1000 is padded to four digits, which keeps the names the same length.
  EXPECT_EQ(LogBaseName(987, 1, 2), "Log 0987.01.02");
}

TEST(LogFileNameTest, TakenNamesGetTheNextFreeNumber) {
  std::set<std::string> taken;
  // Holds the set by reference, so each new set of names below is seen without making the function
  // again.
  const auto exists = [&](const std::string &name) { return taken.count(name) > 0; };
  EXPECT_EQ(FreeLogFileName("Log 2026.12.15", exists), "Log 2026.12.15.csv");
  taken = {"Log 2026.12.15.csv"};
  EXPECT_EQ(FreeLogFileName("Log 2026.12.15", exists), "Log 2026.12.15_1.csv");
  taken = {"Log 2026.12.15.csv", "Log 2026.12.15_1.csv"};
  EXPECT_EQ(FreeLogFileName("Log 2026.12.15", exists), "Log 2026.12.15_2.csv");
  // A gap is filled: numbers are tried from 1 each time.
  taken = {"Log 2026.12.15.csv", "Log 2026.12.15_2.csv"};
  EXPECT_EQ(FreeLogFileName("Log 2026.12.15", exists), "Log 2026.12.15_1.csv");
}

TEST(LogHeaderTest, NamesEightChannelsInQuotes) {
  // Four leading columns, eight pairs and two times make 22 fields, and a record line must have as
  // many, whatever the number of channels in use.
  EXPECT_EQ(LogHeaderLine(),
            "\"Date\",\"Time\",\"Customer\",\"Reference Number\",\"PS1 Set\",\"PS1 Read\","
            "\"PS2 Set\",\"PS2 Read\",\"PS3 Set\",\"PS3 Read\",\"PS4 Set\",\"PS4 Read\","
            "\"PS5 Set\",\"PS5 Read\",\"PS6 Set\",\"PS6 Read\",\"PS7 Set\",\"PS7 Read\","
            "\"PS8 Set\",\"PS8 Read\",\"Time Set\",\"Time Left\"\r\n");
}

TEST(CsvQuotedTest, DoublesQuotesAndKeepsCommasInside) {
  EXPECT_EQ(CsvQuoted(""), "\"\"");
  EXPECT_EQ(CsvQuoted("Lab 4"), "\"Lab 4\"");
  EXPECT_EQ(CsvQuoted("A, B"), "\"A, B\"");
  EXPECT_EQ(CsvQuoted("5\" pipe"), "\"5\"\" pipe\"");
  // Two quotes become four, and the enclosing pair makes six.
  EXPECT_EQ(CsvQuoted("\"\""), "\"\"\"\"\"\"");
}

class LogRecordTest : public testing::Test {
protected:
  // The defaults supply what the tests leave out: a 5 V target for each channel and a total of
  // 3600 s, shown as 1:00:00.
  SetupState Setup = DefaultSetup();
  std::array<double, 16> Volts{};
  std::string Line(uint32_t relayState, int32_t left = 2712) {
    return LogRecordLine("15.12.2026", "14:05:09", Setup, relayState, Volts, left);
  }
};

TEST_F(LogRecordTest, TwoChannelsClosedLeaveTwelveEmptyFields) {
  Setup.PSCount = 2;
  Setup.Channels[1].TarV = 12.0;
  Volts[0] = 5.02;
  Volts[1] = 11.98;
  Volts[2] = 7.0; // not a used channel: not logged
  Setup.CustomerStr = "Lab 4";
  Setup.RefNumStr = "R-17";
  // Bits 0 and 1 of 0xFC are clear, so both relays count as closed. The six unused channels leave
  // twelve empty fields, and the line keeps its 22.
  EXPECT_EQ(Line(0xFC), "15.12.2026,14:05:09,\"Lab 4\",\"R-17\",5,5.02,12,11.98,,,,,,,,,,,,,"
                        "1:00:00,0:45:12\r\n");
}

TEST_F(LogRecordTest, OpenRelayShowsZeroSetAndStillItsReading) {
  Setup.PSCount = 2;
  Volts[0] = 0.004;
  Volts[1] = 4.996;
  // 0xFD has only bit 1 clear: channel 1 is open and its set value shows as 0, channel 2 is closed
  // and shows 5. Readings are rounded to two decimals without trailing zeros, so 0.004 becomes 0
  // and 4.996 becomes 5.
  EXPECT_EQ(Line(0xFD), "15.12.2026,14:05:09,\"\",\"\",0,0,5,5,,,,,,,,,,,,,1:00:00,0:45:12\r\n");
}

TEST_F(LogRecordTest, RelayCountDecidesHowManyPairsAreFilled) {
  Volts.fill(4.5);
  Setup.PSCount = 1;
  // Every relay is closed and every input reads 4.5, yet only one pair is filled: the channel
  // count decides, not the relay bits.
  EXPECT_EQ(Line(0x00, 0), "15.12.2026,14:05:09,\"\",\"\",5,4.5,,,,,,,,,,,,,,,1:00:00,0:00:00\r\n");
  Setup.PSCount = 8;
  EXPECT_EQ(Line(0x00, 3600), "15.12.2026,14:05:09,\"\",\"\",5,4.5,5,4.5,5,4.5,5,4.5,5,4.5,5,4.5,"
                              "5,4.5,5,4.5,1:00:00,1:00:00\r\n");
}

TEST_F(LogRecordTest, IdentityTextsAreQuotedTheCsvWay) {
  Setup.PSCount = 1;
  Setup.CustomerStr = "Lab \"4\", née";
  Setup.RefNumStr = "R,17";
  EXPECT_EQ(Line(0x00), "15.12.2026,14:05:09,\"Lab \"\"4\"\", née\",\"R,17\",5,0,,,,,,,,,,,,,,,"
                        "1:00:00,0:45:12\r\n");
}

} // namespace
