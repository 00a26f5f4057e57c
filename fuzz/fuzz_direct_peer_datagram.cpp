// Fuzz target: datagrams handed to a peer object as its UDP receive thread hands them. The peer
// (host or client by the first byte's low bit; bit 1 ends the reachability tests at once) has
// its key-data channel open on 127.0.0.1 with two sockets of this process as the peer's ports.
// Then items follow, each a control byte and a datagram led by a two-byte length. The control
// byte picks the source (the peer's address from either socket's port, or a stranger's address),
// how far the clock moves first, and one thing this side does first (send a frame, a ping, the
// resend request, the ping pulse, the delay fill, end the reachability tests).
//
// A model of the source filter, the receive ring with its resend request, the send ring and the
// key lists runs alongside: the peer's key list must hold exactly the records of the frames
// handed over in order (at most 108), every datagram the peer sends must be the one the model
// expects, on the port it expects, and the ping figures must stay within their ranges.
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "directnet/net_keydata_codec.h"
#include "directnet/net_peer.h"
#include "directnet/net_ping.h"
#include "fuzz_peer_rig.h"

namespace {

using net::CWSServerClient;
using net::KeyDatagram;
using net::KeyRecord;

constexpr uint64_t kStartNs = 1'000'000'000;
constexpr uint64_t kAdvanceNs[8] = {0,           1'000'000,     16'667'000,    100'000'000,
                                    333'334'000, 1'000'000'000, 5'000'000'000, 11'000'000'000};
constexpr uint32_t kStranger = 0x7F000002;  // 127.0.0.2

enum Action {
  kNothing,
  kSendFrame,
  kSendPulsePing,
  kSendTestPing,
  kRequestMissing,
  kPingPulse,
  kDelayFill,
  kEndTests
};

struct Rig {
  net::ManualDirectNetClock clock{kStartNs};
  vt_fuzz::LoopbackFactory sockets;
  int listener = -1;
  std::array<int, 2> sinks{-1, -1};
  std::array<uint16_t, 2> sinkPorts{};
  std::array<std::unique_ptr<CWSServerClient>, 2> peers;
  std::array<int, 2> far{-1, -1};

  Rig() {
    listener = vt_fuzz::BindLoopback(SOCK_STREAM);
    if (::listen(listener, 4) != 0) __builtin_trap();
    for (int i = 0; i < 2; ++i) {
      sinks[i] = vt_fuzz::BindLoopback(SOCK_DGRAM);
      sinkPorts[i] = vt_fuzz::LocalPort(sinks[i]);
    }
    for (int side = 0; side < 2; ++side) {
      peers[side] = std::make_unique<CWSServerClient>(clock, sockets);
      far[side] = vt_fuzz::ConnectPeer(*peers[side], side, listener);
      if (peers[side]->OpenKeyDataChannel(sinkPorts[0], 0) != 0) __builtin_trap();
    }
  }
};

// Kept for the whole process: its connections, key-data sockets and their receive threads are set
// up once; an input resets the channel on them. Opening the channel for every input started and
// ended a receive thread each time, which under the address sanitizer cost about three times what
// the input itself did.
Rig& TheRig() {
  static Rig* rig = new Rig;
  return *rig;
}

// One datagram the peer should send next on a sink.
struct Expected {
  int32_t type = 0;
  int32_t frame = 0;
  net::PingPayload ping;  // types 5 and 6
};

struct Model {
  int32_t ownSide = 0;
  int32_t peerSide = 1;
  bool testsRunning = true;
  int sink = 0;  // the socket whose port the filter holds
  // Receive ring.
  int64_t base = 0;
  std::map<int64_t, std::vector<KeyRecord>> held;
  bool resendPending = false;
  uint64_t resendAtNs = 0;
  std::vector<KeyRecord> peerKeys;
  // Send ring and own list.
  int64_t sent = 0;
  size_t ownKeys = 0;
  int32_t probes = 0;
  int32_t nextTestPing = 1;
  std::array<uint64_t, 7> types{};  // the peer's counts before this input, then the model's
  std::array<std::deque<Expected>, 2> expected;

  bool HoldsAfterBase() const { return held.upper_bound(base) != held.end(); }

  void NotYet(uint64_t now) {
    resendPending = true;
    resendAtNs = now + net::KeyDataReceiver::kNotYetWaitNs;
  }

  // Returns the records handed over.
  std::vector<KeyRecord> OnFrame(const KeyDatagram& d, uint64_t now) {
    std::vector<KeyRecord> handed;
    if (d.frame - base > net::KeyDataRing::kWindowHigh) {
      if (!resendPending) NotYet(now);
      return handed;
    }
    if (d.frame < base) return handed;
    held[d.frame].assign(d.records.begin(), d.records.begin() + d.count);
    if (!held.count(base)) {
      if (!resendPending) {
        resendPending = true;
        resendAtNs = now + net::KeyDataReceiver::kGapWaitNs;
      }
      return handed;
    }
    resendPending = false;
    for (auto it = held.find(base); it != held.end() && it->first == base; it = held.find(base)) {
      handed.insert(handed.end(), it->second.begin(), it->second.end());
      held.erase(it);
      ++base;
    }
    if (HoldsAfterBase()) {
      resendPending = true;
      resendAtNs = now + net::KeyDataReceiver::kGapWaitNs;
    }
    return handed;
  }

  // RequestMissingFrame: true with the frame when a request goes out.
  bool PollResend(uint64_t now, int32_t* frame) {
    if (!resendPending) return false;
    if (held.count(base)) {
      resendPending = false;
      return false;
    }
    if (now < resendAtNs) return false;
    resendPending = HoldsAfterBase();
    resendAtNs = now + net::KeyDataReceiver::kNotYetWaitNs;
    *frame = static_cast<int32_t>(base);
    return true;
  }

  // The send ring's answer to a resend request, if any.
  void OnResendRequest(int32_t frame) {
    const int64_t offset = frame - sent;
    if (offset < net::KeyDataRing::kWindowLow || offset > net::KeyDataRing::kWindowHigh) return;
    const bool kept = frame >= 0 && frame < sent;
    expected[sink].push_back({kept ? net::kKeyTypeResentFrame : net::kKeyTypeFrameNotYet, frame, {}});
  }
};

// Waits for each expected datagram on both sinks in order, then makes sure nothing else came.
void CheckSent(Rig& rig, Model& m) {
  std::array<uint8_t, 2048> buf{};
  for (int s = 0; s < 2; ++s) {
    auto& queue = m.expected[s];
    while (!queue.empty()) {
      pollfd p{rig.sinks[s], POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) __builtin_trap();  // an answer that never came
      const ssize_t n = ::recv(rig.sinks[s], buf.data(), buf.size(), MSG_DONTWAIT);
      if (n <= 0) continue;
      KeyDatagram d;
      if (net::DecodeKeyDatagram(std::span(buf.data(), static_cast<size_t>(n)), m.ownSide, &d) !=
          net::KeyDatagramError::kNone)
        __builtin_trap();
      const Expected e = queue.front();
      queue.pop_front();
      if (d.type != e.type) __builtin_trap();
      switch (d.type) {
        case net::kKeyTypeFrame:
        case net::kKeyTypeResentFrame:
          // Every frame this side sends carries its own number in its first record.
          if (d.frame != e.frame || d.count < 1 || d.records[0].input[0] != e.frame) __builtin_trap();
          break;
        case net::kKeyTypeResendRequest:
        case net::kKeyTypeFrameNotYet:
          if (d.frame != e.frame) __builtin_trap();
          break;
        case net::kKeyTypePing:
        case net::kKeyTypePingReply:
          if (d.ping.index != e.ping.index || d.ping.unused != e.ping.unused ||
              d.ping.timer.mode != e.ping.timer.mode || d.ping.timer.word != e.ping.timer.word ||
              d.ping.timer.start != e.ping.timer.start)
            __builtin_trap();
          break;
        default:
          __builtin_trap();
      }
    }
    if (::recv(rig.sinks[s], buf.data(), buf.size(), MSG_DONTWAIT) >= 0) __builtin_trap();  // unasked
  }
}

void CheckPeer(CWSServerClient& peer, const Model& m) {
  const std::vector<KeyRecord> keys = peer.PeerKeys();
  if (keys.size() > static_cast<size_t>(net::KeyList::kMax) || keys != m.peerKeys) __builtin_trap();
  if (peer.OwnKeys().size() != m.ownKeys || m.ownKeys > static_cast<size_t>(net::KeyList::kMax))
    __builtin_trap();
  if (peer.ProbeCount() != m.probes) __builtin_trap();
  for (int t = 0; t < 7; ++t)
    if (peer.DatagramsOfType(t) != m.types[static_cast<size_t>(t)]) __builtin_trap();
  const net::PingSamples samples = peer.Samples();
  for (const int32_t s : samples.Samples())
    if (s < -1 || s > net::kMaxRoundTrip10us) __builtin_trap();
  const net::NetPingList list = peer.PingList();
  if (list.Current() < 0 || list.Current() >= net::NetPingList::kEntries || list.Completed() < 0 ||
      list.Completed() > net::NetPingList::kMaxCompleted)
    __builtin_trap();
  for (int i = 0; i < net::NetPingList::kEntries; ++i) {
    const net::NetPingList::Entry& e = list.At(i);
    if (e.samples < 0 || e.sum < 0 || e.sum > int64_t{e.samples} * net::kMaxRoundTrip10us) __builtin_trap();
    if (e.samples == 0 ? (e.minimum != -1 || e.maximum != 0)
                       : (e.minimum < 0 || e.minimum > e.maximum || e.maximum > net::kMaxRoundTrip10us))
      __builtin_trap();
  }
  for (int place = 0; place < 3; ++place) {
    const int32_t v = list.OverlayValue(place);
    if (v < net::NetPingList::kSilent || v > net::kMaxRoundTrip10us / 100) __builtin_trap();
  }
}

void Act(Rig& rig, CWSServerClient& peer, Model& m, int action) {
  const uint64_t now = rig.clock.NowNs();
  switch (action) {
    case kSendFrame: {
      const KeyRecord r{{static_cast<int32_t>(m.sent), m.ownSide, 0, 0}, 0, 0};
      if (peer.SendKeyDataFrame(net::kKeyKindRecords, std::span(&r, 1)) != 0) __builtin_trap();
      m.expected[m.sink].push_back({net::kKeyTypeFrame, static_cast<int32_t>(m.sent++), {}});
      break;
    }
    case kDelayFill: {
      const int32_t a[2] = {static_cast<int32_t>(m.sent), 0};
      const int32_t b[2] = {0, 0};
      if (peer.SendInitialKeyData(a, b) != 0) __builtin_trap();
      m.expected[m.sink].push_back({net::kKeyTypeFrame, static_cast<int32_t>(m.sent++), {}});
      const size_t level = static_cast<size_t>(peer.DelayLevel());
      if (m.ownKeys + level <= static_cast<size_t>(net::KeyList::kMax)) m.ownKeys += level;
      break;
    }
    case kSendPulsePing:
    case kSendTestPing: {
      const int32_t index = action == kSendPulsePing ? 0 : m.nextTestPing;
      if (action == kSendTestPing) m.nextTestPing = m.nextTestPing % 10 + 1;
      if (peer.SendPing(index) != 0) __builtin_trap();
      Expected e{net::kKeyTypePing, 0, {}};
      e.ping.index = index;
      e.ping.timer.mode = net::kTimerModeCounter;
      e.ping.timer.start = now;
      m.expected[m.sink].push_back(e);
      break;
    }
    case kRequestMissing: {
      int32_t frame = 0;
      const bool due = m.PollResend(now, &frame);
      peer.RequestMissingFrame();
      if (due) m.expected[m.sink].push_back({net::kKeyTypeResendRequest, frame, {}});
      break;
    }
    case kPingPulse: {
      const int before = peer.PingList().Current();
      peer.PingPulse();
      if (peer.PingList().Current() != before) {
        Expected e{net::kKeyTypePing, 0, {}};
        e.ping.timer.mode = net::kTimerModeCounter;
        e.ping.timer.start = now;
        m.expected[m.sink].push_back(e);
      }
      break;
    }
    case kEndTests:
      peer.EndReachabilityTests();
      m.testsRunning = false;
      break;
    default:
      break;
  }
}

// The datagram as the model takes it: the filter, then what the peer does with it.
void Hand(Rig& rig, CWSServerClient& peer, Model& m, std::span<const uint8_t> bytes, int source) {
  const bool stranger = source >= 2;
  const int fromSink = source & 1;
  const sockaddr_in from =
      vt_fuzz::LoopbackAddress(rig.sinkPorts[fromSink], stranger ? kStranger : INADDR_LOOPBACK);
  peer.HandleDatagram(bytes, from);
  if (bytes.empty() || bytes.size() > net::kKeyDatagramMax) return;
  KeyDatagram d;
  if (net::DecodeKeyDatagram(bytes, m.peerSide, &d) != net::KeyDatagramError::kNone) return;
  if (stranger) return;
  if (m.testsRunning) {
    if (d.type == net::kKeyTypeProbe) m.sink = fromSink;
  } else if (fromSink != m.sink) {
    return;
  }
  const uint64_t now = rig.clock.NowNs();
  ++m.types[static_cast<size_t>(d.type)];
  switch (d.type) {
    case net::kKeyTypeFrame:
    case net::kKeyTypeResentFrame: {
      const std::vector<KeyRecord> handed = m.OnFrame(d, now);
      if (handed.empty()) break;
      if (m.peerKeys.size() + handed.size() > static_cast<size_t>(net::KeyList::kMax)) {
        // The full list ends the link.
        if (peer.ConnectionWord() != net::kConnectionPeerEnded || peer.LostPeerFlag() == 0) __builtin_trap();
      } else {
        m.peerKeys.insert(m.peerKeys.end(), handed.begin(), handed.end());
      }
      break;
    }
    case net::kKeyTypeResendRequest:
      m.OnResendRequest(d.frame);
      break;
    case net::kKeyTypeFrameNotYet:
      m.NotYet(now);
      break;
    case net::kKeyTypeProbe:
      ++m.probes;
      break;
    case net::kKeyTypePing: {
      Expected e{net::kKeyTypePingReply, 0, d.ping};
      m.expected[m.sink].push_back(e);
      break;
    }
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Rig& rig = TheRig();
  Model m;
  m.ownSide = data[0] & 1;
  m.peerSide = 1 - m.ownSide;
  CWSServerClient& peer = *rig.peers[static_cast<size_t>(m.ownSide)];
  // The per-type counts run over the process; the model starts from them.
  for (int t = 0; t < 7; ++t) m.types[static_cast<size_t>(t)] = peer.DatagramsOfType(t);
  rig.clock.SetNs(kStartNs);
  peer.ResetKeyDataChannel(rig.sinkPorts[0]);
  if (data[0] & 2) Act(rig, peer, m, kEndTests);
  CheckPeer(peer, m);

  size_t at = 1;
  while (at + 3 <= size) {
    const uint8_t control = data[at];
    const size_t len = std::min<size_t>(size_t(data[at + 1]) | size_t(data[at + 2]) << 8, size - at - 3);
    const std::span<const uint8_t> bytes(data + at + 3, len);
    at += 3 + len;
    rig.clock.AdvanceNs(kAdvanceNs[(control >> 2) & 7]);
    Act(rig, peer, m, control >> 5);
    Hand(rig, peer, m, bytes, control & 3);
    CheckSent(rig, m);
    CheckPeer(peer, m);
  }
  return 0;
}
