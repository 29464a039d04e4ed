// The command line: our options, --help and --version, Qt's options let
// through, and every usage error refused with a message and exit code 2.
#include "CommandLineArgs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The tests feed this only what follows the program name: ParseArgs puts the program path in front
// and passes 6.1.2 as the version, which is where the version test gets its number. Everything is
// checked on the returned result, its Action first, then the Options or the Text that go with it.
CommandLineResult Parse(const std::vector<const char *> &args) {
  return ParseArgs(args);
}

TEST(CommandLine, NoArgumentsRunWithTheDefaults) {
  const CommandLineResult result = Parse({});
  EXPECT_EQ(result.Action, CommandLineAction::Run);
  EXPECT_EQ(result.Options.SettingsPath, "");
  EXPECT_EQ(result.Options.DeviceLibrary, "");
  EXPECT_EQ(result.Options.BenchFile, "");
  EXPECT_EQ(result.Options.HardwareFile, "");
}

// The two forms are a value as the next argument and a value after an equals sign. The arguments
// are already split, so the space in the bench file's name must survive as part of one value.
TEST(CommandLine, OurOptionsTakeTheirValuesInBothForms) {
  const CommandLineResult result =
      Parse({"--settings", "/tmp/k.reg", "--device-library=/opt/libvelmio.so", "--bench",
             "bench file.txt"});
  // Stops here on a wrong action and prints the parser's own message, since the option checks
  // below would mean little after a refusal.
  ASSERT_EQ(result.Action, CommandLineAction::Run) << result.Text.toStdString();
  EXPECT_EQ(result.Options.SettingsPath, "/tmp/k.reg");
  EXPECT_EQ(result.Options.DeviceLibrary, "/opt/libvelmio.so");
  EXPECT_EQ(result.Options.BenchFile, "bench file.txt");
}

TEST(CommandLine, HardwareNamesTheBridgesFile) {
  const CommandLineResult result = Parse({"--hardware", "lab.conf", "--bench", "b.txt"});
  ASSERT_EQ(result.Action, CommandLineAction::Run) << result.Text.toStdString();
  EXPECT_EQ(result.Options.HardwareFile, "lab.conf");
  EXPECT_EQ(result.Options.DeviceLibrary, "");
}

// The mix covers one and two dashes, both value forms, and -reverse, which takes no value. If
// -reverse took one, it would swallow -display and leave :1 behind as a stray argument, which is a
// usage error. Our --settings stands in the middle to show that parsing of our options goes on
// after a Qt option.
TEST(CommandLine, QtsOwnOptionsAreLetThroughWithTheirValues) {
  const CommandLineResult result =
      Parse({"-platform", "offscreen", "--settings", "s.reg", "-style=fusion", "-reverse",
             "-display", ":1", "--platformtheme", "gtk3"});
  ASSERT_EQ(result.Action, CommandLineAction::Run) << result.Text.toStdString();
  // The value of -platform is not mistaken for an argument of ours.
  EXPECT_EQ(result.Options.SettingsPath, "s.reg");
}

TEST(CommandLine, HeadlessTakesItsOwnOptionsAndTheDeviceOptions) {
  struct Case {
    std::vector<const char *> Args;
    FaultPolicy OnFault;
    bool Quiet;
  };
  // Stop is the policy when --on-fault is not given. The fourth row puts --on-fault and --quiet
  // before --headless: whether they are allowed can be decided only once the whole list is read,
  // not as each option is met.
  const std::vector<Case> cases = {
      {{"--headless"}, FaultPolicy::Stop, false},
      {{"--headless", "--on-fault", "stop"}, FaultPolicy::Stop, false},
      {{"--headless", "--on-fault=resume"}, FaultPolicy::Resume, false},
      {{"--on-fault", "reset", "--quiet", "--headless"}, FaultPolicy::Reset, true},
      {{"--headless", "--quiet"}, FaultPolicy::Stop, true},
  };
  for (const Case &c : cases) {
    const CommandLineResult result = Parse(c.Args);
    ASSERT_EQ(result.Action, CommandLineAction::Headless) << result.Text.toStdString();
    EXPECT_EQ(result.Options.OnFault, c.OnFault);
    EXPECT_EQ(result.Options.Quiet, c.Quiet);
  }
  // The options for settings, bench and device library must reach the same fields as in a run with
  // a window; --hardware gets a parse of its own because it cannot be combined with
  // --device-library.
  const CommandLineResult result = Parse({"--headless", "--settings", "/srv/k.reg", "--bench",
                                          "b.txt", "--device-library", "/opt/libvelmio.so"});
  ASSERT_EQ(result.Action, CommandLineAction::Headless) << result.Text.toStdString();
  EXPECT_EQ(result.Options.SettingsPath, "/srv/k.reg");
  EXPECT_EQ(result.Options.BenchFile, "b.txt");
  EXPECT_EQ(result.Options.DeviceLibrary, "/opt/libvelmio.so");
  EXPECT_EQ(Parse({"--headless", "--hardware", "lab.conf"}).Options.HardwareFile, "lab.conf");
  // Without --headless the window opens as before.
  EXPECT_EQ(Parse({"--settings", "k.reg"}).Action, CommandLineAction::Run);
}

