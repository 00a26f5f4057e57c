// What one set of direct-netplay objects is given: a clock and a socket factory. The game keeps
// one default set (the steady clock, sockets bound to any local address); tests build their own
// sets with a manual clock and loopback sockets, so that two peers and a matching server can run
// in one process.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>

namespace net {

// The high-resolution counter and the millisecond timer of direct netplay. Any thread may read it.
class DirectNetClock {
 public:
  virtual ~DirectNetClock() = default;
  virtual uint64_t NowNs() const = 0;
  // Milliseconds, wrapping at 2^32 as the millisecond timer does.
  uint32_t NowMs() const { return static_cast<uint32_t>(NowNs() / 1'000'000u); }
};

// std::chrono::steady_clock in nanoseconds.
class SteadyDirectNetClock final : public DirectNetClock {
 public:
  uint64_t NowNs() const override;
};

// A clock that moves only when told to; one atomic word, so receive threads may read it while the
// test thread advances it.
class ManualDirectNetClock : public DirectNetClock {
 public:
  explicit ManualDirectNetClock(uint64_t startNs = 1'000'000'000u) : ns_(startNs) {}
  uint64_t NowNs() const override { return ns_.load(std::memory_order_acquire); }
  void AdvanceNs(uint64_t ns) { ns_.fetch_add(ns, std::memory_order_acq_rel); }
  void AdvanceMs(uint64_t ms) { AdvanceNs(ms * 1'000'000u); }
  void SetNs(uint64_t ns) { ns_.store(ns, std::memory_order_release); }

 private:
  std::atomic<uint64_t> ns_;
};

DirectNetClock& DefaultDirectNetClock();

// A timer in milliseconds that counts from its last start (wrapping arithmetic).
class MsTimer {
 public:
  void Start(const DirectNetClock& clock) { start_ = clock.NowMs(); }
  uint32_t Elapsed(const DirectNetClock& clock) const { return clock.NowMs() - start_; }

 private:
  uint32_t start_ = 0;
};

// Socket failure codes of the socket wrappers.
constexpr int kSocketCreateFailed = -65528;
constexpr int kSocketBindFailed = -65527;
constexpr int kThreadCreateFailed = -65521;
constexpr int kResolveFailed = -65530;

// Where a set's sockets come from and go back to. Every descriptor a set opens passes through
// its factory, so a test factory can keep the sockets on loopback and see that none is left open.
class SocketFactory {
 public:
  virtual ~SocketFactory() = default;
  // A socket of `type` (SOCK_DGRAM or SOCK_STREAM) bound to the set's address and `port` (host
  // order, 0: the system chooses). The descriptor, kSocketCreateFailed or kSocketBindFailed
  // (the socket then already closed).
  virtual int OpenBound(int type, uint16_t port) = 0;
  // An unbound socket of `type` (a connecting TCP socket); the descriptor or kSocketCreateFailed.
  virtual int OpenUnbound(int type) = 0;
  // Closes a descriptor this factory opened.
  virtual void Release(int fd) = 0;
  // Checked before every send and connect; false refuses the destination.
  virtual bool AllowDestination(const sockaddr_in& to) = 0;
};

// The game's factory: sockets bound to INADDR_ANY. The game's set never opens one, as no menu
// starts a direct match.
class SystemSocketFactory : public SocketFactory {
 public:
  int OpenBound(int type, uint16_t port) override;
  int OpenUnbound(int type) override;
  void Release(int fd) override;
  bool AllowDestination(const sockaddr_in&) override { return true; }

 protected:
  // The address sockets are bound to (network order).
  virtual uint32_t BindAddress() const { return htonl(INADDR_ANY); }
};

SocketFactory& DefaultSocketFactory();

}  // namespace net
