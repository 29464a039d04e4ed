/*
 * Turns the text of a TOML file into a checked BridgeConfig, or into one error message with its
 * line. ParseBridgeConfig parses the text and hands the root to ReadDocument, which passes the two
 * tables on to ReadRelays and ReadVolts. These read through a TableReader, which checks type and
 * range and records each key it was asked for. Its Finish must therefore come after the last read,
 * or valid keys would be refused as unknown. The first fault is thrown as a Problem and ends the
 * whole reading, so a caller never gets a half-filled configuration marked Ok.
 */
#include "device/bridge/BridgeConfig.h"

#include <toml++/toml.h>

#include <bitset>
#include <set>
#include <utility>

namespace velmio_bridge {

std::string ModbusEndpoint::Where() const {
  if (const auto *tcp = std::get_if<ModbusTcp>(&Link))
    return tcp->Host + ":" + std::to_string(tcp->Port);
  return std::get<ModbusRtu>(Link).Device;
}

namespace {

// Thrown by the readers with the line to blame, and turned into the result's error by
// ParseBridgeConfig.
struct Problem {
  int Line;
  std::string Text;
};

int LineOf(const toml::node &node) { return static_cast<int>(node.source().begin.line); }

// One table of the file: typed look-ups that remember which keys were read,
// so that a key nobody reads (a typo, a key of another backend) is an error
// rather than silently ignored.
class TableReader {
public:
  // The table is kept by reference, so the parsed document must outlive the reader.
  TableReader(const toml::table &table, std::string name) : Table(table), Name(std::move(name)) {}

  int Line() const { return LineOf(Table); }
  bool Has(std::string_view key) const { return Table.contains(key); }

  // Both bounds are inclusive. A key without a fallback is required: Missing throws, so the
  // fallback is dereferenced only when there is one.
  int Int(std::string_view key, std::optional<int> fallback, int min, int max) {
    const toml::node *node = Take(key);
    if (!node) {
      if (!fallback)
        Missing(key);
      return *fallback;
    }
    // The exact look-up converts nothing, so 5.0 and "5" are both refused.
    const auto value = node->value_exact<int64_t>();
    if (!value)
      throw Problem{LineOf(*node), Qualified(key) + " must be a whole number"};
    // The range is tested on the 64-bit value, before narrowing: 4294967297 is refused here,
    // whereas a cast to a 32-bit int could turn it into 1.
    if (*value < min || *value > max)
      throw Problem{LineOf(*node), Qualified(key) + " must lie between " + std::to_string(min) +
                                       " and " + std::to_string(max)};
    return static_cast<int>(*value);
  }

  double Real(std::string_view key, double fallback) {
    const toml::node *node = Take(key);
    if (!node)
      return fallback;
    // A gain of 10 is thus read as 10.0, and the is_number test admits integers and floats only.
    const auto value = node->value<double>(); // integers too
    if (!value || !node->is_number())
      throw Problem{LineOf(*node), Qualified(key) + " must be a number"};
    return *value;
  }

  bool Bool(std::string_view key, bool fallback) {
    const toml::node *node = Take(key);
    if (!node)
      return fallback;
    const auto value = node->value_exact<bool>();
    if (!value)
      throw Problem{LineOf(*node), Qualified(key) + " must be true or false"};
    return *value;
  }

  // An absent key gives nullopt, but a key that is present with an empty text is an error, so the
  // two cases stay apart for the caller.
  std::optional<std::string> OptionalText(std::string_view key) {
    const toml::node *node = Take(key);
    if (!node)
      return std::nullopt;
    const auto value = node->value_exact<std::string>();
    if (!value)
      throw Problem{LineOf(*node), Qualified(key) + " must be a text in quotes"};
    if (value->empty())
      throw Problem{LineOf(*node), Qualified(key) + " must not be empty"};
    return *value;
  }

  std::string Text(std::string_view key) {
    auto value = OptionalText(key);
    if (!value)
      Missing(key);
    return *value;
  }

  // A text that must be one of the given words.
  template <typename T>
  T Choice(std::string_view key, std::optional<T> fallback,
           std::initializer_list<std::pair<std::string_view, T>> words) {
    // Fetched separately for its line number, because OptionalText returns only the text. It is
    // null for an absent key, but is used only after a text was found.
    const toml::node *node = Table.get(key);
    const auto text = OptionalText(key);
    if (!text) {
      if (!fallback)
        Missing(key);
      return *fallback;
    }
    // Collects the words already compared; it is complete exactly when none matched, which is when
    // the message needs it. The comparison is exact, so "TCP" does not match "tcp".
    std::string known;
    for (const auto &[word, value] : words) {
      if (*text == word)
        return value;
      known += std::string(known.empty() ? "" : ", ") + "\"" + std::string(word) + "\"";
    }
    throw Problem{LineOf(*node), "unknown " + Qualified(key) + " \"" + *text + "\" (known: " +
                                     known + ")"};
  }

