// The log reader: quoting, dates and times, records, bad lines, and the
// statistics gathered from several files.
#include "LogFixture.h"
#include "TestFiles.h"

#include "model/SettingsStore.h"
#include "platform/RegistryFile.h"
#include "report/LogReader.h"
#include "report/ReportData.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

// Twelve empty channel fields, then the run's times.
const std::string kTail = ",,,,,,,,,,,,,1:00:00,0:45:12\r\n";

// 2026-12-16 as days since 1970-01-01 (date -u -d 2026-12-16 +%s / 86400).
constexpr int64_t kDec16 = 20803;

// A reader whose short date format is the ISO one. The year is passed as a constant instead of
// being taken from the clock, so the day on which the tests run has no part in the result.
TDateReader IsoOnly() {
  return TDateReader(QLocale::c(), QStringLiteral("yyyy-MM-dd"), 2026);
}

// QTemporaryDir deletes its folder when it is destroyed, so a path returned by Write is good only
// while the Folder lives.
struct Folder {
  QTemporaryDir Dir;
  std::string Write(const std::string &name, const std::string &text) {
    const std::string path = Dir.filePath(QString::fromStdString(name)).toStdString();
    WriteFile(path, text);
    return path;
  }
};

// The date reader is taken by value so that a caller can pass the temporary from IsoOnly, while
// ReadLogFile gets a named object. The returned records have blank Customer and Reference; a test
// that needs these texts copies them inside its own callback.
std::vector<LogRecord> ReadAll(const std::string &path, TDateReader dates) {
  std::vector<LogRecord> records;
  ReadLogFile(path, "log.csv", dates, [&](const LogRecord &r) {
    records.push_back(r);
    records.back().Customer = {}; // views end with the callback
    records.back().Reference = {};
  });
  return records;
}

// Passes "log.csv" as the name to show, so the expected messages need not hold the path of the
// temporary folder. When nothing is thrown, "no error" comes back and shows up as a plain
// mismatch; an exception of another type is not caught here.
std::string ErrorOf(const std::string &path) {
  TDateReader dates = IsoOnly();
  try {
    ReadLogFile(path, "log.csv", dates, [](const LogRecord &) {});
  } catch (const ELogError &e) {
    return e.what();
  }
  return "no error";
}

// ---- Quoting ---------------------------------------------------------------

struct QuotingCase {
  std::string Text;
  std::vector<std::string> Fields;
};

class CsvQuoting : public testing::TestWithParam<QuotingCase> {};

TEST_P(CsvQuoting, SplitsTheRecordIntoItsFields) {
  EXPECT_EQ(CsvFields(GetParam().Text), GetParam().Fields);
}

// A doubled quote inside a quoted field stands for one quote, so """" is a field holding a single
// quote and "" an empty one. A quote in the middle of an unquoted field, as in c"d, is an ordinary
// character. A record may end in CR LF, in LF alone or at the end of the text, and a byte order
// mark before the first field is dropped.
INSTANTIATE_TEST_SUITE_P(
    Rfc4180, CsvQuoting,
    testing::Values(QuotingCase{"a,b,c\r\n", {"a", "b", "c"}},
                    QuotingCase{"\"a,b\",c", {"a,b", "c"}},
                    QuotingCase{"\"say \"\"hi\"\"\",x\r\n", {"say \"hi\"", "x"}},
                    QuotingCase{"\"line1\r\nline2\",z\r\n", {"line1\r\nline2", "z"}},
                    QuotingCase{"\"one\ntwo\",z\n", {"one\ntwo", "z"}},
                    QuotingCase{",,\r\n", {"", "", ""}}, QuotingCase{"\"\",\"\"\"\"", {"", "\""}},
                    QuotingCase{"\xEF\xBB\xBF\"Date\",x", {"Date", "x"}},
                    QuotingCase{"a b,c\"d", {"a b", "c\"d"}}));

