// The peer object's TCP control connection over real loopback sockets: every code alone and in
// one stream however the bytes arrive, the stream errors that end the link, the keep-alive, the
// busy answer, the connect, the peer's close and the hello between two peer objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "direct_fixtures.h"
#include "directnet/net_peer.h"
#include "raw_peer.h"

namespace peer_tcp_threadtest {
namespace {

using direct_fixtures::kFrameNs;
using direct_fixtures::LoopbackSockets;
using direct_fixtures::ManualClock;
using direct_fixtures::PumpUntil;
using direct_fixtures::RawPeer;
using net::CWSServerClient;

// Match id for every hello in this file. The host fixture and ClientHello both use it, so their
// hellos agree; the rows that add one to it expect a mismatch verdict.
constexpr int32_t kMatchId = 4242;

// Copies a builder's fixed-size array into a vector, so it can be joined with Cat and passed to
// the raw peer's Write.
template <size_t N>
std::vector<uint8_t> Bytes(const std::array<uint8_t, N>& a) {
  return {a.begin(), a.end()};
}

// Takes the first vector by value and appends the second to it. Callers can chain it, as in stream
// = Cat(stream, x), without changing their inputs.
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The hello a client with selection stage 7, name "raw" and record {3, 4, 5} would send.
std::vector<uint8_t> ClientHello() {
  // modeWord 1 and matchId kMatchId are the same pair the host fixture gives SetHelloIdentity, so
  // the host accepts this hello. Case 4 in AllCodes reads the stage, the name and the record's
  // last value back from the host.
  net::HelloContent c;
  c.modeWord = 1;
  c.matchId = kMatchId;
  c.vsData.stage = 7;
  c.vsData.stageCopy = 7;
  std::strcpy(c.texts.name, "raw");
  c.record = {3, 4, 5};
  return Bytes(net::BuildHello(c, 0x1234u));
}

// Records the codes the peer object acts on.
struct CodeLog {
  // Every code the host acts on, in order. Tests compare the whole vector, so a code acted on
  // twice shows up as an extra entry.
  std::vector<int32_t> codes;
  // Plain function for SetCodeObserver, with the log's address as the opaque self pointer, which
  // is cast back here.
  static void Record(void* self, int32_t code) { static_cast<CodeLog*>(self)->codes.push_back(code); }
};

// A host peer object listening on loopback with a raw client connected to it.
struct HostWithRawClient {
  // Members are built in the order they are declared. So clock and sockets must stay above host,
  // which is built with references to both.
  ManualClock clock;
  LoopbackSockets sockets;
  CWSServerClient host{clock, sockets};
  RawPeer raw;
  CodeLog log;

  // Listens on port 0, so the OS picks a free port; tests read it back through ListenPort. The
  // identity (mode 1, kMatchId) matches ClientHello.
  HostWithRawClient() {
    host.Open();
    host.SetHelloIdentity(1, kMatchId);
    EXPECT_EQ(host.OpenListenSocket(0), 0);
    EXPECT_EQ(host.Listen(), 0);
    host.SetCodeObserver(&CodeLog::Record, &log);
  }
  ~HostWithRawClient() { host.Shutdown(); }

