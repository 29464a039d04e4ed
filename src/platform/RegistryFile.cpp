/*
 * Keeps registry keys and values in one text file in the registry editor's export format.
 * ParseRegText builds a RegDocument from the text by way of DocBuilder, and FormatRegText turns it
 * back into text. OpenKey loads the whole file into Doc and sets Current; the reads and writes
 * then work on that copy, with Dirty noting a change. CloseKey replaces the file when Dirty is
 * set, so a written value is on disk only after a CloseKey that returned true. Key and value names
 * match without regard to ASCII case.
 */
#include "platform/RegistryFile.h"
#include "support/BoundedRead.h"
#include "support/TextLines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

namespace {

// What we write; the older single-byte header is read as well.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kOldHeader = "REGEDIT4";
// regedit wraps hex data so that no line is longer than this.
constexpr size_t kLineWidth = 80;

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

// "A\B" is below "A", but "AB" is not: the character after the key must be a backslash. A key is
// not below itself.
bool IsBelow(std::string_view path, std::string_view key) {
  return path.size() > key.size() && path[key.size()] == '\\' &&
         SameName(path.substr(0, key.size()), key);
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

std::optional<uint32_t> ParseHex32(std::string_view s) {
  // Eight digits fill 32 bits, so the sum below cannot overflow. A sign or a "0x" prefix is
  // refused.
  if (s.empty() || s.size() > 8)
    return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (LowerAscii(c) >= 'a' && LowerAscii(c) <= 'f')
      d = LowerAscii(c) - 'a' + 10;
    else
      return std::nullopt;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return v;
}

// An empty list is valid and gives no bytes. An empty item is not, so "01,02," fails on its
// trailing comma.
std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view s) {
  std::vector<uint8_t> bytes;
  s = Trim(s);
  if (s.empty())
    return bytes;
  while (true) {
    size_t comma = s.find(',');
    std::string_view item = Trim(s.substr(0, comma));
    auto v = ParseHex32(item);
    // ParseHex32 takes up to eight digits; a byte may have one or two, so "100" is refused here.
    if (!v || item.size() > 2)
      return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(*v));
    if (comma == std::string_view::npos)
      return bytes;
    s.remove_prefix(comma + 1);
  }
}

// A quoted text at the start of s, with \\ and \" escaped; s is left after
// the closing quote.
std::optional<std::string> ParseQuoted(std::string_view &s) {
  if (s.empty() || s.front() != '"')
    return std::nullopt;
  std::string out;
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return out;
    }
    // A backslash before any other character stands for itself, so "C:\temp" reads the same with
    // one backslash as with two.
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"'))
      c = s[++i];
    out.push_back(c);
  }
  // The closing quote never came; s is left unchanged.
  return std::nullopt;
}

// The inverse of ParseQuoted: it escapes just the two characters that ParseQuoted unescapes.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"')
      out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::vector<std::pair<std::string, RegValue>>::iterator
FindValue(std::vector<std::pair<std::string, RegValue>> &values, std::string_view name) {
  return std::find_if(values.begin(), values.end(),
                      [&](const auto &v) { return SameName(v.first, name); });
}

// A template, so that a const document gives a const pointer and a mutable one a pointer to write
// through. The Keys[0] in the return type is not evaluated, so an empty document is no problem.
template <typename Doc> auto FindKey(Doc &doc, std::string_view path) -> decltype(&doc.Keys[0]) {
  for (auto &key : doc.Keys)
    if (SameName(key.Path, path))
      return &key;
  return nullptr;
}

std::string LowerName(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), LowerAscii);
  return out;
}