TEST(CommandLine, HelpAndVersion) {
  for (const char *arg : {"--help", "-h"}) {
    const CommandLineResult result = Parse({arg});
    EXPECT_EQ(result.Action, CommandLineAction::ShowHelp) << arg;
    const std::string text = result.Text.toStdString();
    EXPECT_NE(text.find("Usage: kivota6 [options]"), std::string::npos) << text;
    for (const char *option :
         {"--settings <FILE>", "--device-library <PATH>", "--bench <FILE>", "--hardware <FILE>",
          "--version", "--headless", "--on-fault <ACTION>", "--quiet"})
      EXPECT_NE(text.find(option), std::string::npos) << option << " in\n" << text;
    // Every exit status a script may meet, each on its own line.
    const size_t codes = text.find("\nExit status:\n");
    // Must hold before the searches below: they start at this position, and a search starting at
    // npos finds nothing, so each code would be reported as absent instead of the heading.
    ASSERT_NE(codes, std::string::npos) << text;
    // The line break and two spaces in front tie each code to the start of a line, and the space
    // after it ends the number, so the entry for 1 cannot be satisfied by the lines for 130 or
    // 143.
    for (const char *code : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  130 ", "\n  143 "})
      EXPECT_NE(text.find(code, codes), std::string::npos) << code << " in\n" << text;
    EXPECT_NE(text.find("SIGINT", codes), std::string::npos);
    EXPECT_NE(text.find("SIGTERM", codes), std::string::npos);
    // Qt's options are accepted, not advertised one by one.
    EXPECT_EQ(text.find("--platformpluginpath"), std::string::npos) << text;
  }
  for (const char *arg : {"--version", "-v"}) {
    const CommandLineResult result = Parse({arg});
    EXPECT_EQ(result.Action, CommandLineAction::ShowVersion) << arg;
    // Compared whole, with the closing line break, so that the text can be printed as it is.
    EXPECT_EQ(result.Text.toStdString(), "kivota6 6.1.2\n");
  }
}

// Each row pairs arguments with the start of the message they must give. An unknown option is
// named without its dashes, while a missing value quotes the option with them, Qt's -platform
// included. Policy names are case-sensitive, so Stop is refused although stop is accepted. An
// empty value after the equals sign is a wrong value, quoted as '', whereas --on-fault at the end
// of the list is a missing one.
TEST(CommandLine, UsageErrorsNameTheFaultAndPointToHelp) {
  struct Case {
    std::vector<const char *> Args;
    const char *Message;
  };
  const std::vector<Case> cases = {
      {{"--bogus"}, "kivota6: Unknown option 'bogus'."},
      {{"-x"}, "kivota6: Unknown option 'x'."},
      {{"--settings"}, "kivota6: Missing value after '--settings'."},
      {{"-platform"}, "kivota6: Missing value after '-platform'."},
      {{"settings.reg"}, "kivota6: unexpected argument 'settings.reg'."},
      {{"--hardware", "lab.conf", "--device-library", "libvelmio.so"},
       "kivota6: --hardware and --device-library cannot be used together"},
      {{"--on-fault", "resume"}, "kivota6: --on-fault is used with --headless only."},
      {{"--quiet"}, "kivota6: --quiet is used with --headless only."},
      {{"--headless", "--on-fault", "pause"},
       "kivota6: --on-fault takes stop, resume or reset, not 'pause'."},
      {{"--headless", "--on-fault", "Stop"},
       "kivota6: --on-fault takes stop, resume or reset, not 'Stop'."},
      {{"--headless", "--on-fault="}, "kivota6: --on-fault takes stop, resume or reset, not ''."},
      {{"--headless", "--on-fault"}, "kivota6: Missing value after '--on-fault'."},
      {{"--headless", "--quiet=yes"}, "kivota6: Unexpected value after '--quiet'."},
      {{"--headless", "run.reg"}, "kivota6: unexpected argument 'run.reg'."},
      {{"--headless", "--report", "a.csv", "--output", "r.pdf"},
       "kivota6: --headless and --report cannot be used together."},
      {{"--headless", "--hardware", "lab.conf", "--device-library", "libvelmio.so"},
       "kivota6: --hardware and --device-library cannot be used together"},
  };
  for (const Case &c : cases) {
    const CommandLineResult result = Parse(c.Args);
    EXPECT_EQ(result.Action, CommandLineAction::UsageError) << c.Message;
    const std::string text = result.Text.toStdString();
    // A backward search limited to position 0 can match only at the very start, so this is a
    // prefix test. The text may go on after the message, as the hint checked next does.
    EXPECT_EQ(text.rfind(c.Message, 0), 0u) << text;
    EXPECT_NE(text.find("Try 'kivota6 --help'"), std::string::npos) << text;
  }
  EXPECT_EQ(kUsageExitCode, 2);
}

} // namespace