  // One host poll, then the raw side drains what has arrived, so both ends make progress on each
  // pump.
  void Pump() {
    host.Poll();
    raw.ReadAvailable();
  }
  // Gives up at once if the raw connect fails. Otherwise it returns whatever PumpUntil reports
  // while waiting for the host's connection word to read up.
  bool Connect() {
    if (!raw.Connect(host.ListenPort())) return false;
    return PumpUntil([&] { Pump(); }, [&] { return host.ConnectionWord() == net::kConnectionUp; });
  }
  // Drops the connection and lets the next client in.
  void Reconnect() {
    // Closes the connection, resets the session and clears the accepted socket before the next
    // connect. It also empties the code log and the raw peer's buffer, so every case starts with
    // nothing recorded. The ASSERT inside this void helper returns only from the helper.
    host.CloseConnection();
    host.ResetSession();
    host.ClearAccepted();
    log.codes.clear();
    raw.ClearReceived();
    ASSERT_TRUE(Connect());
  }
  // Waits for at least n codes, not exactly n, so an extra code cannot stall the wait; callers
  // then compare the exact list.
  bool WaitCodes(size_t n) {
    return PumpUntil([&] { Pump(); }, [&] { return log.codes.size() >= n; });
  }
};

// ---- Every code a peer may send ----

struct CodeCase {
  // Code the log must record for this case.
  int32_t code;
  // Whole message as written to the socket.
  std::vector<uint8_t> bytes;
  // What acting on it leaves behind.
  bool (*check)(CWSServerClient& peer, RawPeer& raw);
};

// Code was acted on and the connection word is still 0, so the link stays up.
bool LastCodeIs(CWSServerClient& p, int32_t code) { return p.LastCode() == code && p.ConnectionWord() == 0; }
// Code was acted on and the connection word became 3. Codes 3, 5, 23 and 26 end this way, and so
// do 11 to 13 through the default check below.
bool FatalWith(CWSServerClient& p, int32_t code) { return p.LastCode() == code && p.ConnectionWord() == 3; }

// One case per code the peer may send, 28 in all, with 24 pushed before 23. Codes 6 to 10, 29 and
// 36 are absent; ProtocolErrorsEndTheLink treats those as errors. Every case is a complete
// message, so cases can be joined into one stream in this order.
std::vector<CodeCase> AllCodes() {
  std::vector<CodeCase> cases;
  // Codes that are a single word with no payload.
  const auto plain = [](int32_t code) { return Bytes(net::BuildCodeMessage(code)); };
  cases.push_back({1, plain(1), [](CWSServerClient& p, RawPeer&) { return LastCodeIs(p, 1); }});
  // Code 2 carries a value word, which the host keeps as ReceivedVersion.
  cases.push_back({2, Bytes(net::BuildCodeValueMessage(2, 10704)), [](CWSServerClient& p, RawPeer&) {
                     return LastCodeIs(p, 2) && p.ReceivedVersion() == 10704;
                   }});
  cases.push_back({3, plain(3), [](CWSServerClient& p, RawPeer&) { return FatalWith(p, 3); }});
  // Code 4 is logged as 4, but the host's last code then holds the hello verdict rather than the
  // code itself.
  cases.push_back({4, ClientHello(), [](CWSServerClient& p, RawPeer&) {
                     return LastCodeIs(p, net::kHelloVerdictAccepted) && p.PeerVSData().stage == 7 &&
                            std::string(p.PeerTexts().name) == "raw" && p.PeerRecord().fourth == 5;
                   }});
  cases.push_back({5, plain(5), [](CWSServerClient& p, RawPeer&) { return FatalWith(p, 5); }});
  // These get their check in the loop at the end of this function.
  for (int32_t code : {11, 12, 13}) {
    cases.push_back({code, plain(code), nullptr});
  }
  cases.push_back({14, plain(14), [](CWSServerClient& p, RawPeer&) { return LastCodeIs(p, 14); }});
  cases.push_back({15, plain(15), [](CWSServerClient& p, RawPeer&) {
                     return p.LastCode() == 15 && p.ConnectionWord() == net::kConnectionBusy;
                   }});
  // Only the stamp, versusWinCount and damageLevel fields are read back by the check.
  net::MatchRulesMessage rules{0xAABBCCDDu, 3, 2, 1, 0, 0};
  cases.push_back({16, Bytes(net::BuildMatchRulesMessage(rules)), [](CWSServerClient& p, RawPeer&) {
                     return LastCodeIs(p, 16) && p.MatchRules().stamp == 0xAABBCCDDu &&
                            p.MatchRules().versusWinCount == 3 && p.MatchRules().damageLevel == 1;
                   }});
  cases.push_back({17, Bytes(net::BuildUdpPortMessage(54321)), [](CWSServerClient& p, RawPeer&) {
                     return LastCodeIs(p, 17) && p.PeerUDPPort() == 54321;
                   }});
  // These codes share the default check that closes this function: a last code of at least 18 and
  // the link still up.
  for (int32_t code : {18, 19, 20, 21, 22, 24}) {
    cases.push_back({code, plain(code), nullptr});
  }
  cases.push_back({23, plain(23), [](CWSServerClient& p, RawPeer&) { return FatalWith(p, 23); }});
  // The check reads back the margin (1950) and the last of the ten samples.
  net::PingResultMessage ping{
      30000, 1500, 1950, 2, {3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000}};
  cases.push_back({25, Bytes(net::BuildPingResultMessage(ping)), [](CWSServerClient& p, RawPeer&) {
                     return LastCodeIs(p, 25) && p.PingResult().margin == 1950 &&
                            p.PingResult().samples[9] == 3000;
                   }});
  cases.push_back({26, plain(26), [](CWSServerClient& p, RawPeer&) { return FatalWith(p, 26); }});
  // Code 27 leaves the last code at 0; its only trace is the ready count rising to one.
  cases.push_back({27, plain(27), [](CWSServerClient& p, RawPeer&) {
                     return p.ReadyCountReceived() == 1 && p.LastCode() == 0;
                   }});
  // One step for side 1. Only that side's queue grows; the host's own side 0 stays empty, and the
  // last code stays 0.
  cases.push_back({28, Bytes(net::BuildBarrierStepMessage(1, 1)), [](CWSServerClient& p, RawPeer&) {
                     return p.BarrierQueues().Waiting(1) == 1 && p.BarrierQueues().Waiting(0) == 0 &&
                            p.LastCode() == 0;
                   }});
  cases.push_back({31, plain(31), [](CWSServerClient& p, RawPeer&) { return LastCodeIs(p, 31); }});
  // The chat builder already returns a vector, so no Bytes copy. Chat leaves no last code and
  // keeps the link up.
  cases.push_back({32, net::BuildChatMessage("hello there"), [](CWSServerClient& p, RawPeer&) {
                     return p.LastCode() == 0 && p.ConnectionWord() == 0;
                   }});
  // The keep-alive word 5 must come back to the raw peer under code 34, so the check keeps reading
  // the raw side until it does.
  cases.push_back({33, Bytes(net::BuildCodeValueMessage(33, 5)), [](CWSServerClient& p, RawPeer& raw) {
                     // Answered with 34 and the same word.
                     return p.LastCode() == 0 &&
                            PumpUntil([&] { raw.ReadAvailable(); },
                                      [&] { return raw.ReceivedValues(34) == std::vector<int32_t>{5}; });
                   }});
  // An answer to a keep-alive changes neither the last code nor the link.
  cases.push_back({34, Bytes(net::BuildCodeValueMessage(34, 9)), [](CWSServerClient& p, RawPeer&) {
                     return p.LastCode() == 0 && p.ConnectionWord() == 0;
                   }});
  // Code 35 sets the peer-ended word without becoming the last code.
  cases.push_back({35, plain(35), [](CWSServerClient& p, RawPeer&) {
                     return p.ConnectionWord() == net::kConnectionPeerEnded && p.LastCode() == 0;
                   }});
  // Fills in the checks left null. Codes 11 to 13 must end the link with word 3, and the rest must
  // leave it up. Both defaults compare the last code with >= rather than ==.
  for (CodeCase& c : cases) {
    if (c.check == nullptr && (c.code == 11 || c.code == 12 || c.code == 13)) {
      c.check = [](CWSServerClient& p, RawPeer&) { return p.ConnectionWord() == 3 && p.LastCode() >= 11; };
    } else if (c.check == nullptr) {
      c.check = [](CWSServerClient& p, RawPeer&) { return p.LastCode() >= 18 && p.ConnectionWord() == 0; };
    }
  }
  return cases;
}

// The log order every stream test expects: the order of AllCodes.
std::vector<int32_t> CodesOf(const std::vector<CodeCase>& cases) {
  std::vector<int32_t> codes;
  for (const CodeCase& c : cases) codes.push_back(c.code);
  return codes;
}

// Reconnects before every case, the first included, because several codes leave the link ended.
// The three extra pumps give a code acted on twice the chance to show in the log.
TEST(PeerTcpFraming, EachCodeAloneIsActedOnOnce) {
  HostWithRawClient t;
  ASSERT_TRUE(t.Connect());
  for (const CodeCase& c : AllCodes()) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    t.Reconnect();
    t.raw.Write(c.bytes);
    ASSERT_TRUE(t.WaitCodes(1));
    // A few more polls act on nothing more.
    for (int i = 0; i < 3; ++i) t.Pump();
    EXPECT_EQ(t.log.codes, std::vector<int32_t>{c.code});
    EXPECT_TRUE(c.check(t.host, t.raw));
    EXPECT_EQ(t.host.ProtocolErrors(), 0u);
  }
}

// All 28 codes go out as one stream, once in a single write and once byte by byte with a host poll
// between writes. The log must still hold every code in order with no protocol errors, so the
// codes in mid-stream that set word 3 or the peer-ended word do not stop the ones after them.
TEST(PeerTcpFraming, AllCodesInOneStreamWholeAndByteByByte) {
  const std::vector<CodeCase> cases = AllCodes();
  std::vector<uint8_t> stream;
  for (const CodeCase& c : cases) stream = Cat(stream, c.bytes);
  for (bool byteByByte : {false, true}) {
    SCOPED_TRACE(byteByByte ? "byte by byte" : "whole");
    HostWithRawClient t;
    ASSERT_TRUE(t.Connect());
    t.raw.Write(stream, byteByByte, [&] { t.host.Poll(); });
    ASSERT_TRUE(t.WaitCodes(cases.size()));
    for (int i = 0; i < 3; ++i) t.Pump();
    EXPECT_EQ(t.log.codes, CodesOf(cases));
    EXPECT_EQ(t.host.ProtocolErrors(), 0u);
  }
}

// Every pair of neighbours in case order is sent, the last pair wrapping to the first. Each pair
// is split at every byte position. All of this runs on one connection, so the host's byte count is
// cumulative, and written tracks it.
TEST(PeerTcpFraming, PairSplitAtEveryByte) {
  const std::vector<CodeCase> cases = AllCodes();
  HostWithRawClient t;
  ASSERT_TRUE(t.Connect());
  uint64_t written = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const CodeCase& a = cases[i];
    const CodeCase& b = cases[(i + 1) % cases.size()];
    const std::vector<uint8_t> pair = Cat(a.bytes, b.bytes);
    for (size_t split = 1; split < pair.size(); ++split) {
      SCOPED_TRACE("codes " + std::to_string(a.code) + "," + std::to_string(b.code) + " split at " +
                   std::to_string(split));
      t.log.codes.clear();
      // Code 28 adds a waiting step each time it is sent, and a 33rd waiting step is a protocol
      // error; clearing the queues keeps repeated pairs under that limit.
      t.host.ClearBarrierQueues();
      t.raw.Write(std::span(pair).first(split));
      written += split;
      // The first part is read before the rest goes.
      ASSERT_TRUE(PumpUntil([&] { t.Pump(); }, [&] { return t.host.BytesRead() == written; }));
      t.raw.Write(std::span(pair).subspan(split));
      written += pair.size() - split;
      ASSERT_TRUE(t.WaitCodes(2));
      t.Pump();
      ASSERT_EQ(t.log.codes, (std::vector<int32_t>{a.code, b.code}));
    }
  }
  EXPECT_EQ(t.host.ProtocolErrors(), 0u);
}

