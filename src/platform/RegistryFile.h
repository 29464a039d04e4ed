#pragma once
// The registry, as the settings store needs it, kept in one text file in the
// registry's own export format ("Windows Registry Editor Version 5.00"; the
// older "REGEDIT4" form is read too). Keys are
// the export's sections, values keep their registry type and their bytes, so
// the type and size rules of the reads are the registry's, and a store can be
// inspected, edited or moved to a Windows registry with standard tools.
//
// The file:
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\Software\Tamsk\Kivota_6\1.0]
//   "RepeatCycleSecs"=dword:00000384      integer (REG_DWORD, 4 bytes)
//   "CustomerStr"="Acme"                  text (REG_SZ; the text and one zero byte)
//   "PS1.TarV"=hex:00,00,00,00,00,00,14,40   8-byte binary (REG_BINARY)
//   "Path"=hex(2):41,00,00,00             expandable text (REG_EXPAND_SZ, UTF-16LE)
//   "Other"=hex(7):41,00                  any other type as hex(type):bytes
//
// Key and value names compare without regard to the case of a to z, as in
// the registry. A key exists when its section, or a section below it, is in
// the file. Comment lines (";") are accepted and not kept when the file is
// written back. A file that is not such an export is never opened, so it is
// never overwritten.
//
// Access: opening with full rights needs a readable and writable file (or,
// when the file is missing and the key may be created, a folder in which it
// can be made; missing folders are made). Writes are kept in memory and
// written back when the key is closed, in one replacement of the file: a new
// file beside it, synced and renamed over it. Where that cannot be done the
// write fails; the file is never rewritten in place, where a crash or a full
// disk would leave it cut off.
//
// A file larger than kMaxRegFileBytes is not read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A failed registry read or write; what() is the toolkit's message, for
// example "Failed to set data for 'ViewCycles'".
class ERegistryException : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum : uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
};

struct RegValue {
  uint32_t Type = kRegNone;
  std::vector<uint8_t> Data;
  bool operator==(const RegValue &) const = default;
};

struct RegKey {
  std::string Path; // "HKEY_LOCAL_MACHINE\Software\..." without outer backslashes
  std::vector<std::pair<std::string, RegValue>> Values; // in file order; "" is the default value
};

struct RegDocument {
  std::vector<RegKey> Keys; // in file order
};

// The file's text as a document; nothing when it is not a registry export or
// a line cannot be read. Deletions ("[-key]", "name"=-) are applied.
std::optional<RegDocument> ParseRegText(std::string_view text);
// The document as the file's text: header, then each key and its values.
std::string FormatRegText(const RegDocument &doc);

// A key path as compared and stored: no leading, trailing or doubled "\".
std::string NormalizeKeyPath(std::string_view path);

inline constexpr size_t kMaxRegFileBytes = size_t{1} << 20;

// Why the last OpenKey did not open the key.
enum class TRegOpenFailure {
  None,
  Missing,   // no file, and the key may not be created
  NoAccess,  // the file, or the folder for a new one, cannot be read or written
  TooLarge,  // the file is larger than kMaxRegFileBytes
  NotAStore, // the file is not a registry export, or a line of it cannot be read
  NoKey,     // the file holds no such key, and it may not be created
};

class TRegistryFile {
public:
  explicit TRegistryFile(std::string path) : Path(std::move(path)) {}
  ~TRegistryFile(); // closes the key (a failed write-back is not reported)
  TRegistryFile(const TRegistryFile &) = delete;
  TRegistryFile &operator=(const TRegistryFile &) = delete;

  // Opens the key with full read and write rights; with canCreate the key
  // (and the file and its folder) is made when missing. Closes any key that
  // is open first. False when it did not open; no key is open then.
  bool OpenKey(std::string_view key, bool canCreate);
  // Writes what changed back to the file and closes the key. False when the
  // file could not be written. Closing when no key is open succeeds.
  bool CloseKey();
  bool KeyOpen() const { return Current.has_value(); }
  // After a failed OpenKey: why. After a failed OpenKey or CloseKey: a text
  // for the user that names the file.
  TRegOpenFailure OpenFailure() const { return LastOpenFailure; }
  const std::string &ErrorText() const { return LastError; }

  bool ValueExists(std::string_view name) const;
  std::optional<RegValue> GetValue(std::string_view name) const;

  // Reads with the registry's type rules; a missing value, a wrong type or
  // size, or no open key throw ERegistryException.
  // Integer: REG_DWORD of at most 4 bytes, little-endian, signed.
  int32_t ReadInteger(std::string_view name) const;
  // Text: REG_SZ or REG_EXPAND_SZ (unexpanded), up to the first zero byte.
  std::string ReadString(std::string_view name) const;
  // Real: REG_BINARY of exactly 8 bytes, a little-endian IEEE double.
  double ReadFloat(std::string_view name) const;

  // Writes; with no open key they throw ERegistryException.
  void WriteValue(std::string_view name, RegValue value);
  void WriteInteger(std::string_view name, int32_t value);
  void WriteString(std::string_view name, std::string_view value);
  void WriteFloat(std::string_view name, double value);

  const std::string &FilePath() const { return Path; }

private:
  const RegKey *CurrentKey() const;
  const RegValue &Required(std::string_view name) const;
  bool Fail(TRegOpenFailure why, std::string text);

  std::string Path;
  RegDocument Doc;
  std::optional<std::string> Current; // normalized path of the open key
  bool Dirty = false;
  TRegOpenFailure LastOpenFailure = TRegOpenFailure::None;
  std::string LastError;
};
