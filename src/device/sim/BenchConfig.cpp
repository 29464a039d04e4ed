/*
 * Turns the text of a bench file into a BenchConfig, one directive per line. ParseBenchConfig cuts
 * comments, splits a line into words and hands them to a Parser, which starts from the default
 * bench and changes it in file order. The helpers report bad input by throwing LineError. The loop
 * stops at the first one and returns the default bench with the line number and message, so a
 * half-read bench does not get out.
 */
#include "device/sim/BenchConfig.h"

#include "device/DeviceState.h"

#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>

namespace velmio_sim {

namespace {

// The simulated device mask is 32 bits wide with one bit per board index, so 31 is the highest
// index it can show.
constexpr uint32_t kMaxIndex = 31;

// A line that cannot be read; caught by the parser and turned into the error.
struct LineError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// '\r' counts as blank, so a file with CRLF line ends reads the same as one with plain newlines.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// The words are views into the caller's text and last only as long as it does. Runs of blanks give
// no empty words, and a blank line gives an empty vector.
std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i]))
      ++i;
    const size_t start = i;
    while (i < line.size() && !IsBlank(line[i]))
      ++i;
    if (i > start)
      words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Takes decimal or, after 0x, hexadecimal: "0x1F" gives 31. The whole text must be used up, so
// "12a", "-1", a bare "0x" and an empty text are refused, as is a number that does not fit in 64
// bits. `what` only names the value in the message.
uint64_t ReadUnsigned(std::string_view text, std::string_view what) {
  int base = 10;
  std::string_view digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
    throw LineError(std::string(what) + " must be a whole number, not '" + std::string(text) + "'");
  return value;
}

// Numbers are read the same whatever the locale says about decimal points.
double ReadNumber(std::string_view text, std::string_view what) {
  std::string_view digits = text;
  // from_chars does not accept a leading plus sign, so it is taken off first.
  if (!digits.empty() && digits[0] == '+')
    digits.remove_prefix(1);
  double value = 0.0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                            std::chars_format::general);
  // from_chars also reads "inf" and "nan"; isfinite keeps them out of the bench. An endless fault
  // is therefore written by leaving until= out.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      !std::isfinite(value))
    throw LineError(std::string(what) + " must be a number, not '" + std::string(text) + "'");
  return value;
}

int ReadChannel(std::string_view text) {
  const uint64_t channel = ReadUnsigned(text, "a channel");
  // ReadUnsigned has already refused a sign, so only the upper bound is left to check, and the
  // cast to int below cannot overflow.
  if (channel >= kSupplyCount)
    throw LineError("channel " + std::string(text) + " is not one of 0 to 7");
  return static_cast<int>(channel);
}

// key=value words after the directive; each key at most once, only the
// allowed ones.
class KeyValues {
public:
  // `first` skips the directive and any word that is not a key: 1 for fault, 2 for supply, whose
  // channel comes before its keys. The stored values are views into the line.
  KeyValues(const std::vector<std::string_view> &words, size_t first,
            std::initializer_list<std::string_view> allowed) {
    for (size_t i = first; i < words.size(); ++i) {
      const std::string_view word = words[i];
      const size_t eq = word.find('=');
      // The first '=' splits the word, so "a=b=c" would be key a with value "b=c". An empty value
      // passes here and is refused by the reader that later converts it.
      if (eq == std::string_view::npos || eq == 0)
        throw LineError("expected key=value, not '" + std::string(word) + "'");
      const std::string key(word.substr(0, eq));
      bool known = false;
      for (std::string_view a : allowed)
        known = known || a == key;
      if (!known)
        throw LineError("unknown key '" + key + "'");
      // emplace leaves an existing key as it is and returns false, which is how a repeated key is
      // noticed.
      if (!Values.emplace(key, word.substr(eq + 1)).second)
        throw LineError("key '" + key + "' given twice");
    }
  }
  std::optional<std::string_view> Get(const std::string &key) const {
    const auto it = Values.find(key);
    if (it == Values.end())
      return std::nullopt;
    return it->second;
  }
  std::string_view Need(const std::string &key) const {
    const auto value = Get(key);
    if (!value)
      throw LineError("missing " + key + "=");
    return *value;
  }
  bool Empty() const { return Values.empty(); }

private:
  std::map<std::string, std::string_view> Values;
};

// Both "ScanVolts" and "Velmio_ScanVolts" are accepted. The loop casts 0 to kCallKindCount - 1, so
// the enumerators must stay consecutive and the count must grow with them, or a new call stays
// unknown here.
CallKind ReadCall(std::string_view name) {
  for (int k = 0; k < kCallKindCount; ++k) {
    const auto kind = static_cast<CallKind>(k);
    if (name == CallName(kind) || name == std::string("Velmio_") + CallName(kind))
      return kind;
  }
  throw LineError("unknown call '" + std::string(name) + "'");
}