  // Asking for a line does not mark the key as read. An absent key yields the table's own line, so
  // a message still has a place to point to.
  int KeyLine(std::string_view key) const {
    const toml::node *node = Table.get(key);
    return node ? LineOf(*node) : Line();
  }

  // The channel list: an array of inline tables, each read by `each`.
  template <typename Each> void Channels(Each each) {
    // The file counts channels from 1, while `each` gets them from 0. `each` must read every other
    // key its backend allows, because Finish runs on the entry right after it.
    const toml::node *node = Take("channels");
    if (!node)
      Missing("channels");
    const toml::array *list = node->as_array();
    if (!list)
      throw Problem{LineOf(*node), Qualified("channels") + " must be a list of { channel = N, ... }"};
    if (list->empty())
      throw Problem{LineOf(*node), Qualified("channels") + " maps no channel"};
    std::bitset<kChannelCount> seen;
    for (const toml::node &item : *list) {
      const toml::table *entry = item.as_table();
      if (!entry)
        throw Problem{LineOf(item), "each entry of " + Qualified("channels") +
                                        " must be a table { channel = N, ... }"};
      TableReader reader(*entry, Name + ".channels");
      // The range check comes before the subtraction, so the result is a valid index into `seen`:
      // channel = 3 becomes 2 and is still named PS3 in messages.
      const int channel = reader.Int("channel", std::nullopt, 1, kChannelCount) - 1;
      if (seen.test(static_cast<size_t>(channel)))
        throw Problem{reader.KeyLine("channel"),
                      "channel " + std::to_string(channel + 1) + " (PS" +
                          std::to_string(channel + 1) + ") is mapped twice in [" + Name + "]"};
      // Marked before `each` runs, so a later entry with the same channel is refused, whatever
      // output or input it names.
      seen.set(static_cast<size_t>(channel));
      each(reader, channel);
      reader.Finish();
    }
  }

  // Every key must have been read by now.
  void Finish() const {
    // Stops at the first key that was not asked for. The name is copied into a string because Used
    // holds strings.
    for (const auto &[key, node] : Table)
      if (!Used.count(std::string(key.str())))
        throw Problem{LineOf(node), "unknown key \"" + std::string(key.str()) + "\" in [" + Name +
                                        "]"};
  }

  // A key read elsewhere (a sub-table).
  void Accept(std::string_view key) { Used.insert(std::string(key)); }

private:
  // Marks the key even when it is absent, which does no harm: Finish walks the table's keys, not
  // this set.
  const toml::node *Take(std::string_view key) {
    Used.insert(std::string(key));
    return Table.get(key);
  }
  // Being noreturn matters to the callers, which dereference an optional straight after the check
  // that calls this.
  [[noreturn]] void Missing(std::string_view key) const {
    throw Problem{Line(), "[" + Name + "] lacks " + std::string(key)};
  }
  std::string Qualified(std::string_view key) const { return Name + "." + std::string(key); }

