// Fuzz target: a peer object's control connection fed a byte stream cut where the input says.
// The first byte picks the side the peer plays (bit 0: host or client), starts its keep-alive
// (bit 1) and its hello mode word (bit 2). Pieces follow, each a control byte, a length byte and
// the bytes; the control byte moves the clock (bits 0 to 2), runs the keep-alive's frame once or
// eight times, or puts a well-formed hello of the peer's identity ahead of the bytes (bits 3 and
// 4). Each piece is written to the peer's TCP connection and Poll runs until it has taken it.
//
// The codes the peer acts on must be exactly those a receive buffer gives for the whole stream
// (with code 28 filling the barrier queue), up to the protocol error, which must be the same;
// after it the link is ended (connection word 1) and later bytes change nothing. Every message
// the peer sends back must be well formed, with one keep-alive answer for each keep-alive.
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "directnet/net_control_codec.h"
#include "directnet/net_peer.h"
#include "fuzz_peer_rig.h"

namespace {

using net::ControlProtocolError;
using net::CWSServerClient;

constexpr uint64_t kAdvanceNs[8] = {0,           1'000'000,     16'667'000,    100'000'000,
                                    999'000'000, 1'000'000'000, 3'000'000'000, 9'000'000'000};
constexpr int32_t kMatchId = 77;

enum PieceKind { kBytes, kKeepAliveOnce, kKeepAliveEight, kHelloFirst };

struct Expected {
  std::vector<int32_t> codes;
  ControlProtocolError error = ControlProtocolError::kNone;
};

// What a receive buffer gives for the whole stream, code 28 filling the barrier queues (the
// peer object pops them only in its close handlers, which nothing here calls).
Expected Reference(std::span<const uint8_t> stream, int32_t ownSide) {
  Expected out;
  net::ControlReceiveBuffer buf;
  net::StartBarrierQueues queues;
  buf.SetOwnSide(ownSide);
  size_t at = 0;
  while (at < stream.size()) {
    at += buf.Append(stream.subspan(at));
    net::ControlMessage m;
    net::ControlReceiveBuffer::Result r;
    while ((r = buf.Next(&m, &out.error)) == net::ControlReceiveBuffer::Result::kMessage) {
      out.codes.push_back(m.code);
      if (m.code == net::kCodeBarrierStep && !queues.Push(m.side, m.step)) {
        out.error = ControlProtocolError::kBarrierQueueFull;
        return out;
      }
    }
    if (r == net::ControlReceiveBuffer::Result::kProtocolError) return out;
  }
  return out;
}

struct Rig {
  vt_fuzz::LoopbackFactory sockets;
  int listener = -1;
  Rig() {
    listener = vt_fuzz::BindLoopback(SOCK_STREAM);
    if (::listen(listener, 4) != 0) __builtin_trap();
  }
};

Rig& TheRig() {
  static Rig* rig = new Rig;
  return *rig;
}

// What a later piece must not change once the stream was refused.
struct Snapshot {
  int32_t lastCode, version, ready, waiting0, waiting1, delay, word;
  uint64_t bytesRead, errors;
  size_t pending, codes;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(CWSServerClient& peer, size_t codes) {
  return {peer.LastCode(),
          peer.ReceivedVersion(),
          peer.ReadyCountReceived(),
          peer.BarrierQueues().Waiting(0),
          peer.BarrierQueues().Waiting(1),
          peer.DelayLevel(),
          peer.ConnectionWord(),
          peer.BytesRead(),
          peer.ProtocolErrors(),
          peer.ReceivedPending(),
          codes};
}

void WriteAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes = bytes.subspan(static_cast<size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return;  // the peer closed its end (its keep-alive ran out)
    }
  }
}

bool StoppedReading(const CWSServerClient& peer) {
  return peer.ProtocolErrors() > 0 || peer.ConnectionWord() == net::kConnectionNone;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Rig& rig = TheRig();
  const int32_t ownSide = data[0] & 1;
  net::ManualDirectNetClock clock;
  auto peer = std::make_unique<CWSServerClient>(clock, rig.sockets);
  std::vector<int32_t> acted;
  peer->SetCodeObserver([](void* c, int32_t code) { static_cast<std::vector<int32_t>*>(c)->push_back(code); },
                        &acted);
  const int far = vt_fuzz::ConnectPeer(*peer, ownSide, rig.listener);
  const int32_t modeWord = (data[0] >> 2) & 1;
  peer->SetHelloIdentity(modeWord, kMatchId);
  if (data[0] & 2) peer->StartKeepAlive();
  vt_fuzz::SentControlReader reader;
  reader.Reset(1 - ownSide);
  std::vector<int32_t> sentBack;

  std::vector<uint8_t> fed;
  bool refused = false;
  Snapshot afterError{};
  size_t at = 1;
  while (at + 2 <= size) {
    const uint8_t control = data[at];
    const size_t len = std::min<size_t>(data[at + 1], size - at - 2);
    std::vector<uint8_t> piece(data + at + 2, data + at + 2 + len);
    const int kind = (control >> 3) & 3;
    if (kind == kHelloFirst) {
      net::HelloContent own;
      own.modeWord = modeWord;
      own.matchId = kMatchId;
      net::CopyHelloText(own.texts.name, std::span<const char>("fuzz", 4));
      const auto hello = net::BuildHello(own, static_cast<uint32_t>(at));
      piece.insert(piece.begin(), hello.begin(), hello.end());
    }
    at += 2 + len;
    clock.AdvanceNs(kAdvanceNs[control & 7]);
    const int keepAlives = kind == kKeepAliveOnce ? 1 : kind == kKeepAliveEight ? 8 : 0;
    for (int i = 0; i < keepAlives; ++i) (void)peer->KeepAlive();

    const bool reading = !StoppedReading(*peer);
    if (reading) fed.insert(fed.end(), piece.begin(), piece.end());
    WriteAll(far, piece);
    // Poll until the peer read everything written and acted on every whole message (it acts on
    // some codes one per Poll). Each Poll is compared with the one before; what the peer sent back
    // is read once the piece is taken (a few bytes, far within the socket's buffer).
    const auto start = std::chrono::steady_clock::now();
    Snapshot before = Take(*peer, acted.size());
    for (;;) {
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10))
        __builtin_trap();  // never drains
      peer->Poll();
      const Snapshot now = Take(*peer, acted.size());
      if (now == before && (StoppedReading(*peer) || peer->BytesRead() == fed.size())) break;
      before = now;
    }
    reader.Drain(far, &sentBack);