TEST(CsvQuoting, AQuotedLineBreakDoesNotEndTheRecordAndCountsAsALine) {
  const std::string text = "a\r\n\"b\r\nc\",d\r\ne\r\n";
  // fmemopen gives the reader a FILE over the string's own bytes, so text has to outlive file. The
  // stream is opened for reading, so nothing is written through the const_cast pointer. file is
  // declared before csv, so the stream is still open when csv is destroyed.
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(
      fmemopen(const_cast<char *>(text.data()), text.size(), "rb"), &std::fclose);
  TCsvReader csv(file.get());
  std::vector<std::string> fields;
  ASSERT_TRUE(csv.Next(fields));
  EXPECT_EQ(csv.RecordLine(), 1);
  ASSERT_TRUE(csv.Next(fields));
  EXPECT_EQ(fields, (std::vector<std::string>{"b\r\nc", "d"}));
  EXPECT_EQ(csv.RecordLine(), 2);
  ASSERT_TRUE(csv.Next(fields));
  EXPECT_EQ(fields, std::vector<std::string>{"e"});
  EXPECT_EQ(csv.RecordLine(), 4);
  EXPECT_FALSE(csv.Next(fields));
}

// ---- Dates and times -------------------------------------------------------

struct DateCase {
  const char *Locale;
  const char *Pattern;
  std::string Text;
  std::optional<int64_t> Days;
};

class LogDates : public testing::TestWithParam<DateCase> {};

TEST_P(LogDates, ReadsTheShortDateFormatAndIsoDates) {
  const DateCase &c = GetParam();
  TDateReader dates(QLocale(QString::fromLatin1(c.Locale)), QString::fromLatin1(c.Pattern), 2026);
  EXPECT_EQ(dates.Days(c.Text), c.Days) << c.Text;
  // The kept last date does not answer for another text.
  EXPECT_EQ(dates.Days(c.Text), c.Days) << c.Text;
}

// The separators and the order of day and month come from the pattern, so 16/12/26 is refused
// under dd.MM.yy. A date must exist: 31.02.26 is refused, and so is 2026-13-01, although it has
// the ISO shape that is accepted beside dd.MM.yy. 10941 is 16 days before 2000-01-01, which is day
// 10957.
INSTANTIATE_TEST_SUITE_P(
    Table, LogDates,
    testing::Values(DateCase{"de_DE", "dd.MM.yy", "16.12.26", kDec16},
                    DateCase{"de_DE", "dd.MM.yyyy", "16.12.2026", kDec16},
                    DateCase{"en_US", "M/d/yy", "12/16/26", kDec16},
                    DateCase{"en_US", "M/d/yy", "12/16/99", 10941}, // 1999, not 2099
                    DateCase{"en_GB", "dd/MM/yyyy", "16/12/2026", kDec16},
                    DateCase{"de_DE", "dd.MM.yy", "2026-12-16", kDec16}, // ISO always
                    DateCase{"C", "d MMM yyyy", "16 Dec 2026", kDec16},
                    DateCase{"de_DE", "dd.MM.yy", "16/12/26", std::nullopt},
                    DateCase{"de_DE", "dd.MM.yy", "31.02.26", std::nullopt},
                    DateCase{"de_DE", "dd.MM.yy", "2026-13-01", std::nullopt},
                    DateCase{"de_DE", "dd.MM.yy", "", std::nullopt}));

TEST(LogDates, ASecondTextIsReadAfresh) {
  TDateReader dates(QLocale(QStringLiteral("de_DE")), QStringLiteral("dd.MM.yy"), 2026);
  EXPECT_EQ(dates.Days("16.12.26"), kDec16);
  EXPECT_EQ(dates.Days("17.12.26"), kDec16 + 1);
  EXPECT_EQ(dates.Days("bad"), std::nullopt);
  EXPECT_EQ(dates.Days("16.12.26"), kDec16);
}

struct TimeCase {
  std::string Text;
  std::optional<int32_t> Secs;
};

class LogTimes : public testing::TestWithParam<TimeCase> {};

TEST_P(LogTimes, ReadsHourMinutesSeconds) {
  EXPECT_EQ(ParseLogTime(GetParam().Text), GetParam().Secs) << GetParam().Text;
}

