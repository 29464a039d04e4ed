/*
 * Carries a SetupState between memory and two files: the INI text, which can change just PSMax and
 * PSCount, and the registry store, which holds the rest of the setup and the window's place. The
 * INI step belongs before LoadSettingsFrom, because the load limits PSCount by PSMax and the INI
 * step overwrites PSCount. Load and save open kSettingsKey, move values by name through
 * TRegistryFile and close it again; saved values reach the disk at that close. KeepFileAside works
 * on the file system alone and gives a file a second name without touching its contents.
 */
#include "model/SettingsStore.h"

#include "support/BoundedRead.h"
#include "support/TextLines.h"
#include "support/TimeText.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char &c : out)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string_view TrimControls(std::string_view s) {
  // The cast matters where char is signed: UTF-8 bytes of 0x80 and above would be negative and
  // count as blank.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!s.empty() && blank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && blank(s.back()))
    s.remove_suffix(1);
  return s;
}

// The caller keeps section from line to line, so a heading holds until the next one. Lines that do
// not fit are skipped without a message.
void ApplyIniLine(std::string_view line, std::string &section, SetupState &setup) {
  line = TrimControls(line);
  if (line.empty() || line.front() == ';')
    return;
  if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
    section = UpperAscii(line.substr(1, line.size() - 2));
    return;
  }
  size_t eq = line.find('=');
  if (eq == std::string_view::npos)
    return;
  // The name is compared with any blank before the "=", so "PSMax=4" matches and "PSMax =4" does
  // not.
  if (section != "GENERAL" || UpperAscii(line.substr(0, eq)) != "PSMAX")
    return;
  int32_t value;
  try {
    value = TextToInt(std::string(line.substr(eq + 1)));
  } catch (const EConvertError &) {
    return;
  }
  // A value of 12 becomes 8 and 0 becomes 1. When the name occurs twice, the later line wins.
  setup.PSMax = std::clamp(value, 1, kChannelCount);
  setup.PSCount = setup.PSMax;
}

// LoadSettings' reads, each only when the value exists. Each remembers the
// name it reads, so a failed read can say which value ended the load.
class StoreReader {
public:
  explicit StoreReader(const TRegistryFile &store) : Store(store) {}
  std::string At;

  bool Has(const std::string &name) {
    // Set before the lookup, so that At already names the value if the read that follows throws.
    At = name;
    return Store.ValueExists(name);
  }
  void Int(const std::string &name, int32_t &field) {
    if (Has(name))
      field = Store.ReadInteger(name);
  }
  void Text(const std::string &name, std::string &field) {
    if (Has(name))
      field = Store.ReadString(name);
  }
  void Real(const std::string &name, double &field) {
    if (Has(name))
      field = Store.ReadFloat(name);
  }
  void Into(const std::string &name, const std::function<void(int32_t)> &apply) {
    if (Has(name)) {
      // Read even when no hook is set: a value of the wrong type ends the load with or without a
      // window.
      const int32_t v = Store.ReadInteger(name);
      if (apply)
        apply(v);
    }
  }

private:
  const TRegistryFile &Store;
};

} // namespace

void ApplyIniText(std::string_view text, SetupState &setup) {
  // The text ends at its first zero byte; without one, find gives npos and substr keeps it all.
  text = text.substr(0, text.find('\0'));
  std::string section;
  for (const std::string_view line : SplitLines(text))
    ApplyIniLine(line, section, setup);
}

std::string ReadIniFileAt(const std::string &path, SetupState &setup) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    return {};
  const BoundedRead read = ReadFileBounded(path, kMaxIniFileBytes);
  if (read.Status == BoundedRead::Result::TooLarge)
    return path + " is larger than " + SizeText(kMaxIniFileBytes) + " and is not read";
  if (read.Status == BoundedRead::Result::Ok)
    ApplyIniText(read.Bytes, setup);
  return {};
}

