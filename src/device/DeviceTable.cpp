/*
 * Opens a device library through the dynamic loader and binds its calls into a table, with a
 * static table of failing calls standing in when nothing is loaded. The start-up entry turns the
 * command line's choice and the environment into a search, and the other LoadDeviceLibrary tries
 * the candidates in order through DeviceLibrary::Open. The table's pointers lead into the loaded
 * library, so the handle is held until its owner is destroyed or assigned over.
 */
#include "device/DeviceTable.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

uint32_t NoDeviceMask() {
  // With no bit set, DetectDevices passes over every index and reports no relays and no A/D.
  return 0;
}
uint32_t NoProductId(uint32_t, uint32_t *, void *, void *, void *, void *) {
  return kStatusNoDevice;
}
uint32_t NoCloseDevice(uint32_t) {
  return kStatusNoDevice;
}
uint32_t NoReadLines(uint32_t, void *) {
  return kStatusNoDevice;
}
uint32_t NoWriteOutputs(uint32_t, const void *) {
  return kStatusNoDevice;
}
uint32_t NoLoadAdcConfig(uint32_t, const void *, uint32_t *) {
  return kStatusNoDevice;
}
uint32_t NoScanVolts(uint32_t, double *) {
  return kStatusNoDevice;
}

const VelmioApi kNoDeviceApi = {NoDeviceMask,   NoProductId,     NoCloseDevice, NoReadLines,
                                NoWriteOutputs, NoLoadAdcConfig, NoScanVolts};

// Only our simulated bench exports this beside the seven calls.
constexpr const char *kSimMarkerSymbol = "VelmioSim_Reset";

template <typename Fn> bool Bind(void *handle, const char *name, Fn &slot, std::string &missing) {
  void *symbol = dlsym(handle, name);
  if (!symbol) {
    // Names are gathered with ", " between them, so one error can list several absent calls.
    missing += missing.empty() ? name : std::string(", ") + name;
    return false;
  }
  slot = reinterpret_cast<Fn>(symbol);
  return true;
}

// dlerror hands out its message once and may return null, so the text is copied at once and has a
// fallback.
std::string DlErrorText() {
  const char *text = dlerror();
  return text ? text : "unknown loader error";
}

} // namespace

const VelmioApi &NoDeviceApi() {
  return kNoDeviceApi;
}

DeviceLibrary::DeviceLibrary() = default;

// Taking the handle out of other keeps its destructor from closing the library. The table moves as
// a pointer, so its address does not change.
DeviceLibrary::DeviceLibrary(DeviceLibrary &&other) noexcept
    : Handle(std::exchange(other.Handle, nullptr)), Table(std::move(other.Table)),
      IsSimulated(other.IsSimulated), OpenFailed(other.OpenFailed),
      LibraryPath(std::move(other.LibraryPath)), ErrorText(std::move(other.ErrorText)) {}

DeviceLibrary &DeviceLibrary::operator=(DeviceLibrary &&other) noexcept {
  // Without this test a self-move would close the library and go on using its handle.
  if (this != &other) {
    if (Handle)
      dlclose(Handle);
    Handle = std::exchange(other.Handle, nullptr);
    Table = std::move(other.Table);
    IsSimulated = other.IsSimulated;
    OpenFailed = other.OpenFailed;
    LibraryPath = std::move(other.LibraryPath);
    ErrorText = std::move(other.ErrorText);
  }
  return *this;
}

DeviceLibrary::~DeviceLibrary() {
  if (Handle)
    dlclose(Handle);
}

const VelmioApi &DeviceLibrary::Api() const {
  return Handle && Table ? *Table : kNoDeviceApi;
}

DeviceLibrary DeviceLibrary::Open(const std::string &path) {
  DeviceLibrary lib;
  lib.LibraryPath = path;
  // Drops an older loader message, so that the one read below belongs to this dlopen.
  dlerror();
  // RTLD_NOW makes unresolved symbols fail here instead of in the middle of a run.
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    lib.ErrorText = "Cannot load device library " + path + ": " + DlErrorText();
    lib.OpenFailed = true;
    return lib;
  }
  auto table = std::make_unique<VelmioApi>();
  std::string missing;
  bool complete = true;
  // The &= does not short-circuit, so Bind runs for the later names even after one is missing.
  complete &= Bind(handle, "Velmio_DeviceMask", table->DeviceMask, missing);
  complete &= Bind(handle, "Velmio_ProductId", table->ProductId, missing);
  complete &= Bind(handle, "Velmio_CloseDevice", table->CloseDevice, missing);
  complete &= Bind(handle, "Velmio_ReadLines", table->ReadLines, missing);
  complete &= Bind(handle, "Velmio_WriteOutputs", table->WriteOutputs, missing);
  complete &= Bind(handle, "Velmio_LoadAdcConfig", table->LoadAdcConfig, missing);
  complete &= Bind(handle, "Velmio_ScanVolts", table->ScanVolts, missing);
  // OpenFailed stays false on this path, which is how the search tells an incomplete library from
  // one that did not open.
  if (!complete) {
    dlclose(handle);
    lib.ErrorText = "Device library " + path + " lacks " + missing;
    return lib;
  }
  lib.IsSimulated = dlsym(handle, kSimMarkerSymbol) != nullptr;
  // The handle is stored only once the table is complete, because Loaded() and Api() go by it.
  lib.Handle = handle;
  lib.Table = std::move(table);
  return lib;
}

