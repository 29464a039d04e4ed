/*
 * Tests the registry text format by itself and then the store that keeps such text in a file. The
 * format tests parse and format documents in memory, including the older REGEDIT4 form and its
 * newer successor. The store tests follow one path: open a key, read or write typed values, close
 * the key, then look at the file. Changes wait in memory until the key is closed or the store is
 * destroyed. Opening and closing report failure by returning false, while failed reads and writes
 * throw an exception whose message names the value.
 */
#include "platform/RegistryFile.h"
#include "ChildProcess.h"
#include "TestFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const kKey = "HKEY_LOCAL_MACHINE\\Software\\Tamsk\\Kivota_6\\1.0";

// Taking ints lets callers mix character literals and numbers such as 0xff without casts; each one
// is narrowed to a byte.
std::vector<uint8_t> Bytes(std::initializer_list<int> b) {
  return std::vector<uint8_t>(b.begin(), b.end());
}

class RegistryFileTest : public testing::Test {
protected:
  QTemporaryDir Dir;
  // Dir must be declared before Path, whose initializer uses it. Only the name is made here, so a
  // test starts without a store file unless it writes one.
  std::string Path = Dir.filePath(QStringLiteral("store.reg")).toStdString();

  // A store whose key holds the given value lines.
  void Store(const std::string &values) {
    // The REGEDIT4 header matters to the tests that use this: under it, the bytes of hex(2) are
    // single characters, not UTF-16 pairs.
    WriteFile(Path, std::string("REGEDIT4\n\n[") + kKey + "]\n" + values + "\n");
  }
  // Gives back the message of a registry exception so that tests can compare it exactly. Other
  // exception types pass through and fail the test.
  template <typename F> std::string ErrorOf(F &&f) {
    try {
      f();
    } catch (const ERegistryException &e) {
      return e.what();
    }
    return "no error";
  }
};

} // namespace

TEST(RegText, FormatsEachTypeAsRegeditDoes) {
  RegDocument doc;
  doc.Keys.push_back({"HKEY_LOCAL_MACHINE\\A", {}});
  auto &v = doc.Keys[0].Values;
  // A dword's data is stored with the low byte first but written as a number: 84 03 00 00 becomes
  // 00000384, which is 900.
  v.push_back({"Int", {kRegDword, Bytes({0x84, 0x03, 0, 0})}});
  v.push_back({"Neg", {kRegDword, Bytes({0xff, 0xff, 0xff, 0xff})}});
  // The closing zero byte belongs to the stored data but not to the quoted text.
  v.push_back({"Text", {kRegSz, Bytes({'a', '"', '\\', 'b', 0})}});
  v.push_back({"Real", {kRegBinary, Bytes({0, 0, 0, 0, 0, 0, 0x14, 0x40})}});
  // The newer form writes expandable texts as UTF-16, so each of these four bytes becomes two.
  v.push_back({"Exp", {kRegExpandSz, Bytes({'%', 'X', '%', 0})}});
  // An empty name stands for the key's default value, written as @.
  v.push_back({"", {kRegSz, Bytes({0})}});
  // The dword form needs exactly four bytes. Other lengths fall back to hex(4), so that the type
  // and the length survive a round trip.
  v.push_back({"Short", {kRegDword, Bytes({1, 2})}});
  // A line break inside quotes would split the line, so this text is written as hex(1), with its
  // bytes as they are and not widened as for hex(2).
  v.push_back({"Lines", {kRegSz, Bytes({'a', '\n', 'b', 0})}});
  v.push_back({"Na\"me", {kRegNone, {}}});
  EXPECT_EQ(FormatRegText(doc), "Windows Registry Editor Version 5.00\n"
                                "\n"
                                "[HKEY_LOCAL_MACHINE\\A]\n"
                                "\"Int\"=dword:00000384\n"
                                "\"Neg\"=dword:ffffffff\n"
                                "\"Text\"=\"a\\\"\\\\b\"\n"
                                "\"Real\"=hex:00,00,00,00,00,00,14,40\n"
                                "\"Exp\"=hex(2):25,00,58,00,25,00,00,00\n"
                                "@=\"\"\n"
                                "\"Short\"=hex(4):01,02\n"
                                "\"Lines\"=hex(1):61,0a,62,00\n"
                                "\"Na\\\"me\"=hex(0):\n"
                                "\n");
  auto back = ParseRegText(FormatRegText(doc));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->Keys.size(), 1u);
  EXPECT_EQ(back->Keys[0].Path, "HKEY_LOCAL_MACHINE\\A");
  EXPECT_EQ(back->Keys[0].Values, v);
}

