// Loading a device library into the call table.

#include "device/DeviceTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

TEST(NoDeviceApi, FindsNothingAndRefusesEverything) {
  const VelmioApi &api = NoDeviceApi();
  EXPECT_EQ(api.DeviceMask(), 0u);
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
  EXPECT_NE(&lib.Api(), &NoDeviceApi());
  EXPECT_NE(lib.Api().DeviceMask(), 0u);
}

TEST(DeviceLibrary, TheTableKeepsItsAddressWhenTheOwnerMoves) {
  DeviceLibrary lib = DeviceLibrary::Open(VELMIO_SIM_PATH);
  ASSERT_TRUE(lib.Loaded());
  const VelmioApi *table = &lib.Api();
  DeviceLibrary moved = std::move(lib);
  EXPECT_EQ(&moved.Api(), table);
  EXPECT_NE(moved.Api().DeviceMask(), 0u);
}

TEST(DeviceLibrary, ALibraryLackingACallIsNamedAndNotUsed) {
  DeviceLibrary lib = DeviceLibrary::Open(VELMIO_PARTIAL_PATH);
  EXPECT_FALSE(lib.Loaded());
  EXPECT_FALSE(lib.CouldNotOpen());
  EXPECT_NE(lib.Error().find(VELMIO_PARTIAL_PATH), std::string::npos) << lib.Error();
  EXPECT_NE(lib.Error().find("Velmio_ScanVolts"), std::string::npos) << lib.Error();
  EXPECT_EQ(lib.Error().find("Velmio_DeviceMask"), std::string::npos) << lib.Error();
  EXPECT_EQ(&lib.Api(), &NoDeviceApi());
}

TEST(DeviceLibrary, ALibraryWithNoneOfTheCallsNamesThemAll) {
  DeviceLibrary lib = DeviceLibrary::Open("libm.so.6");
  EXPECT_FALSE(lib.Loaded());
  for (const char *name :
       {"Velmio_DeviceMask", "Velmio_ProductId", "Velmio_CloseDevice", "Velmio_ReadLines",
        "Velmio_WriteOutputs", "Velmio_LoadAdcConfig", "Velmio_ScanVolts"})
    EXPECT_NE(lib.Error().find(name), std::string::npos) << name << " in " << lib.Error();
  EXPECT_EQ(lib.Api().DeviceMask(), 0u);
}

TEST(DeviceLibrary, AFileThatIsNoLibraryIsNamed) {
  const std::string path = std::string(KIVOTA_SOURCE_DIR) + "/src/device/sim/BENCH_FORMAT.md";
  DeviceLibrary lib = DeviceLibrary::Open(path);
  EXPECT_FALSE(lib.Loaded());
  EXPECT_TRUE(lib.CouldNotOpen());
  EXPECT_NE(lib.Error().find(path), std::string::npos) << lib.Error();
  EXPECT_EQ(lib.Api().DeviceMask(), 0u);
}

constexpr const char *kMissing = "/nonexistent/libvelmio-nowhere.so";

TEST(LoadDeviceLibrary, TheExplicitPathComesFirstAndIsNeverReplaced) {
  DeviceLibrarySearch search;
  search.ExplicitPath = kMissing;
  search.EnvPath = VELMIO_SIM_PATH;
  search.SimPath = VELMIO_SIM_PATH;
  DeviceLibrary lib = LoadDeviceLibrary(search);
  EXPECT_FALSE(lib.Loaded());
  EXPECT_NE(lib.Error().find(kMissing), std::string::npos) << lib.Error();
}

TEST(LoadDeviceLibrary, TheEnvironmentsPathComesNext) {
  DeviceLibrarySearch search;
  search.EnvPath = VELMIO_PARTIAL_PATH;
  search.SimPath = VELMIO_SIM_PATH;
  DeviceLibrary lib = LoadDeviceLibrary(search);
  EXPECT_FALSE(lib.Loaded());
  EXPECT_EQ(lib.Path(), VELMIO_PARTIAL_PATH);
}

TEST(LoadDeviceLibrary, FallsBackToTheSimulatedBenchWhenTheSystemHasNoLibrary) {
  DeviceLibrarySearch search;
  search.SystemName = "libvelmio-not-installed.so";
  search.SimPath = VELMIO_SIM_PATH;
  DeviceLibrary lib = LoadDeviceLibrary(search);
  ASSERT_TRUE(lib.Loaded()) << lib.Error();
  EXPECT_TRUE(lib.Simulated());
  EXPECT_TRUE(lib.Error().empty());
}

TEST(LoadDeviceLibrary, ASystemLibraryThatLacksCallsIsReportedNotBypassed) {
  DeviceLibrarySearch search;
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
  const char *saved = std::getenv("VELMIO_LIBRARY");
  const std::string savedValue = saved ? saved : "";
  unsetenv("VELMIO_LIBRARY");
  DeviceLibrary lib = LoadDeviceLibrary("", "");
  if (saved)
    setenv("VELMIO_LIBRARY", savedValue.c_str(), 1);
  ASSERT_TRUE(lib.Loaded()) << lib.Error();
  EXPECT_TRUE(lib.Simulated());
}

TEST(LoadDeviceLibrary, TheBenchFileIsHandedToTheSimulatorThroughItsVariable) {
  const char *saved = std::getenv("VELMIO_SIM_CONFIG");
  const std::string savedValue = saved ? saved : "";
  DeviceLibrary lib = LoadDeviceLibrary(VELMIO_PARTIAL_PATH, "/some/where/bench.txt");
  const char *now = std::getenv("VELMIO_SIM_CONFIG");
  const std::string nowValue = now ? now : "";
  if (saved)
    setenv("VELMIO_SIM_CONFIG", savedValue.c_str(), 1);
  else
    unsetenv("VELMIO_SIM_CONFIG");
  EXPECT_EQ(nowValue, "/some/where/bench.txt");
}

} // namespace
