/*
 * Checks how the setup is read from and written to disk, first through the store functions and
 * then through the whole window. The INI file sets the upper limit for the relay count; the
 * settings file, a registry key kept as text, holds the rest and is read in a fixed order. A load
 * writes straight into a SetupState and calls hooks for the relay count and the window's place,
 * and it stops at the first value it cannot read. The window tests write their files before
 * MakeForm, because construction reads them and may save at once. They also cover files that
 * cannot be used and saves that fail.
 */
#include "model/SettingsStore.h"
#include "TestFiles.h"

#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Applies the text to a default setup whose limit and count both start at psMax. With the usual 6,
// a result of 6 in the tests below means that the text changed nothing.
SetupState Ini(const std::string &text, int32_t psMax = 6) {
  SetupState s = DefaultSetup();
  s.PSMax = s.PSCount = psMax;
  ApplyIniText(text, s);
  return s;
}

} // namespace

// ---- the INI file ---------------------------------------------------------------

TEST(IniFile, ClampsPsMaxAndSetsPsCount) {
  // Values are forced into the range 1 to 8, so 12 gives 8 while 0 and -3 give 1. The count
  // follows the limit each time.
  EXPECT_EQ(Ini("[general]\npsmax=12\n").PSMax, 8);
  EXPECT_EQ(Ini("[general]\npsmax=12\n").PSCount, 8);
  // Section and entry names match in any letter case, and the last line needs no line end.
  EXPECT_EQ(Ini("[GENERAL]\nPSMAX=0").PSMax, 1);
  EXPECT_EQ(Ini("[GENERAL]\nPSMAX=-3").PSMax, 1);
  EXPECT_EQ(Ini("[GENERAL]\nPSMAX=-3").PSCount, 1);
  EXPECT_EQ(Ini("[GENERAL]\r\nPSMAX=3\r\n").PSMax, 3);
  // A lone carriage return ends a line too, and the number may carry a $ prefix.
  EXPECT_EQ(Ini("[GENERAL]\rPSMAX=$4\r").PSMax, 4);
  // Blanks and control characters around a line are dropped before it is compared.
  EXPECT_EQ(Ini(" \t[GENERAL]\x01\n\t PSMAX=5  \n").PSMax, 5);
  // When the entry occurs twice, the later valid one wins.
  EXPECT_EQ(Ini("[GENERAL]\nPSMAX=2\nPSMAX=7\n").PSMax, 7);
  EXPECT_EQ(Ini("[Gen]\n[General]\nOther=1\nPsMax=3").PSMax, 3);
}

TEST(IniFile, IgnoresWhatIsNotExactlyThePsMaxEntry) {
  // Blanks are tolerated at the ends of a line but not around the equals sign.
  EXPECT_EQ(Ini("[GENERAL]\nPSMAX = 4\n").PSMax, 6);
  EXPECT_EQ(Ini("[GENERAL]\nPSMAX=4 ; comment\n").PSMax, 6);
  // The entry counts only after its section header, so one that stands before it is ignored.
  EXPECT_EQ(Ini("PSMAX=4\n[GENERAL]\n").PSMax, 6);
  EXPECT_EQ(Ini("[ GENERAL ]\nPSMAX=4\n").PSMax, 6);
  EXPECT_EQ(Ini("[OTHER]\nPSMAX=4\n").PSMax, 6);
  EXPECT_EQ(Ini("[GENERAL]\n;PSMAX=4\n").PSMax, 6);
  EXPECT_EQ(Ini("[GENERAL]\nPSMAX\n").PSMax, 6);
  EXPECT_EQ(Ini("[GENERAL]\nPSMAX=\n").PSMax, 6);
  EXPECT_EQ(Ini("[GENERAL]\nPSMAX=4\nPSMAX=x\n").PSMax, 4); // a bad value keeps the last good one
  // The number does not fit 32 bits. It is treated as a bad value and not clamped to 8.
  EXPECT_EQ(Ini("[GENERAL]\nPSMAX=99999999999\n").PSMax, 6);
  EXPECT_EQ(Ini(std::string("[GENERAL]\nPSMAX=2\0\nPSMAX=3\n", 25)).PSMax,
            2); // a zero ends the text
}

TEST(IniFile, AMissingFileChangesNothing) {
  QTemporaryDir dir;
  SetupState s = DefaultSetup();
  ReadIniFileAt(dir.filePath(QStringLiteral("Kivota_6.ini")).toStdString(), s);
  EXPECT_EQ(s.PSMax, 6);
  ReadIniFileAt(dir.path().toStdString(), s); // a folder is no file
  EXPECT_EQ(s.PSMax, 6);
  std::string path = dir.filePath(QStringLiteral("Kivota_6.ini")).toStdString();
  // The same path that was missing above now holds a file, which shows that the earlier 6 came
  // from the absence of the file and not from a wrong path.
  WriteFile(path, "[GENERAL]\nPSMAX=3\n");
  ReadIniFileAt(path, s);
  EXPECT_EQ(s.PSMax, 3);
  EXPECT_EQ(s.PSCount, 3);
}