// The document as it is read. Keys and values are found by name through
// indexes, and deletions only mark what they remove, so reading stays linear
// in the file's size however many values, keys or deletions it holds.
class DocBuilder {
public:
  // The key at path, made at the end of the document when it is new.
  void Enter(const std::string &path) {
    const std::string lower = LowerName(path);
    auto it = KeyIndex.find(lower);
    if (it == KeyIndex.end()) {
      it = KeyIndex.emplace(lower, Keys.size()).first;
      // A key that was removed and is named again gets a fresh entry here at the end, without its
      // former values. A key that is still live keeps its place and its first spelling.
      Keys.push_back(Entry{RegKey{path, {}}, {}, {}, true});
    }
    Current = it->second;
  }
  // "[-path]": the key and every key below it.
  void Remove(const std::string &path) {
    const std::string lower = LowerName(path);
    // The key itself is looked up apart from those below it, because other names can sort between
    // them: "a-b" comes after "a" and before "a\b".
    if (auto exact = KeyIndex.find(lower); exact != KeyIndex.end()) {
      Keys[exact->second].Alive = false;
      KeyIndex.erase(exact);
    }
    // The keys below sort from path + "\" up to path + "]", the next character.
    const auto first = KeyIndex.lower_bound(lower + '\\');
    const auto last = KeyIndex.lower_bound(lower + ']');
    for (auto it = first; it != last; ++it)
      Keys[it->second].Alive = false;
    KeyIndex.erase(first, last);
    Current.reset();
  }
  void Leave() { Current.reset(); }
  bool InKey() const { return Current.has_value(); }

  void Set(std::string name, RegValue value) {
    // Current must be set here and in Unset; ParseRegText checks InKey before it passes on a value
    // line.
    Entry &key = Keys[*Current];
    const std::string lower = LowerName(name);
    auto it = key.Index.find(lower);
    if (it != key.Index.end()) {
      // A repeated name takes the later value but keeps its first place and spelling.
      key.Key.Values[it->second].second = std::move(value);
      return;
    }
    key.Index.emplace(lower, key.Key.Values.size());
    key.Key.Values.emplace_back(std::move(name), std::move(value));
    key.ValueAlive.push_back(true);
  }
  void Unset(std::string_view name) {
    Entry &key = Keys[*Current];
    auto it = key.Index.find(LowerName(name));
    if (it == key.Index.end())
      return;
    // The slot stays and is only marked, so the places held in Index remain right. If the name is
    // set again, it gets a new slot at the end.
    key.ValueAlive[it->second] = false;
    key.Index.erase(it);
  }

  // Moves the live keys and values out in file order, so the builder is used up afterwards.
  RegDocument Finish() {
    RegDocument doc;
    for (Entry &entry : Keys) {
      if (!entry.Alive)
        continue;
      RegKey &key = doc.Keys.emplace_back(RegKey{std::move(entry.Key.Path), {}});
      for (size_t i = 0; i < entry.Key.Values.size(); ++i)
        if (entry.ValueAlive[i])
          key.Values.push_back(std::move(entry.Key.Values[i]));
    }
    return doc;
  }

private:
  struct Entry {
    RegKey Key;
    // Runs parallel to Key.Values: Set adds to both, and neither shrinks before Finish.
    std::vector<bool> ValueAlive;
    std::unordered_map<std::string, size_t> Index; // lower-case name -> place in Key.Values
    bool Alive = true;
  };
  std::vector<Entry> Keys;
  std::map<std::string, size_t> KeyIndex; // lower-case path -> place in Keys, live keys only
  // A place rather than a pointer, since Keys may move its entries when it grows. Empty after a
  // deletion until the next key heading.
  std::optional<size_t> Current;
};

// One value line of a key ("name"=data); false when it cannot be read.
bool ParseValueLine(std::string_view line, DocBuilder &doc) {
  // Stays empty for "@", the key's default value; FormatValue writes an empty name back as "@".
  std::string name;
  if (!line.empty() && line.front() == '@') {
    line.remove_prefix(1);
  } else {
    // ParseQuoted also moves line past the closing quote, so what remains starts at the "=".
    auto quoted = ParseQuoted(line);
    if (!quoted)
      return false;
    name = std::move(*quoted);
  }
  line = Trim(line);
  if (line.empty() || line.front() != '=')
    return false;
  line = Trim(line.substr(1));

  RegValue value;
  // "name"=- deletes the value; that is no error when the value does not exist.
  if (line == "-") {
    doc.Unset(name);
    return true;
  }
  if (!line.empty() && line.front() == '"') {
    auto text = ParseQuoted(line);
    // Anything but blanks after the closing quote makes the line unreadable.
    if (!text || !Trim(line).empty())
      return false;
    value.Type = kRegSz;
    value.Data.assign(text->begin(), text->end());
    value.Data.push_back(0);
  } else {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos)
      return false;
    std::string kind(line.substr(0, colon));
    std::transform(kind.begin(), kind.end(), kind.begin(), LowerAscii);
    std::string_view data = line.substr(colon + 1);
    if (kind == "dword") {
      auto v = ParseHex32(Trim(data));
      if (!v)
        return false;
      value.Type = kRegDword;
      // Low byte first, as the registry holds it: dword:0000012c becomes 2c 01 00 00, which is
      // 300.
      for (int i = 0; i < 4; ++i)
        value.Data.push_back(static_cast<uint8_t>(*v >> (8 * i)));
    } else {
      if (kind == "hex") {
        value.Type = kRegBinary;
      } else if (kind.size() > 5 && kind.starts_with("hex(") && kind.back() == ')') {
        // "hex(2)" has six characters, so this takes one from place 4: "2". The length test above
        // keeps out "hex()", which names no type.
        auto type = ParseHex32(std::string_view(kind).substr(4, kind.size() - 5));
        if (!type)
          return false;
        value.Type = *type;
      } else {
        return false;
      }
      auto bytes = ParseHexBytes(data);
      if (!bytes)
        return false;
      value.Data = std::move(*bytes);
    }
  }
  doc.Set(std::move(name), std::move(value));
  return true;
}