TEST(RegText, WrapsLongHexDataAndReadsItBack) {
  RegDocument doc;
  doc.Keys.push_back({"HKEY_LOCAL_MACHINE\\A", {}});
  RegValue big{kRegBinary, {}};
  // 100 bytes take 299 characters with their commas. At no more than 80 a line that needs at least
  // four lines, hence at least three that end in a backslash.
  for (int i = 0; i < 100; ++i)
    big.Data.push_back(static_cast<uint8_t>(i));
  doc.Keys[0].Values.push_back({"Big", big});
  std::string text = FormatRegText(doc);
  std::istringstream lines(text);
  std::string line;
  int wrapped = 0;
  while (std::getline(lines, line)) {
    EXPECT_LE(line.size(), 80u) << line;
    wrapped += !line.empty() && line.back() == '\\';
  }
  EXPECT_GT(wrapped, 2);
  auto back = ParseRegText(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Keys[0].Values[0].second, big);
}

TEST(RegText, ReadsWhatRegeditAndHandsWrite) {
  // One text mixes what a reader has to accept: a byte order mark, all three kinds of line end, a
  // comment, spaces around signs, a continued hex line, a key path with a closing backslash, and
  // lines that delete a value or a key.
  auto doc = ParseRegText("\xEF\xBB\xBF"
                          "REGEDIT4\r\n"
                          "\r\n"
                          "; a comment\r\n"
                          "[HKEY_LOCAL_MACHINE\\Software\\]\r\n"
                          "\"A\" = dword:1F\r"
                          "\"B\"=hex:01,\\\n"
                          "    02 ,03\n"
                          "\"a\"=dword:00000002\n"
                          "\"Gone\"=\"x\"\n"
                          "\"Gone\"=-\n"
                          "[hkey_local_machine\\software]\n"
                          "\"C\"=\"\"\n"
                          "[HKEY_LOCAL_MACHINE\\Old\\Sub]\n"
                          "[HKEY_LOCAL_MACHINE\\Old]\n"
                          "[-HKEY_LOCAL_MACHINE\\Old]\n");
  ASSERT_TRUE(doc);
  // The lower-case header reopens the first key instead of adding a second, and removing Old takes
  // Old\Sub with it.
  ASSERT_EQ(doc->Keys.size(), 1u);
  const RegKey &key = doc->Keys[0];
  EXPECT_EQ(key.Path, "HKEY_LOCAL_MACHINE\\Software");
  // A, B and C are left; "Gone" was deleted by the line after it.
  ASSERT_EQ(key.Values.size(), 3u);
  EXPECT_EQ(key.Values[0].first, "A"); // a later "a" replaced it in place
  EXPECT_EQ(key.Values[0].second, (RegValue{kRegDword, Bytes({2, 0, 0, 0})}));
  EXPECT_EQ(key.Values[1].second, (RegValue{kRegBinary, Bytes({1, 2, 3})}));
  EXPECT_EQ(key.Values[2].second, (RegValue{kRegSz, Bytes({0})}));
}