// ---- the registry key -------------------------------------------------------------

namespace {

// Gives each test its own folder, a default setup and hooks that log their calls in order. A test
// writes the file with Store or a save function, runs Load, then inspects Setup and Calls.
class SettingsStoreTest : public testing::Test {
protected:
  QTemporaryDir Dir;
  // Members are initialized in the order they are declared, so Dir must stay above Path. The file
  // itself does not exist until a test writes it.
  std::string Path = Dir.filePath(QStringLiteral("store.reg")).toStdString();
  SetupState Setup = DefaultSetup();
  std::vector<std::string> Calls;
  LoadSettingsHooks Hooks;

  SettingsStoreTest() {
    // The entry also records PS1.Off as it is at the moment of the call. The default is 16, so
    // seeing 16 here shows that the channel values had not been read yet.
    Hooks.ShowRelayCount = [this](int32_t n) {
      Calls.push_back("relays " + std::to_string(n) + " PS1.Off " +
                      std::to_string(Setup.Channels[0].Off));
    };
    Hooks.SetClientWidth = [this](int32_t v) { Calls.push_back("width " + std::to_string(v)); };
    Hooks.SetClientHeight = [this](int32_t v) { Calls.push_back("height " + std::to_string(v)); };
    Hooks.SetLeft = [this](int32_t v) { Calls.push_back("left " + std::to_string(v)); };
    Hooks.SetTop = [this](int32_t v) { Calls.push_back("top " + std::to_string(v)); };
  }

  // Replaces the whole file with one key. The caller supplies complete lines in the file's own
  // syntax, each with its line end.
  void Store(const std::string &values) {
    WriteFile(Path, std::string("REGEDIT4\n\n[") + kSettingsKey + "]\n" + values);
  }
  // Opens the file anew for each load, so the values come from disk and not from a store object
  // used for saving. They land in Setup; the result only tells how the load went.
  LoadSettingsResult Load() {
    TRegistryFile store(Path);
    return LoadSettingsFrom(store, Setup, Hooks);
  }
  // Parses the file directly instead of asking a store, which keeps the names in file order. Text
  // that does not parse gives an empty list.
  std::vector<std::string> StoredNames() {
    auto doc = ParseRegText(ReadFile(Path));
    std::vector<std::string> names;
    if (doc)
      for (const RegKey &key : doc->Keys)
        if (key.Path == kSettingsKey)
          for (const auto &v : key.Values)
            names.push_back(v.first);
    return names;
  }
};

std::string Dword(int32_t v) {
  // Eight hex digits and the closing zero. Negative numbers pass through uint32_t, so -4 becomes
  // fffffffc.
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<uint32_t>(v));
  return std::string("dword:") + hex;
}

} // namespace

// Two different failures are told apart: no file gives Missing, and a readable file without the
// settings key gives NoKey. In both cases no hook is called.
TEST_F(SettingsStoreTest, NoKeyMeansTheDefaultsStand) {
  EXPECT_EQ(Load().OpenFailure, TRegOpenFailure::Missing);
  EXPECT_TRUE(Calls.empty());
  EXPECT_EQ(Setup.RepeatCycleSecs, 900);
  EXPECT_EQ(Setup.ViewCycles, 2);
  WriteFile(Path, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Tamsk\\Kivota_6\\2.0]\n");
  EXPECT_EQ(Load().OpenFailure, TRegOpenFailure::NoKey);
  EXPECT_TRUE(Calls.empty());
}