TEST(PeerTcpFraming, CodesArrivingTogetherAreSeenOnePerPoll) {
  // The sequence steps once per Poll and reads the last code: codes that arrive in one read must
  // not overwrite each other before it has seen them. Keep-alives between them do not count.
  HostWithRawClient t;
  ASSERT_TRUE(t.Connect());
  // Three codes the sequence reads with a keep-alive among them, all in one write.
  std::vector<uint8_t> stream = Bytes(net::BuildCodeMessage(net::kCodeVersionAccepted));
  stream = Cat(stream, Bytes(net::BuildCodeValueMessage(net::kCodeKeepAlive, 1)));
  stream = Cat(stream, Bytes(net::BuildCodeMessage(net::kCodeUdpTestStart)));
  stream = Cat(stream, Bytes(net::BuildCodeMessage(net::kCodeDisconnect)));
  t.raw.Write(stream);
  // Polls until every byte is read, so the codes are all queued before the sampling below starts.
  ASSERT_TRUE(PumpUntil([&] { t.host.Poll(); }, [&] { return t.host.BytesRead() == stream.size(); }));
  std::vector<int32_t> seen;
  // Six polls, recording each change of the last code; a code that stays over several polls is
  // counted once. The keep-alive must never appear.
  for (int i = 0; i < 6; ++i) {
    if (t.host.LastCode() != 0 && (seen.empty() || seen.back() != t.host.LastCode()))
      seen.push_back(t.host.LastCode());
    t.host.Poll();
  }
  EXPECT_EQ(seen,
            (std::vector<int32_t>{net::kCodeVersionAccepted, net::kCodeUdpTestStart, net::kCodeDisconnect}));
}