    if (peer->ProtocolErrors() > 1) __builtin_trap();  // the first one ended the link
    if (refused) {
      if (Take(*peer, acted.size()) != afterError) __builtin_trap();
    } else if (peer->ProtocolErrors() == 1) {
      refused = true;
      if (peer->ConnectionWord() != net::kConnectionPeerEnded || peer->LostPeerFlag() == 0) __builtin_trap();
      afterError = Take(*peer, acted.size());
    }
    if (peer->DelayLevel() < 1 || peer->DelayLevel() > 18) __builtin_trap();
    if (peer->ReadyCountReceived() != std::count(acted.begin(), acted.end(), net::kCodeReady))
      __builtin_trap();
  }

  // The codes acted on are the whole stream's, cut or not; a link the keep-alive closed stops
  // early.
  const Expected whole = Reference(fed, ownSide);
  const bool closed = peer->ConnectionWord() == net::kConnectionNone;
  if (closed
          ? acted.size() > whole.codes.size() || !std::equal(acted.begin(), acted.end(), whole.codes.begin())
          : acted != whole.codes)
    __builtin_trap();
  if (!closed && peer->LastProtocolError() != whole.error) __builtin_trap();
  if (peer->BarrierQueues().Waiting(1 - ownSide) !=
      std::min<int32_t>(static_cast<int32_t>(std::count(acted.begin(), acted.end(), net::kCodeBarrierStep)),
                        net::StartBarrierQueues::kMaxWaiting))
    __builtin_trap();

  // One answer for every keep-alive acted on while the link could still send.
  reader.Drain(far, &sentBack);
  const auto answers = std::count(sentBack.begin(), sentBack.end(), net::kCodeKeepAliveAnswer);
  if (!closed && answers != std::count(acted.begin(), acted.end(), net::kCodeKeepAlive)) __builtin_trap();

  vt_fuzz::LoopbackFactory::CloseWithReset(far);
  peer->Shutdown();
  return 0;
}