// Collects the bench in Config as lines arrive. A line that throws may already have changed part
// of it: "closed-at-power-up 1 9" sets bit 1 before 9 is refused. Config is therefore good to use
// only when no line has thrown.
class Parser {
public:
  BenchConfig Config = DefaultBench();

  // `words` must hold at least the directive; ParseBenchConfig skips blank lines before calling.
  void Line(const std::vector<std::string_view> &words) {
    const std::string_view directive = words[0];
    if (directive == "seed") {
      if (words.size() != 2)
        throw LineError("seed takes one number");
      Config.Seed = ReadUnsigned(words[1], "the seed");
    } else if (directive == "supply") {
      Supply(words);
    } else if (directive == "fault") {
      Fault(words);
    } else if (directive == "relay-board") {
      Board(words, BoardKind::Relay, kRelayPidFirst);
    } else if (directive == "adc-board") {
      Board(words, BoardKind::Adc, kAdcPidFirst);
    } else if (directive == "other-board") {
      // There is no usual product id for this kind, so pid= becomes required.
      Board(words, BoardKind::Other, std::nullopt);
    } else if (directive == "no-boards") {
      if (words.size() != 1)
        throw LineError("no-boards takes nothing");
      OwnBoards();
    } else if (directive == "closed-at-power-up") {
      // Bits add up over words and lines: channels 0 and 3 give 0x09, and a later line with
      // channel 1 makes it 0x0B.
      for (size_t i = 1; i < words.size(); ++i)
        Config.ClosedAtPowerUp |= static_cast<uint8_t>(1u << ReadChannel(words[i]));
    } else if (directive == "fail") {
      Fail(words);
    } else {
      throw LineError("unknown directive '" + std::string(directive) + "'");
    }
  }

private:
  bool BoardsGiven = false;

  // The first board line replaces the default boards.
  void OwnBoards() {
    // Only the first call clears the list, so later board lines add to the earlier ones. A file
    // that says nothing about boards keeps the default pair.
    if (!BoardsGiven)
      Config.Boards.clear();
    BoardsGiven = true;
  }

  void Supply(const std::vector<std::string_view> &words) {
    if (words.size() < 2)
      throw LineError("supply needs a channel (0 to 7, or all)");
    const KeyValues keys(words, 2, {"volts", "noise", "offset"});
    if (keys.Empty())
      throw LineError("supply needs volts=, noise= or offset=");
    const auto volts = keys.Get("volts");
    const auto noise = keys.Get("noise");
    const auto offset = keys.Get("offset");
    // All values are read and checked before a supply is changed. The 0.0 stand for absent keys
    // and are not stored, so "supply all noise=0.02" and then "supply 2 volts=12" leaves channel 2
    // with both settings.
    const double v = volts ? ReadNumber(*volts, "volts") : 0.0;
    const double n = noise ? ReadNumber(*noise, "noise") : 0.0;
    const double o = offset ? ReadNumber(*offset, "offset") : 0.0;
    if (n < 0)
      throw LineError("noise must not be negative");
    const bool all = words[1] == "all";
    const int channel = all ? 0 : ReadChannel(words[1]);
    for (int k = 0; k < kSupplyCount; ++k) {
      if (!all && k != channel)
        continue;
      SupplyConfig &supply = Config.Supplies[k];
      if (volts)
        supply.Volts = v;
      if (noise)
        supply.Noise = n;
      if (offset)
        supply.Offset = o;
    }
  }

  void Fault(const std::vector<std::string_view> &words) {
    const KeyValues keys(words, 1, {"at", "channel", "volts", "until"});
    FaultConfig fault;
    fault.At = ReadNumber(keys.Need("at"), "at");
    fault.Channel = ReadChannel(keys.Need("channel"));
    fault.Volts = ReadNumber(keys.Need("volts"), "volts");
    if (const auto until = keys.Get("until"))
      fault.Until = ReadNumber(*until, "until");
    if (fault.At < 0)
      throw LineError("at must not be negative");
    // Equal times are refused too, since a fault runs from At up to but not including Until and
    // would cover no moment at all.
    if (fault.Until <= fault.At)
      throw LineError("until must come after at");
    Config.Faults.push_back(fault);
  }