// ---- Stream errors end the link as the peer's close would ----

std::vector<uint8_t> Word(int32_t v) {
  // A bare four-byte word, used to put codes and lengths on the wire without any builder.
  std::vector<uint8_t> b(4);
  net::wire::PutI32(b, 0, v);
  return b;
}

// n copies of a step for side 1.
std::vector<uint8_t> Steps(int n) {
  std::vector<uint8_t> b;
  for (int i = 0; i < n; ++i) b = Cat(b, Bytes(net::BuildBarrierStepMessage(1, 1)));
  return b;
}

// Each row is followed in the same write by code 14. On an error, code 14 must never be acted on,
// and the link ends as a peer close would. On a valid row, code 14 is acted on and the link stays
// up. Row boundaries: a chat length of 256 passes and 257 fails; 32 waiting steps pass and 33
// fail.
TEST(PeerTcpFraming, ProtocolErrorsEndTheLink) {
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    bool error;
  };
  const std::vector<Row> rows = {
      {"code 0", Word(0), true},
      {"code 6 (a verdict)", Word(6), true},
      {"code 10 (a verdict)", Word(10), true},
      {"code 29", Word(29), true},
      {"code 36", Word(36), true},
      {"code 0x7FFFFFFF", Word(0x7FFFFFFF), true},
      {"code -1", Word(-1), true},
      {"chat length -1", Cat(Word(32), Word(-1)), true},
      {"chat length 257", Cat(Word(32), Word(257)), true},
      {"chat length 256", net::BuildChatMessage(std::string(256, 'x')), false},
      {"step of the host's own side", Bytes(net::BuildBarrierStepMessage(0, 1)), true},
      {"step of side 2", Bytes(net::BuildBarrierStepMessage(2, 1)), true},
      {"32 steps waiting", Steps(32), false},
      {"a 33rd step waiting", Steps(33), true},
  };
  HostWithRawClient t;
  ASSERT_TRUE(t.Connect());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    t.Reconnect();
    const uint64_t errorsBefore = t.host.ProtocolErrors();
    // A valid message follows in the same write: after an error it must not be acted on.
    t.raw.Write(Cat(row.bytes, Bytes(net::BuildCodeMessage(14))));
    // Stops on whichever comes first, an error counted or code 14 seen; the three pumps after it
    // let any later action show.
    ASSERT_TRUE(PumpUntil([&] { t.Pump(); },
                          [&] { return t.host.ProtocolErrors() > errorsBefore || t.host.LastCode() == 14; }));
    for (int i = 0; i < 3; ++i) t.Pump();
    if (row.error) {
      EXPECT_EQ(t.host.ProtocolErrors(), errorsBefore + 1);
      EXPECT_NE(t.host.LastCode(), 14);
      EXPECT_EQ(t.host.ConnectionWord(), net::kConnectionPeerEnded);
      EXPECT_EQ(t.host.LostPeerFlag(), 1);
      EXPECT_EQ(t.host.IsPeerLost(), 1);
    } else {
      EXPECT_EQ(t.host.ProtocolErrors(), errorsBefore);
      EXPECT_EQ(t.host.LastCode(), 14);
      EXPECT_EQ(t.host.ConnectionWord(), net::kConnectionUp);
    }
  }
}