TEST(RegText, RefusesWhatIsNotARegistryExport) {
  // An INI file has the same brackets and equals signs, so the header line is what tells the two
  // apart.
  EXPECT_FALSE(ParseRegText("[GENERAL]\nPSMAX=4\n"));
  EXPECT_FALSE(ParseRegText("REGEDIT4\n\"A\"=dword:1\n"));              // value before a key
  EXPECT_FALSE(ParseRegText("REGEDIT4\n[K]\n\"A\"=dword:123456789\n")); // 9 digits
  EXPECT_FALSE(ParseRegText("REGEDIT4\n[K]\n\"A\"=word:1\n"));
  EXPECT_FALSE(ParseRegText("REGEDIT4\n[K]\n\"A\"=hex:1,zz\n"));
  EXPECT_FALSE(ParseRegText("REGEDIT4\n[K]\n\"A\"=\"open\n"));
  EXPECT_FALSE(ParseRegText("REGEDIT4\n[K]\n\"A\"=\"x\" y\n"));
  EXPECT_FALSE(ParseRegText("REGEDIT4\n[K]\nA=1\n"));
  EXPECT_FALSE(ParseRegText("REGEDIT4\n[K\n"));
  EXPECT_FALSE(ParseRegText("REGEDIT4\n[\\-K]\n\"A\"=dword:1\n")); // would be written as [-K]
  // Empty text counts as a document without keys. That is what lets the store open an empty file.
  EXPECT_TRUE(ParseRegText(""));
  EXPECT_TRUE(ParseRegText("REGEDIT4"));
  EXPECT_TRUE(ParseRegText("Windows Registry Editor Version 5.00\n"));
}

TEST(RegText, ExpandableTextsAreWideInTheNewerFormOnly) {
  // The pair e9,00 is U+00E9, which is held in memory as the UTF-8 bytes C3 A9, and the two
  // closing zero bytes shrink to one.
  auto wide = ParseRegText("Windows Registry Editor Version 5.00\n[K]\n"
                           "\"P\"=hex(2):25,00,58,00,e9,00,00,00\n");
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->Keys[0].Values[0].second,
            (RegValue{kRegExpandSz, Bytes({'%', 'X', 0xC3, 0xA9, 0})}));
  auto narrow = ParseRegText("REGEDIT4\n[K]\n\"P\"=hex(2):25,58,00\n");
  ASSERT_TRUE(narrow);
  EXPECT_EQ(narrow->Keys[0].Values[0].second, (RegValue{kRegExpandSz, Bytes({'%', 'X', 0})}));
}

TEST(RegText, NormalizesKeyPaths) {
  // Backslashes at either end are dropped and doubled ones become one, while the case of the
  // letters is kept.
  EXPECT_EQ(NormalizeKeyPath("\\Software\\Tamsk\\\\Kivota_6\\1.0\\"),
            "Software\\Tamsk\\Kivota_6\\1.0");
  EXPECT_EQ(NormalizeKeyPath("\\"), "");
}

TEST_F(RegistryFileTest, AMissingKeyOpensOnlyWhenItMayBeCreated) {
  TRegistryFile store(Path);
  // A failed open without the right to create must leave no file behind.
  EXPECT_FALSE(store.OpenKey(kKey, false));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Path)));
  EXPECT_TRUE(store.OpenKey(kKey, true));
  EXPECT_TRUE(store.CloseKey());
  // A new key counts as a change even without values, so closing writes the file.
  EXPECT_EQ(ReadFile(Path),
            std::string("Windows Registry Editor Version 5.00\n\n[") + kKey + "]\n\n");
  EXPECT_TRUE(store.OpenKey(kKey, false));
  // Lookup ignores case and a closing backslash.
  EXPECT_TRUE(store.OpenKey("hkey_local_machine\\SOFTWARE\\tamsk\\KIVOTA_6\\1.0\\", false));
}

TEST_F(RegistryFileTest, CreatingMakesMissingFoldersAndParentsAreImplied) {
  std::string deep = Dir.filePath(QStringLiteral("a/b/store.reg")).toStdString();
  TRegistryFile store(deep);
  ASSERT_TRUE(store.OpenKey(kKey, true));
  store.WriteInteger("X", 1);
  ASSERT_TRUE(store.CloseKey());
  // The file lists just the deepest key; its parents exist because its path runs through them.
  // "Tams" is the beginning of "Tamsk" but not a whole part of the path, so it must not match.
  EXPECT_TRUE(store.OpenKey("HKEY_LOCAL_MACHINE\\Software\\Tamsk", false));
  EXPECT_FALSE(store.OpenKey("HKEY_LOCAL_MACHINE\\Software\\Tams", false));
}