TEST_F(SettingsStoreTest, ReadsTheWholeSetupInOrder) {
  // The floats are eight raw bytes, low byte first: the one ending in 28,40 is 12.0 and the one
  // ending in e0,3f is 0.5. RefNumStr uses the expandable string type with its closing zero and is
  // accepted as a plain string. PS2 has no voltages, and PS3 lies beyond the stored count of 2.
  Store("\"RepeatCycleSecs\"=" + Dword(120) + "\n\"CountdownTotalSecs\"=" + Dword(7200) +
        "\n\"ViewCycles\"=" + Dword(3) + "\n\"LogDivisor\"=" + Dword(5) +
        "\n\"CustomerStr\"=\"Acme\"\n\"RefNumStr\"=hex(2):52,2d,37,00\n\"PSCount\"=" + Dword(2) +
        "\n\"PS1.On\"=" + Dword(0) + "\n\"PS1.Off\"=" + Dword(40) +
        "\n\"PS1.TarV\"=hex:00,00,00,00,00,00,28,40\n\"PS1.TolV\"=hex:00,00,00,00,00,00,e0,3f"
        "\n\"PS2.On\"=" +
        Dword(3) + "\n\"PS2.Off\"=" + Dword(30) + "\n\"PS3.On\"=" + Dword(9) +
        "\n\"Loc.dX\"=" + Dword(900) + "\n\"Loc.dY\"=" + Dword(-4) + "\n\"Loc.X\"=" + Dword(10) +
        "\n\"Loc.Y\"=" + Dword(20) + "\n");
  const LoadSettingsResult loaded = Load();
  EXPECT_EQ(loaded.OpenFailure, TRegOpenFailure::None);
  EXPECT_EQ(loaded.StoppedAt, "");
  EXPECT_EQ(Setup.RepeatCycleSecs, 120);
  EXPECT_EQ(Setup.CountdownTotalSecs, 7200);
  EXPECT_EQ(Setup.ViewCycles, 3);
  EXPECT_EQ(Setup.LogDivisor, 5);
  EXPECT_EQ(Setup.CustomerStr, "Acme");
  EXPECT_EQ(Setup.RefNumStr, "R-7");
  EXPECT_EQ(Setup.PSCount, 2);
  EXPECT_EQ(Setup.Channels[0].Off, 40);
  EXPECT_EQ(Setup.Channels[0].TarV, 12.0);
  EXPECT_EQ(Setup.Channels[0].TolV, 0.5);
  EXPECT_EQ(Setup.Channels[1].On, 3);
  EXPECT_EQ(Setup.Channels[1].Off, 30);
  EXPECT_EQ(Setup.Channels[1].TarV, 5.0); // not stored: the default stands
  EXPECT_EQ(Setup.Channels[2].On, 2);     // beyond PSCount: not read
  // The load does not work out the span from the cycles it read, so that is left to the caller.
  // Values that come from the file do not mark the setup dirty.
  EXPECT_EQ(Setup.ViewSpanSecs, 0);
  EXPECT_FALSE(Setup.SettingsDirty);
  // The relay count is shown before any channel value is read.
  EXPECT_EQ(Calls, (std::vector<std::string>{"relays 2 PS1.Off 16", "width 900", "height -4",
                                             "left 10", "top 20"}));
}

// The file asks for 8 relays but the default limit is 6. Index 5 therefore takes the stored 106,
// while index 6 keeps its default of 6 although a value for it is in the file. Counts of 0 and -7
// are raised to 1.
TEST_F(SettingsStoreTest, PsCountIsClampedToPsMaxAndOnlyThoseChannelsAreRead) {
  std::string values = "\"PSCount\"=" + Dword(8) + "\n";
  for (int k = 1; k <= 8; ++k)
    values += "\"PS" + std::to_string(k) + ".On\"=" + Dword(100 + k) + "\n";
  Store(values);
  Load();
  EXPECT_EQ(Setup.PSCount, 6);
  EXPECT_EQ(Setup.Channels[5].On, 106);
  EXPECT_EQ(Setup.Channels[6].On, 6);
  EXPECT_EQ(Calls.front(), "relays 6 PS1.Off 16");

  // Load writes over Setup, so the defaults are restored before the next case.
  Setup = DefaultSetup();
  Store("\"PSCount\"=" + Dword(0) + "\n");
  Load();
  EXPECT_EQ(Setup.PSCount, 1);
  Setup = DefaultSetup();
  Store("\"PSCount\"=" + Dword(-7) + "\n");
  Load();
  EXPECT_EQ(Setup.PSCount, 1);
}

TEST_F(SettingsStoreTest, TheChannelLoopTakesTheCountAfterTheRelayHandler) {
  Store("\"PS1.On\"=" + Dword(1) + "\n\"PS2.On\"=" + Dword(2) + "\n\"PS3.On\"=" + Dword(3) + "\n");
  // Replaces the logging hook with one that lowers the count from 6 to 2, as a handler in the
  // window might. PS3.On is stored as 3, yet index 2 keeps its default of 2, so the loop must read
  // the count after the hook returns.
  Hooks.ShowRelayCount = [this](int32_t) { Setup.PSCount = 2; };
  Load();
  EXPECT_EQ(Setup.Channels[0].On, 1);
  EXPECT_EQ(Setup.Channels[1].On, 2);
  EXPECT_EQ(Setup.Channels[2].On, 2);
}

// ViewCycles is raised to at least 1 but has no upper limit here, so 9 stays 9. The bViewRepeat
// form maps zero to 1 and other numbers to 2. When both are stored ViewCycles wins, and with
// neither the default of 2 stands.
TEST_F(SettingsStoreTest, ViewCyclesFromEitherFormAtLeastOne) {
  auto viewCycles = [this](const std::string &values) {
    // Starts each case from the defaults, so that a value left by the previous case cannot pass
    // for the result.
    Setup = DefaultSetup();
    Store(values);
    Load();
    return Setup.ViewCycles;
  };
  EXPECT_EQ(viewCycles("\"ViewCycles\"=" + Dword(0) + "\n"), 1);
  EXPECT_EQ(viewCycles("\"ViewCycles\"=" + Dword(-2) + "\n"), 1);
  EXPECT_EQ(viewCycles("\"ViewCycles\"=" + Dword(9) + "\n"), 9);
  EXPECT_EQ(viewCycles("\"bViewRepeat\"=" + Dword(0) + "\n"), 1);
  EXPECT_EQ(viewCycles("\"bViewRepeat\"=" + Dword(1) + "\n"), 2);
  EXPECT_EQ(viewCycles("\"bViewRepeat\"=" + Dword(-1) + "\n"), 2);
  EXPECT_EQ(viewCycles("\"ViewCycles\"=" + Dword(3) + "\n\"bViewRepeat\"=" + Dword(0) + "\n"), 3);
  EXPECT_EQ(viewCycles(""), 2);
}