// ---- Keep-alive ----

// Frames of the keep-alive with `peerAnswers` run on the raw side after each; the frame at
// which KeepAlive gave -65520, or -1.
int RunKeepAlive(HostWithRawClient& t, int frames, const std::function<void()>& peerAnswers) {
  // Each frame moves the manual clock by one frame, pumps, then calls KeepAlive. The frame numbers
  // start at 1. The peer's answers run only after KeepAlive, so they affect the next frame.
  for (int f = 1; f <= frames; ++f) {
    t.clock.Frames(1);
    t.Pump();
    if (t.host.KeepAlive() == net::kPeerKeepAliveLost) return f;
    if (peerAnswers) peerAnswers();
  }
  return -1;
}

TEST(PeerTcpKeepAlive, EightSilentSecondsEndTheLink) {
  struct Row {
    const char* name;
    bool disconnectSentFirst;
    int32_t lostFlag;
  };
  // Silence alone leaves lost flag 1. Silence after this side has sent a disconnect leaves 2.
  for (const Row& row : {Row{"silent peer", false, 1}, Row{"silent after this side's disconnect", true, 2}}) {
    SCOPED_TRACE(row.name);
    HostWithRawClient t;
    ASSERT_TRUE(t.Connect());
    t.host.StartKeepAlive();
    if (row.disconnectSentFirst) {
      // The send fails with no UDP channel, yet the row still expects lost flag 2.
      EXPECT_EQ(t.host.SendDisconnect(), net::kSendFailed);  // no UDP channel
    }
    const int lostAt = RunKeepAlive(t, 60 * 10, {});
    // The eighth one-second tick without a message: between 8 s and 8 s + one frame.
    ASSERT_GT(lostAt, 0);
    // These two bounds make the loss frame the first one whose clock reaches 8 s.
    EXPECT_GE(static_cast<uint64_t>(lostAt) * kFrameNs, 8'000'000'000u);
    EXPECT_LT(static_cast<uint64_t>(lostAt - 1) * kFrameNs, 8'000'000'000u);
    EXPECT_EQ(t.host.LostPeerFlag(), row.lostFlag);
    // The connection was closed (the raw peer sees its end) after keep-alives 1 to 7 went out.
    ASSERT_TRUE(PumpUntil([&] { t.raw.ReadAvailable(); }, [&] { return t.raw.SawEof(); }));
    // The words carried by the keep-alives, rising by one per silent tick.
    EXPECT_EQ(t.raw.ReceivedValues(33), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // The keep-alive has already closed the connection, so there is nothing left to close.
    EXPECT_EQ(t.host.CloseConnection(), 0);
  }
}

TEST(PeerTcpKeepAlive, AnyMessageFromThePeerKeepsItAlive) {
  HostWithRawClient t;
  ASSERT_TRUE(t.Connect());
  t.host.StartKeepAlive();
  // Persists across frames, so each keep-alive is answered exactly once.
  size_t answered = 0;
  const int lostAt = RunKeepAlive(t, 60 * 20, [&] {
    // Each keep-alive is answered with 34 and its word.
    const std::vector<int32_t> asked = t.raw.ReceivedValues(33);
    for (; answered < asked.size(); ++answered) {
      const uint64_t before = t.host.BytesRead();
      t.raw.Write(Bytes(net::BuildCodeValueMessage(34, asked[answered])));
      // Waits until the host has read the answer, so it counts before the next KeepAlive call.
      ASSERT_TRUE(PumpUntil([&] { t.host.Poll(); }, [&] { return t.host.BytesRead() > before; }));
    }
  });
  EXPECT_EQ(lostAt, -1);
  EXPECT_GE(answered, 19u);
  // Every one went out with a miss count of 1: the answer reset it each time.
  for (int32_t miss : t.raw.ReceivedValues(33)) EXPECT_EQ(miss, 1);
  EXPECT_EQ(t.host.ConnectionWord(), net::kConnectionUp);
}

// The peer sends keep-alives 1 to 8, and the host answers each with 34. If KeepAlive is not called
// between them, the eighth makes the host end the link and send kCodePeerEnd. A KeepAlive call
// between them keeps the link up.
TEST(PeerTcpKeepAlive, EightKeepAlivesWithoutOwnFramesEndTheLinkFromThisSide) {
  struct Row {
    const char* name;
    bool framesBetween;
  };
  for (const Row& row : {Row{"frames stopped", false}, Row{"frames running", true}}) {
    SCOPED_TRACE(row.name);
    HostWithRawClient t;
    ASSERT_TRUE(t.Connect());
    t.host.StartKeepAlive();
    for (int i = 0; i < 8; ++i) {
      t.raw.Write(Bytes(net::BuildCodeValueMessage(33, i + 1)));
      ASSERT_TRUE(t.WaitCodes(static_cast<size_t>(i + 1)));
      if (row.framesBetween) t.host.KeepAlive();
    }
    ASSERT_TRUE(PumpUntil([&] { t.Pump(); }, [&] { return t.raw.ReceivedValues(34).size() == 8; }));
    const std::vector<int32_t> codes = t.raw.ReceivedCodes();
    const bool ended = std::find(codes.begin(), codes.end(), net::kCodePeerEnd) != codes.end();
    EXPECT_EQ(ended, !row.framesBetween);
    EXPECT_EQ(t.host.ConnectionWord(), row.framesBetween ? net::kConnectionUp : net::kConnectionPeerEnded);
    EXPECT_EQ(t.host.LostPeerFlag(), row.framesBetween ? 0 : 1);
  }
}

// ---- Connection ends ----

TEST(PeerTcpConnection, ThePeersCloseIsSeenAfterItsLastMessage) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "orderly close");
    HostWithRawClient t;
    ASSERT_TRUE(t.Connect());
    t.raw.Write(Cat(Bytes(net::BuildCodeMessage(14)), Bytes(net::BuildCodeMessage(1))));
    // For a reset, both four-byte codes are read first, 8 bytes in all, so the reset cannot take
    // unread data with it.
    if (reset) {
      ASSERT_TRUE(PumpUntil([&] { t.host.Poll(); }, [&] { return t.host.BytesRead() == 8; }));
    }
    t.raw.CloseTcp(reset);
    // The poll that first reports the peer's end has acted on both messages ahead of it.
    bool ended = false;
    ASSERT_TRUE(PumpUntil(
        [&] {
          t.host.Poll();
          // Only the first poll that reports the end is checked. Both earlier messages must
          // already be in the log by then.
          if (!ended && t.host.ConnectionWord() == net::kConnectionPeerEnded) {
            ended = true;
            EXPECT_EQ(t.log.codes, (std::vector<int32_t>{14, 1}));
          }
        },
        [&] { return ended; }));
    EXPECT_EQ(t.host.LastCode(), 1);
    EXPECT_EQ(t.host.IsPeerLost(), 1);
    // Sends to a closed peer fail with the send code; no SIGPIPE ends the process.
    int r = 0;
    // Sends may still succeed for a while after the peer's close, so this retries up to 200 times
    // and stops at the first failure.
    for (int i = 0; i < 200 && r == 0; ++i) r = t.host.SendCode(net::kCodeVersionAccepted);
    EXPECT_EQ(r, net::kSendFailed);
    // Returns 1 when there was a connection to close, then 0; afterwards the word reads none.
    EXPECT_EQ(t.host.CloseConnection(), 1);
    EXPECT_EQ(t.host.CloseConnection(), 0);
    EXPECT_EQ(t.host.ConnectionWord(), net::kConnectionNone);
  }
}

