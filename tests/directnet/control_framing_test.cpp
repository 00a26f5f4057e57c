// Framing of the control stream from a receive buffer: every code at its size, alone and in one
// stream, however the stream is cut; the protocol errors that end the link; the start-barrier
// queues of code 28; and the send buffer that never cuts a message.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "directnet/net_control_codec.h"
#include "directnet/net_wire.h"

namespace control_framing_test {
namespace {

using Bytes = std::vector<uint8_t>;
using net::ControlMessage;
using net::ControlProtocolError;
using net::ControlReceiveBuffer;
using Result = ControlReceiveBuffer::Result;

template <size_t N>
Bytes B(const std::array<uint8_t, N>& a) {
  return Bytes(a.begin(), a.end());
}

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One message of every code a peer may send, each with a payload that names it.
std::vector<Bytes> EveryCode() {
  std::vector<Bytes> out;
  for (int32_t code = 1; code <= 35; ++code) {
    if ((code >= 6 && code <= 10) || code == 29 || code == 30) continue;
    switch (code) {
      case net::kCodeVersion:
      case net::kCodeKeepAlive:
      case net::kCodeKeepAliveAnswer:
        out.push_back(B(net::BuildCodeValueMessage(code, 1000 + code)));
        break;
      case net::kCodeHello:
        out.push_back(B(net::BuildHello({}, 4)));
        break;
      case net::kCodeMatchRules:
        out.push_back(B(net::BuildMatchRulesMessage({0xAABBCCDD, 3, 2, 1, 0, 0})));
        break;
      case net::kCodeUdpPort:
        out.push_back(B(net::BuildUdpPortMessage(40001)));
        break;
      case net::kCodePingResult: {
        net::PingResultMessage p{30000, 1500, 1950, 2, {}};
        p.samples.fill(3000);
        out.push_back(B(net::BuildPingResultMessage(p)));
        break;
      }
      case net::kCodeBarrierStep:
        out.push_back(B(net::BuildBarrierStepMessage(1, 3)));  // the receiver is the host (side 0)
        break;
      case net::kCodeChat:
        out.push_back(net::BuildChatMessage("hello there"));
        break;
      default:
        out.push_back(B(net::BuildCodeMessage(code)));
    }
  }
  return out;
}

struct Seen {
  int32_t code;
  int32_t value;
  size_t size;
};

// Feeds `stream` in pieces of the given sizes (the last repeats), taking every complete message
// after each piece.
std::vector<Seen> Feed(const Bytes& stream, std::vector<size_t> pieces,
                       ControlProtocolError* error = nullptr) {
  ControlReceiveBuffer buf;
  buf.SetOwnSide(0);
  std::vector<Seen> seen;
  size_t at = 0, k = 0;
  while (at < stream.size()) {
    const size_t n = std::min(pieces[std::min(k++, pieces.size() - 1)], stream.size() - at);
    EXPECT_EQ(buf.Append(std::span(stream).subspan(at, n)), n);
    at += n;
    ControlMessage m;
    ControlProtocolError e = ControlProtocolError::kNone;
    Result r;
    while ((r = buf.Next(&m, &e)) == Result::kMessage) seen.push_back({m.code, m.value, m.bytes.size()});
    if (r == Result::kProtocolError) {
      if (error) *error = e;
      break;
    }
  }
  return seen;
}

TEST(ControlFraming, EveryCodeAloneAtItsSize) {
  for (const Bytes& msg : EveryCode()) {
    const int32_t code = net::wire::GetI32(msg, 0);
    SCOPED_TRACE(code);
    const auto seen = Feed(msg, {msg.size()});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, code);
    EXPECT_EQ(seen[0].size, msg.size());
    // One byte short is not yet a message.
    EXPECT_TRUE(Feed(Bytes(msg.begin(), msg.end() - 1), {msg.size()}).empty());
  }
}

TEST(ControlFraming, PayloadsAreDecoded) {
  ControlReceiveBuffer buf;
  buf.SetOwnSide(1);
  net::PingResultMessage p{30000, 1500, 1950, 2, {}};
  p.samples.fill(3000);
  p.samples[9] = -1;
  const Bytes stream =
      Concat({B(net::BuildCodeValueMessage(net::kCodeVersion, 10704)),
              B(net::BuildMatchRulesMessage({0xAABBCCDD, 3, 2, 1, 0, 0})), B(net::BuildUdpPortMessage(49151)),
              B(net::BuildPingResultMessage(p)), B(net::BuildBarrierStepMessage(0, 2)),
              net::BuildChatMessage(std::string(300, 'c'))});
  buf.Append(stream);
  ControlMessage m;
  ASSERT_EQ(buf.Next(&m, nullptr), Result::kMessage);
  EXPECT_EQ(m.value, 10704);
  ASSERT_EQ(buf.Next(&m, nullptr), Result::kMessage);
  EXPECT_EQ(m.rules.stamp, 0xAABBCCDDu);
  EXPECT_EQ(m.rules.versusWinCount, 3u);
  EXPECT_EQ(m.rules.damageLevel, 1u);
  ASSERT_EQ(buf.Next(&m, nullptr), Result::kMessage);
  EXPECT_EQ(m.value, 49151);
  ASSERT_EQ(buf.Next(&m, nullptr), Result::kMessage);
  EXPECT_EQ(m.ping.margin, 1950);
  EXPECT_EQ(m.ping.level, 2);
  EXPECT_EQ(m.ping.samples[0], 3000);
  EXPECT_EQ(m.ping.samples[9], -1);
  ASSERT_EQ(buf.Next(&m, nullptr), Result::kMessage);
  EXPECT_EQ(m.side, 0);
  EXPECT_EQ(m.step, 2);
  ASSERT_EQ(buf.Next(&m, nullptr), Result::kMessage);
  EXPECT_EQ(m.code, net::kCodeChat);
  EXPECT_EQ(m.value, 256);  // the builder cuts at 256
  EXPECT_EQ(m.bytes.size(), 264u);
  EXPECT_EQ(buf.Next(&m, nullptr), Result::kNeedMore);
  EXPECT_EQ(buf.Pending(), 0u);
}

// The whole set in one stream, whole, byte by byte, and split at every byte of each pair of
// neighbouring messages: each message once, in order.
TEST(ControlFraming, OneStreamHoweverItIsCut) {
  const std::vector<Bytes> all = EveryCode();
  const Bytes stream = Concat(all);
  std::vector<int32_t> codes;
  for (const Bytes& m : all) codes.push_back(net::wire::GetI32(m, 0));
  const auto codesOf = [](const std::vector<Seen>& s) {
    std::vector<int32_t> out;
    for (const Seen& x : s) out.push_back(x.code);
    return out;
  };
  EXPECT_EQ(codesOf(Feed(stream, {stream.size()})), codes);
  EXPECT_EQ(codesOf(Feed(stream, {1})), codes);
  EXPECT_EQ(codesOf(Feed(stream, {7, 3, 250, 1})), codes);
  for (size_t i = 0; i + 1 < all.size(); ++i) {
    const Bytes pair = Concat({all[i], all[i + 1]});
    for (size_t cut = 0; cut <= pair.size(); ++cut) {
      const auto seen = Feed(pair, {cut == 0 ? pair.size() : cut, pair.size()});
      ASSERT_EQ(seen.size(), 2u) << i << " cut " << cut;
      EXPECT_EQ(seen[0].code, codes[i]);
      EXPECT_EQ(seen[1].code, codes[i + 1]);
    }
  }
}

TEST(ControlFraming, ProtocolErrorsEndTheStream) {
  struct Case {
    const char* what;
    Bytes msg;
    ControlProtocolError error;
  };
  const Case cases[] = {
      {"code 0", B(net::BuildCodeMessage(0)), ControlProtocolError::kUnknownCode},
      {"code 6", B(net::BuildCodeMessage(6)), ControlProtocolError::kVerdictCode},
      {"code 10", B(net::BuildCodeMessage(10)), ControlProtocolError::kVerdictCode},
      {"code 29", B(net::BuildCodeMessage(29)), ControlProtocolError::kUnknownCode},
      {"code 30", B(net::BuildCodeMessage(30)), ControlProtocolError::kUnknownCode},
      {"code 36", B(net::BuildCodeMessage(36)), ControlProtocolError::kUnknownCode},
      {"code 0x7FFFFFFF", B(net::BuildCodeMessage(0x7FFFFFFF)), ControlProtocolError::kUnknownCode},
      {"code -1", B(net::BuildCodeMessage(-1)), ControlProtocolError::kUnknownCode},
      {"chat -1", B(net::BuildCodeValueMessage(net::kCodeChat, -1)), ControlProtocolError::kChatLength},
      {"chat 257", B(net::BuildCodeValueMessage(net::kCodeChat, 257)), ControlProtocolError::kChatLength},
      {"code 28 with the receiver's side", B(net::BuildBarrierStepMessage(0, 1)),
       ControlProtocolError::kBarrierSide},
      {"code 28 with side 2", B(net::BuildBarrierStepMessage(2, 1)), ControlProtocolError::kBarrierSide},
      {"code 28 with side -1", B(net::BuildBarrierStepMessage(-1, 1)), ControlProtocolError::kBarrierSide},
  };
  const Bytes before = B(net::BuildCodeMessage(net::kCodeBusy));
  const Bytes after = B(net::BuildCodeMessage(net::kCodeDisconnect));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ControlProtocolError e = ControlProtocolError::kNone;
    // Fed byte by byte too: the refusal must not wait for bytes a bad message never promised.
    for (size_t piece : {size_t{1}, size_t{1000}}) {
      const auto seen = Feed(Concat({before, c.msg, after}), {piece}, &e);
      ASSERT_EQ(seen.size(), 1u);  // the message before, nothing from or after the bad one
      EXPECT_EQ(seen[0].code, net::kCodeBusy);
      EXPECT_EQ(e, c.error);
    }
  }
}