TEST_F(SettingsStoreTest, AValueOfTheWrongTypeEndsTheLoadThere) {
  std::string values = "\"PSCount\"=" + Dword(3) + "\n";
  for (int k = 1; k <= 3; ++k) {
    std::string n = "\"PS" + std::to_string(k);
    values += n + ".On\"=" + Dword(10 * k) + "\n" + n + ".Off\"=" + Dword(100 - k) + "\n";
    // Channel 2 gets its voltage as a string where eight raw bytes are expected. The other
    // channels are well formed, so the load can stop at this value alone.
    values += n + (k == 2 ? ".TarV\"=\"12\"\n" : ".TarV\"=hex:00,00,00,00,00,00,28,40\n");
    values += n + ".TolV\"=hex:00,00,00,00,00,00,e0,3f\n";
  }
  values += "\"Loc.dX\"=" + Dword(900) + "\n";
  Store(values);
  EXPECT_EQ(Load().StoppedAt, "PS2.TarV");
  EXPECT_EQ(Setup.Channels[0].On, 10);
  EXPECT_EQ(Setup.Channels[0].TolV, 0.5);
  // On and Off of channel 2 come before the bad value and are kept. Its two voltages, the whole
  // third channel and the window's width stay unread.
  EXPECT_EQ(Setup.Channels[1].On, 20);
  EXPECT_EQ(Setup.Channels[1].Off, 98);
  EXPECT_EQ(Setup.Channels[1].TarV, 5.0);
  EXPECT_EQ(Setup.Channels[1].TolV, 0.1);
  EXPECT_EQ(Setup.Channels[2].On, 2);
  EXPECT_EQ(Calls, (std::vector<std::string>{"relays 3 PS1.Off 16"}));
}

TEST_F(SettingsStoreTest, AFailedEarlyReadKeepsWhatCameBefore) {
  // The second value is typed as a 32-bit number but carries five bytes, so reading it fails.
  // RepeatCycleSecs stands before it and is kept; LogDivisor comes later and stays at 1 despite
  // the stored 9. The relay count is not reached, so no hook runs.
  Store("\"RepeatCycleSecs\"=" + Dword(60) +
        "\n\"CountdownTotalSecs\"=hex(4):01,00,00,00,00\n"
        "\"LogDivisor\"=" +
        Dword(9) + "\n");
  EXPECT_EQ(Load().StoppedAt, "CountdownTotalSecs");
  EXPECT_EQ(Setup.RepeatCycleSecs, 60);
  EXPECT_EQ(Setup.CountdownTotalSecs, 3600);
  EXPECT_EQ(Setup.LogDivisor, 1);
  EXPECT_TRUE(Calls.empty());
}

TEST_F(SettingsStoreTest, SavesEveryValueInOrder) {
  Setup.PSCount = 2;
  Setup.CustomerStr = "Acme";
  {
    // The store has a block of its own, so the file is parsed only after that object is gone.
    TRegistryFile store(Path);
    ASSERT_TRUE(SaveSettingsTo(store, Setup, WindowPlace{785, 513, 40, 50}));
  }
  // Only the two channels within PSCount are written, and the window's place comes last. The order
  // differs from the load, which takes ViewCycles after the two times.
  EXPECT_EQ(StoredNames(),
            (std::vector<std::string>{
                "ViewCycles", "RepeatCycleSecs", "CountdownTotalSecs", "LogDivisor", "CustomerStr",
                "RefNumStr", "PSCount", "PS1.On", "PS1.Off", "PS1.TarV", "PS1.TolV", "PS2.On",
                "PS2.Off", "PS2.TarV", "PS2.TolV", "Loc.dX", "Loc.dY", "Loc.X", "Loc.Y"}));
  TRegistryFile store(Path);
  ASSERT_TRUE(store.OpenKey(kSettingsKey, false));
  // This is the default tolerance of 0.1 as the eight bytes of a double, low byte first.
  EXPECT_EQ(store.GetValue("PS1.TolV"),
            (RegValue{kRegBinary, {0x9a, 0x99, 0x99, 0x99, 0x99, 0x99, 0xb9, 0x3f}}));
  // An empty string is stored as its closing zero alone, not as an empty value.
  EXPECT_EQ(store.GetValue("RefNumStr"), (RegValue{kRegSz, {0}}));
  EXPECT_EQ(store.GetValue("Loc.Y"), (RegValue{kRegDword, {50, 0, 0, 0}}));
  EXPECT_EQ(store.GetValue("CustomerStr"), (RegValue{kRegSz, {'A', 'c', 'm', 'e', 0}}));
}