// The hour may have one digit or two, minutes and seconds need two, and the separator may be a
// colon or a dot but has to be the same in both places. 14:05:09 gives 14 * 3600 + 5 * 60 + 9 =
// 50709. Values past 23:59:59 and text after the seconds are refused.
INSTANTIATE_TEST_SUITE_P(
    Table, LogTimes,
    testing::Values(TimeCase{"14:05:09", 50709}, TimeCase{"0:00:00", 0},
                    TimeCase{"09:05:09", 32709}, TimeCase{"9.05.09", 32709},
                    TimeCase{"23:59:59", 86399}, TimeCase{"24:00:00", std::nullopt},
                    TimeCase{"14:60:00", std::nullopt}, TimeCase{"14:5:09", std::nullopt},
                    TimeCase{"14:05:9", std::nullopt}, TimeCase{"14:05", std::nullopt},
                    TimeCase{"14:05:09x", std::nullopt}, TimeCase{"14:05.09", std::nullopt},
                    TimeCase{"140509", std::nullopt}, TimeCase{"", std::nullopt}));

// ---- Records ---------------------------------------------------------------

TEST(LogRecords, ReadsTimeIdentityAndTheUsedChannels) {
  Folder folder;
  const std::string path = folder.Write(
      "log.csv",
      kLogHeader + "2026-12-16,14:05:09,\"Lab, \"\"4\"\"\",\"R-17\",5,5.02,0,11.98" + kTail);
  TDateReader dates = IsoOnly();
  std::vector<std::string> customers;
  std::vector<LogRecord> records;
  ReadLogFile(path, "log.csv", dates, [&](const LogRecord &r) {
    records.push_back(r);
    customers.emplace_back(r.Customer);
    customers.emplace_back(r.Reference);
  });
  ASSERT_EQ(records.size(), 1u);
  const LogRecord &r = records[0];
  EXPECT_EQ(r.Secs, 1797429909); // date -u -d 2026-12-16T14:05:09 +%s
  EXPECT_EQ(customers, (std::vector<std::string>{"Lab, \"4\"", "R-17"}));
  // One bit per channel, PS1 in bit 0. PS2 counts as used although its Set value is 0, because
  // both its fields are filled; the six channels with empty pairs leave their bits clear.
  EXPECT_EQ(r.Used, 0b11);
  EXPECT_FLOAT_EQ(r.Set[0], 5.0f);
  EXPECT_FLOAT_EQ(r.Read[0], 5.02f);
  EXPECT_FLOAT_EQ(r.Set[1], 0.0f);
  EXPECT_FLOAT_EQ(r.Read[1], 11.98f);
  EXPECT_EQ(r.Line, 2);
}

TEST(LogRecords, AHeaderOnlyLogHasNoRecords) {
  Folder folder;
  EXPECT_TRUE(ReadAll(folder.Write("log.csv", kLogHeader), IsoOnly()).empty());
  TDateReader dates = IsoOnly();
  EXPECT_EQ(FirstRecordSecs(folder.Write("log2.csv", kLogHeader), "log2.csv", dates), std::nullopt);
}

struct BadCase {
  // Becomes the name of the test, so it must be unique in the table and made of letters and
  // digits.
  std::string Name;
  std::string Text;
  std::string Error;
};

class BadLogs : public testing::TestWithParam<BadCase> {};

TEST_P(BadLogs, NameTheFileAndLine) {
  Folder folder;
  EXPECT_EQ(ErrorOf(folder.Write("log.csv", GetParam().Text)), GetParam().Error);
}

// Built from kTail at start-up. Objects in one source file are initialised in the order of their
// definitions, so this has to stay below kTail.
const std::string kGood = "2026-12-16,14:05:09,\"A\",\"B\",5,5.02,12,11.98" + kTail;

