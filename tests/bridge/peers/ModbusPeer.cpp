/*
 * Runs a Modbus server on one background thread, over TCP or over the master end of a
 * pseudo-terminal; both transports end in the same request handler. The test thread and the server
 * thread share the register map, the coil history and the jam flag under one mutex. The context
 * and the descriptors have no lock: they are set up before the thread starts and changed from
 * outside only after it is joined. So Kill must come before Restart, which frees the context the
 * thread was using.
 */
#include "ModbusPeer.h"
#include "PeerLoop.h"

#include <modbus/modbus.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <pty.h>
#include <stdexcept>
#include <sys/select.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace bridge_test {

double MonoNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct ModbusPeer::State {
  bool IsTcp = true;
  int Port = 0;
  int Unit = 1;
  std::string SlavePath;
  // Slave stays open here as well, because on Linux reading the master fails with EIO once no
  // slave end is open; the client can then come and go.
  int Master = -1, Slave = -1; // the pseudo-terminal pair

  modbus_t *Context = nullptr;
  modbus_mapping_t *Map = nullptr;
  std::mutex Lock; // the map and the history
  std::vector<CoilWrite> History;
  bool Jammed = false;

  std::atomic<bool> Stop{false};
  std::thread Server;
  int Listener = -1;
  std::vector<int> Clients;

  ~State() {
    Halt();
    if (Map)
      modbus_mapping_free(Map);
    if (Context)
      modbus_free(Context);
    if (Master >= 0)
      ::close(Master);
    if (Slave >= 0)
      ::close(Slave);
  }

  // Joins before closing, so the loop never works on a closed descriptor. The loops look at Stop
  // about every 20 ms when idle. A second call finds nothing to do, so the destructor may follow
  // Kill.
  void Halt() {
    Stop = true;
    if (Server.joinable())
      Server.join();
    for (int fd : Clients)
      ::close(fd);
    Clients.clear();
    if (Listener >= 0)
      ::close(Listener);
    Listener = -1;
  }

  void Listen() {
    // libmodbus binds to the context's port; port 0 picks a free one.
    Listener = modbus_tcp_listen(Context, 8);
    if (Listener < 0)
      throw std::runtime_error(std::string("modbus_tcp_listen: ") + modbus_strerror(errno));
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(Listener, reinterpret_cast<sockaddr *>(&address), &length);
    Port = ntohs(address.sin_port);
  }

  // Answers one request on `fd`; false when the peer has gone.
  bool Serve(int fd) {
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    // All clients share one context, so it is pointed at this descriptor before each receive, and
    // the reply goes out there too.
    modbus_set_socket(Context, fd);
    const int length = modbus_receive(Context, query);
    if (length == 0)
      return true; // not for this unit
    if (length < 0)
      return false;
    // The function code follows the header: query[7] for TCP, query[1] for RTU.
    const int function = query[modbus_get_header_length(Context)];
    std::lock_guard<std::mutex> guard(Lock);
    const bool write = function == MODBUS_FC_WRITE_SINGLE_COIL ||
                       function == MODBUS_FC_WRITE_MULTIPLE_COILS;
    std::vector<uint8_t> before;
    // modbus_reply changes the map itself, so a jammed server saves the coils and puts them back
    // afterwards. The client still gets the normal reply, and the lock hides the short change from
    // the test.
    if (write && Jammed)
      before.assign(Map->tab_bits, Map->tab_bits + Map->nb_bits);
    modbus_reply(Context, query, length, Map);
    if (write && Jammed)
      std::copy(before.begin(), before.end(), Map->tab_bits);
    if (write) {
      uint32_t coils = 0;
      // Coils 0 and 3 on give 1 | 8 = 9.
      for (int k = 0; k < 32; ++k)
        coils |= (Map->tab_bits[k] ? 1u : 0u) << k;
      History.push_back({MonoNow(), coils});
    }
    return true;
  }

  void RunTcp() {
    while (!Stop) {
      const std::vector<int> ready =
          ReadyClients(Listener, Clients, [this](int fd) { Clients.push_back(fd); });
      for (int fd : ready)
        if (!Serve(fd)) {
          ::close(fd);
          Clients.erase(std::find(Clients.begin(), Clients.end(), fd));
        }
    }
  }

  void RunRtu() {
    while (!Stop) {
      fd_set ready;
      FD_ZERO(&ready);
      FD_SET(Master, &ready);
      timeval wait{0, 20000};
      if (::select(Master + 1, &ready, nullptr, nullptr, &wait) <= 0)
        continue;
      // A serial line has no connection to drop, so the leftover bytes are discarded and the next
      // request starts on a fresh frame.
      if (!Serve(Master))
        modbus_flush(Context);
    }
  }

  void Start() {
    // Cleared before the thread exists; still set from Halt, it would end the new loop at once.
    Stop = false;
    Server = std::thread([this] { IsTcp ? RunTcp() : RunRtu(); });
  }
};