TEST_F(SettingsStoreTest, WhatIsSavedLoadsBack) {
  SetupState saved = DefaultSetup();
  saved.PSCount = 4;
  saved.RepeatCycleSecs = 3723;
  saved.CountdownTotalSecs = 86400;
  saved.ViewCycles = 5;
  saved.LogDivisor = 100;
  // Quotes and a backslash have special meaning in the file's syntax, so this text comes back
  // whole only if saving escapes them and loading undoes it.
  saved.CustomerStr = "Tamsk \"QA\" \\ 1";
  saved.RefNumStr = "R-0042";
  for (int k = 0; k < 4; ++k) {
    saved.Channels[k].On = 2 * k;
    saved.Channels[k].Off = 200 - k;
    saved.Channels[k].TarV = 3.3 * (k + 1);
    saved.Channels[k].TolV = 0.05 * (k + 1);
  }
  TRegistryFile store(Path);
  ASSERT_TRUE(SaveSettingsTo(store, saved, WindowPlace{1000, 700, -5, 33}));
  // The saving store is still alive while Load opens its own on the same path, so the data must be
  // on disk by the time SaveSettingsTo returns.
  Load();
  EXPECT_EQ(Setup.PSCount, 4);
  EXPECT_EQ(Setup.RepeatCycleSecs, 3723);
  EXPECT_EQ(Setup.CountdownTotalSecs, 86400);
  EXPECT_EQ(Setup.ViewCycles, 5);
  EXPECT_EQ(Setup.LogDivisor, 100);
  EXPECT_EQ(Setup.CustomerStr, saved.CustomerStr);
  EXPECT_EQ(Setup.RefNumStr, saved.RefNumStr);
  // The loop covers the channels above the count as well: they were not saved and hold the
  // defaults on both sides. The voltages can be compared exactly because their full eight bytes
  // are stored.
  for (int k = 0; k < kChannelCount; ++k) {
    EXPECT_EQ(Setup.Channels[k].On, saved.Channels[k].On) << k;
    EXPECT_EQ(Setup.Channels[k].Off, saved.Channels[k].Off) << k;
    EXPECT_EQ(Setup.Channels[k].TarV, saved.Channels[k].TarV) << k;
    EXPECT_EQ(Setup.Channels[k].TolV, saved.Channels[k].TolV) << k;
  }
  EXPECT_EQ(Calls, (std::vector<std::string>{"relays 4 PS1.Off 16", "width 1000", "height 700",
                                             "left -5", "top 33"}));
}

// The first save writes six channels, with 12.0 for the sixth. The second has a count of 3 and
// leaves PS6 alone, so the new 24.0 is not stored and the 12.0 survives.
TEST_F(SettingsStoreTest, ChannelsAbovePsCountKeepWhatAnEarlierSaveLeft) {
  TRegistryFile store(Path);
  Setup.Channels[5].TarV = 12.0;
  ASSERT_TRUE(SaveSettingsTo(store, Setup, {}));
  Setup.PSCount = 3;
  Setup.Channels[5].TarV = 24.0;
  ASSERT_TRUE(SaveSettingsTo(store, Setup, {}));
  ASSERT_TRUE(store.OpenKey(kSettingsKey, false));
  EXPECT_EQ(store.ReadInteger("PSCount"), 3);
  EXPECT_EQ(store.ReadFloat("PS6.TarV"), 12.0);
}

// Two obstacles are tried: a file that is not in the registry text form, which must stay as it is
// byte for byte, and a path that would need a file to act as a folder. Both give false and no
// exception.
TEST_F(SettingsStoreTest, ASaveThatCannotWriteFailsQuietly) {
  WriteFile(Path, "not a store");
  TRegistryFile store(Path);
  EXPECT_FALSE(SaveSettingsTo(store, Setup, {}));
  EXPECT_EQ(ReadFile(Path), "not a store");
  TRegistryFile nowhere(Path + "/below/store.reg");
  EXPECT_FALSE(SaveSettingsTo(nowhere, Setup, {}));
}

// The first call also has to create the file and the key. After the full save, the second call
// changes this one value from 2 to 7.
TEST_F(SettingsStoreTest, SaveViewCyclesWritesThatValueAlone) {
  TRegistryFile store(Path);
  SaveViewCyclesTo(store, 4);
  EXPECT_EQ(StoredNames(), std::vector<std::string>{"ViewCycles"});
  ASSERT_TRUE(SaveSettingsTo(store, Setup, {}));
  SaveViewCyclesTo(store, 7);
  Load();
  EXPECT_EQ(Setup.ViewCycles, 7);
}

// Unlike SaveSettingsTo, which returns false, this function throws. The window relies on the exact
// text, which its error box shows.
TEST_F(SettingsStoreTest, SaveViewCyclesReportsAFailure) {
  TRegistryFile nowhere(Path + "/below/store.reg");
  // An ordinary file now stands where a folder is needed. Making it after the store object is
  // enough, because the write happens later.
  WriteFile(Path, "");
  try {
    SaveViewCyclesTo(nowhere, 3);
    FAIL() << "no error";
  } catch (const ERegistryException &e) {
    EXPECT_STREQ(e.what(), "Failed to set data for 'ViewCycles'");
  }
}