INSTANTIATE_TEST_SUITE_P(
    Table, BadLogs,
    testing::Values(
        BadCase{"Empty", "", "log.csv: not a Kivota log: the file is empty"},
        BadCase{"OtherCsv", "a,b,c\r\n1,2,3\r\n",
                "log.csv: line 1: not a Kivota log: the first line is not the log's header"},
        BadCase{"TwentyOneFields",
                kLogHeader + kGood + "2026-12-16,14:05:10,\"A\",\"B\",5,5.02,12" + kTail,
                "log.csv: line 3: 21 fields, a record has 22"},
        BadCase{"TwentyThreeFields",
                kLogHeader + "2026-12-16,14:05:10,\"A\",\"B\",5,5.02,12,11.98," + kTail,
                "log.csv: line 2: 23 fields, a record has 22"},
        BadCase{"BadDate", kLogHeader + "16.12.2026,14:05:09,\"A\",\"B\",5,5.02,12,11.98" + kTail,
                "log.csv: line 2: the date '16.12.2026' cannot be read"},
        BadCase{"BadTime", kLogHeader + "2026-12-16,14h05,\"A\",\"B\",5,5.02,12,11.98" + kTail,
                "log.csv: line 2: the time '14h05' cannot be read"},
        BadCase{"DecimalComma",
                kLogHeader + "2026-12-16,14:05:09,\"A\",\"B\",5,\"5,02\",12,11.98" + kTail,
                "log.csv: line 2: PS1 Read '5,02' is not a number"},
        BadCase{"HalfAPair", kLogHeader + "2026-12-16,14:05:09,\"A\",\"B\",5,5.02,,11.98" + kTail,
                "log.csv: line 2: PS2 Set '' is not a number"},
        BadCase{"LineAfterQuotedBreak",
                kLogHeader + "2026-12-16,14:05:09,\"A\r\nB\",\"B\",5,5.02,12,11.98" + kTail +
                    "2026-12-16,x,\"A\",\"B\",5,5.02,12,11.98" + kTail,
                "log.csv: line 4: the time 'x' cannot be read"},
        BadCase{"UnclosedQuote", kLogHeader + "2026-12-16,14:05:09,\"A,B,5,5.02" + kTail,
                "log.csv: line 2: a quoted field is not closed before the end of the file"},
        BadCase{"TextAfterQuote",
                kLogHeader + "2026-12-16,14:05:09,\"A\"x,\"B\",5,5.02,12,11.98" + kTail,
                "log.csv: line 2: text after the closing quote of a field"}),
    [](const testing::TestParamInfo<BadCase> &info) { return info.param.Name; });

TEST(BadLogs, AMissingFileIsNamed) {
  EXPECT_EQ(ErrorOf("/nonexistent/log.csv"), "log.csv: cannot be read: No such file or directory");
}

// ---- Gathering several files -------------------------------------------------

std::string Record(const std::string &date, const std::string &time, const std::string &ps1Set,
                   const std::string &ps1Read, const std::string &customer = "Lab 4") {
  // The customer is put between quotes as it is, so it must not contain a quote itself. PS2 gets
  // 12 for both Set and Read, a channel without any spread.
  return date + "," + time + ",\"" + customer + "\",\"R-17\"," + ps1Set + "," + ps1Read + ",12,12" +
         kTail;
}