  const toml::table &Table;
  std::string Name;
  std::set<std::string> Used;
};

Scaling ReadScaling(TableReader &reader) {
  Scaling scale;
  scale.Gain = reader.Real("gain", 1.0);
  scale.Offset = reader.Real("offset", 0.0);
  return scale;
}

// The endpoint's keys stand in the backend's own table, so this takes the caller's reader and
// leaves Finish to the caller.
ModbusEndpoint ReadEndpoint(TableReader &reader) {
  ModbusEndpoint endpoint;
  endpoint.Line = reader.Line();
  enum class Transport { Tcp, Rtu };
  const Transport transport =
      reader.Choice<Transport>("transport", Transport::Tcp, {{"tcp", Transport::Tcp}, {"rtu", Transport::Rtu}});
  // Only the chosen transport's keys are read. A baud key beside transport = "tcp" is therefore
  // left over and reported as unknown by Finish.
  if (transport == Transport::Tcp) {
    ModbusTcp tcp;
    tcp.Host = reader.Text("host");
    tcp.Port = reader.Int("port", 502, 1, 65535);
    endpoint.Link = tcp;
  } else {
    ModbusRtu rtu;
    rtu.Device = reader.Text("device");
    rtu.Baud = reader.Int("baud", 9600, 50, 4000000);
    rtu.Parity = reader.Choice<char>("parity", 'N', {{"none", 'N'}, {"even", 'E'}, {"odd", 'O'}});
    rtu.DataBits = reader.Int("data_bits", 8, 5, 8);
    rtu.StopBits = reader.Int("stop_bits", 1, 1, 2);
    endpoint.Link = rtu;
  }
  endpoint.Unit = reader.Int("unit", 1, 0, 247);
  return endpoint;
}

// Two channels on one output would switch each other.
void CheckDistinct(std::set<long> &used, long output, int line, const std::string &what) {
  // The insertion fails if the number is already in the set. If channels 1 and 2 both name coil 4,
  // the second entry throws "coil 4 is mapped to two channels" with the line of its own coil key.
  if (!used.insert(output).second)
    throw Problem{line, what + " is mapped to two channels"};
}

RelayConfig ReadRelays(const toml::table &table) {
  TableReader reader(table, "relays");
  RelayConfig config;
  config.Line = reader.Line();
  enum class Kind { Modbus, Hid, Gpio };
  // There is no fallback, so a [relays] table must name its backend. The choice decides which of
  // the remaining keys are allowed.
  const Kind kind = reader.Choice<Kind>(
      "backend", std::nullopt, {{"modbus", Kind::Modbus}, {"hid", Kind::Hid}, {"gpio", Kind::Gpio}});
  config.Index = static_cast<uint32_t>(reader.Int("index", 0, 0, 31));
  config.TimeoutMs = reader.Int("timeout_ms", 250, 1, 60000);
  config.ReadBack = reader.Bool("read_back", true);
  // One set is enough for the three cases, since a table has one backend and its numbers are all
  // of one sort.
  std::set<long> used;
  switch (kind) {
  case Kind::Modbus: {
    ModbusRelayConfig modbus;
    modbus.Endpoint = ReadEndpoint(reader);
    reader.Channels([&](TableReader &entry, int channel) {
      const int coil = entry.Int("coil", std::nullopt, 0, 65535);
      CheckDistinct(used, coil, entry.KeyLine("coil"), "coil " + std::to_string(coil));
      modbus.Channels.push_back({channel, coil});
    });
    config.Backend = std::move(modbus);
    break;
  }
  case Kind::Hid: {
    HidRelayConfig hid;
    // The line is taken before the text is read and serves the length message below; for a missing
    // key, Text throws instead.
    hid.SerialLine = reader.KeyLine("serial");
    hid.Serial = reader.Text("serial");
    if (hid.Serial.size() != 5)
      throw Problem{hid.SerialLine, "relays.serial must have 5 characters"};
    reader.Channels([&](TableReader &entry, int channel) {
      // The relay number stays as written, from 1 to 8, unlike the channel, which is already
      // shifted to start at 0.
      const int relay = entry.Int("relay", std::nullopt, 1, 8);
      CheckDistinct(used, relay, entry.KeyLine("relay"), "relay " + std::to_string(relay));
      hid.Channels.push_back({channel, relay});
    });
    config.Backend = std::move(hid);
    break;
  }
  case Kind::Gpio: {
    GpioRelayConfig gpio;
    gpio.ChipLine = reader.KeyLine("chip");
    gpio.Chip = reader.Text("chip");
    reader.Channels([&](TableReader &entry, int channel) {
      const int line = entry.Int("line", std::nullopt, 0, 65535);
      CheckDistinct(used, line, entry.KeyLine("line"), "line " + std::to_string(line));
      gpio.Channels.push_back({channel, static_cast<unsigned>(line), entry.Bool("active_low", false)});
    });
    config.Backend = std::move(gpio);
    break;
  }
  }
  // Runs after the switch, when the shared keys and those of the chosen backend have all been
  // asked for.
  reader.Finish();
  return config;
}

VoltConfig ReadVolts(const toml::table &table) {
  TableReader reader(table, "volts");
  VoltConfig config;
  config.Line = reader.Line();
  enum class Kind { Modbus, Scpi, Iio };
  const Kind kind = reader.Choice<Kind>(
      "backend", std::nullopt, {{"modbus", Kind::Modbus}, {"scpi", Kind::Scpi}, {"iio", Kind::Iio}});
  // The default differs from the 0 of [relays], so a file that gives no index at all has no clash.
  config.Index = static_cast<uint32_t>(reader.Int("index", 1, 0, 31));
  config.PollMs = reader.Int("poll_ms", 100, 1, 60000);
  config.StaleMs = reader.Int("stale_ms", 2000, 1, 600000);
  config.TimeoutMs = reader.Int("timeout_ms", 1000, 1, 60000);
  switch (kind) {
  case Kind::Modbus: {
    ModbusVoltConfig modbus;
    modbus.Endpoint = ReadEndpoint(reader);
    modbus.Kind = reader.Choice<RegisterKind>(
        "register", RegisterKind::Input,
        {{"input", RegisterKind::Input}, {"holding", RegisterKind::Holding}});
    modbus.Format = reader.Choice<RegisterFormat>("format", RegisterFormat::S16,
                                                  {{"s16", RegisterFormat::S16},
                                                   {"u16", RegisterFormat::U16},
                                                   {"f32", RegisterFormat::F32HighFirst},
                                                   {"f32_swapped", RegisterFormat::F32LowFirst}});
    // A 32-bit float takes two 16-bit registers, so the last possible start is 65534, which covers
    // 65534 and 65535. Either word order needs the same room.
    const bool wide =
        modbus.Format == RegisterFormat::F32HighFirst || modbus.Format == RegisterFormat::F32LowFirst;
    reader.Channels([&](TableReader &entry, int channel) {
      const int address = entry.Int("address", std::nullopt, 0, wide ? 65534 : 65535);
      // The address is not checked for duplicates as the relay outputs are: two channels may read
      // one register, each with its own scaling.
      modbus.Channels.push_back({channel, address, ReadScaling(entry)});
    });
    config.Backend = std::move(modbus);
    break;
  }
  case Kind::Scpi: {
    ScpiVoltConfig scpi;
    scpi.Host = reader.Text("host");
    scpi.Port = reader.Int("port", 5025, 1, 65535);
    scpi.Query = reader.Text("query");
    // Leaving the key out means an empty set-up text. Writing setup = "" is refused by
    // OptionalText.
    scpi.Setup = reader.OptionalText("setup").value_or("");
    reader.Channels([&](TableReader &entry, int channel) {
      const int field = entry.Int("field", std::nullopt, 1, 1000);
      scpi.Channels.push_back({channel, field, ReadScaling(entry)});
    });
    config.Backend = std::move(scpi);
    break;
  }
  case Kind::Iio: {
    IioVoltConfig iio;
    // An absent root keeps the default that the configuration type itself carries.
    iio.Root = reader.OptionalText("root").value_or(iio.Root);
    const bool byFolder = reader.Has("device"), byName = reader.Has("name");
    // The two flags are equal when both keys are there or both are missing, so this one test
    // catches either mistake. Has does not mark a key as read; the Text call below does.
    if (byFolder == byName)
      throw Problem{reader.Line(), "[volts] needs exactly one of device or name"};
    iio.DeviceLine = reader.KeyLine(byFolder ? "device" : "name");
    if (byFolder)
      iio.Device = reader.Text("device");
    else
      iio.Name = reader.Text("name");
    reader.Channels([&](TableReader &entry, int channel) {
      const int input = entry.Int("input", std::nullopt, 0, 1023);
      iio.Channels.push_back({channel, input, ReadScaling(entry)});
    });
    config.Backend = std::move(iio);
    break;
  }
  }
  reader.Finish();
  return config;
}

BridgeConfig ReadDocument(const toml::table &root) {
  TableReader reader(root, "file");
  BridgeConfig config;
  config.RetryMs = reader.Int("retry_ms", 1000, 10, 600000);
  for (const char *name : {"relays", "volts"}) {
    // Without this, Finish would report the two tables as unknown keys. Their contents are checked
    // by readers of their own.
    reader.Accept(name);
    const toml::node *node = root.get(name);
    if (node && !node->is_table())
      throw Problem{LineOf(*node), std::string(name) + " must be a table [" + name + "]"};
  }
  // The top level is finished first, so a misspelt table name such as [relay] is reported as such
  // and not as a missing table.
  reader.Finish();
  // Looking up an absent key this way gives an empty view whose as_table is null, so that part
  // simply stays unset.
  if (const toml::table *relays = root["relays"].as_table())
    config.Relays = ReadRelays(*relays);
  if (const toml::table *volts = root["volts"].as_table())
    config.Volts = ReadVolts(*volts);
  if (!config.Relays && !config.Volts)
    throw Problem{1, "the file has neither a [relays] nor a [volts] table"};
  // Both boards would claim one bit of the device mask. Setting index = 1 in [relays] alone is
  // enough to fail here, because [volts] defaults to 1.
  if (config.Relays && config.Volts && config.Relays->Index == config.Volts->Index)
    throw Problem{config.Volts->Line, "[relays] and [volts] both use index " +
                                          std::to_string(config.Volts->Index)};
  return config;
}

} // namespace

BridgeParseResult ParseBridgeConfig(std::string_view text) {
  BridgeParseResult result;
  try {
    const toml::table root = toml::parse(text);
    // Config is assigned only if ReadDocument returns, and Ok is set after it, so a throw at any
    // point leaves Ok as it was at the start.
    result.Config = ReadDocument(root);
    result.Ok = true;
  } catch (const toml::parse_error &error) {
    // Syntax errors come from the parser with their own position, and the result reports them in
    // the same form as the readers' problems.
    result.ErrorLine = static_cast<int>(error.source().begin.line);
    result.Error = std::string(error.description());
  } catch (const Problem &problem) {
    result.ErrorLine = problem.Line;
    result.Error = problem.Text;
  }
  return result;
}

} // namespace velmio_bridge