// ---- through the window ------------------------------------------------------------

TEST(SettingsStoreWindowTest, StartUpShowsTheStoredSetupAndSize) {
  TestBench bench;
  // Written before MakeForm because the window reads it while it is built. The stored 600 s must
  // appear as 0:10:00, and three relays leave the fields from index 3 on hidden.
  WriteFile(bench.Env().SettingsPath,
            std::string("REGEDIT4\n\n[") + kSettingsKey + "]\n\"RepeatCycleSecs\"=" + Dword(600) +
                "\n\"CustomerStr\"=\"Acme\"\n\"PSCount\"=" + Dword(3) +
                "\n\"PS1.TarV\"=hex:00,00,00,00,00,00,28,40\n\"Loc.dX\"=" + Dword(600) +
                "\n\"Loc.dY\"=" + Dword(600) + "\n");
  auto form = bench.MakeForm();
  EXPECT_EQ(form->RepeatEdit->text(), QStringLiteral("0:10:00"));
  EXPECT_EQ(form->CustomerEdit->text(), QStringLiteral("Acme"));
  EXPECT_EQ(form->RelaysEdit->text(), QStringLiteral("3"));
  EXPECT_EQ(form->VTarEdits[0]->text(), QStringLiteral("12"));
  EXPECT_FALSE(form->VTarEdits[2]->isHidden());
  EXPECT_TRUE(form->VTarEdits[3]->isHidden());
  EXPECT_EQ(form->width(), 785) << "the minimum width holds against a stored width";
  EXPECT_EQ(form->height(), 600);
  EXPECT_TRUE(ReportedErrors().empty());
}

// The INI limit of 4 has to be in place before the stored count is read, otherwise the 8 would be
// held only to the default limit of 6.
TEST(SettingsStoreWindowTest, TheIniFileLimitsTheStoredRelayCount) {
  TestBench bench;
  WriteFile(bench.Env().IniPath, "[General]\nPSMax=4\n");
  WriteFile(bench.Env().SettingsPath,
            std::string("REGEDIT4\n\n[") + kSettingsKey + "]\n\"PSCount\"=" + Dword(8) + "\n");
  auto form = bench.MakeForm();
  EXPECT_EQ(form->Session().MutableSetup().PSMax, 4);
  EXPECT_EQ(form->Session().MutableSetup().PSCount, 4);
  EXPECT_EQ(form->RelaysEdit->text(), QStringLiteral("4"));
  EXPECT_TRUE(form->VTarEdits[4]->text().isEmpty());
}

TEST(SettingsStoreWindowTest, SavesTheWindowsPlaceAndSize) {
  TestBench bench;
  auto form = bench.MakeForm();
  form->resize(900, 600);
  form->move(30, 40);
  // Called directly, since moving and resizing alone are not relied on here to save anything.
  ASSERT_TRUE(form->Session().SaveSettings());
  TRegistryFile store(bench.Env().SettingsPath);
  ASSERT_TRUE(store.OpenKey(kSettingsKey, false));
  EXPECT_EQ(store.ReadInteger("Loc.dX"), 900);
  EXPECT_EQ(store.ReadInteger("Loc.dY"), 600);
  EXPECT_EQ(store.ReadInteger("Loc.X"), 30);
  EXPECT_EQ(store.ReadInteger("Loc.Y"), 40);
}

TEST(SettingsStoreWindowTest, AViewCyclesWriteThatFailsRaisesTheToolkitsError) {
  TestBench bench;
  auto form = bench.MakeForm();
  WriteFile(bench.Dir.filePath(QStringLiteral("blocked")).toStdString(), "");
  form->Session().SetSettingsPath(
      bench.Dir.filePath(QStringLiteral("blocked/Kivota_6.reg")).toStdString());
  try {
    // Passes the value the setup already has, so the error also shows that the write is attempted
    // when nothing changed.
    form->Session().SetViewCycles(form->Session().Setup().ViewCycles);
    FAIL() << "no error";
  } catch (const std::exception &e) {
    EXPECT_STREQ(e.what(), "Failed to set data for 'ViewCycles'");
  }
  // A full save to the same blocked path reports the failure by its result and does not throw.
  EXPECT_FALSE(form->Session().SaveSettings());
}

// ---- a file that cannot be used as it is ---------------------------------------------

