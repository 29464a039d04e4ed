// Loading a device library into the call table.

#include "device/DeviceTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Restores an environment variable when it goes.
class TSavedVariable {
public:
  // Keeps the pointer itself, so the name must outlive this object; the tests pass string
  // literals. The value is copied, because a later setenv may invalidate what getenv returned.
  explicit TSavedVariable(const char *name) : Name(name) {
    const char *value = std::getenv(name);
    Had = value != nullptr;
    Value = value ? value : "";
  }
  // A variable that was unset is removed again rather than set to an empty string, since code that
  // tests getenv for null would see a difference.
  ~TSavedVariable() {
    if (Had)
      setenv(Name, Value.c_str(), 1);
    else
      unsetenv(Name);
  }
  // Reads the environment afresh on each call, so it shows what the code under test has set since
  // construction. An unset variable and an empty one both give "".
  std::string Now() const {
    const char *value = std::getenv(Name);
    return value ? value : "";
  }

private:
  const char *Name;
  // Tells unset from set-but-empty, which Value alone cannot do.
  bool Had;
  std::string Value;
};

TEST(NoDeviceApi, FindsNothingAndRefusesEverything) {
  const VelmioApi &api = NoDeviceApi();
  EXPECT_EQ(api.DeviceMask(), 0u);
  // A recognisable starting value: finding it unchanged after the refused call proves that the
  // call wrote nothing through the pointer.
  uint32_t pid = 0x1234;
  EXPECT_NE(api.ProductId(0, &pid, nullptr, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(pid, 0x1234u);
  uint8_t lines[4] = {};
  const uint8_t image[2] = {0xFF, 0};
  double volts[16] = {};
  uint32_t size = 20;
  EXPECT_NE(api.ReadLines(0, lines), 0u);
  EXPECT_NE(api.WriteOutputs(0, image), 0u);
  EXPECT_NE(api.LoadAdcConfig(1, nullptr, &size), 0u);
  EXPECT_NE(api.ScanVolts(1, volts), 0u);
}

TEST(DeviceLibrary, LoadsTheSimulatedBenchAndKnowsIt) {
  DeviceLibrary lib = DeviceLibrary::Open(VELMIO_SIM_PATH);
  ASSERT_TRUE(lib.Loaded()) << lib.Error();
  EXPECT_TRUE(lib.Error().empty());
  EXPECT_TRUE(lib.Simulated());
  // Comparing addresses tells the library's own table from the shared table of refusals that a
  // failed load falls back to.
  EXPECT_NE(&lib.Api(), &NoDeviceApi());
  EXPECT_NE(lib.Api().DeviceMask(), 0u);
}

TEST(DeviceLibrary, TheTableKeepsItsAddressWhenTheOwnerMoves) {
  DeviceLibrary lib = DeviceLibrary::Open(VELMIO_SIM_PATH);
  ASSERT_TRUE(lib.Loaded());
  // Callers may hold a reference to the table while its owner is moved, for instance when it is
  // returned or stored. The table must therefore live outside the moved object, and the call after
  // the move shows that the library is still mapped.
  const VelmioApi *table = &lib.Api();
  DeviceLibrary moved = std::move(lib);
  EXPECT_EQ(&moved.Api(), table);
  EXPECT_NE(moved.Api().DeviceMask(), 0u);
}

TEST(DeviceLibrary, ALibraryLackingACallIsNamedAndNotUsed) {
  DeviceLibrary lib = DeviceLibrary::Open(VELMIO_PARTIAL_PATH);
  EXPECT_FALSE(lib.Loaded());
  // The file did open as a library; what failed was finding a call in it. The two failures are
  // kept apart because the search for a library treats them differently.
  EXPECT_FALSE(lib.CouldNotOpen());
  EXPECT_NE(lib.Error().find(VELMIO_PARTIAL_PATH), std::string::npos) << lib.Error();
  EXPECT_NE(lib.Error().find("Velmio_ScanVolts"), std::string::npos) << lib.Error();
  // The error lists just the calls that are lacking, so one that the partial library does export
  // must not appear in it.
  EXPECT_EQ(lib.Error().find("Velmio_DeviceMask"), std::string::npos) << lib.Error();
  EXPECT_EQ(&lib.Api(), &NoDeviceApi());
}

TEST(DeviceLibrary, ALibraryWithNoneOfTheCallsNamesThemAll) {
  // The C maths library suits this test: it is a genuine shared library that the loader can open,
  // yet it exports none of these names.
  DeviceLibrary lib = DeviceLibrary::Open("libm.so.6");
  EXPECT_FALSE(lib.Loaded());
  for (const char *name :
       {"Velmio_DeviceMask", "Velmio_ProductId", "Velmio_CloseDevice", "Velmio_ReadLines",
        "Velmio_WriteOutputs", "Velmio_LoadAdcConfig", "Velmio_ScanVolts"})
    EXPECT_NE(lib.Error().find(name), std::string::npos) << name << " in " << lib.Error();
  EXPECT_EQ(lib.Api().DeviceMask(), 0u);
}

TEST(DeviceLibrary, AFileThatIsNoLibraryIsNamed) {
  // The file exists but is Markdown, so the loader itself rejects it. That counts as
  // could-not-open, unlike a real library that lacks calls.
  const std::string path = std::string(KIVOTA_SOURCE_DIR) + "/src/device/sim/BENCH_FORMAT.md";
  DeviceLibrary lib = DeviceLibrary::Open(path);
  EXPECT_FALSE(lib.Loaded());
  EXPECT_TRUE(lib.CouldNotOpen());
  EXPECT_NE(lib.Error().find(path), std::string::npos) << lib.Error();
  EXPECT_EQ(lib.Api().DeviceMask(), 0u);
}

// The slash makes the loader take this as a path and not search its library directories for the
// name.
constexpr const char *kMissing = "/nonexistent/libvelmio-nowhere.so";

TEST(LoadDeviceLibrary, TheExplicitPathComesFirstAndIsNeverReplaced) {
  DeviceLibrarySearch search;
  search.ExplicitPath = kMissing;
  // Both later choices would load, so a search that went on past the failed explicit path would
  // end up loaded and fail the test.
  search.EnvPath = VELMIO_SIM_PATH;
  search.SimPath = VELMIO_SIM_PATH;
  DeviceLibrary lib = LoadDeviceLibrary(search);
  EXPECT_FALSE(lib.Loaded());
  EXPECT_NE(lib.Error().find(kMissing), std::string::npos) << lib.Error();
}

TEST(LoadDeviceLibrary, TheEnvironmentsPathComesNext) {
  DeviceLibrarySearch search;
  // The partial library cannot be used, which makes the order visible: had the search moved on to
  // the simulated bench, Loaded() would be true and Path() would differ.
  search.EnvPath = VELMIO_PARTIAL_PATH;
  search.SimPath = VELMIO_SIM_PATH;
  DeviceLibrary lib = LoadDeviceLibrary(search);
  EXPECT_FALSE(lib.Loaded());
  EXPECT_EQ(lib.Path(), VELMIO_PARTIAL_PATH);
}

TEST(LoadDeviceLibrary, FallsBackToTheSimulatedBenchWhenTheSystemHasNoLibrary) {
  DeviceLibrarySearch search;
  // A bare name without a slash sends the loader through the system's library directories, where
  // this one is not expected to be found.
  search.SystemName = "libvelmio-not-installed.so";
  search.SimPath = VELMIO_SIM_PATH;
  DeviceLibrary lib = LoadDeviceLibrary(search);
  ASSERT_TRUE(lib.Loaded()) << lib.Error();
  EXPECT_TRUE(lib.Simulated());
  EXPECT_TRUE(lib.Error().empty());
}

TEST(LoadDeviceLibrary, ASystemLibraryThatLacksCallsIsReportedNotBypassed) {
  DeviceLibrarySearch search;
  // This library opens but has none of the calls. The fallback to the simulated bench is for a
  // system library that cannot be opened, so a wrong one must surface as an error although SimPath
  // would work.
  search.SystemName = "libm.so.6";
  search.SimPath = VELMIO_SIM_PATH;
  DeviceLibrary lib = LoadDeviceLibrary(search);
  EXPECT_FALSE(lib.Loaded());
  EXPECT_NE(lib.Error().find("libm.so.6"), std::string::npos) << lib.Error();
}

TEST(LoadDeviceLibrary, WithNoLibraryAnywhereBothAttemptsAreNamed) {
  DeviceLibrarySearch search;
  search.SystemName = "libvelmio-not-installed.so";
  search.SimPath = kMissing;
  DeviceLibrary lib = LoadDeviceLibrary(search);
  EXPECT_FALSE(lib.Loaded());
  EXPECT_NE(lib.Error().find("libvelmio-not-installed.so"), std::string::npos) << lib.Error();
  EXPECT_NE(lib.Error().find(kMissing), std::string::npos) << lib.Error();
  EXPECT_EQ(lib.Api().DeviceMask(), 0u);
}

TEST(LoadDeviceLibrary, AtStartUpFindsTheSimulatedBenchBesideTheProgram) {
  // The test program is built into the same folder as the simulated bench.
  ASSERT_EQ(std::filesystem::path(ExecutableDir()),
            std::filesystem::path(VELMIO_SIM_PATH).parent_path());
  TSavedVariable library("VELMIO_LIBRARY");
  // A value set in the developer's shell would otherwise decide which library is loaded. The guard
  // above must come first, so that it records the value before it is removed.
  unsetenv("VELMIO_LIBRARY");
  DeviceLibrary lib = LoadDeviceLibrary(DeviceLibraryChoice{});
  ASSERT_TRUE(lib.Loaded()) << lib.Error();
  EXPECT_TRUE(lib.Simulated());
}

TEST(LoadDeviceLibrary, TheBenchFileIsHandedToTheSimulatorThroughItsVariable) {
  TSavedVariable config("VELMIO_SIM_CONFIG");
  DeviceLibraryChoice choice;
  // The partial library fails to load, which shows that the variable is set whatever the outcome
  // of the load.
  choice.ExplicitPath = VELMIO_PARTIAL_PATH;
  choice.BenchFile = "/some/where/bench.txt";
  DeviceLibrary lib = LoadDeviceLibrary(choice);
  EXPECT_EQ(config.Now(), "/some/where/bench.txt");
}

TEST(LoadDeviceLibrary, HardwareLoadsTheBridgeFromBesideTheProgramAndHandsItTheFilesAbsolutePath) {
  TSavedVariable config("VELMIO_BRIDGE_CONFIG");
  TSavedVariable library("VELMIO_LIBRARY");
  // Neither the environment's library nor the simulated bench stands in for it.
  setenv("VELMIO_LIBRARY", VELMIO_SIM_PATH, 1);
  DeviceLibraryChoice choice;
  choice.HardwareFile = "lab/bridge.conf";
  DeviceLibrary lib = LoadDeviceLibrary(choice);
  // A relative file is resolved against the current directory of this process before it is handed
  // on, so "lab/bridge.conf" becomes that directory followed by "/lab/bridge.conf".
  EXPECT_EQ(config.Now(), (std::filesystem::current_path() / "lab/bridge.conf").string());
  EXPECT_EQ(lib.Path(), ExecutableDir() + "/libvelmio-bridge.so");
  EXPECT_FALSE(lib.Simulated());
  // The bridge may or may not have been built, and either is accepted. When it did not load, the
  // error has to name the path that was tried.
  if (!lib.Loaded()) {
    EXPECT_NE(lib.Error().find(lib.Path()), std::string::npos) << lib.Error();
  }
}

TEST(LoadDeviceLibrary, AnAbsoluteHardwareFileIsHandedOnAsItIs) {
  TSavedVariable config("VELMIO_BRIDGE_CONFIG");
  DeviceLibraryChoice choice;
  choice.HardwareFile = "/etc/lab/bridge.conf";
  // The returned library is dropped at once; what counts here is the variable that the call leaves
  // behind.
  LoadDeviceLibrary(choice);
  EXPECT_EQ(config.Now(), "/etc/lab/bridge.conf");
}

// A program folder and the private library folder an install puts beside it.
class PrivateLibraryPathTest : public ::testing::Test {
protected:
  // The process id and the test's name make the root unique, so tests running in parallel
  // processes do not share or delete each other's folders. Bin is created here, but Private comes
  // into being when a test first touches a file in it.
  void SetUp() override {
    Root = std::filesystem::temp_directory_path() /
           ("kivota-private-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Bin = Root / "usr/bin";
    // Normalising resolves the ".." steps in the text of the path, without looking at the disk.
    // The tests compare paths as strings, so the form matters.
    Private = (Bin / PrivateLibraryRelativeDir()).lexically_normal();
    std::filesystem::create_directories(Bin);
  }
  void TearDown() override { std::filesystem::remove_all(Root); }
  // Creates the parent folders too, which is how a test makes the private folder exist. The file
  // stays empty because these tests look up its path and do not load it.
  static void Touch(const std::filesystem::path &file) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "";
  }

  std::filesystem::path Root, Bin, Private;
};

TEST_F(PrivateLibraryPathTest, TheInstalledFolderIsBelowTheLibraryDirectoryOfThePrefix) {
  EXPECT_EQ(Private.filename(), "kivota6") << Private;
  // rfind with position 0 is a starts-with test. Being a plain text prefix, it accepts "usr/lib64"
  // and folders below "usr/lib" as well.
  EXPECT_EQ(Private.string().rfind((Root / "usr/lib").string(), 0), 0u) << Private;
}

TEST_F(PrivateLibraryPathTest, AnInstalledProgramFindsItsLibraryInThePrivateFolder) {
  Touch(Private / "libvelmio-sim.so");
  EXPECT_EQ(PrivateLibraryPath(Bin.string(), "libvelmio-sim.so"),
            (Private / "libvelmio-sim.so").string());
}

TEST_F(PrivateLibraryPathTest, InABuildFolderTheLibraryBesideTheProgramComesFirst) {
  Touch(Bin / "libvelmio-sim.so");
  Touch(Private / "libvelmio-sim.so");
  EXPECT_EQ(PrivateLibraryPath(Bin.string(), "libvelmio-sim.so"),
            (Bin / "libvelmio-sim.so").string());
}

// The two halves depend on their order: the first needs the private folder to be absent, and
// touching the simulator's library there creates it for the second. The bridge itself exists in
// neither.
TEST_F(PrivateLibraryPathTest, AMissingLibraryIsNamedWhereItWasExpected) {
  // A build folder: no private folder, so beside the program.
  EXPECT_EQ(PrivateLibraryPath(Bin.string(), "libvelmio-bridge.so"),
            (Bin / "libvelmio-bridge.so").string());
  // An installed program whose bridge is not installed: in the private folder.
  Touch(Private / "libvelmio-sim.so");
  EXPECT_EQ(PrivateLibraryPath(Bin.string(), "libvelmio-bridge.so"),
            (Private / "libvelmio-bridge.so").string());
}

} // namespace