ModbusPeer::ModbusPeer(State *state) : S(state) {}
// The source gives up its state, so that only one destructor deletes it.
ModbusPeer::ModbusPeer(ModbusPeer &&other) noexcept : S(other.S) { other.S = nullptr; }
ModbusPeer::~ModbusPeer() { delete S; }

int ModbusPeer::Port() const { return S->Port; }
const std::string &ModbusPeer::SerialPath() const { return S->SlavePath; }

ModbusPeer ModbusPeer::Tcp() {
  auto *state = new State;
  state->Context = modbus_new_tcp("127.0.0.1", 0);
  state->Map = modbus_mapping_new(64, 0, 256, 256);
  state->Listen();
  state->Start();
  return ModbusPeer(state);
}

ModbusPeer ModbusPeer::Rtu(int unit) {
  auto *state = new State;
  state->IsTcp = false;
  state->Unit = unit;
  char name[256] = {};
  if (::openpty(&state->Master, &state->Slave, name, nullptr, nullptr) != 0)
    throw std::runtime_error("openpty failed");
  // Raw mode keeps the terminal layer from echoing or translating bytes of the binary frames.
  termios raw{};
  ::tcgetattr(state->Slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(state->Slave, TCSANOW, &raw);
  state->SlavePath = name;
  state->Context = modbus_new_rtu(name, 115200, 'N', 8, 1);
  modbus_set_slave(state->Context, unit);
  // The context never opens the device by name; it works directly on the master end.
  modbus_set_socket(state->Context, state->Master);
  state->Map = modbus_mapping_new(64, 0, 256, 256);
  state->Start();
  return ModbusPeer(state);
}

// The address is not checked and must be 0 to 255, the size of the map.
void ModbusPeer::SetInput(int address, uint16_t value) {
  std::lock_guard<std::mutex> guard(S->Lock);
  S->Map->tab_input_registers[address] = value;
}

void ModbusPeer::SetHolding(int address, uint16_t value) {
  std::lock_guard<std::mutex> guard(S->Lock);
  S->Map->tab_registers[address] = value;
}

bool ModbusPeer::Coil(int address) {
  std::lock_guard<std::mutex> guard(S->Lock);
  return S->Map->tab_bits[address] != 0;
}

std::vector<CoilWrite> ModbusPeer::CoilWrites() {
  std::lock_guard<std::mutex> guard(S->Lock);
  return S->History;
}

void ModbusPeer::JamCoils(bool jammed) {
  std::lock_guard<std::mutex> guard(S->Lock);
  S->Jammed = jammed;
}

void ModbusPeer::Kill() { S->Halt(); }

// Map and history survive; only the context is new, made with the port that Listen stored.
void ModbusPeer::Restart() {
  modbus_free(S->Context);
  S->Context = modbus_new_tcp("127.0.0.1", S->Port);
  S->Listen();
  S->Start();
}

} // namespace bridge_test