TEST(PeerTcpConnection, CloseShutsTheConnectionDownAndLeavesNothingOpen) {
  ManualClock clock;
  LoopbackSockets sockets;
  {
    CWSServerClient host(clock, sockets);
    // Nothing to close yet: nothing happens.
    EXPECT_EQ(host.CloseConnection(), 0);
    // With no connection, the disconnect send fails and the barrier gate stays idle.
    EXPECT_EQ(host.SendDisconnect(), net::kSendFailed);
    EXPECT_EQ(host.BarrierGate(), net::kGateIdle);
    ASSERT_EQ(host.OpenListenSocket(0), 0);
    ASSERT_EQ(host.Listen(), 0);
    RawPeer raw;
    ASSERT_TRUE(raw.Connect(host.ListenPort()));
    ASSERT_TRUE(PumpUntil([&] { host.Poll(); }, [&] { return host.ConnectionWord() == 0; }));
    EXPECT_EQ(host.CloseConnection(), 1);
    ASSERT_TRUE(PumpUntil([&] { raw.ReadAvailable(); }, [&] { return raw.SawEof(); }));
    host.Shutdown();
    // After Shutdown, no socket this host opened is left open.
    EXPECT_EQ(sockets.OpenCount(), 0u);
  }
}

// A second client gets exactly one busy code and then its end, while the first client keeps being
// served. The busy count stays at one after Reconnect, so taking the next client is not a busy
// answer.
TEST(PeerTcpConnection, ASecondClientIsAnsweredBusyAndClosed) {
  HostWithRawClient t;
  ASSERT_TRUE(t.Connect());
  t.raw.Write(Bytes(net::BuildCodeMessage(14)));
  RawPeer second;
  ASSERT_TRUE(second.Connect(t.host.ListenPort()));
  ASSERT_TRUE(PumpUntil(
      [&] {
        t.Pump();
        second.ReadAvailable();
      },
      [&] { return second.SawEof(); }));
  EXPECT_EQ(second.ReceivedCodes(), std::vector<int32_t>{net::kCodeBusy});
  EXPECT_EQ(t.host.BusyAnswers(), 1u);
  // The first client is still served.
  EXPECT_EQ(t.host.LastCode(), 14);
  EXPECT_EQ(t.host.ConnectionWord(), net::kConnectionUp);
  // Once the attempt is over, the next client is taken.
  t.Reconnect();
  EXPECT_EQ(t.host.BusyAnswers(), 1u);
}