TEST_F(RegistryFileTest, AFileThatIsNotAStoreIsNeverOpenedNorOverwritten) {
  WriteFile(Path, "[GENERAL]\nPSMAX=4\n");
  TRegistryFile store(Path);
  // Permission to create does not extend to replacing a file that fails to parse. No key is open
  // afterwards, so the write throws, while closing has nothing to do and succeeds.
  EXPECT_FALSE(store.OpenKey(kKey, true));
  EXPECT_THROW(store.WriteInteger("X", 1), ERegistryException);
  EXPECT_TRUE(store.CloseKey());
  EXPECT_EQ(ReadFile(Path), "[GENERAL]\nPSMAX=4\n");
}

TEST_F(RegistryFileTest, AnEmptyFileIsAnEmptyStore) {
  WriteFile(Path, "");
  TRegistryFile store(Path);
  EXPECT_FALSE(store.OpenKey(kKey, false));
  EXPECT_TRUE(store.OpenKey(kKey, true));
}

TEST_F(RegistryFileTest, AStoreThatCannotBeMadeDoesNotOpen) {
  WriteFile(Path, "");
  TRegistryFile store(Path + "/inside.reg"); // its folder is a file
  EXPECT_FALSE(store.OpenKey(kKey, true));
  // Without an open key, reading and writing throw with messages of their own, but asking whether
  // a value exists just answers no.
  EXPECT_EQ(ErrorOf([&] { store.WriteInteger("ViewCycles", 2); }),
            "Failed to set data for 'ViewCycles'");
  EXPECT_EQ(ErrorOf([&] { store.ReadInteger("ViewCycles"); }),
            "Failed to get data for 'ViewCycles'");
  EXPECT_FALSE(store.ValueExists("ViewCycles"));
}

TEST_F(RegistryFileTest, ReadsIntegersByTheRegistrysRules) {
  // The lines pair types with lengths: A is a full dword, B is one byte too long, D is two bytes
  // short, and E and F have four bytes but another type.
  Store("\"A\"=dword:fffffffe\n"
        "\"B\"=hex(4):05,00,00,00,00\n"
        "\"C\"=\"5\"\n"
        "\"D\"=hex(4):07,01\n"
        "\"E\"=hex:01,00,00,00\n"
        "\"F\"=hex(5):00,00,00,01\n");
  TRegistryFile store(Path);
  ASSERT_TRUE(store.OpenKey(kKey, false));
  // The 32 bits are read as a signed number: fffffffe is -2.
  EXPECT_EQ(store.ReadInteger("A"), -2);
  EXPECT_EQ(store.ReadInteger("a"), -2);
  EXPECT_EQ(ErrorOf([&] { store.ReadInteger("B"); }), "Failed to get data for 'B'");
  EXPECT_EQ(ErrorOf([&] { store.ReadInteger("C"); }), "Invalid data type for 'C'");
  // Missing high bytes count as zero: 07,01 gives 0x0107. Too many bytes, as in B, are an error
  // instead.
  EXPECT_EQ(store.ReadInteger("D"), 0x107);
  EXPECT_EQ(ErrorOf([&] { store.ReadInteger("E"); }), "Invalid data type for 'E'");
  EXPECT_EQ(ErrorOf([&] { store.ReadInteger("F"); }), "Invalid data type for 'F'");
  EXPECT_EQ(ErrorOf([&] { store.ReadInteger("Missing"); }), "Failed to get data for 'Missing'");
}