LoadSettingsResult LoadSettingsFrom(TRegistryFile &store, SetupState &setup,
                                    const LoadSettingsHooks &hooks) {
  LoadSettingsResult result;
  if (!store.OpenKey(kSettingsKey, false)) {
    result.OpenFailure = store.OpenFailure();
    return result;
  }
  // A failed read ends the load where it happened; what was read stays.
  StoreReader read(store);
  try {
    read.Int("RepeatCycleSecs", setup.RepeatCycleSecs);
    read.Int("CountdownTotalSecs", setup.CountdownTotalSecs);
    if (read.Has("ViewCycles")) {
      read.Int("ViewCycles", setup.ViewCycles);
    } else if (read.Has("bViewRepeat")) {
      // bViewRepeat counts only when ViewCycles is absent: 0 gives one cycle, anything else gives
      // two.
      int32_t repeat = 0;
      read.Int("bViewRepeat", repeat);
      setup.ViewCycles = repeat != 0 ? 2 : 1;
    }
    setup.ViewCycles = std::max(setup.ViewCycles, 1);

    read.Int("LogDivisor", setup.LogDivisor);
    read.Text("CustomerStr", setup.CustomerStr);
    read.Text("RefNumStr", setup.RefNumStr);
    read.Int("PSCount", setup.PSCount);
    // With PSMax at 6, a stored 8 becomes 6 and a stored 0 becomes 1, before the hook shows the
    // number.
    if (setup.PSCount < 1)
      setup.PSCount = 1;
    else if (setup.PSCount > setup.PSMax)
      setup.PSCount = setup.PSMax;
    if (hooks.ShowRelayCount)
      hooks.ShowRelayCount(setup.PSCount);

    // The relay count's handler has run; the loop's bound is taken after it.
    const int32_t count = std::clamp(setup.PSCount, 0, kChannelCount);
    for (int32_t k = 0; k < count; ++k) {
      TPData &ch = setup.Channels[k];
      // The channel's name is the prefix of its value names, as in "PS1.On", so the names must be
      // filled in before the load. A value that is absent leaves the channel's field as it was.
      const std::string n = ch.Name;
      read.Int(n + ".On", ch.On);
      read.Int(n + ".Off", ch.Off);
      read.Real(n + ".TarV", ch.TarV);
      read.Real(n + ".TolV", ch.TolV);
    }

    // The geometry comes last, so a read that fails earlier leaves the window where it is.
    read.Into("Loc.dX", hooks.SetClientWidth);
    read.Into("Loc.dY", hooks.SetClientHeight);
    read.Into("Loc.X", hooks.SetLeft);
    read.Into("Loc.Y", hooks.SetTop);
  } catch (const ERegistryException &) {
    result.StoppedAt = read.At;
  } catch (const std::exception &) {
    // Not the file's fault (a handler the load ran); the load ends all the same.
  }
  store.CloseKey();
  return result;
}

bool SaveSettingsTo(TRegistryFile &store, const SetupState &setup, const WindowPlace &place) {
  // Whether the key opened shows in the first write.
  store.OpenKey(kSettingsKey, true);
  try {
    store.WriteInteger("ViewCycles", setup.ViewCycles);
    store.WriteInteger("RepeatCycleSecs", setup.RepeatCycleSecs);
    store.WriteInteger("CountdownTotalSecs", setup.CountdownTotalSecs);
    store.WriteInteger("LogDivisor", setup.LogDivisor);
    store.WriteString("CustomerStr", setup.CustomerStr);
    store.WriteString("RefNumStr", setup.RefNumStr);
    store.WriteInteger("PSCount", setup.PSCount);
    // Channels beyond the count are not written; what the file already holds for them stays.
    const int32_t count = std::clamp(setup.PSCount, 0, kChannelCount);
    for (int32_t k = 0; k < count; ++k) {
      const TPData &ch = setup.Channels[k];
      store.WriteInteger(ch.Name + ".On", ch.On);
      store.WriteInteger(ch.Name + ".Off", ch.Off);
      store.WriteFloat(ch.Name + ".TarV", ch.TarV);
      store.WriteFloat(ch.Name + ".TolV", ch.TolV);
    }
    store.WriteInteger("Loc.dX", place.ClientWidth);
    store.WriteInteger("Loc.dY", place.ClientHeight);
    store.WriteInteger("Loc.X", place.Left);
    store.WriteInteger("Loc.Y", place.Top);
  } catch (const std::exception &) {
    store.CloseKey(); // what was written before the failure stays written
    return false;
  }
  // The writes so far changed the document in memory; this close puts it in the file, so its
  // result decides.
  return store.CloseKey();
}

void SaveViewCyclesTo(TRegistryFile &store, int32_t viewCycles) {
  store.OpenKey(kSettingsKey, true);
  // If the key did not open, this write throws the same message as the failed close below.
  store.WriteInteger("ViewCycles", viewCycles);
  if (!store.CloseKey())
    throw ERegistryException("Failed to set data for 'ViewCycles'");
}

std::optional<std::string> KeepFileAside(const std::string &path, const QDateTime &when, bool move,
                                         std::string &error) {
  error.clear();
  const std::string base =
      path + ".unreadable-" + when.toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
  // The names tried are base, base-2, base-3 and so on up to base-1000. link itself reports a
  // taken name, so no other process can slip a file in between a check and the link.
  for (int n = 1; n <= 1000; ++n) {
    const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
    // A second name for the same file: nothing is copied, and an existing
    // name is never replaced.
    if (::link(path.c_str(), name.c_str()) != 0) {
      if (errno == EEXIST)
        continue;
      if (errno == ENOENT)
        return std::nullopt;
      // These three errors mean that a hard link cannot be made here, and lead to the copy below.
      // Others, such as a full disk, end the attempt.
      if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) {
        error = std::strerror(errno);
        return std::nullopt;
      }
      // A file system without hard links: a copy, which also never replaces.
      if (QFileInfo::exists(QString::fromStdString(name)))
        continue;
      QFile file(QString::fromStdString(path));
      if (!file.copy(QString::fromStdString(name))) {
        error = file.errorString().toStdString();
        return std::nullopt;
      }
    }
    // The old name goes only once the new one exists, so the contents have a name throughout. If
    // it cannot be removed, the new name is withdrawn.
    if (move && ::unlink(path.c_str()) != 0) {
      error = std::strerror(errno);
      ::unlink(name.c_str());
      return std::nullopt;
    }
    return name;
  }
  error = "every name for it is taken";
  return std::nullopt;
}