DeviceLibrary LoadDeviceLibrary(const DeviceLibrarySearch &search) {
  if (!search.ExplicitPath.empty())
    return DeviceLibrary::Open(search.ExplicitPath);
  if (!search.EnvPath.empty())
    return DeviceLibrary::Open(search.EnvPath);
  std::string notFound;
  if (!search.SystemName.empty()) {
    DeviceLibrary system = DeviceLibrary::Open(search.SystemName);
    // A libvelmio.so that is there but broken is reported, not bypassed.
    if (!system.CouldNotOpen())
      return system;
    // Kept for the case that the bench fails as well: the final error then gives both reasons.
    notFound = system.Error();
  }
  if (search.SimPath.empty()) {
    DeviceLibrary none;
    none.ErrorText = notFound.empty() ? "No device library" : notFound;
    return none;
  }
  DeviceLibrary sim = DeviceLibrary::Open(search.SimPath);
  if (!sim.Loaded() && !notFound.empty())
    sim.ErrorText = notFound + "; " + sim.ErrorText;
  return sim;
}

std::string ExecutableDir() {
  // With an error code the lookup does not throw on failure; the folder is then returned empty.
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.parent_path().string();
}

#ifndef KIVOTA_PRIVATE_LIBDIR
#define KIVOTA_PRIVATE_LIBDIR "../lib/kivota6"
#endif

std::string PrivateLibraryRelativeDir() {
  return KIVOTA_PRIVATE_LIBDIR;
}

std::string PrivateLibraryPath(const std::string &exeDir, const std::string &fileName) {
  namespace fs = std::filesystem;
  // The "." puts a slash into the result, so dlopen takes it as a path and does not search for a
  // bare name.
  const fs::path dir = exeDir.empty() ? fs::path(".") : fs::path(exeDir);
  const fs::path beside = dir / fileName;
  // Normalizing works on the text alone: /usr/bin with ../lib/kivota6 becomes /usr/lib/kivota6,
  // whether or not that folder exists.
  const fs::path privateDir = (dir / PrivateLibraryRelativeDir()).lexically_normal();
  const fs::path installed = privateDir / fileName;
  std::error_code error;
  if (fs::exists(beside, error))
    return beside.string();
  if (fs::exists(installed, error) || fs::is_directory(privateDir, error))
    return installed.string();
  return beside.string();
}

DeviceLibrary LoadDeviceLibrary(const DeviceLibraryChoice &choice) {
  // Set before any library is opened, and the final 1 replaces a value inherited from the
  // environment.
  if (!choice.BenchFile.empty())
    setenv("VELMIO_SIM_CONFIG", choice.BenchFile.c_str(), 1);
  const std::string dir = ExecutableDir();
  DeviceLibrarySearch search;
  if (!choice.HardwareFile.empty()) {
    // The bridge is started from wherever the operator stands; the file it
    // reads must not depend on its own working folder.
    std::error_code error;
    const std::filesystem::path config = std::filesystem::absolute(choice.HardwareFile, error);
    setenv("VELMIO_BRIDGE_CONFIG", (error ? choice.HardwareFile : config.string()).c_str(), 1);
    // As the explicit path, the bridge ends the search whether it loads or not, and VELMIO_LIBRARY
    // is not consulted.
    search.ExplicitPath = PrivateLibraryPath(dir, kBridgeLibraryName);
    return LoadDeviceLibrary(search);
  }
  search.ExplicitPath = choice.ExplicitPath;
  // A variable that is set but empty leaves EnvPath empty, so the search goes on to the system
  // library.
  if (const char *env = std::getenv("VELMIO_LIBRARY"))
    search.EnvPath = env;
  search.SimPath = PrivateLibraryPath(dir, kSimLibraryName);
  return LoadDeviceLibrary(search);
}