// Expandable strings are kept as UTF-8 with a closing zero in memory, and as
// UTF-16LE with a closing zero in the file, as the export format has them.
std::vector<uint8_t> Utf16ToUtf8z(const std::vector<uint8_t> &wide) {
  std::u16string units;
  // Low byte first: 41 00 is the letter A. An odd byte at the end is dropped.
  for (size_t i = 0; i + 1 < wide.size(); i += 2)
    units.push_back(static_cast<char16_t>(wide[i] | wide[i + 1] << 8));
  // Takes off the closing zeros, however many there are, so that exactly one is added below.
  while (!units.empty() && units.back() == 0)
    units.pop_back();
  const QByteArray utf8 =
      QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())).toUtf8();
  std::vector<uint8_t> out(utf8.begin(), utf8.end());
  out.push_back(0);
  return out;
}

std::vector<uint8_t> Utf8zToUtf16(const std::vector<uint8_t> &narrow) {
  std::string text(narrow.begin(), narrow.end());
  // The UTF-8 form's closing zero goes first, so the result ends in one 16-bit zero and not two.
  while (!text.empty() && text.back() == 0)
    text.pop_back();
  const QString wide = QString::fromStdString(text);
  std::vector<uint8_t> out;
  for (QChar c : wide) {
    out.push_back(static_cast<uint8_t>(c.unicode() & 0xFF));
    out.push_back(static_cast<uint8_t>(c.unicode() >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

// line comes in holding the name and type, so they count towards the first line's width. Later
// lines start with two blanks, which the reader trims when it joins them.
std::string FormatHex(std::string line, const std::vector<uint8_t> &data) {
  std::string out;
  for (size_t i = 0; i < data.size(); ++i) {
    char item[4];
    std::snprintf(item, sizeof item, "%02x", data[i]);
    line += item;
    if (i + 1 < data.size()) {
      line += ',';
      // The four are the next item's two digits, its comma and the closing backslash. At 76
      // characters one more item still fits and fills the line to 80; at 77 the line is broken.
      if (line.size() + 4 > kLineWidth) {
        out += line + "\\\n";
        line = "  ";
      }
    }
  }
  return out + line;
}

// Control characters, line breaks above all, would split or spoil a quoted line. Such strings, and
// those without a closing zero, are written as hex bytes and come back unchanged.
bool Quotable(const RegValue &value) {
  if (value.Type != kRegSz || value.Data.empty() || value.Data.back() != 0)
    return false;
  return std::all_of(value.Data.begin(), value.Data.end() - 1,
                     [](uint8_t b) { return b >= 0x20 && b != 0x7F; });
}

std::string FormatValue(const std::string &name, const RegValue &value) {
  std::string line = name.empty() ? std::string("@=") : Quote(name) + "=";
  if (Quotable(value))
    return line + Quote(std::string_view(reinterpret_cast<const char *>(value.Data.data()),
                                         value.Data.size() - 1));
  // A dword of another length cannot be shown in eight digits; it goes to the general hex form at
  // the end, which keeps its bytes.
  if (value.Type == kRegDword && value.Data.size() == 4) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
      v = v << 8 | value.Data[i];
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", v);
    return line + "dword:" + hex;
  }
  if (value.Type == kRegBinary)
    return FormatHex(line + "hex:", value.Data);
  // The header written is the newer one, whose expandable strings are UTF-16, so the UTF-8 form in
  // memory is converted back.
  if (value.Type == kRegExpandSz)
    return FormatHex(line + "hex(2):", Utf8zToUtf16(value.Data));
  // At most "hex(", eight digits, "):" and the closing zero: 15 characters.
  char kind[16];
  std::snprintf(kind, sizeof kind, "hex(%x):", value.Type);
  return FormatHex(line + kind, value.Data);
}

std::string Message(const char *what, std::string_view name) {
  return std::string(what) + " '" + std::string(name) + "'";
}

QString FileName(const std::string &path) {
  return QString::fromStdString(path);
}

} // namespace

// Drops leading, trailing and doubled backslashes: "\Software\\Tamsk\" becomes "Software\Tamsk".
// OpenKey and ParseRegText both use it, so their paths compare equal.
std::string NormalizeKeyPath(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '\\' && (out.empty() || out.back() == '\\'))
      continue;
    out.push_back(c);
  }
  if (!out.empty() && out.back() == '\\')
    out.pop_back();
  return out;
}

