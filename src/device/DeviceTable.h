#pragma once
// Loading a device library into the table of its seven calls.
//
// Which library serves the boards is decided once, at start-up:
//   1. the path given with --device-library;
//   2. else the path in the environment variable VELMIO_LIBRARY;
//   3. else libvelmio.so, found through the loader's normal search;
//   4. else our simulated bench, libvelmio-sim.so from our private library
//      folder (see PrivateLibraryPath).
// --hardware FILE replaces all four with our hardware bridge,
// libvelmio-bridge.so from the same private folder, which reads FILE.
// A library that cannot be loaded, or lacks one of the calls, is named in
// Error() and the program runs on with the "no board" table. Only a
// libvelmio.so that the loader cannot find falls through to the simulated
// bench: a library the operator named explicitly is never silently replaced.

#include "device/DeviceState.h"

#include <memory>
#include <string>

// A table whose DeviceMask finds nothing and whose other calls answer
// kStatusNoDevice. Lives for the whole program.
const VelmioApi &NoDeviceApi();

// Owns an open device library for as long as it lives. Api() stays valid
// (and keeps its address) while the owner lives, moves included, so the
// owner must outlive every user of the table.
class DeviceLibrary {
public:
  DeviceLibrary();
  DeviceLibrary(DeviceLibrary &&) noexcept;
  DeviceLibrary &operator=(DeviceLibrary &&) noexcept;
  ~DeviceLibrary();

  // The loaded calls, or NoDeviceApi() when nothing was loaded.
  const VelmioApi &Api() const;
  bool Loaded() const { return Handle != nullptr; }
  // True when the loaded library is our simulated bench, however it was named.
  bool Simulated() const { return IsSimulated; }
  const std::string &Path() const { return LibraryPath; }
  // Empty when a library was loaded; otherwise says which and why not.
  const std::string &Error() const { return ErrorText; }
  // The loader could not open the file at all (as opposed to a library that
  // opened but lacks calls).
  bool CouldNotOpen() const { return OpenFailed; }

  // Loads exactly this library (a path, or a bare name for the loader's
  // search). On failure the result is not Loaded() and Error() says why.
  static DeviceLibrary Open(const std::string &path);

private:
  friend DeviceLibrary LoadDeviceLibrary(const struct DeviceLibrarySearch &search);

  void *Handle = nullptr;
  std::unique_ptr<VelmioApi> Table;
  bool IsSimulated = false;
  bool OpenFailed = false;
  std::string LibraryPath;
  std::string ErrorText;
};

// Where to look, in order; empty entries are skipped.
struct DeviceLibrarySearch {
  std::string ExplicitPath;                // --device-library
  std::string EnvPath;                     // VELMIO_LIBRARY
  std::string SystemName = "libvelmio.so"; // through the loader's search
  std::string SimPath;                     // our simulated bench
};

DeviceLibrary LoadDeviceLibrary(const DeviceLibrarySearch &search);

// What the command line chose; empty entries were not given.
struct DeviceLibraryChoice {
  std::string ExplicitPath; // --device-library
  std::string BenchFile;    // --bench, for the simulated bench
  std::string HardwareFile; // --hardware, for the hardware bridge
};

// The start-up entry. A non-empty BenchFile is put into VELMIO_SIM_CONFIG
// and a non-empty HardwareFile, made absolute, into VELMIO_BRIDGE_CONFIG
// before anything is loaded. With a HardwareFile the bridge is loaded and
// nothing else is tried (the command line refuses it together with
// ExplicitPath). VELMIO_LIBRARY and the private folder are looked up here.
DeviceLibrary LoadDeviceLibrary(const DeviceLibraryChoice &choice);

// The folder of the running executable, from /proc/self/exe; empty if unknown.
std::string ExecutableDir();

// Our own device libraries live beside the program in the build folder and,
// once installed, in a private folder at this path relative to the program's
// folder (../lib/<multiarch>/kivota6 for a program in /usr/bin).
std::string PrivateLibraryRelativeDir();

// Where the library fileName of ours is for a program in exeDir: beside the
// program when it is there, else in the private folder when it is there;
// when neither has it, the private folder's path if that folder exists (an
// installed program), else the path beside the program, so that an error
// names the place the file was expected.
std::string PrivateLibraryPath(const std::string &exeDir, const std::string &fileName);

// The simulated bench and the hardware bridge, looked for with PrivateLibraryPath.
constexpr const char *kSimLibraryName = "libvelmio-sim.so";
constexpr const char *kBridgeLibraryName = "libvelmio-bridge.so";