TEST_F(RegistryFileTest, ReadsRealsOnlyFromEightBinaryBytes) {
  // A holds the eight bytes of the double 0.1, low byte first. B has seven bytes, C has nine, and
  // D has eight under the dword type.
  Store("\"A\"=hex:9a,99,99,99,99,99,b9,3f\n"
        "\"B\"=hex:00,00,00,00,00,00,14\n"
        "\"C\"=hex:00,00,00,00,00,00,14,40,00\n"
        "\"D\"=hex(4):00,00,00,00,00,00,14,40\n"
        "\"E\"=\"5\"\n");
  TRegistryFile store(Path);
  ASSERT_TRUE(store.OpenKey(kKey, false));
  // Exact comparison is right here, since the bits are copied and not computed.
  EXPECT_EQ(store.ReadFloat("A"), 0.1);
  // Too few bytes are reported as a wrong type, but too many as data that could not be read; the
  // two messages must stay distinct.
  EXPECT_EQ(ErrorOf([&] { store.ReadFloat("B"); }), "Invalid data type for 'B'");
  EXPECT_EQ(ErrorOf([&] { store.ReadFloat("C"); }), "Failed to get data for 'C'");
  EXPECT_EQ(ErrorOf([&] { store.ReadFloat("D"); }), "Invalid data type for 'D'");
  EXPECT_EQ(ErrorOf([&] { store.ReadFloat("E"); }), "Invalid data type for 'E'");
}

TEST_F(RegistryFileTest, ReadsTextsFromStringsOnly) {
  Store("\"A\"=\"Acme \\\"B\\\" \\\\ Co\"\n"
        "\"B\"=hex(2):25,50,41,54,48,25,00\n"
        "\"C\"=hex(1):\n"
        "\"D\"=hex(1):61,00,62,00\n"
        "\"E\"=hex(1):61,62\n"
        "\"F\"=dword:00000001\n"
        "\"G\"=hex:\n");
  TRegistryFile store(Path);
  ASSERT_TRUE(store.OpenKey(kKey, false));
  EXPECT_EQ(store.ReadString("A"), "Acme \"B\" \\ Co");
  // Variables in an expandable text are returned as written, not expanded.
  EXPECT_EQ(store.ReadString("B"), "%PATH%");
  EXPECT_EQ(store.ReadString("C"), "");
  // The text ends at the first zero byte, so the "b" after it is lost. Data without a zero byte,
  // as in E, is taken to its end.
  EXPECT_EQ(store.ReadString("D"), "a");
  EXPECT_EQ(store.ReadString("E"), "ab");
  EXPECT_EQ(ErrorOf([&] { store.ReadString("F"); }), "Invalid data type for 'F'");
  // Even without any bytes, binary data is not accepted as a text.
  EXPECT_EQ(ErrorOf([&] { store.ReadString("G"); }), "Invalid data type for 'G'");
}

TEST_F(RegistryFileTest, WritesTypedValuesAndKeepsEverythingElse) {
  WriteFile(Path, "REGEDIT4\n\n"
                  "[HKEY_CURRENT_USER\\Other]\n\"Z\"=\"keep\"\n\n"
                  "[HKEY_LOCAL_MACHINE\\Software\\Tamsk\\Kivota_6\\1.0]\n"
                  "\"PS7.On\"=dword:00000006\n\"ViewCycles\"=dword:00000001\n");
  TRegistryFile store(Path);
  ASSERT_TRUE(store.OpenKey(kKey, false));
  // The name matches regardless of case, and the value keeps its stored spelling and its place in
  // the key.
  store.WriteInteger("viewcycles", 3);
  // Negative numbers are written as 32-bit two's complement: 2^32 - 900 is fffffc7c.
  store.WriteInteger("Neg", -900);
  store.WriteString("CustomerStr", "Acme \"1\"");
  store.WriteString("Empty", "");
  store.WriteFloat("PS1.TolV", 0.1);
  ASSERT_TRUE(store.CloseKey());
  // The older header is replaced by the newer one, the other key is kept, and new values follow
  // the old ones in the order of writing.
  EXPECT_EQ(ReadFile(Path), "Windows Registry Editor Version 5.00\n\n"
                            "[HKEY_CURRENT_USER\\Other]\n\"Z\"=\"keep\"\n\n"
                            "[HKEY_LOCAL_MACHINE\\Software\\Tamsk\\Kivota_6\\1.0]\n"
                            "\"PS7.On\"=dword:00000006\n"
                            "\"ViewCycles\"=dword:00000003\n"
                            "\"Neg\"=dword:fffffc7c\n"
                            "\"CustomerStr\"=\"Acme \\\"1\\\"\"\n"
                            "\"Empty\"=\"\"\n"
                            "\"PS1.TolV\"=hex:9a,99,99,99,99,99,b9,3f\n\n");
  ASSERT_TRUE(store.OpenKey(kKey, false));
  EXPECT_EQ(store.ReadInteger("ViewCycles"), 3);
  EXPECT_EQ(store.ReadInteger("Neg"), -900);
  EXPECT_EQ(store.ReadString("CustomerStr"), "Acme \"1\"");
  EXPECT_EQ(store.ReadString("Empty"), "");
  EXPECT_EQ(store.ReadFloat("PS1.TolV"), 0.1);
  // An empty text is stored as one zero byte, not as no data.
  EXPECT_EQ(store.GetValue("Empty"), (RegValue{kRegSz, Bytes({0})}));
}

