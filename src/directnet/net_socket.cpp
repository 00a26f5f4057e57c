// The socket wrappers of direct netplay (see net_socket.h).
#include "directnet/net_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "directnet/net_connect_settings.h"

namespace net {

// Wraps the IPv4 UDP sockets of direct netplay. CUDPSocket owns a descriptor that comes from a
// SocketFactory, which also vets each destination. CUDPSocket2 adds a receive thread that blocks
// in poll on the socket and an eventfd, and StopThread ends that thread before the socket closes.
// CUDPReadData receives one datagram into its buffer, and its bounded Read, ReadU16 and ReadU32
// then walk a cursor through it.
int ResolveHostAddress(std::string_view name, uint32_t* address) {
  char dotted[16];
  if (FormatDottedAddress(name, dotted)) {
    const in_addr_t a = ::inet_addr(dotted);
    if (a == INADDR_NONE) return kResolveFailed;
    *address = a;
    return 0;
  }
  // Text of only digits and dots that the formatter refused goes no further, and neither does an
  // empty name.
  if (name.empty() || name.find_first_not_of("0123456789.") == std::string_view::npos) return kResolveFailed;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const std::string host(name);
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return kResolveFailed;
  *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return 0;
}

CUDPSocket::~CUDPSocket() { CUDPSocket::Close(); }

int CUDPSocket::Close() {
  // The exchange hands the descriptor to exactly one caller, so concurrent or repeated Close calls
  // release it at most once.
  const int fd = fd_.exchange(-1, std::memory_order_acq_rel);
  if (fd < 0) return 0;
  factory_->Release(fd);
  return 1;
}

void CUDPSocket::Attach(SocketFactory& factory, int fd) {
  // The old descriptor is released through its own factory before factory_ is replaced.
  Close();
  factory_ = &factory;
  fd_.store(fd, std::memory_order_release);
}

uint16_t CUDPSocket::LocalPort() const {
  sockaddr_in a{};
  socklen_t len = sizeof(a);
  if (handle() < 0 || ::getsockname(handle(), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

namespace {
// One recvfrom; MSG_TRUNC makes a datagram longer than the buffer report its real length.
int ReceiveOnce(int fd, uint32_t* length, uint8_t* buffer, size_t size, sockaddr_in* from, int flags,
                bool* again) {
  sockaddr_in sender{};
  socklen_t len = sizeof(sender);
  const ssize_t n =
      ::recvfrom(fd, buffer, size, flags | MSG_TRUNC, reinterpret_cast<sockaddr*>(&sender), &len);
  if (n < 0) {
    // Plain Receive ignores again, so a socket with nothing waiting reports kFailed;
    // CUDPSocket2::Receive retries instead.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      *again = true;
      return CUDPSocket::kFailed;
    }
    if (errno == EINTR) return CUDPSocket::kInterrupted;
    // On UDP this error reports a port-unreachable answer to an earlier send.
    return errno == ECONNREFUSED ? CUDPSocket::kReset : CUDPSocket::kFailed;
  }
  if (n == 0) return CUDPSocket::kEmpty;
  // Only possible because of MSG_TRUNC; *length and *from stay untouched.
  if (static_cast<size_t>(n) > size) return CUDPSocket::kOversized;
  *length = static_cast<uint32_t>(n);
  if (from) *from = sender;
  return CUDPSocket::kReceived;
}
}  // namespace

int CUDPSocket::Receive(uint32_t* length, uint8_t* buffer, size_t size, sockaddr_in* from) {
  bool again = false;
  return ReceiveOnce(handle(), length, buffer, size, from, 0, &again);
}

int CUDPSocket::SendTo(const void* data, size_t size, const sockaddr_in& to) {
  const int fd = handle();
  if (fd < 0 || factory_ == nullptr || !factory_->AllowDestination(to)) return -1;
  const ssize_t n =
      ::sendto(fd, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  return n < 0 ? -1 : static_cast<int>(n);
}

int UDPSocketCraete(CUDPSocket& out, uint16_t port, SocketFactory& factory) {
  const int fd = factory.OpenBound(SOCK_DGRAM, port);
  // The factory's negative code passes through, and out keeps whatever it held.
  if (fd < 0) return fd;
  out.Attach(factory, fd);
  return 0;
}

CUDPSocket2::~CUDPSocket2() { StopThread(); }

void CUDPSocket2::StopThread() {
  if (thread_.joinable()) {
    stop_.store(true, std::memory_order_release);
    const uint64_t one = 1;
    // The write bumps the eventfd counter so the poll in Receive returns even with no datagram.
    if (wakeFd_ >= 0 && ::write(wakeFd_, &one, sizeof(one)) < 0) {
      // the stop flag alone ends the loop at its next wake-up
    }
    // In this case the eventfd stays open and the thread object stays joinable.
    if (thread_.get_id() == std::this_thread::get_id()) return;  // a loop cannot join itself
    thread_.join();
  }
  // The eventfd is closed only after the join, so the loop never polls a closed descriptor.
  if (wakeFd_ >= 0) {
    ::close(wakeFd_);
    wakeFd_ = -1;
  }
}

int CUDPSocket2::Close() {
  StopThread();
  return CUDPSocket::Close();
}

int CUDPSocket2::StartUDPRecvThread() {
  StopThread();
  stop_.store(false, std::memory_order_release);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return kThreadCreateFailed;
  try {
    // std::thread throws std::system_error when it cannot start a thread.
    thread_ = std::thread([this] { ReceiveLoop(); });
  } catch (const std::system_error&) {
    ::close(wakeFd_);
    wakeFd_ = -1;
    return kThreadCreateFailed;
  }
  return 0;
}

int CUDPSocket2::Receive(uint32_t* length, uint8_t* buffer, size_t size, sockaddr_in* from) {
  while (true) {
    if (stop_.load(std::memory_order_acquire)) return kInterrupted;
    pollfd p[2] = {{handle(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return kFailed;
    }
    // Stop is checked after poll, so a wake-up wins over a datagram ready at the same time.
    if (stop_.load(std::memory_order_acquire) || p[1].revents != 0) return kInterrupted;
    if (p[0].revents == 0) continue;
    bool again = false;
    // MSG_DONTWAIT keeps a readiness that has vanished from blocking; such an empty read loops
    // back to poll.
    const int code = ReceiveOnce(handle(), length, buffer, size, from, MSG_DONTWAIT, &again);
    if (again || code == kInterrupted) continue;
    return code;
  }
}

void CUDPReadData::Init() {
  position = 0;
  length = 0;
  buffer.assign(kBufferSize, 0);
}

int CUDPReadData::Receive(CUDPSocket& socket) {
  position = 0;
  length = 0;
  // Restores the full size after SetData has shrunk the buffer to a smaller input.
  if (buffer.size() < kBufferSize) buffer.assign(kBufferSize, 0);
  uint32_t n = 0;
  const int code = socket.Receive(&n, buffer.data(), buffer.size(), &sender);
  if (code == CUDPSocket::kReceived) length = static_cast<int32_t>(n);
  return code;
}

void CUDPReadData::SetData(const uint8_t* data, size_t size, const sockaddr_in& from) {
  buffer.assign(data, data + size);
  position = 0;
  length = static_cast<int32_t>(size);
  sender = from;
}

int CUDPReadData::Read(void* out, size_t n) {
  // Because length >= position is checked first, length - position is never negative when it is
  // converted.
  if (position < 0 || length < position || static_cast<size_t>(length - position) < n) return 0;
  if (n > 0) std::memcpy(out, buffer.data() + position, n);
  position += static_cast<int32_t>(n);
  return 1;
}

int CUDPReadData::ReadU16(uint16_t* v) {
  uint8_t b[2];
  if (!Read(b, 2)) return 0;
  *v = wire::GetU16(b, 0);
  return 1;
}

int CUDPReadData::ReadU32(uint32_t* v) {
  uint8_t b[4];
  if (!Read(b, 4)) return 0;
  *v = wire::GetU32(b, 0);
  return 1;
}

}  // namespace net