TEST(ControlFraming, ChatLengthsAtTheLimits) {
  for (int32_t len : {0, 1, 256}) {
    Bytes msg = B(net::BuildCodeValueMessage(net::kCodeChat, len));
    msg.resize(8 + static_cast<size_t>(len), 'x');
    const auto seen = Feed(Concat({msg, B(net::BuildCodeMessage(net::kCodeBusy))}), {1});
    ASSERT_EQ(seen.size(), 2u) << len;
    EXPECT_EQ(seen[0].value, len);
    EXPECT_EQ(seen[1].code, net::kCodeBusy);
  }
}

TEST(ControlFraming, RefusedUntilReset) {
  ControlReceiveBuffer buf;
  buf.Append(B(net::BuildCodeMessage(36)));
  ControlMessage m;
  ControlProtocolError e;
  EXPECT_EQ(buf.Next(&m, &e), Result::kProtocolError);
  buf.Append(B(net::BuildCodeMessage(1)));
  EXPECT_EQ(buf.Next(&m, &e), Result::kProtocolError);
  EXPECT_EQ(e, ControlProtocolError::kUnknownCode);
  buf.Reset();
  buf.Append(B(net::BuildCodeMessage(1)));
  EXPECT_EQ(buf.Next(&m, &e), Result::kMessage);
}

