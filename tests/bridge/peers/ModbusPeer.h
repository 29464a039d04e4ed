#pragma once
// A Modbus server made with libmodbus's own server side, on a thread of its
// own: over TCP on the loopback address, or over a pseudo-terminal pair
// standing in for a serial line. It holds coils and registers that the test
// sets and reads, and keeps a history of the coils after every write.

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _modbus modbus_t;
typedef struct _modbus_mapping_t modbus_mapping_t;

namespace bridge_test {

double MonoNow(); // seconds of the monotonic clock

struct CoilWrite {
  double T = 0;         // monotonic seconds, after the server applied it
  uint32_t Coils = 0;   // coils 0..31, bit k = coil k on
};

class ModbusPeer {
public:
  // A TCP server on 127.0.0.1 at a free port.
  static ModbusPeer Tcp();
  // An RTU server for `unit` on the master side of a new pseudo-terminal.
  static ModbusPeer Rtu(int unit);

  ModbusPeer(ModbusPeer &&) noexcept;
  ~ModbusPeer();

  int Port() const;
  const std::string &SerialPath() const; // RTU: the device the client opens

  void SetInput(int address, uint16_t value);
  void SetHolding(int address, uint16_t value);
  bool Coil(int address);
  std::vector<CoilWrite> CoilWrites();
  // Makes the server fail: from now on, writes to coils leave them as they
  // were (a stuck relay).
  void JamCoils(bool jammed);

  // The server goes away (its connections are closed, nothing listens) and
  // comes back on the same port.
  void Kill();
  void Restart();

private:
  struct State;
  explicit ModbusPeer(State *state);
  State *S;
};

} // namespace bridge_test