TEST(GatherReport, JoinsFilesInTimeOrderAndTakesStatisticsWhileTheRelayWasClosed) {
  Folder folder;
  // Given in reverse order: the later day's file first.
  const std::string later =
      folder.Write("Log 2026.12.17.csv", kLogHeader + Record("2026-12-17", "0:10:00", "5", "4.8") +
                                             Record("2026-12-17", "0:20:00", "0", "0.1", "Lab 5"));
  const std::string earlier =
      folder.Write("Log 2026.12.16.csv", kLogHeader + Record("2026-12-16", "23:50:00", "5", "5") +
                                             Record("2026-12-16", "23:59:59", "5", "5.2"));
  ReportInput input;
  input.Files = {later, earlier};
  input.Bands[0] = VoltageBand{5.0, 0.1};
  TDateReader dates = IsoOnly();
  const ReportData data = GatherReport(input, dates);

  EXPECT_EQ(data.Files, (std::vector<std::string>{earlier, later}));
  EXPECT_EQ(data.RecordCount, 4);
  EXPECT_EQ(data.FirstSecs, kDec16 * 86400 + 23 * 3600 + 50 * 60);
  EXPECT_EQ(data.LastSecs, (kDec16 + 1) * 86400 + 20 * 60);
  EXPECT_EQ(data.Customers, (std::vector<std::string>{"Lab 4", "Lab 5"}));
  EXPECT_EQ(data.References, std::vector<std::string>{"R-17"});

  // PS1: 5, 5.2 and 4.8 with the relay closed; the 0.1 read while open is left out.
  const ChannelStats &ps1 = data.Channels[0].Stats;
  // A Set value of 0 marks the open relay, so the record of 0:20:00 is counted in RecordCount but
  // not in PS1's statistics. The spread divides by the number of readings, 3, and not by 2.
  EXPECT_EQ(ps1.Count, 3);
  EXPECT_NEAR(ps1.Min, 4.8, 1e-6);
  EXPECT_NEAR(ps1.Max, 5.2, 1e-6);
  EXPECT_NEAR(ps1.Mean, 5.0, 1e-6);
  EXPECT_NEAR(ps1.StdDev, std::sqrt(0.08 / 3), 1e-6); // deviations 0, 0.2, -0.2
  EXPECT_EQ(ps1.Outside, 2);                          // 5.2 and 4.8 leave 5 +- 0.1
  // PS2 has no band: nothing is counted outside it.
  EXPECT_TRUE(data.Channels[1].Used);
  EXPECT_EQ(data.Channels[1].Stats.Count, 4);
  EXPECT_EQ(data.Channels[1].Stats.Outside, 0);
  EXPECT_NEAR(data.Channels[1].Stats.StdDev, 0.0, 1e-9);
  EXPECT_FALSE(data.Channels[2].Used);
  // Every record is drawn, the open relay's reading included.
  EXPECT_EQ(data.Channels[0].Readings.size(), 4u);
}

TEST(GatherReport, AnErrorInAnyFileNamesIt) {
  Folder folder;
  const std::string good =
      folder.Write("good.csv", kLogHeader + Record("2026-12-16", "1:00:00", "5", "5"));
  // The bad line follows a good record, so it is found only by reading past the file's first
  // record. The message carries the path as given in input.Files, because GatherReport takes no
  // separate name to show.
  const std::string bad = folder.Write(
      "bad.csv", kLogHeader + Record("2026-12-16", "2:00:00", "5", "5") + "2026-12-16,oops\r\n");
  ReportInput input;
  input.Files = {good, bad};
  TDateReader dates = IsoOnly();
  try {
    GatherReport(input, dates);
    FAIL() << "no error";
  } catch (const ELogError &e) {
    EXPECT_EQ(std::string(e.what()), bad + ": line 3: 2 fields, a record has 22");
  }
}

TEST(BandsFromSettings, AreTheStoredTargetsAndTolerancesOfTheStoredChannels) {
  Folder folder;
  const std::string path = folder.Dir.filePath(QStringLiteral("Kivota_6.reg")).toStdString();
  std::string note;
  EXPECT_FALSE(BandsFromSettings(path, note)[0].has_value());
  EXPECT_EQ(note, "No band shown: no settings file at " + path + ".");

  SetupState setup = DefaultSetup();
  setup.PSMax = 8;
  setup.PSCount = 2;
  setup.Channels[1].TarV = 12.0;
  setup.Channels[1].TolV = 0.5;
  {
    // The inner block ends the store's life before BandsFromSettings reads the same path.
    TRegistryFile store(path);
    ASSERT_TRUE(SaveSettingsTo(store, setup, {}));
  }
  const auto bands = BandsFromSettings(path, note);
  ASSERT_TRUE(bands[0].has_value());
  EXPECT_DOUBLE_EQ(bands[0]->Target, 5.0);
  EXPECT_DOUBLE_EQ(bands[0]->Tolerance, 0.1);
  ASSERT_TRUE(bands[1].has_value());
  EXPECT_DOUBLE_EQ(bands[1]->Target, 12.0);
  EXPECT_DOUBLE_EQ(bands[1]->Tolerance, 0.5);
  EXPECT_FALSE(bands[2].has_value());
  // The bands are those stored at the time of the report, which need not be those in force when a
  // log was recorded; the note's wording has to say so.
  EXPECT_NE(note.find("as stored now in " + path), std::string::npos);
}

} // namespace