std::optional<RegDocument> ParseRegText(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF"))
    text.remove_prefix(3);

  const std::vector<std::string_view> lines = SplitLines(text);

  DocBuilder builder;
  bool headerSeen = false;
  bool wideStrings = false; // hex(2) strings are UTF-16 in the newer form
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line(Trim(lines[i]));
    // A trailing "\" continues the line (regedit's wrapping of hex data).
    while (!line.empty() && line.back() == '\\' && line.front() != '[' && i + 1 < lines.size()) {
      // The lines are joined before anything is judged, so a wrapped value reaches ParseValueLine
      // in one piece. Key headings are left out, as a backslash there belongs to the path.
      line.pop_back();
      line += Trim(lines[++i]);
    }
    if (line.empty() || line.front() == ';')
      continue;
    if (!headerSeen) {
      // The first line that is neither blank nor a comment must be one of the two headers, letter
      // for letter.
      if (line != kHeader && line != kOldHeader)
        return std::nullopt;
      headerSeen = true;
      wideStrings = line == kHeader;
      continue;
    }
    if (line.front() == '[') {
      if (line.back() != ']')
        return std::nullopt;
      std::string_view inner = std::string_view(line).substr(1, line.size() - 2);
      // Without this, values after a deleted key would land in the key before it.
      builder.Leave();
      if (!inner.empty() && inner.front() == '-') {
        builder.Remove(NormalizeKeyPath(inner.substr(1)));
        continue;
      }
      std::string path = NormalizeKeyPath(inner);
      // "[\-K]" names a key "-K", which would be written back as "[-K]", the
      // deletion of K: such a file is not read, so it is never rewritten.
      if (path.empty() || path.front() == '-')
        return std::nullopt;
      builder.Enter(path);
      continue;
    }
    // One unreadable line refuses the whole text. If it were skipped, the next save would write
    // the file without it.
    if (!builder.InKey() || !ParseValueLine(line, builder))
      return std::nullopt;
  }
  // A text with nothing but blanks and comments gets here without a header and gives an empty
  // document, so an empty file is a usable store.
  RegDocument doc = builder.Finish();
  if (wideStrings)
    for (RegKey &k : doc.Keys)
      for (auto &named : k.Values)
        if (named.second.Type == kRegExpandSz)
          named.second.Data = Utf16ToUtf8z(named.second.Data);
  return doc;
}

// Writes only what the document holds: comments and deletion lines from the file read are not
// repeated.
std::string FormatRegText(const RegDocument &doc) {
  std::string out = std::string(kHeader) + "\n\n";
  for (const RegKey &key : doc.Keys) {
    out += "[" + key.Path + "]\n";
    for (const auto &[name, value] : key.Values)
      out += FormatValue(name, value) + "\n";
    out += "\n";
  }
  return out;
}

TRegistryFile::~TRegistryFile() {
  // Writes pending changes, but nobody sees the result; a caller that must know calls CloseKey
  // itself.
  CloseKey();
}

// Always returns false, so that OpenKey can record a failure and leave in one statement.
bool TRegistryFile::Fail(TRegOpenFailure why, std::string text) {
  LastOpenFailure = why;
  LastError = std::move(text);
  return false;
}