  void Board(const std::vector<std::string_view> &words, BoardKind kind,
             std::optional<uint32_t> defaultPid) {
    const KeyValues keys(words, 1, {"index", "pid"});
    BoardConfig board;
    board.Kind = kind;
    const uint64_t index = ReadUnsigned(keys.Need("index"), "index");
    // Checked while still 64 bits wide, so 4294967296 is refused instead of being narrowed to
    // index 0.
    if (index > kMaxIndex)
      throw LineError("index must be 0 to 31");
    board.Index = static_cast<uint32_t>(index);
    const auto pid = keys.Get("pid");
    if (!pid && !defaultPid)
      throw LineError("missing pid=");
    const uint64_t value = pid ? ReadUnsigned(*pid, "pid") : *defaultPid;
    if (value > 0xFFFFFFFFu)
      throw LineError("pid must fit in 32 bits");
    board.Pid = static_cast<uint32_t>(value);
    // The defaults must go before the duplicate check, or a first line "relay-board index=1" would
    // clash with the default A/D board at 1.
    OwnBoards();
    for (const BoardConfig &other : Config.Boards)
      if (other.Index == board.Index)
        throw LineError("index " + std::to_string(index) + " is taken by another board");
    Config.Boards.push_back(board);
  }

  void Fail(const std::vector<std::string_view> &words) {
    const KeyValues keys(words, 1, {"call", "next", "after", "probability", "code"});
    FailConfig fail;
    fail.Call = ReadCall(keys.Need("call"));
    // That call returns the mask itself, which leaves no place for an error code.
    if (fail.Call == CallKind::DeviceMask)
      throw LineError("DeviceMask has no status to fail with");
    const uint64_t code = ReadUnsigned(keys.Need("code"), "code");
    // 0 is the bench's success status, so it cannot serve as a failure.
    if (code == 0 || code > 0xFFFFFFFFu)
      throw LineError("code must be 1 to 4294967295");
    fail.Code = static_cast<uint32_t>(code);
    const auto next = keys.Get("next");
    const auto probability = keys.Get("probability");
    // The two are equal when both keys are given or neither is.
    if (next.has_value() == probability.has_value())
      throw LineError("fail needs either next= or probability=");
    // "next=2 after=3" makes calls 4 and 5 of this kind fail. Without after= the failures start at
    // the first call.
    if (next) {
      fail.Next = ReadUnsigned(*next, "next");
      if (const auto after = keys.Get("after"))
        fail.After = ReadUnsigned(*after, "after");
    } else {
      if (keys.Get("after"))
        throw LineError("after= goes with next=, not probability=");
      fail.ByProbability = true;
      fail.Probability = ReadNumber(*probability, "probability");
      if (fail.Probability < 0 || fail.Probability > 1)
        throw LineError("probability must be 0 to 1");
    }
    Config.Fails.push_back(fail);
  }
};

} // namespace

const char *CallName(CallKind kind) {
  switch (kind) {
  case CallKind::DeviceMask:
    return "DeviceMask";
  case CallKind::ProductId:
    return "ProductId";
  case CallKind::CloseDevice:
    return "CloseDevice";
  case CallKind::ReadLines:
    return "ReadLines";
  case CallKind::WriteOutputs:
    return "WriteOutputs";
  case CallKind::LoadAdcConfig:
    return "LoadAdcConfig";
  case CallKind::ScanVolts:
    return "ScanVolts";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

// The fields not set here keep their declared defaults: 5 V supplies, relays open at power-up, no
// faults, no scripted failures and seed 1.
BenchConfig DefaultBench() {
  BenchConfig config;
  config.Boards = {{BoardKind::Relay, 0, kRelayPidFirst}, {BoardKind::Adc, 1, kAdcPidFirst}};
  return config;
}

BenchParseResult ParseBenchConfig(std::string_view text) {
  BenchParseResult result;
  Parser parser;
  int lineNumber = 0;
  size_t pos = 0;
  // With <=, an empty text or the rest after a final newline passes through once as a blank line.
  // When no newline is left, pos becomes size + 1 and the loop ends.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos)
      end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // Blank and comment lines count too, so ErrorLine matches the numbering an editor shows.
    ++lineNumber;
    // The cut comes before splitting, so '#' starts a comment even in the middle of a word.
    if (const size_t hash = line.find('#'); hash != std::string_view::npos)
      line = line.substr(0, hash);
    const std::vector<std::string_view> words = SplitWords(line);
    if (words.empty())
      continue;
    try {
      parser.Line(words);
    } catch (const LineError &error) {
      result.Config = DefaultBench();
      result.ErrorLine = lineNumber;
      result.Error = error.what();
      return result;
    }
  }
  result.Ok = true;
  result.Config = std::move(parser.Config);
  return result;
}

} // namespace velmio_sim
