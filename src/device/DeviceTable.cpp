#include "device/DeviceTable.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

uint32_t NoDeviceMask() {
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
    missing += missing.empty() ? name : std::string(", ") + name;
    return false;
  }
  slot = reinterpret_cast<Fn>(symbol);
  return true;
}

std::string DlErrorText() {
  const char *text = dlerror();
  return text ? text : "unknown loader error";
}

} // namespace

const VelmioApi &NoDeviceApi() {
  return kNoDeviceApi;
}

DeviceLibrary::DeviceLibrary() = default;

DeviceLibrary::DeviceLibrary(DeviceLibrary &&other) noexcept
    : Handle(std::exchange(other.Handle, nullptr)), Table(std::move(other.Table)),
      IsSimulated(other.IsSimulated), OpenFailed(other.OpenFailed),
      LibraryPath(std::move(other.LibraryPath)), ErrorText(std::move(other.ErrorText)) {}

DeviceLibrary &DeviceLibrary::operator=(DeviceLibrary &&other) noexcept {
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
  dlerror();
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    lib.ErrorText = "Cannot load device library " + path + ": " + DlErrorText();
    lib.OpenFailed = true;
    return lib;
  }
  auto table = std::make_unique<VelmioApi>();
  std::string missing;
  bool complete = true;
  complete &= Bind(handle, "Velmio_DeviceMask", table->DeviceMask, missing);
  complete &= Bind(handle, "Velmio_ProductId", table->ProductId, missing);
  complete &= Bind(handle, "Velmio_CloseDevice", table->CloseDevice, missing);
  complete &= Bind(handle, "Velmio_ReadLines", table->ReadLines, missing);
  complete &= Bind(handle, "Velmio_WriteOutputs", table->WriteOutputs, missing);
  complete &= Bind(handle, "Velmio_LoadAdcConfig", table->LoadAdcConfig, missing);
  complete &= Bind(handle, "Velmio_ScanVolts", table->ScanVolts, missing);
  if (!complete) {
    dlclose(handle);
    lib.ErrorText = "Device library " + path + " lacks " + missing;
    return lib;
  }
  lib.IsSimulated = dlsym(handle, kSimMarkerSymbol) != nullptr;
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
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.parent_path().string();
}

DeviceLibrary LoadDeviceLibrary(const std::string &explicitPath, const std::string &benchFile) {
  if (!benchFile.empty())
    setenv("VELMIO_SIM_CONFIG", benchFile.c_str(), 1);
  DeviceLibrarySearch search;
  search.ExplicitPath = explicitPath;
  if (const char *env = std::getenv("VELMIO_LIBRARY"))
    search.EnvPath = env;
  const std::string dir = ExecutableDir();
  search.SimPath = dir.empty() ? std::string(kSimLibraryName) : dir + "/" + kSimLibraryName;
  return LoadDeviceLibrary(search);
}
