// The settings file's reader: any text either is refused or gives a document
// that is written back as a text which reads as the same keys and values, and
// a store that has been written once reads and writes as itself from then on.
//
// Expandable texts of the older single-byte form are the one exception to the
// first rule: they are written back in the newer UTF-16 form, so only their
// second reading is held to be the same as the first.

#include "FuzzCheck.h"
#include "platform/RegistryFile.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// Same keys and values in the same order; with exceptExpandable, expandable
// texts need only keep their type.
bool SameDocument(const RegDocument &a, const RegDocument &b, bool exceptExpandable) {
  if (a.Keys.size() != b.Keys.size())
    return false;
  for (size_t k = 0; k < a.Keys.size(); ++k) {
    const RegKey &x = a.Keys[k];
    const RegKey &y = b.Keys[k];
    if (x.Path != y.Path || x.Values.size() != y.Values.size())
      return false;
    for (size_t v = 0; v < x.Values.size(); ++v) {
      const auto &[xName, xValue] = x.Values[v];
      const auto &[yName, yValue] = y.Values[v];
      if (xName != yName || xValue.Type != yValue.Type)
        return false;
      if (!(exceptExpandable && xValue.Type == kRegExpandSz) && xValue.Data != yValue.Data)
        return false;
    }
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);

  const std::string normalized = NormalizeKeyPath(text);
  FUZZ_CHECK(normalized.find("\\\\") == std::string::npos);
  FUZZ_CHECK(normalized.empty() || (normalized.front() != '\\' && normalized.back() != '\\'));
  FUZZ_CHECK(NormalizeKeyPath(normalized) == normalized);

  const auto doc = ParseRegText(text);
  if (!doc)
    return 0;
  for (const RegKey &key : doc->Keys)
    FUZZ_CHECK(!key.Path.empty() && NormalizeKeyPath(key.Path) == key.Path);

  const std::string written = FormatRegText(*doc);
  const auto back = ParseRegText(written);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(SameDocument(*doc, *back, true));
  FUZZ_CHECK(FormatRegText(*back) == written);
  const auto again = ParseRegText(FormatRegText(*back));
  FUZZ_CHECK(again.has_value() && SameDocument(*back, *again, false));
  return 0;
}