namespace {

// A store that reads, then comment lines until it is larger than 1 MiB.
std::string OversizedStore() {
  // The stored LogDivisor is 7 and not the default 1, so a test can see whether any of the file
  // was used.
  std::string text =
      std::string("REGEDIT4\n\n[") + kSettingsKey + "]\n\"LogDivisor\"=" + Dword(7) + "\n";
  const std::string comment = "; " + std::string(1000, '-') + "\n";
  // The loop runs until the text is strictly above 1048576 bytes; the last comment line takes it
  // over.
  while (text.size() <= (1u << 20))
    text += comment;
  return text;
}

// Gives the same 4096 bytes on every run, so a failure can be repeated.
std::string RandomBytes() {
  std::string bytes;
  uint32_t x = 12345;
  for (int i = 0; i < 4096; ++i) {
    // Relies on unsigned arithmetic wrapping at 32 bits. The top byte is taken below because the
    // low bits of such a generator follow short patterns.
    x = x * 1103515245u + 12345u;
    bytes.push_back(static_cast<char>(x >> 24));
  }
  return bytes;
}

// The lines of text that contain what.
int LinesWith(const std::string &text, const std::string &what) {
  std::istringstream in(text);
  int n = 0;
  for (std::string line; std::getline(in, line);)
    n += line.find(what) != std::string::npos;
  return n;
}

// Names in the settings file's folder that start with the file's name and
// something more.
std::vector<std::string> KeptAside(const TestBench &bench) {
  const std::string name = "Kivota_6.reg";
  std::vector<std::string> out;
  for (const auto &entry : std::filesystem::directory_iterator(bench.Dir.path().toStdString())) {
    const std::string file = entry.path().filename().string();
    // The length check leaves out the settings file itself, whose name also starts with this text.
    if (file.size() > name.size() && file.starts_with(name))
      out.push_back(file);
  }
  // A directory is listed in no particular order, so the names are sorted to allow a direct
  // comparison.
  std::sort(out.begin(), out.end());
  return out;
}

} // namespace

TEST(SettingsStoreWindowTest, AnUnreadableFileIsKeptAsideAndTheProgramStartsNormally) {
  const std::vector<std::pair<const char *, std::string>> cases = {
      {"random bytes", RandomBytes()},
      {"larger than 1 MiB", OversizedStore()},
  };
  for (const auto &[what, bytes] : cases) {
    SCOPED_TRACE(what);
    TestBench bench;
    const std::string path = bench.Env().SettingsPath;
    const std::string aside = path + ".unreadable-20261215-140509";
    ReportedErrors().clear();
    // The bad bytes are written again before the second start. Both starts get the same time
    // stamp, so the second copy needs the suffix -2 to avoid replacing the first.
    for (int start = 0; start < 2; ++start) {
      WriteFile(path, bytes);
      // Captured around construction alone, so the counts below concern the messages of this one
      // start.
      testing::internal::CaptureStderr();
      auto form = bench.MakeForm();
      const std::string err = testing::internal::GetCapturedStderr();
      const std::string kept = start == 0 ? aside : aside + "-2";
      // The streamed text is evaluated only when the check fails, so front() is not reached on an
      // empty list.
      EXPECT_TRUE(ReportedErrors().empty()) << ReportedErrors().front().toStdString();
      // The window is whole, with the defaults.
      EXPECT_EQ(form->RepeatEdit->text(), QStringLiteral("0:15:00"));
      EXPECT_EQ(form->TotalTimeEdit->text(), QStringLiteral("1:00:00"));
      EXPECT_EQ(form->LogTimeEdit->text(), QStringLiteral("1"));
      EXPECT_EQ(form->VTarEdits[0]->text(), QStringLiteral("5"));
      EXPECT_FALSE(form->VTarEdits[5]->isHidden());
      EXPECT_EQ(form->DetectLabel->Text(), QStringLiteral("Detected:\r\nNO Relays\r\nNO A/D"));
      // Nothing the user had is lost, an earlier copy included.
      EXPECT_EQ(ReadFile(kept), bytes);
      if (start == 1) {
        EXPECT_EQ(ReadFile(aside), bytes);
      }
      EXPECT_EQ(LinesWith(err, "kept as " + kept), 1) << err;
      EXPECT_NE(err.find(path), std::string::npos) << err;
      // A sound file took its place.
      TRegistryFile store(path);
      ASSERT_TRUE(store.OpenKey(kSettingsKey, false));
      // This is the default and not the 7 of the oversized file, so nothing was taken over from
      // it.
      EXPECT_EQ(store.ReadInteger("LogDivisor"), 1);
    }
    EXPECT_EQ(KeptAside(bench).size(), 2u);
  }
}

// Covers an empty file, a bare header, a usable key and a file with some other key only. Having no
// settings to offer does not make a file unreadable, so none is set aside and the label stays
// blank.
TEST(SettingsStoreWindowTest, AFileThatReadsIsNeverMoved) {
  const std::vector<std::string> files = {
      "",
      "REGEDIT4\n",
      std::string("REGEDIT4\n\n[") + kSettingsKey + "]\n\"LogDivisor\"=" + Dword(3) + "\n",
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"X\"=\"y\"\n",
  };
  for (const std::string &text : files) {
    SCOPED_TRACE(text);
    TestBench bench;
    WriteFile(bench.Env().SettingsPath, text);
    auto form = bench.MakeForm();
    EXPECT_TRUE(KeptAside(bench).empty());
    EXPECT_TRUE(form->USBReportLabel->Text().isEmpty())
        << form->USBReportLabel->Text().toStdString();
  }
}

