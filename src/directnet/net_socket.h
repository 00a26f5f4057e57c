// The socket wrappers of direct netplay: host-name resolution, a bound UDP socket, a UDP socket
// with its own receive thread, and the receive buffer with its bounded read cursor. IPv4 only,
// as the wire formats are.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "directnet/direct_net_instance.h"
#include "directnet/net_wire.h"

namespace net {

// The address of `name` (network order) into *address: 0, or kResolveFailed. A dotted address is
// normalised first ("192.168.001.010" is 192.168.1.10, never octal); a text of digits and dots
// that is not a valid dotted address ("1.2.3", "010.1.1", "255.255.255.255") is refused rather
// than handed to the resolver, which would read "1.2.3" as 1.2.0.3. Other names are looked up.
int ResolveHostAddress(std::string_view name, uint32_t* address);

class CSocketBase {
 public:
  virtual ~CSocketBase() = default;
};

class CUDPSocket : public CSocketBase {
 public:
  // Receive codes.
  static constexpr int kReceived = 0;
  static constexpr int kEmpty = 1;        // a zero-length datagram
  static constexpr int kInterrupted = 2;  // the socket's stop flag was set
  static constexpr int kReset = 3;        // an earlier send reached a closed port (ECONNREFUSED)
  static constexpr int kFailed = 4;       // any other error
  static constexpr int kOversized = 5;    // a datagram longer than the buffer (its tail is lost)

  CUDPSocket() = default;
  CUDPSocket(const CUDPSocket&) = delete;
  CUDPSocket& operator=(const CUDPSocket&) = delete;
  ~CUDPSocket() override;

  // 1 when an open socket was closed, 0 when none was open.
  virtual int Close();
  // One datagram into buffer: a receive code; *length and *from set for kReceived.
  virtual int Receive(uint32_t* length, uint8_t* buffer, size_t size, sockaddr_in* from);
  // The bytes sent, or -1 (also for a destination the factory refuses, or no socket).
  int SendTo(const void* data, size_t size, const sockaddr_in& to);

  // Takes over a descriptor of `factory` (closing any open one first).
  void Attach(SocketFactory& factory, int fd);
  int handle() const { return fd_.load(std::memory_order_acquire); }
  bool IsOpen() const { return handle() >= 0; }
  // The bound port (host order), 0 without a socket.
  uint16_t LocalPort() const;

 private:
  std::atomic<int> fd_{-1};
  SocketFactory* factory_ = nullptr;
};

// Creates a UDP socket bound to `port` (0: the system chooses) through `factory` into `out`: 0,
// kSocketCreateFailed, or kSocketBindFailed (nothing left open). The name keeps the game's own
// misspelling on purpose, as the game's other names are kept as it writes them.
int UDPSocketCraete(CUDPSocket& out, uint16_t port, SocketFactory& factory = DefaultSocketFactory());

// A UDP socket whose receive loop runs on its own thread. The loop waits in poll on the socket
// and a wake-up eventfd; Close sets the stop flag, wakes the loop, joins the thread and only then
// closes the socket, so it never waits on a blocked receive. A class that implements ReceiveLoop
// calls Close in its own destructor (the loop must end before the object it runs on goes).
class CUDPSocket2 : public CUDPSocket {
 public:
  ~CUDPSocket2() override;
  // Stops and joins the receive thread, then closes the socket: 1 or 0 as CUDPSocket::Close.
  // Never called from the receive thread itself.
  int Close() override;
  // Joins any earlier thread, then starts ReceiveLoop on a new one: 0 or kThreadCreateFailed.
  virtual int StartUDPRecvThread();
  // The receive loop; it returns once Receive gives kInterrupted.
  virtual int ReceiveLoop() = 0;
  // As CUDPSocket::Receive, but waiting until a datagram or the stop flag arrives.
  int Receive(uint32_t* length, uint8_t* buffer, size_t size, sockaddr_in* from) override;

 private:
  void StopThread();
  std::thread thread_;
  std::atomic<bool> stop_{false};
  int wakeFd_ = -1;
};

// The datagram being parsed: a 2048-byte buffer, the received length, a read position and the
// sender.
class CUDPReadData {
 public:
  static constexpr size_t kBufferSize = 2048;
  virtual ~CUDPReadData() = default;
  virtual void Init();
  // Position 0, then one Receive of the socket into the whole buffer: its receive code.
  virtual int Receive(CUDPSocket& socket);
  // Points the reader at bytes given directly (tests, fuzzing): position 0, length = size.
  void SetData(const uint8_t* data, size_t size, const sockaddr_in& from);

  // Copies n bytes when at least n remain (1); else 0 and nothing moves.
  int Read(void* out, size_t n);
  // Little-endian fields.
  int ReadU16(uint16_t* v);
  int ReadU32(uint32_t* v);

  int32_t position = 0;
  int32_t length = 0;
  std::vector<uint8_t> buffer;
  sockaddr_in sender{};
};

// Little-endian writers for the datagram builders: the field appended at the end.
inline void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.resize(out.size() + 2);
  wire::PutU16(out, out.size() - 2, v);
}
inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  out.resize(out.size() + 4);
  wire::PutU32(out, out.size() - 4, v);
}

}  // namespace net