TEST(PeerTcpConnection, ClientConnectsAndSeesBusy) {
  ManualClock clock;
  LoopbackSockets sockets;
  CWSServerClient client(clock, sockets);
  client.Open();
  RawPeer host;
  const uint16_t port = host.Listen();
  ASSERT_EQ(client.OpenClientSocket(), 0);
  // A client socket makes this object side 1.
  EXPECT_EQ(client.OwnSide(), 1);
  // A dotted address with zero-padded parts is accepted. The connect may finish at once or be left
  // pending.
  const int r = client.ConnectToHost("127.000.000.001", port);
  EXPECT_TRUE(r == 0 || r == net::kPeerConnectPending) << r;
  // The client is polled while the raw host accepts.
  ASSERT_TRUE(host.Accept([&] { client.Poll(); }));
  ASSERT_TRUE(
      PumpUntil([&] { client.Poll(); }, [&] { return client.ConnectionWord() == net::kConnectionUp; }));
  EXPECT_EQ(client.ConnectError(), 0);
  host.Write(Bytes(net::BuildCodeMessage(net::kCodeBusy)));
  host.CloseTcp();
  ASSERT_TRUE(PumpUntil([&] { client.Poll(); }, [&] { return client.LastCode() == net::kCodeBusy; }));
  // The busy word stays: the close after it is not a lost peer.
  for (int i = 0; i < 5; ++i) client.Poll();
  // The busy word set by the busy code stays after the close that follows it, and the peer does
  // not count as lost.
  EXPECT_EQ(client.ConnectionWord(), net::kConnectionBusy);
  EXPECT_EQ(client.IsPeerLost(), 0);
  client.Shutdown();
}