TEST(SettingsStoreWindowTest, AValueOfTheWrongTypeKeepsTheFileAsideBeforeTheFirstSave) {
  TestBench bench;
  const std::string path = bench.Env().SettingsPath;
  // LogDivisor is stored as a string where a number is expected. RepeatCycleSecs is read before
  // it; the two texts after it are not, and would be lost if the old file were not kept.
  const std::string original =
      std::string("REGEDIT4\n\n[") + kSettingsKey + "]\n\"RepeatCycleSecs\"=" + Dword(600) +
      "\n\"LogDivisor\"=\"1\"\n\"CustomerStr\"=\"Acme\"\n\"RefNumStr\"=\"R-7\"\n";
  WriteFile(path, original);
  testing::internal::CaptureStderr();
  auto form = bench.MakeForm();
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string aside = path + ".unreadable-20261215-140509";
  const std::string message =
      "Settings file had an unreadable value 'LogDivisor'; the old file is kept as " + aside;
  // The load stopped at the value, as before.
  EXPECT_EQ(form->RepeatEdit->text(), QStringLiteral("0:10:00"));
  EXPECT_EQ(form->CustomerEdit->text(), QString());
  // The saves of the start-up wrote over what followed; the original is kept.
  EXPECT_EQ(ReadFile(aside), original);
  EXPECT_EQ(form->USBReportLabel->Text().toStdString(), message);
  EXPECT_EQ(LinesWith(err, message), 1) << err;
  EXPECT_TRUE(ReportedErrors().empty());
  {
    TRegistryFile store(path);
    ASSERT_TRUE(store.OpenKey(kSettingsKey, false));
    // The start-up save stored the default as a proper number, and with it the 600 s that had been
    // read before the stop.
    EXPECT_EQ(store.ReadInteger("LogDivisor"), 1);
    EXPECT_EQ(store.ReadInteger("RepeatCycleSecs"), 600);
  }
  // Later saves keep nothing more aside.
  form->CustomerEdit->setText(QStringLiteral("Acme"));
  EXPECT_EQ(KeptAside(bench), std::vector<std::string>{"Kivota_6.reg.unreadable-20261215-140509"});
}

// Drives saves by editing the customer field. The first failure goes to the error stream and the
// label, a repeat of the same kind only to the label, and the first success clears both the label
// and the dirty flag.
TEST(SettingsStoreWindowTest, AFailedSaveIsToldOncePerKindAndShownUntilASaveSucceeds) {
  TestBench bench;
  auto form = bench.MakeForm();
  const std::string good = form->Session().SettingsPath();
  const std::string blocked = bench.Dir.filePath(QStringLiteral("blocked")).toStdString();
  WriteFile(blocked, "");
  form->Session().SetSettingsPath(blocked + "/Kivota_6.reg");
  const std::string message =
      "Settings could not be saved: the folder " + blocked + " cannot be made";

  testing::internal::CaptureStderr();
  form->CustomerEdit->setText(QStringLiteral("A"));
  EXPECT_EQ(form->USBReportLabel->Text().toStdString(), message);
  // Emptied by hand, so that the next check proves the second failure wrote the label again.
  form->USBReportLabel->SetText(QString());
  form->CustomerEdit->setText(QStringLiteral("B"));
  EXPECT_EQ(form->USBReportLabel->Text().toStdString(), message);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(LinesWith(err, "Settings could not be saved"), 1) << err;
  EXPECT_EQ(LinesWith(err, message), 1) << err;
  EXPECT_TRUE(form->Session().MutableSetup().SettingsDirty);

  // The path works again, so the next edit stores the setup as it now stands, including what the
  // failed saves could not write.
  form->Session().SetSettingsPath(good);
  form->CustomerEdit->setText(QStringLiteral("C"));
  EXPECT_TRUE(form->USBReportLabel->Text().isEmpty());
  EXPECT_FALSE(form->Session().MutableSetup().SettingsDirty);
  TRegistryFile store(good);
  ASSERT_TRUE(store.OpenKey(kSettingsKey, false));
  EXPECT_EQ(store.ReadString("CustomerStr"), "C");
}

// A valid PSMAX of 3 stands at the very start, yet the limit stays at 6: the size alone rules out
// the whole file. The message names the file and appears once.
TEST(SettingsStoreWindowTest, AnIniFileLargerThan1MiBIsRefusedByName) {
  TestBench bench;
  std::string text = "[GENERAL]\nPSMAX=3\n";
  while (text.size() <= (1u << 20))
    text += "; " + std::string(1000, '-') + "\n";
  WriteFile(bench.Env().IniPath, text);
  testing::internal::CaptureStderr();
  auto form = bench.MakeForm();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(form->Session().MutableSetup().PSMax, 6);
  EXPECT_EQ(LinesWith(err, "kivota6: " + bench.Env().IniPath + " is larger than 1 MiB"), 1) << err;
}
