// A seeded UDP relay between two peers, pumped by the test thread: each datagram can be lost,
// duplicated, held back (reordered within a few frames) and delayed in clock time, by its type
// and direction. Peer A talks to PortForA(), peer B to PortForB(); the relay forwards to the
// peers' own ports. A failing test names the seed (SCOPED_TRACE(shim.SeedText())).
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "direct_fixtures.h"
#include "directnet/direct_net_instance.h"
#include "directnet/net_peer.h"
#include "directnet/net_wire.h"

namespace direct_fixtures {

class LossyShim {
 public:
  enum Direction { kAToB = 0, kBToA = 1 };
  static constexpr int kTypes = 8;  // 0 to 6, and 7 for anything unreadable

  struct Rule {
    double loss = 0;        // chance a datagram is dropped
    double duplicate = 0;   // chance a datagram goes twice
    uint64_t delayNs = 0;   // clock time before it goes on
    int reorderFrames = 0;  // each datagram is held 0 to this many frames more, at random
    int dropFirst = 0;      // the first this many datagrams of the type are dropped
  };

  LossyShim(const net::DirectNetClock& clock, uint32_t seed) : clock_(clock), seed_(seed), rng_(seed) {
    socks_[kAToB] = LoopbackSockets::Bind(SOCK_DGRAM, 0, "127.0.0.1");  // A sends here
    socks_[kBToA] = LoopbackSockets::Bind(SOCK_DGRAM, 0, "127.0.0.1");  // B sends here
    EXPECT_GE(socks_[0], 0);
    EXPECT_GE(socks_[1], 0);
  }
  ~LossyShim() {
    for (int fd : socks_) {
      if (fd >= 0) ::close(fd);
    }
  }
  LossyShim(const LossyShim&) = delete;
  LossyShim& operator=(const LossyShim&) = delete;

  uint16_t PortForA() const { return PortOf(socks_[kAToB]); }
  uint16_t PortForB() const { return PortOf(socks_[kBToA]); }
  // The peers' own UDP ports, where their datagrams are forwarded.
  void SetPeers(uint16_t aPort, uint16_t bPort) {
    ports_[kAToB] = bPort;
    ports_[kBToA] = aPort;
  }

  void SetRule(Direction d, int type, const Rule& r) { rules_[d][static_cast<size_t>(type)] = r; }
  void SetRuleAllTypes(Direction d, const Rule& r) { rules_[d].fill(r); }
  void SetRuleBothWays(int type, const Rule& r) {
    SetRule(kAToB, type, r);
    SetRule(kBToA, type, r);
  }

  std::string SeedText() const { return "shim seed " + std::to_string(seed_); }

  // Takes in what the peers sent until `quietUs` of real time pass without a datagram, sends on
  // what is due by the clock, and repeats while anything went on (the answers are taken in too).
  void Pump(int quietUs = 1000) {
    for (int round = 0; round < 64; ++round) {
      TakeIn(quietUs);
      if (!SendDue()) return;
    }
  }

  uint64_t Forwarded(Direction d, int type) const { return forwarded_[d][static_cast<size_t>(type)]; }
  uint64_t ForwardedTotal(Direction d) const {
    uint64_t n = 0;
    for (uint64_t v : forwarded_[d]) n += v;
    return n;
  }
  uint64_t Dropped(Direction d, int type) const { return dropped_[d][static_cast<size_t>(type)]; }
  size_t HeldCount() const { return held_.size(); }

 private:
  struct HeldDatagram {
    uint64_t releaseNs;
    uint64_t order;
    int direction;
    std::vector<uint8_t> bytes;
  };

  static int TypeOf(const std::vector<uint8_t>& b) {
    if (b.size() < 8) return kTypes - 1;
    const int32_t t = net::wire::GetI32(b, 4);
    return t >= 0 && t < kTypes - 1 ? t : kTypes - 1;
  }

  void TakeIn(int quietUs) {
    for (int i = 0; i < 100000; ++i) {
      pollfd p[2] = {{socks_[0], POLLIN, 0}, {socks_[1], POLLIN, 0}};
      // poll counts milliseconds; a zero wait is tried first, then the quiet wait.
      if (::poll(p, 2, 0) <= 0) {
        ::usleep(static_cast<useconds_t>(quietUs));
        if (::poll(p, 2, 0) <= 0) return;
      }
      for (int d = 0; d < 2; ++d) {
        if (!(p[d].revents & POLLIN)) continue;
        uint8_t buf[2048];
        const ssize_t n = ::recv(socks_[d], buf, sizeof(buf), MSG_DONTWAIT);
        if (n < 0) continue;
        Arrive(d, std::vector<uint8_t>(buf, buf + n));
      }
    }
  }