TEST_F(RegistryFileTest, ReadingNeverRewritesTheFile) {
  // A rewrite would show in three places: the header would change, the comment would go, and
  // dword:1 would become dword:00000001.
  const std::string text =
      "REGEDIT4\n; hand-made\n[HKEY_LOCAL_MACHINE\\Software\\Tamsk\\Kivota_6\\1.0\\"
      "Sub]\n\"A\"=dword:1\n";
  WriteFile(Path, text);
  {
    TRegistryFile store(Path);
    ASSERT_TRUE(store.OpenKey(kKey, false)); // exists through its subkey
    EXPECT_FALSE(store.ValueExists("A"));
  }
  // The store is destroyed before this comparison, so a save made by the destructor would be
  // caught too.
  EXPECT_EQ(ReadFile(Path), text);
}

TEST_F(RegistryFileTest, ClosingWritesOnceAndTheDestructorCloses) {
  {
    TRegistryFile store(Path);
    ASSERT_TRUE(store.OpenKey(kKey, true));
    store.WriteInteger("A", 1);
    // The write is still in memory at this point; leaving the block saves it.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path)));
  }
  TRegistryFile store(Path);
  ASSERT_TRUE(store.OpenKey(kKey, false));
  EXPECT_EQ(store.ReadInteger("A"), 1);
}