bool TRegistryFile::OpenKey(std::string_view key, bool canCreate) {
  // Changes to a key that is still open are written before the new one is looked at.
  CloseKey();
  LastOpenFailure = TRegOpenFailure::None;
  LastError.clear();
  std::string want = NormalizeKeyPath(key);
  if (want.empty())
    return Fail(TRegOpenFailure::NoKey, "no key named");

  // The work is done on locals and handed to the members at the end, so a failure on the way
  // leaves no key open.
  RegDocument doc;
  bool dirty = false;
  QFileInfo info(FileName(Path));
  if (info.exists()) {
    // Write access is asked for even when the caller only reads, so a file that could not be saved
    // later is refused at once.
    if (!info.isFile() || !info.isReadable() || !info.isWritable())
      return Fail(TRegOpenFailure::NoAccess, Path + " cannot be read and written");
    const BoundedRead read = ReadFileBounded(Path, kMaxRegFileBytes);
    if (read.Status == BoundedRead::Result::TooLarge)
      return Fail(TRegOpenFailure::TooLarge,
                  Path + " is larger than " + SizeText(kMaxRegFileBytes));
    if (read.Status != BoundedRead::Result::Ok)
      return Fail(TRegOpenFailure::NoAccess, Path + ": " + std::strerror(read.Error));
    auto parsed = ParseRegText(read.Bytes);
    if (!parsed)
      return Fail(TRegOpenFailure::NotAStore, Path + " is not a settings file");
    doc = std::move(*parsed);
  } else {
    if (!canCreate)
      return Fail(TRegOpenFailure::Missing, Path + " does not exist");
    QDir folder = info.absoluteDir();
    const std::string folderName = folder.absolutePath().toStdString();
    // Makes the folder itself, with any parents it lacks.
    if (!folder.mkpath(QStringLiteral(".")))
      return Fail(TRegOpenFailure::NoAccess, "the folder " + folderName + " cannot be made");
    if (!QFileInfo(folder.absolutePath()).isWritable())
      return Fail(TRegOpenFailure::NoAccess, "the folder " + folderName + " cannot be written");
    // A new store counts as changed, so closing it makes the file even if no value is written.
    dirty = true;
  }

  if (!FindKey(doc, want)) {
    // A file that lists "A\B" but not "A" still implies "A". The key is then added in memory so
    // that CurrentKey finds it, but this alone does not make the document dirty, so a plain read
    // does not rewrite the file.
    bool implied = std::any_of(doc.Keys.begin(), doc.Keys.end(),
                               [&](const RegKey &k) { return IsBelow(k.Path, want); });
    if (!implied && !canCreate)
      return Fail(TRegOpenFailure::NoKey, Path + " holds no key " + want);
    doc.Keys.push_back(RegKey{want, {}});
    dirty = dirty || !implied;
  }
  Doc = std::move(doc);
  Current = std::move(want);
  Dirty = dirty;
  return true;
}

bool TRegistryFile::CloseKey() {
  if (!Current)
    return true;
  bool ok = true;
  if (Dirty) {
    std::string text = FormatRegText(Doc);
    // No direct-write fallback: a folder that allows no new file makes the
    // write fail instead of truncating the file in place.
    QSaveFile file(FileName(Path));
    // QSaveFile writes to a temporary file and commit puts it in place of the old one. If any of
    // the three steps fails, the old file stays as it was.
    ok = file.open(QIODevice::WriteOnly) &&
         file.write(text.data(), static_cast<qint64>(text.size())) ==
             static_cast<qint64>(text.size()) &&
         file.commit();
    if (!ok) {
      LastError = "cannot write " + Path + ": " + file.errorString().toStdString();
      file.cancelWriting();
    }
  }
  // Done after a failed write as well: the changes are gone, and a caller that wants to retry must
  // open the key and write its values again.
  Current.reset();
  Doc = {};
  Dirty = false;
  return ok;
}

const RegKey *TRegistryFile::CurrentKey() const {
  if (!Current)
    return nullptr;
  return FindKey(Doc, *Current);
}

bool TRegistryFile::ValueExists(std::string_view name) const {
  return GetValue(name).has_value();
}

// Gives a copy that outlives CloseKey, and nothing when no key is open or the name is absent.
std::optional<RegValue> TRegistryFile::GetValue(std::string_view name) const {
  const RegKey *key = CurrentKey();
  if (!key)
    return std::nullopt;
  for (const auto &[n, v] : key->Values)
    if (SameName(n, name))
      return v;
  return std::nullopt;
}