  void Arrive(int d, std::vector<uint8_t> bytes) {
    const int type = TypeOf(bytes);
    Rule& r = rules_[d][static_cast<size_t>(type)];
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    if (r.dropFirst > 0) {
      --r.dropFirst;
      ++dropped_[d][static_cast<size_t>(type)];
      return;
    }
    if (chance(rng_) < r.loss) {
      ++dropped_[d][static_cast<size_t>(type)];
      return;
    }
    const int copies = chance(rng_) < r.duplicate ? 2 : 1;
    for (int c = 0; c < copies; ++c) {
      uint64_t release = clock_.NowNs() + r.delayNs;
      if (r.reorderFrames > 0) {
        std::uniform_int_distribution<int> extra(0, r.reorderFrames);
        release += kFrameNs * static_cast<uint64_t>(extra(rng_));
      }
      held_.push_back({release, next_++, d, bytes});
    }
  }

  bool SendDue() {
    const uint64_t now = clock_.NowNs();
    bool any = false;
    for (;;) {
      size_t best = held_.size();
      for (size_t i = 0; i < held_.size(); ++i) {
        if (held_[i].releaseNs > now) continue;
        if (best == held_.size() || held_[i].releaseNs < held_[best].releaseNs ||
            (held_[i].releaseNs == held_[best].releaseNs && held_[i].order < held_[best].order)) {
          best = i;
        }
      }
      if (best == held_.size()) return any;
      const HeldDatagram h = held_[best];
      held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(best));
      // A-to-B goes out of the socket B talks to, so B sees its peer's port; and back.
      const int out = h.direction == kAToB ? kBToA : kAToB;
      const sockaddr_in to = Loopback(ports_[h.direction]);
      ::sendto(socks_[out], h.bytes.data(), h.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof(to));
      ++forwarded_[h.direction][static_cast<size_t>(TypeOf(h.bytes))];
      any = true;
    }
  }

  const net::DirectNetClock& clock_;
  uint32_t seed_;
  std::mt19937 rng_;
  std::array<int, 2> socks_{-1, -1};
  std::array<uint16_t, 2> ports_{0, 0};
  std::array<std::array<Rule, kTypes>, 2> rules_{};
  std::array<std::array<uint64_t, kTypes>, 2> forwarded_{};
  std::array<std::array<uint64_t, kTypes>, 2> dropped_{};
  std::vector<HeldDatagram> held_;
  uint64_t next_ = 0;
};

// Datagrams a peer object's receive thread has finished with (applied or dropped).
inline uint64_t DatagramsHandled(const net::CWSServerClient& peer) {
  uint64_t n = 0;
  for (int t = 0; t < 7; ++t) n += peer.DatagramsOfType(t);
  for (int r = 0; r < net::kPeerDropReasonCount; ++r) n += peer.DatagramsDropped(static_cast<net::PeerDatagramDrop>(r));
  return n;
}

// Relays until everything forwarded was handled at its end (a ping's reply is sent before its
// ping counts as handled) and nothing more came in: what a test measures in clock time then
// does not depend on how long a loaded machine takes to deliver. Peer a talks to PortForA().
inline void SettleThrough(LossyShim& shim, const net::CWSServerClient& a, const net::CWSServerClient& b) {
  for (int i = 0; i < 64; ++i) {
    const uint64_t before = shim.ForwardedTotal(LossyShim::kAToB) + shim.ForwardedTotal(LossyShim::kBToA);
    shim.Pump(50);
    ASSERT_TRUE(WaitUntil([&] {
      return DatagramsHandled(b) >= shim.ForwardedTotal(LossyShim::kAToB) &&
             DatagramsHandled(a) >= shim.ForwardedTotal(LossyShim::kBToA);
    }));
    if (shim.ForwardedTotal(LossyShim::kAToB) + shim.ForwardedTotal(LossyShim::kBToA) == before) return;
  }
}

}  // namespace direct_fixtures