TEST(ControlFraming, ReadsIntoFreeSpace) {
  ControlReceiveBuffer buf;
  const Bytes stream = Concat(EveryCode());
  size_t at = 0, taken = 0;
  ControlMessage m;
  while (at < stream.size()) {
    auto room = buf.FreeSpace();
    ASSERT_GE(room.size(), 264u);  // always room for the longest message
    const size_t n = std::min<size_t>({room.size(), stream.size() - at, 97});
    std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), n, room.begin());
    buf.Commit(n);
    at += n;
    buf.SetOwnSide(0);
    while (buf.Next(&m, nullptr) == Result::kMessage) ++taken;
  }
  EXPECT_EQ(taken, EveryCode().size());
}

// Code 28's steps: a 33rd waiting step of one side is refused; the queues are first in, first out.
TEST(StartBarrier, QueuesHoldThirtyTwoStepsPerSide) {
  net::StartBarrierQueues q;
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(q.Push(1, 1 + i % 3));
  EXPECT_FALSE(q.Push(1, 1));  // the 33rd
  EXPECT_EQ(q.Waiting(1), 32);
  EXPECT_FALSE(q.Push(2, 1));
  EXPECT_FALSE(q.Push(-1, 1));
  EXPECT_FALSE(q.BothHeadsAre(1));  // side 0 has nothing yet
  ASSERT_TRUE(q.Push(0, 1));
  EXPECT_TRUE(q.BothHeadsAre(1));
  q.PopBoth();
  EXPECT_FALSE(q.BothHeadsAre(2));  // side 0 is empty again
  ASSERT_TRUE(q.Push(0, 2));
  EXPECT_TRUE(q.BothHeadsAre(2));
  q.PopBoth();
  EXPECT_EQ(q.Waiting(1), 30);
  EXPECT_TRUE(q.Push(1, 9));  // room again after two left
  q.Clear();
  EXPECT_EQ(q.Waiting(1), 0);
}