TEST_F(RegistryFileTest, ASaveThatChangesNothingLeavesTheFileAlone) {
  TRegistryFile store(Path);
  ASSERT_TRUE(store.OpenKey(kKey, true));
  store.WriteInteger("ViewCycles", 2);
  ASSERT_TRUE(store.CloseKey());
  struct stat before {};
  // A save puts a new file in the old one's place, so the inode number tells whether one happened.
  // Comparing the text could not show a rewrite with equal contents.
  ASSERT_EQ(::stat(Path.c_str(), &before), 0);
  ASSERT_TRUE(store.OpenKey(kKey, false));
  store.WriteInteger("ViewCycles", 2);
  ASSERT_TRUE(store.CloseKey());
  struct stat after {};
  ASSERT_EQ(::stat(Path.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino) << "an unchanged save must not replace the file";
  ASSERT_TRUE(store.OpenKey(kKey, false));
  store.WriteInteger("ViewCycles", 3);
  ASSERT_TRUE(store.CloseKey());
  struct stat changed {};
  ASSERT_EQ(::stat(Path.c_str(), &changed), 0);
  EXPECT_NE(before.st_ino, changed.st_ino) << "a changed save replaces the file";
}

TEST(RegText, RemovingAKeyTakesItsSubkeysAndNoOtherKey) {
  // A0, AB and A- all begin with the text of the removed key but are not below it. Only a
  // backslash after the name marks a subkey, at any depth and in any case.
  auto doc = ParseRegText("REGEDIT4\n"
                          "[R\\A]\n\"V\"=dword:1\n"
                          "[R\\A0]\n"
                          "[R\\A\\B]\n"
                          "[r\\a\\b\\c]\n"
                          "[R\\AB]\n"
                          "[R\\A-]\n"
                          "[-r\\a]\n"
                          "[R\\A]\n\"W\"=dword:2\n\"X\"=dword:3\n\"w\"=-\n\"W\"=dword:4\n");
  ASSERT_TRUE(doc);
  std::vector<std::string> paths;
  for (const RegKey &key : doc->Keys)
    paths.push_back(key.Path);
  // A key made again after its removal comes last, and so does a value.
  EXPECT_EQ(paths, (std::vector<std::string>{"R\\A0", "R\\AB", "R\\A-", "R\\A"}));
  // W is set to 2, deleted through "w" and set again to 4, so it now stands after X.
  ASSERT_EQ(doc->Keys.back().Values.size(), 2u);
  EXPECT_EQ(doc->Keys.back().Values[0].first, "X");
  EXPECT_EQ(doc->Keys.back().Values[1].first, "W");
  EXPECT_EQ(doc->Keys.back().Values[1].second, (RegValue{kRegDword, Bytes({4, 0, 0, 0})}));
}

TEST_F(RegistryFileTest, AFileLargerThan1MiBIsNotReadNorOverwritten) {
  const std::string start = std::string("REGEDIT4\n\n[") + kKey + "]\n\"X\"=dword:00000001\n";
  // Each comment line is 1024 bytes: the semicolon, 1022 dashes and the line break.
  const std::string comment = ";" + std::string(1022, '-') + "\n";
  std::string text = start;
  while (text.size() + comment.size() <= (1u << 20))
    text += comment;
  // The start takes 78 bytes, so 946 are left after the last whole comment: 945 semicolons and a
  // line break.
  text += std::string((1u << 20) - text.size() - 1, ';') + "\n"; // exactly 1 MiB: read
  ASSERT_EQ(text.size(), 1u << 20);
  WriteFile(Path, text);
  {
    TRegistryFile store(Path);
    ASSERT_TRUE(store.OpenKey(kKey, false));
    EXPECT_EQ(store.ReadInteger("X"), 1);
  }
  text += "\n"; // one byte more: refused
  WriteFile(Path, text);
  TRegistryFile store(Path);
  EXPECT_FALSE(store.OpenKey(kKey, false));
  // Being allowed to create must not turn the refusal into a new, nearly empty store over the
  // large file.
  EXPECT_FALSE(store.OpenKey(kKey, true));
  EXPECT_EQ(ReadFile(Path), text);
}

TEST_F(RegistryFileTest, AFolderThatAllowsNoNewFileMakesTheWriteFailNotRewriteInPlace) {
  // A file anyone may write, in a folder where others may make nothing.
  const std::string folder = Dir.filePath(QStringLiteral("locked")).toStdString();
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string path = folder + "/store.reg";
  const std::string text = std::string("REGEDIT4\n\n[") + kKey + "]\n\"X\"=dword:00000001\n";
  WriteFile(path, text);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  // QTemporaryDir makes its folder for the owner alone, so another user could not even reach the
  // file without this.
  ASSERT_EQ(::chmod(Dir.path().toUtf8().constData(), 0755), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  // As a user who is not the file's owner: nobody, when the test runs as
  // root, who may write anywhere.
  EXPECT_TRUE(InChildProcess([&] {
    // The group has to change first, because a process that has given up root may no longer change
    // it.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
      return false;
    TRegistryFile store(path);
    // Opening still works, since the file can be read. It is closing that fails: the replacement
    // cannot be made in this folder, though the file itself could be written in place.
    if (!store.OpenKey(kKey, true))
      return false;
    store.WriteInteger("X", 2);
    return !store.CloseKey();
  }));
  EXPECT_EQ(ReadFile(path), text);
  ::chmod(folder.c_str(), 0755);
}