TEST(PeerTcpConnection, ConnectFailures) {
  ManualClock clock;
  LoopbackSockets sockets;
  CWSServerClient client(clock, sockets);
  // A name of digits and dots that is no address is refused before any connect.
  ASSERT_EQ(client.OpenClientSocket(), 0);
  // Three dotted parts fail with kResolveFailed before any connect is tried.
  EXPECT_EQ(client.ConnectToHost("1.2.3", 1024), net::kResolveFailed);
  // A port with nothing listening: the pending connect ends with its error, never connected.
  const int closedFd = LoopbackSockets::Bind(SOCK_STREAM, 0, "127.0.0.1");
  const uint16_t closedPort = direct_fixtures::PortOf(closedFd);
  ASSERT_EQ(client.OpenClientSocket(), 0);
  const int r = client.ConnectToHost("127.0.0.1", closedPort);
  // A pending connect must end with an error on some poll; one that fails at once must return
  // kPeerConnectFailed.
  if (r == net::kPeerConnectPending) {
    ASSERT_TRUE(PumpUntil([&] { client.Poll(); }, [&] { return client.ConnectError() != 0; }));
  } else {
    EXPECT_EQ(r, net::kPeerConnectFailed);
  }
  EXPECT_EQ(client.ConnectionWord(), net::kConnectionNone);
  EXPECT_EQ(client.SendCode(14), net::kSendFailed);
  ::close(closedFd);
  client.Shutdown();
}

// ---- The hello between two peer objects ----

struct HelloRow {
  const char* name;
  int32_t clientMode;
  int32_t clientMatchId;
  int32_t verdict;
};

// The host keeps mode 1 and kMatchId. Each row changes the client's mode or match id, and the
// client gets the verdict on the host's hello.
TEST(PeerTcpHello, VerdictsAndWhatIsKept) {
  const HelloRow rows[] = {
      {"same match", 1, kMatchId, net::kHelloVerdictAccepted},
      {"another match id", 1, kMatchId + 1, net::kHelloVerdictMismatch},
      {"another mode", 0, kMatchId, net::kHelloVerdictMismatch},
  };
  for (const HelloRow& row : rows) {
    SCOPED_TRACE(row.name);
    ManualClock clock;
    LoopbackSockets sockets;
    CWSServerClient host(clock, sockets);
    CWSServerClient client(clock, sockets);
    host.Open();
    client.Open();
    host.SetHelloIdentity(1, kMatchId);
    client.SetHelloIdentity(row.clientMode, row.clientMatchId);
    // The host's own stage 12 and record {9, 8, 7} are what an accepted hello hands to the client.
    host.OwnVSData().stage = 12;
    host.SetOwnRecord({9, 8, 7});
    ASSERT_EQ(host.OpenListenSocket(0), 0);
    ASSERT_EQ(host.Listen(), 0);
    ASSERT_EQ(client.OpenClientSocket(), 0);
    client.ConnectToHost("127.0.0.1", host.ListenPort());
    const auto both = [&] {
      host.Poll();
      client.Poll();
    };
    // Waits until both sides read connection word 0 before the hello goes out.
    ASSERT_TRUE(PumpUntil(both, [&] { return host.ConnectionWord() == 0 && client.ConnectionWord() == 0; }));
    ASSERT_EQ(host.SendHello(), 0);
    ASSERT_TRUE(PumpUntil(both, [&] { return client.LastCode() != 0; }));
    EXPECT_EQ(client.LastCode(), row.verdict);
    if (row.verdict == net::kHelloVerdictAccepted) {
      EXPECT_EQ(client.PeerVSData().stage, 12);
      EXPECT_EQ(client.PeerRecord().wins, 9);
      EXPECT_EQ(client.PeerRecord().fourth, 7);
    } else {
      // Nothing of a refused hello is kept.
      EXPECT_EQ(client.PeerVSData().stage, -1);
      EXPECT_EQ(client.PeerRecord().wins, 0);
    }
    host.Shutdown();
    client.Shutdown();
  }
}

TEST(PeerTcpHello, DamagedAndRefusedHellosKeepNothing) {
  HostWithRawClient t;
  ASSERT_TRUE(t.Connect());
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t verdict;
  };
  std::vector<uint8_t> flipped = ClientHello();
  // The damaged verdict comes from this single changed bit.
  flipped[40] ^= 0x10;  // inside the scrambled block
  std::array<uint8_t, net::kHelloBlockWords * 4> zeroBlock{};
  net::CMatchingMatiukeVSData vs;
  vs.stage = 7;
  const std::vector<Row> rows = {
      {"a flipped bit", flipped, net::kHelloVerdictDamaged},
      {"acceptance word 0", Bytes(net::BuildHelloFromBlock(zeroBlock, 99, 1, 1, kMatchId, vs)),
       net::kHelloVerdictRefused},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    t.Reconnect();
    t.raw.Write(row.bytes);
    ASSERT_TRUE(t.WaitCodes(1));
    EXPECT_EQ(t.host.LastCode(), row.verdict);
    // Neither a damaged nor a refused hello leaves a stage or a name behind.
    EXPECT_EQ(t.host.PeerVSData().stage, -1);
    EXPECT_EQ(t.host.PeerTexts().name[0], '\0');
  }
}

}  // namespace
}  // namespace peer_tcp_threadtest