// A socket that takes at most `chunk` bytes per call, refuses (would block) while `blocked`,
// or fails.
struct FakeSocket {
  Bytes wire;
  size_t chunk = 3;
  bool blocked = false;
  bool failing = false;
  static long Send(void* ctx, const uint8_t* data, size_t size) {
    auto* s = static_cast<FakeSocket*>(ctx);
    if (s->failing) return -1;
    if (s->blocked) return 0;
    const size_t n = std::min(size, s->chunk);
    s->wire.insert(s->wire.end(), data, data + n);
    return static_cast<long>(n);
  }
};

TEST(ControlSend, ShortSendsNeverCutAMessage) {
  FakeSocket sock;
  net::ControlSendBuffer out;
  const std::vector<Bytes> all = EveryCode();
  // Blocked after every message: what the socket has not taken waits, in order.
  for (const Bytes& m : all) {
    // One call of the fake takes 5 bytes; then it blocks.
    sock.blocked = false;
    sock.chunk = 5;
    ASSERT_EQ(out.Send(
                  m,
                  [](void* ctx, const uint8_t* d, size_t n) -> long {
                    auto* s = static_cast<FakeSocket*>(ctx);
                    const long r = FakeSocket::Send(ctx, d, n);
                    s->blocked = true;
                    return r;
                  },
                  &sock),
              0);
  }
  EXPECT_GT(out.Pending(), 0u);
  sock.blocked = false;
  ASSERT_EQ(out.Flush(FakeSocket::Send, &sock), 0);
  EXPECT_EQ(out.Pending(), 0u);
  EXPECT_EQ(sock.wire, Concat(all));
  // And the receiving side frames exactly what was sent.
  EXPECT_EQ(Feed(sock.wire, {1}).size(), all.size());
}

TEST(ControlSend, MoreThan64KiBWaitingIsTheSendFailure) {
  FakeSocket sock;
  sock.blocked = true;
  net::ControlSendBuffer out;
  const Bytes chat = net::BuildChatMessage(std::string(256, 'z'));  // 264 bytes
  size_t queued = 0;
  while (queued + chat.size() <= net::ControlSendBuffer::kLimit) {
    ASSERT_EQ(out.Send(chat, FakeSocket::Send, &sock), 0);
    queued += chat.size();
  }
  EXPECT_EQ(out.Send(chat, FakeSocket::Send, &sock), net::kSendFailed);
  EXPECT_EQ(out.Pending(), queued);  // the refused message left nothing behind
  // Exactly up to the limit is still taken.
  const size_t room = net::ControlSendBuffer::kLimit - queued;
  Bytes filler(room, 0);
  EXPECT_EQ(out.Send(filler, FakeSocket::Send, &sock), 0);
  EXPECT_EQ(out.Send(B(net::BuildCodeMessage(1)), FakeSocket::Send, &sock), net::kSendFailed);
  sock.blocked = false;
  sock.chunk = 1 << 20;
  EXPECT_EQ(out.Flush(FakeSocket::Send, &sock), 0);
  EXPECT_EQ(sock.wire.size(), net::ControlSendBuffer::kLimit);
}

TEST(ControlSend, AFailingSocketIsTheSendFailure) {
  FakeSocket sock;
  sock.failing = true;
  net::ControlSendBuffer out;
  EXPECT_EQ(out.Send(B(net::BuildCodeMessage(31)), FakeSocket::Send, &sock), net::kSendFailed);
}

TEST(ControlSend, SendKinds) {
  using K = net::ControlSendKind;
  EXPECT_EQ(net::SendKindForCode(16), K::kRules);
  EXPECT_EQ(net::SendKindForCode(17), K::kPort);
  EXPECT_EQ(net::SendKindForCode(27), K::kCounted);
  for (int32_t c : {2, 4, 6, 7, 8, 9, 10, 25, 28, 29, 30, 0, 32, 33, 35})
    EXPECT_EQ(net::SendKindForCode(c), K::kNone) << c;
  for (int32_t c : {1, 3, 5, 11, 15, 24, 26, 31}) EXPECT_EQ(net::SendKindForCode(c), K::kPlain) << c;
}

}  // namespace
}  // namespace control_framing_test