// The reference points into Doc, so it must not be kept past the next write or CloseKey. With no
// key open it throws as for a missing value.
const RegValue &TRegistryFile::Required(std::string_view name) const {
  if (const RegKey *key = CurrentKey())
    for (const auto &[n, v] : key->Values)
      if (SameName(n, name))
        return v;
  throw ERegistryException(Message("Failed to get data for", name));
}

int32_t TRegistryFile::ReadInteger(std::string_view name) const {
  const RegValue &value = Required(name);
  // Size is judged before type, which decides the message: eight bytes of binary fail to be got,
  // four bytes of binary have an invalid type.
  if (value.Data.size() > 4)
    throw ERegistryException(Message("Failed to get data for", name));
  if (value.Type != kRegDword)
    throw ERegistryException(Message("Invalid data type for", name));
  // A shorter value fills the low bytes, as the registry's read does.
  uint32_t v = 0;
  // From the last byte down, so the first ends up lowest: 2c 01 gives 300, and no bytes give 0.
  for (size_t i = value.Data.size(); i-- > 0;)
    v = v << 8 | value.Data[i];
  return static_cast<int32_t>(v);
}

std::string TRegistryFile::ReadString(std::string_view name) const {
  const RegValue &value = Required(name);
  if (value.Type != kRegSz && value.Type != kRegExpandSz)
    throw ERegistryException(Message("Invalid data type for", name));
  // The text ends at the first zero byte, or at the end of the data when there is none.
  auto end = std::find(value.Data.begin(), value.Data.end(), uint8_t{0});
  return std::string(value.Data.begin(), end);
}

double TRegistryFile::ReadFloat(std::string_view name) const {
  const RegValue &value = Required(name);
  if (value.Data.size() > sizeof(double))
    throw ERegistryException(Message("Failed to get data for", name));
  // A shorter value is refused here, unlike in ReadInteger: part of a double's bytes means
  // nothing.
  if (value.Type != kRegBinary || value.Data.size() != sizeof(double))
    throw ERegistryException(Message("Invalid data type for", name));
  uint64_t bits = 0;
  // Puts the bits together low byte first whatever the machine's own byte order, matching
  // WriteFloat.
  for (size_t i = 8; i-- > 0;)
    bits = bits << 8 | value.Data[i];
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void TRegistryFile::WriteValue(std::string_view name, RegValue value) {
  // Current is empty when OpenKey failed, so a caller that ignored its result learns of it here.
  RegKey *key = Current ? FindKey(Doc, *Current) : nullptr;
  if (!key)
    throw ERegistryException(Message("Failed to set data for", name));
  auto it = FindValue(key->Values, name);
  if (it != key->Values.end()) {
    // A save that changes nothing leaves the file alone: start-up saves the
    // same setup many times over, and each rewrite is a flush to the disk.
    if (it->second == value)
      return;
    it->second = std::move(value);
  } else {
    // A new name goes at the end; a known one keeps its place and its spelling in the file.
    key->Values.emplace_back(std::string(name), std::move(value));
  }
  Dirty = true;
}

void TRegistryFile::WriteInteger(std::string_view name, int32_t value) {
  RegValue v{kRegDword, {}};
  // The cast to unsigned makes the shifts plain for negative values: -1 becomes ff ff ff ff.
  for (int i = 0; i < 4; ++i)
    v.Data.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
  WriteValue(name, std::move(v));
}

void TRegistryFile::WriteString(std::string_view name, std::string_view value) {
  RegValue v{kRegSz, std::vector<uint8_t>(value.begin(), value.end())};
  // The closing zero is part of the stored data; without it Quotable would refuse the string and
  // it would be written as hex.
  v.Data.push_back(0);
  WriteValue(name, std::move(v));
}

void TRegistryFile::WriteFloat(std::string_view name, double value) {
  uint64_t bits;
  // Keeps the exact bits, so 0.1 comes back as the same double and an unchanged value compares
  // equal in WriteValue.
  std::memcpy(&bits, &value, sizeof bits);
  RegValue v{kRegBinary, {}};
  for (int i = 0; i < 8; ++i)
    v.Data.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  WriteValue(name, std::move(v));
}
