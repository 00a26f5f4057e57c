// The connection sequence's host and client steps against a scripted peer object: each failure of
// a step ends with its code and the message its class selects, the refusals that let the host
// listen again, the busy retries, the time-outs of the waits for a TCP code, the client's check
// of the ping result, the rematch and the wiring's early returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "directnet/direct_net_instance.h"
#include "directnet/matching_client.h"
#include "directnet/net_vs_sequence.h"

namespace sequence_steps_test {
namespace {

using netmatch::CNetVSMatiukeManage;

// A peer object whose words the test sets and whose calls it records.
class ScriptedPeer : public net::NetVSPeerLink {
 public:
  // Words.
  int32_t connection = net::kLinkNone;
  // Tests set this to the code the manager should act on next, and it stays until they change it.
  // ResetSession and Open clear it to 0, so a code read before a reopen is not read again
  // afterwards.
  int32_t lastCode = 0;
  int32_t version = 0;
  int32_t connectError = 0;
  int32_t lostFlag = 0;
  bool probeSeen = true;
  net::PingSamples samples;
  net::PingResultMessage pingResult;
  net::MatchRulesMessage rules;
  net::StartBarrierQueues queues;
  // Starts at 6 and is overwritten only by SetDelayLevel. The ping-result table can therefore
  // check that the level the client took was also handed to the peer.
  int32_t level = 6;
  // Results of the calls.
  int openListen = 0, listen = 0, openClient = 0, connect = 0, openUdp = 0;
  // Send checks this before recording anything. A value of -2 fails every send; any other value
  // fails only the send of that code. A failed send returns a negative result and never appears in
  // `sent`.
  int32_t failSendOf = -1;  // the code whose send fails (-2: every send)
  // Records.
  std::vector<int32_t> sent;  // codes; 4 the hello, 2 the version, 16 the rules, 17 the port
  int closes = 0, listenCloses = 0, opens = 0, polls = 0, keepAlives = 0, pulses = 0;
  uint16_t connectPort = 0;
  std::string connectAddress;
  // Both start at -1, so a test can tell whether SetStage or SetHelloIdentity was ever called.
  // ToConnect expects `stage` to be 7 afterwards.
  int32_t stage = -1, helloMatch = -1;

  // The shared path for every send method and test-io callback. It returns 0 after appending the
  // code, or -65525 without appending when `failSendOf` selects it.
  int Send(int32_t code) {
    if (failSendOf == -2 || failSendOf == code) return -65525;
    sent.push_back(code);
    return 0;
  }
  // A linear scan of `sent`. It answers whether the code was sent at least once, not how many
  // times.
  bool SentCode(int32_t code) const {
    for (int32_t c : sent)
      if (c == code) return true;
    return false;
  }

  void Poll() override { ++polls; }
  int KeepAlive() override {
    ++keepAlives;
    return 0;
  }
  void RequestMissingFrame() override {}
  void PingPulse() override { ++pulses; }
  int32_t ConnectionWord() const override { return connection; }
  int32_t LastCode() const override { return lastCode; }
  int32_t ReceivedVersion() const override { return version; }
  int32_t ConnectError() const override { return connectError; }
  bool ProbeSeen() const override { return probeSeen; }
  net::PingSamples Samples() const override { return samples; }
  net::PingResultMessage ReceivedPingResult() const override { return pingResult; }
  net::MatchRulesMessage MatchRules() const override { return rules; }
  net::StartBarrierQueues& BarrierQueues() override { return queues; }
  // Reports 1 either when the connection word says the peer ended or when `lostFlag` is nonzero,
  // so a test can end the link through either word.
  int IsPeerLost() override { return connection == net::kLinkPeerEnded || lostFlag != 0 ? 1 : 0; }
  int32_t LostPeerFlag() const override { return lostFlag; }
  void SetStage(int32_t s) override { stage = s; }
  void SetHelloIdentity(int32_t, int32_t id) override { helloMatch = id; }
  void SetOwnRecord(int32_t, int32_t, int32_t) override {}
  int OpenListenSocket(uint16_t) override { return openListen; }
  int Listen() override { return listen; }
  void CloseListenSocket() override { ++listenCloses; }
  int OpenClientSocket() override { return openClient; }
  int ConnectToHost(const char* address, uint16_t port) override {
    connectAddress = address;
    connectPort = port;
    return connect;
  }
  void StartKeepAlive() override {}
  int OpenKeyDataChannel(uint16_t, uint16_t) override { return openUdp; }
  // Counts the close and drops the connection word to kLinkNone. Expect requires at least one
  // close after every failure.
  int CloseConnection() override {
    ++closes;
    connection = net::kLinkNone;
    return 1;
  }
  void ResetSession() override { lastCode = 0; }
  void ClearAccepted() override {}
  // Acts like a fresh peer. It counts the open and clears the last code and the connection word,
  // so the busy code that caused the reopen is not read again; the busy-retry test counts these
  // opens.
  void Open() override {
    ++opens;
    lastCode = 0;
    connection = net::kLinkNone;
  }
  int SendHello() override { return Send(net::kCodeHello); }
  int SendCode(int32_t code) override { return Send(code); }
  int SendVersion(int32_t) override { return Send(net::kCodeVersion); }
  int SendMatchRules(const net::MatchRulesMessage&) override { return Send(net::kCodeMatchRules); }
  int SendUdpPort() override { return Send(net::kCodeUdpPort); }
  // Builds plain function-pointer callbacks with this peer as their context, which is why the
  // lambdas capture nothing. The barrier-step callback pushes the step onto queue 0 before sending
  // it, so the peer's own step is already queued when the send is recorded.
  net::UdpTestIo TestIo() override {
    net::UdpTestIo io;
    io.context = this;
    io.sendCode = [](void* c, int32_t code) { return static_cast<ScriptedPeer*>(c)->Send(code); };
    io.sendProbe = [](void* c) { return static_cast<ScriptedPeer*>(c)->Send(1000); };
    io.sendPing = [](void* c, int32_t index) { return static_cast<ScriptedPeer*>(c)->Send(2000 + index); };
    io.sendPingResult = [](void* c, const net::PingResultMessage&) {
      return static_cast<ScriptedPeer*>(c)->Send(net::kCodePingResult);
    };
    io.sendBarrierStep = [](void* c, int32_t step) {
      auto* p = static_cast<ScriptedPeer*>(c);
      p->queues.Push(0, step);
      return p->Send(3000 + step);
    };
    io.onBarrierStarted = nullptr;
    return io;
  }
  void ResetProbes() override {}
  void ResetSamples() override {}
  void EndReachabilityTests() override {}
  void SetDelayLevel(int32_t l) override { level = l; }
};

// Adds nothing but the base constructors, so the rig can hold a matching client that is never
// logged in.
class TestMatchingClient : public netmatch::CAppMatchingClient {
 public:
  using CAppMatchingClient::CAppMatchingClient;
};

// One manager over the scripted peer, a manual clock and a matching client that is never logged
// in: the test sets its mode and result words as the server's answers would.
struct Rig {
  net::ManualDirectNetClock clock;
  net::SystemSocketFactory sockets;
  net::NetConnectSettings settings;
  ScriptedPeer peer;
  TestMatchingClient matching{clock, sockets};
  // The words the manager reads through the pointers set in Environment. With direct mode and
  // network match both 1 the update runs the peer; the early-return test sets them to 0.
  int32_t directMode = 1, networkMatch = 1, directSession = 0, connectionFailed = 0;
  std::vector<int> sounds;
  // Must be declared after clock, settings, peer, matching and the words. Environment takes their
  // addresses, and members are built in declaration order, so moving this line up would hand the
  // manager pointers to objects not yet built.
  CNetVSMatiukeManage manage{Environment()};
  // The number of frames whose update returned 0. Expect requires exactly one, because a failure
  // should be reported on a single frame only.
  int zeros = 0;

  netmatch::NetVSEnvironment Environment() {
    netmatch::NetVSEnvironment e;
    e.clock = &clock;
    e.settings = &settings;
    // Always draws stage 7, so ToConnect and the busy retries can check the stage the peer was
    // given.
    e.pickStage = [] { return 7; };
    e.rules = [] { return netmatch::NetVSMatchRules{2, 3, 4}; };
    e.requestSound = [this](int s) { sounds.push_back(s); };
    e.words = {&directMode, &networkMatch, &directSession, &connectionFailed};
    e.matching = &matching;
    e.peer = &peer;
    return e;
  }
  // Shuts the matching client down while the manager and peer that refer to it are still alive.
  ~Rig() { matching.ShutDown(); }

  // One logic frame; counts the frames that reported a failure.
  int Frame(uint64_t ms = 17) {
    // The clock moves before the update, so each frame's time counts towards the waits the update
    // checks. The default is 17 ms per frame.
    clock.AdvanceMs(ms);
    const int r = manage.UpdateNetVSConnection();
    if (r == 0) {
      ++zeros;
      // Without this, the early-return test shows a set flag makes the next update return 0 at
      // once, so every later frame would also count as a failure.
      connectionFailed = 0;  // as the scenes do
    }
    return r;
  }
  // Walks the matching part. StartMatching is followed by ready mode with result 8, which gives
  // the matched state. Result 15 then makes this rig the host and 16 the client. StartConnection
  // enters the host or client state and hands the peer the drawn stage.
  void ToConnect(int role) {
    ASSERT_EQ(manage.StartMatching(), 1);
    matching.SetMode(netmatch::kModeReady);
    matching.SetResult(8);
    Frame();
    ASSERT_EQ(manage.State(), netmatch::kVSMatched);
    matching.SetResult(role == 0 ? 15 : 16);
    Frame();
    ASSERT_EQ(manage.State(), netmatch::kVSConnect);
    ASSERT_EQ(manage.Role(), role);
    manage.StartConnection();
    ASSERT_EQ(manage.State(), role == 0 ? netmatch::kVSHost : netmatch::kVSClient);
    EXPECT_EQ(peer.stage, 7);
  }
  // Frames until the sub-state is `sub` (at most `limit`).
  bool RunTo(int sub, int limit = 50) {
    // Stops when the sub-state is reached, when the manager enters the error state, or after
    // `limit` frames. An early failure therefore returns false instead of running out the whole
    // limit.
    for (int i = 0; i < limit && manage.SubState() != sub && manage.State() != netmatch::kVSError; ++i)
      Frame();
    return manage.SubState() == sub;
  }
  // A client past the host-ready wait, connected, in sub-state 17.
  void ClientConnected() {
    // The order matters. Connecting must be set to pending before the host-ready answer (boot
    // mode, result 19) lets the client connect. The link comes up only once sub-state 16 is
    // reached, so the pending wait is actually entered.
    ToConnect(1);
    Frame();  // 12 -> 13
    matching.SetMode(netmatch::kModeVSBoot);
    matching.SetResult(19);
    peer.connect = net::kLinkConnectPending;
    ASSERT_TRUE(RunTo(16));
    peer.connection = net::kLinkUp;
    ASSERT_TRUE(RunTo(17));
  }
  // A host with a client connected, its hello sent: sub-state 5.
  void HostConnected() {
    // The host reaches sub-state 4 and waits there until the connection word says a client is up,
    // then sends its hello and moves to 5.
    ToConnect(0);
    ASSERT_TRUE(RunTo(4));
    peer.connection = net::kLinkUp;
    ASSERT_TRUE(RunTo(5));
  }
  // A connected client fed the host's codes up to sub-state `sub` (19 to 22).
  void ClientTo(int sub) {
    // Each pair is the host code fed and the sub-state expected after it. The loop returns as soon
    // as the sub-state is at or past `sub`; for example, ClientTo(20) feeds only the first two
    // codes.
    const int32_t steps[][2] = {{net::kHelloVerdictAccepted, 19},
                                {net::kCodeHelloAccepted, 20},
                                {net::kCodeVersionAccepted, 21},
                                {net::kCodeMatchRules, 22}};
    for (const auto& st : steps) {
      if (manage.SubState() >= sub) return;
      peer.lastCode = st[0];
      ASSERT_TRUE(RunTo(st[1]));
    }
  }
  // A connected client through the reachability tests (18, probe and 21 sent, 20 back; then its
  // receive test), waiting for the host's ping result: state 10.
  void ClientToPingWait() {
    // The two frames under the start code come before the received code, matching the sequence in
    // the comment above. The done code then ends the tests and puts the client into its wait for
    // the ping result.
    ClientConnected();
    ClientTo(22);
    peer.lastCode = net::kCodeUdpTestStart;
    Frame();
    Frame();
    peer.lastCode = net::kCodeUdpTestReceived;
    ASSERT_TRUE(RunTo(23));
    peer.lastCode = net::kCodeUdpTestProbeSent;
    ASSERT_TRUE(RunTo(24));
    peer.lastCode = net::kCodeUdpTestsDone;
    Frame();
    ASSERT_EQ(manage.State(), netmatch::kVSWaitPingResult);
  }
  // The connection wait run out: 29,990 ms still in `state`, 20 ms more end it.
  void WaitOutConnectionWait(int32_t state) {
    // The two advances straddle the 30,000 ms limit: after 29,990 ms the state is unchanged, and
    // the extra 20 ms carries the wait past it.
    Frame(29'990);
    EXPECT_EQ(manage.State(), state);
    Frame(20);
  }
  // A connected host fed the client's codes up to sub-state `sub` (6 to 8).
  void HostTo(int sub) {
    // The received version is set to the protocol's own version first, so the version step is
    // accepted rather than answered with code 3.
    const int32_t steps[][2] = {
        {net::kHelloVerdictAccepted, 6}, {net::kCodeVersion, 7}, {net::kCodeVersionAccepted, 8}};
    peer.version = netmatch::kNetVSProtocolVersion;
    for (const auto& st : steps) {
      if (manage.SubState() >= sub) return;
      peer.lastCode = st[0];
      ASSERT_TRUE(RunTo(st[1]));
    }
  }
  // Allows up to four frames to reach the error state. It then checks that the error is final:
  // three more frames return 1 without adding to `zeros`, the state stays put, and both
  // StartMatching and RequestMatchEnd are refused with 0.
  void Expect(int32_t code, int line) {
    SCOPED_TRACE(line);
    for (int i = 0; i < 4 && manage.State() != netmatch::kVSError; ++i) Frame();
    EXPECT_EQ(manage.State(), netmatch::kVSError);
    EXPECT_EQ(manage.ErrorCode(), code) << std::hex << manage.ErrorCode();
    EXPECT_EQ(zeros, 1) << "UpdateNetVSConnection gives 0 once";
    EXPECT_GE(peer.closes, 1) << "the connection is closed";
    EXPECT_GE(peer.listenCloses, 1) << "no socket is left listening";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Frame(), 1);
    EXPECT_EQ(manage.State(), netmatch::kVSError) << "state 13 is final";
    EXPECT_EQ(manage.StartMatching(), 0);
    EXPECT_EQ(manage.RequestMatchEnd(), 0);
  }
};

// ---- one row per failure of a host or client step ----

struct FailureRow {
  const char* name;
  int role;
  // Runs after ToConnect(role). It arms the failure and, where needed, advances the sequence to
  // the step that fails.
  std::function<void(Rig&)> play;
  int32_t code;
  // The message class NetVSErrorMessage should pick for `code`. Every step failure in the table
  // expects 4.
  int message;
};

TEST(NetVSSequence, EachStepFailureEndsWithItsCodeAndMessage) {
  const FailureRow rows[] = {
      {"listening socket not made", 0, [](Rig& r) { r.peer.openListen = -65533; }, 0x20000, 4},
      {"listen refused", 0, [](Rig& r) { r.peer.listen = -65531; }, 0x20001, 4},
      {"no client in 30,000 ms", 0,
       [](Rig& r) {
         // The wait is counted from sub-state 1, so 29,000 ms plus the frames spent reaching
         // sub-state 4 still leaves the host waiting. The next 1,000 ms passes the 30,000 ms
         // limit.
         ASSERT_TRUE(r.RunTo(4));
         r.Frame(29'000);
         EXPECT_EQ(r.manage.State(), netmatch::kVSHost);
         r.Frame(1'000);
       },
       0x20002, 4},
      {"UDP channel not opened (host)", 0,
       [](Rig& r) {
         // Opening the UDP channel is not tried until a client connects, so the failure appears
         // only once the link comes up.
         r.peer.openUdp = -65527;
         ASSERT_TRUE(r.RunTo(4));
         r.peer.connection = net::kLinkUp;
       },
       0x20008, 4},
      {"hello send fails", 0,
       [](Rig& r) {
         r.peer.failSendOf = net::kCodeHello;
         ASSERT_TRUE(r.RunTo(4));
         r.peer.connection = net::kLinkUp;
       },
       0x2000B, 4},
      {"client's hello refused (8): code 11", 0,
       [](Rig& r) {
         r.HostConnected();
         r.peer.lastCode = net::kHelloVerdictRefused;
       },
       0x2000C, 4},
      {"client's hello damaged (6): code 13", 0,
       [](Rig& r) {
         r.HostConnected();
         r.peer.lastCode = net::kHelloVerdictDamaged;
       },
       0x2000C, 4},
      {"client refused the host's hello (12)", 0,
       [](Rig& r) {
         r.HostConnected();
         r.peer.lastCode = net::kCodeHelloDamagedByClient;
       },
       0x2000C, 4},
      {"only keep-alives after the hello (host 5)", 0,
       [](Rig& r) {
         r.HostConnected();
         r.WaitOutConnectionWait(netmatch::kVSHost);
       },
       0x2001F, 4},
      {"rules send fails", 0,
       [](Rig& r) {
         r.HostConnected();
         r.HostTo(7);
         r.peer.failSendOf = net::kCodeMatchRules;
         r.peer.lastCode = net::kCodeVersionAccepted;
       },
       0x2000D, 4},
      {"code 18 send fails", 0,
       [](Rig& r) {
         r.HostConnected();
         r.HostTo(8);
         r.peer.failSendOf = net::kCodeUdpTestStart;
         r.peer.lastCode = net::kCodeUdpPort;
       },
       0x2000F, 4},
      {"host-ready never sent", 1,
       [](Rig& r) {
         // The first frame passes sub-state 12. A single 30,000 ms frame then runs out the wait
         // for the host-ready answer.
         r.Frame();
         r.Frame(30'000);
       },
       0x20004, 4},
      {"client socket not made", 1,
       [](Rig& r) {
         // The client socket is made only after the host-ready answer arrives, so the failure
         // needs boot mode and result 19.
         r.peer.openClient = -65535;
         r.Frame();
         r.matching.SetMode(netmatch::kModeVSBoot);
         r.matching.SetResult(19);
       },
       0x20005, 4},
      {"nothing listening", 1,
       [](Rig& r) {
         r.peer.connect = -65532;
         r.Frame();
         r.matching.SetMode(netmatch::kModeVSBoot);
         r.matching.SetResult(19);
       },
       0x20006, 4},
      {"connect error stored", 1,
       [](Rig& r) {
         r.peer.connect = net::kLinkConnectPending;
         r.Frame();
         r.matching.SetMode(netmatch::kModeVSBoot);
         r.matching.SetResult(19);
         ASSERT_TRUE(r.RunTo(16));
         // A connect error stored while the connect is still pending ends the client with the same
         // code as a refused connect.
         r.peer.connectError = 111;
       },
       0x20006, 4},
      {"connect pending for 30,000 ms", 1,
       [](Rig& r) {
         r.peer.connect = net::kLinkConnectPending;
         r.Frame();
         r.matching.SetMode(netmatch::kModeVSBoot);
         r.matching.SetResult(19);
         ASSERT_TRUE(r.RunTo(16));
         r.Frame(29'990);
         EXPECT_EQ(r.manage.SubState(), 16);
         r.Frame(20);
       },
       0x20006, 4},
      {"UDP channel not opened (client)", 1,
       [](Rig& r) {
         r.peer.openUdp = -65527;
         r.peer.connect = net::kLinkConnectPending;
         r.Frame();
         r.matching.SetMode(netmatch::kModeVSBoot);
         r.matching.SetResult(19);
         ASSERT_TRUE(r.RunTo(16));
         r.peer.connection = net::kLinkUp;
       },
       0x20008, 4},
      {"host's hello mismatched (9): code 5", 1,
       [](Rig& r) {
         r.ClientConnected();
         r.peer.lastCode = net::kHelloVerdictMismatch;
       },
       0x20009, 4},
      {"host's hello damaged (6): code 12", 1,
       [](Rig& r) {
         r.ClientConnected();
         r.peer.lastCode = net::kHelloVerdictDamaged;
       },
       0x2000C, 4},
      {"version refused (3)", 1,
       [](Rig& r) {
         r.ClientConnected();
         r.ClientTo(20);
         r.peer.lastCode = net::kCodeVersionMismatch;
       },
       0x2000A, 4},
      {"port send fails", 1,
       [](Rig& r) {
         r.ClientConnected();
         r.ClientTo(21);
         r.peer.failSendOf = net::kCodeUdpPort;
         r.peer.lastCode = net::kCodeMatchRules;
       },
       0x2000E, 4},
      {"host silent after the version (client 21)", 1,
       [](Rig& r) {
         r.ClientConnected();
         r.ClientTo(21);
         r.Frame(30'000);
       },
       0x2001F, 4},
      {"no ping result in 30,000 ms (client state 10)", 1,
       [](Rig& r) {
         r.ClientToPingWait();
         r.WaitOutConnectionWait(netmatch::kVSWaitPingResult);
       },
       0x2001F, 4},
      {"no barrier step from the peer in 30,000 ms (27)", 1,
       [](Rig& r) {
         r.ClientToPingWait();
         // Level 2 with margin 1,950 is a row the client accepts in the ping-result table, so it
         // moves on to the barrier at sub-state 27 and then waits there.
         r.peer.pingResult.level = 2;
         r.peer.pingResult.margin = 1950;
         r.peer.lastCode = net::kCodePingResult;
         r.Frame();
         ASSERT_EQ(r.manage.SubState(), 27);
         r.WaitOutConnectionWait(netmatch::kVSStartBarrier);
       },
       0x2001F, 4},
  };
  // A new rig for each row, so no sent codes, counters or clock time carry over. The row name, not
  // the line passed to Expect, tells the rows apart.
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    rig.ToConnect(row.role);
    row.play(rig);
    rig.Expect(row.code, __LINE__);
    EXPECT_EQ(netmatch::NetVSErrorMessage(rig.manage.ErrorCode()), row.message);
    EXPECT_FALSE(rig.sounds.empty()) << "the refusal sound";
  }
}

// The host refuses a client whose hello has another match (verdict 9: code 5) and listens
// again; a client reporting a mismatch (5) counts the same; the third ends the host.
TEST(NetVSSequence, HostListensAgainAfterRefusalsUntilTheThird) {
  // Each row holds three refusals in turn. The first row uses only the host's verdict 9; the
  // second mixes in the client's mode-mismatch code 5, which the host treats the same way.
  const int32_t refusals[][3] = {
      {net::kHelloVerdictMismatch, net::kHelloVerdictMismatch, net::kHelloVerdictMismatch},
      {net::kCodeModeMismatch, net::kHelloVerdictMismatch, net::kCodeModeMismatch},
  };
  for (const auto& codes : refusals) {
    Rig rig;
    rig.HostConnected();
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      rig.peer.lastCode = codes[i];
      rig.Frame();
      if (i < 2) {
        EXPECT_EQ(rig.manage.State(), netmatch::kVSHost);
        EXPECT_EQ(rig.manage.SubState(), 3);
        // Counts the refusals so far, so it reads 1 and then 2 before the third refusal ends the
        // host.
        EXPECT_EQ(rig.manage.RetryCounter(), i + 1);
        ASSERT_TRUE(rig.RunTo(4));
        rig.peer.connection = net::kLinkUp;
        ASSERT_TRUE(rig.RunTo(5));
      }
    }
    rig.Expect(netmatch::kErrThirdRefusal, __LINE__);
    // In the first row the host answers three verdict-9 refusals with three sends of code 5. In
    // the second row there is one verdict 9, so exactly one code 5 is expected.
    const size_t fives = static_cast<size_t>(std::count(rig.peer.sent.begin(), rig.peer.sent.end(), 5));
    const size_t nines = static_cast<size_t>(std::count(&codes[0], &codes[3], net::kHelloVerdictMismatch));
    EXPECT_EQ(fives, nines) << "code 5 answers each verdict 9";
  }
}

// The re-listens do not restart the 30,000 ms counted from sub-state 1.
TEST(NetVSSequence, RefusedClientsDoNotRestartTheHostsWait) {
  Rig rig;
  rig.HostConnected();
  // 20,000 ms pass before the refusal. After the re-listen, 9,900 ms more, plus the 17 ms frames,
  // still stays under 30,000 ms from sub-state 1. The final 200 ms crosses it, so the re-listen
  // did not restart the count.
  rig.Frame(20'000);
  rig.peer.lastCode = net::kHelloVerdictMismatch;
  rig.Frame();
  ASSERT_TRUE(rig.RunTo(4));
  rig.Frame(9'900);
  EXPECT_EQ(rig.manage.State(), netmatch::kVSHost);
  rig.Frame(200);
  rig.Expect(netmatch::kErrNoClient, __LINE__);
}

// A client version other than 10704: code 3, the connection closed, the host listens again.
TEST(NetVSSequence, HostAnswersAnotherVersionWithCode3AndListensAgain) {
  Rig rig;
  rig.HostConnected();
  rig.HostTo(6);
  rig.peer.lastCode = net::kCodeVersion;
  // One above the protocol's 10704, so the version is answered with code 3.
  rig.peer.version = 10705;
  rig.Frame();
  EXPECT_TRUE(rig.peer.SentCode(net::kCodeVersionMismatch));
  EXPECT_EQ(rig.manage.SubState(), 2);
  EXPECT_GE(rig.peer.closes, 1);
  rig.Frame();
  // The host stays at sub-state 2, with the connection closed, for one frame. It is back listening
  // at sub-state 4 on the next frame.
  EXPECT_EQ(rig.manage.SubState(), 4);
  EXPECT_EQ(rig.manage.State(), netmatch::kVSHost);
}

// Busy answers: the client reopens the peer, waits 2,000 ms and connects again; the third busy
// answer ends it.
TEST(NetVSSequence, ClientRetriesABusyHostTwiceThenFails) {
  Rig rig;
  rig.ClientConnected();
  // The first two busy answers each reopen the peer (opens 1, then 2) and wait at sub-state 18.
  // After 1,900 ms it is still waiting; 100 ms more makes 2,000 ms and returns to sub-state 14 to
  // connect again. The third busy answer breaks out of the loop and ends the client.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    rig.peer.connection = net::kLinkBusy;
    rig.peer.lastCode = net::kCodeBusy;
    rig.Frame();
    if (i == 2) break;
    EXPECT_EQ(rig.manage.SubState(), 18);
    EXPECT_EQ(rig.peer.opens, i + 1);
    EXPECT_EQ(rig.peer.stage, 7) << "the reopened peer keeps the drawn stage";
    rig.Frame(1'900);
    EXPECT_EQ(rig.manage.SubState(), 18);
    rig.Frame(100);
    EXPECT_EQ(rig.manage.SubState(), 14);
    ASSERT_TRUE(rig.RunTo(16));
    rig.peer.connection = net::kLinkUp;
    ASSERT_TRUE(rig.RunTo(17));
  }
  rig.Expect(netmatch::kErrHostBusy, __LINE__);
}

// The client takes only a ping result the host's table can give.
TEST(NetVSSequence, ClientRefusesAPingResultOutsideTheTable) {
  struct Row {
    int32_t level, margin;
    bool taken;
  };
  // The accepted rows sit at the edges, level 1 with margin 0 and level 18 with margin 25,199,
  // plus the 2/1950 used elsewhere. One step past either edge (level 0 or 19, margin -1 or 25,200)
  // is refused, as is level 41.
  const Row rows[] = {{0, 0, false},       {19, 1000, false}, {41, 1000, false},  {1, -1, false},
                      {18, 25'200, false}, {1, 0, true},      {18, 25'199, true}, {2, 1950, true}};
  for (const Row& row : rows) {
    // Packs both values into one trace number, e.g. level 2 and margin 1950 give 201950.
    SCOPED_TRACE(row.level * 100000 + row.margin);
    Rig rig;
    rig.ClientToPingWait();
    rig.peer.pingResult.level = row.level;
    rig.peer.pingResult.margin = row.margin;
    rig.peer.lastCode = net::kCodePingResult;
    rig.Frame();
    if (row.taken) {
      EXPECT_EQ(rig.manage.State(), netmatch::kVSStartBarrier);
      EXPECT_EQ(rig.manage.DelayLevel(), row.level);
      EXPECT_EQ(rig.peer.level, row.level);
    } else {
      rig.Expect(netmatch::kErrPingClient, __LINE__);
    }
  }
}

// The matching part: refusals and failed status changes while matching, the match end, and the
// rematch 5,000 ms after it was armed unless held.
TEST(NetVSSequence, MatchingResultsAndTheRematch) {
  struct Row {
    const char* name;
    // Which matching state the row starts from: 2 after StartMatching alone, 3 after
    // RequestMatchEnd as well.
    int32_t state;  // 2 matching, 3 match end
    int32_t mode, result;
    int32_t expectState, error;
  };
  // Every matching error expects message class 6, while the step failures above expect 4.
  const Row rows[] = {
      {"user information refused", 2, netmatch::kModeUserInfo, 6, netmatch::kVSError, 0x10000},
      {"ready change unanswered", 2, netmatch::kModeReady, 9, netmatch::kVSError, 0x10001},
      {"match-end change failed while matching", 2, netmatch::kModeStatusChange, 13, netmatch::kVSError,
       0x10002},
      {"match-end change failed", 3, netmatch::kModeStatusChange, 13, netmatch::kVSError, 0x10004},
      {"match end", 3, netmatch::kModeStatusChange, 12, netmatch::kVSEnded, 0},
      {"user information done", 2, netmatch::kModeUserInfo, 5, netmatch::kVSMatching, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    ASSERT_EQ(rig.manage.StartMatching(), 1);
    if (row.state == 3) {
      ASSERT_EQ(rig.manage.RequestMatchEnd(), 1);
    }
    rig.matching.SetMode(row.mode);
    rig.matching.SetResult(row.result);
    rig.Frame();
    EXPECT_EQ(rig.manage.State(), row.expectState);
    if (row.error != 0) {
      EXPECT_EQ(rig.manage.ErrorCode(), row.error);
      EXPECT_EQ(netmatch::NetVSErrorMessage(row.error), 6);
      EXPECT_EQ(rig.zeros, 1);
    }
    if (row.expectState == netmatch::kVSMatching) {
      EXPECT_EQ(rig.matching.mode(), netmatch::kModeReady) << "the ready change starts";
      // Finishing the user information starts the ready change, which the test sees as ready mode
      // with result 7.
      EXPECT_EQ(rig.matching.result(), 7);
    }
  }

  for (int hold = 0; hold < 2; ++hold) {
    SCOPED_TRACE(hold);
    Rig rig;
    rig.manage.StartMatching();
    rig.manage.RequestMatchEnd();
    rig.matching.SetMode(netmatch::kModeStatusChange);
    rig.matching.SetResult(12);
    rig.Frame();
    ASSERT_EQ(rig.manage.State(), netmatch::kVSEnded);
    // Armed only after the ended state is reached, so the 5,000 ms is counted from this call.
    rig.manage.ArmRematch();
    rig.manage.SetRematchHold(hold);
    // 4,980 ms keeps the ended state; the next 20 ms reaches 5,000 and starts matching again,
    // unless the hold is set. Once the hold is cleared, the next frame starts it.
    rig.Frame(4'980);
    EXPECT_EQ(rig.manage.State(), netmatch::kVSEnded);
    rig.Frame(20);
    EXPECT_EQ(rig.manage.State(), hold ? netmatch::kVSEnded : netmatch::kVSMatching);
    if (hold) {
      rig.manage.SetRematchHold(0);
      rig.Frame();
      EXPECT_EQ(rig.manage.State(), netmatch::kVSMatching) << "released";
    }
    rig.Frame();
    EXPECT_EQ(rig.matching.mode(), netmatch::kModeReady) << "matching runs again";
  }
}

// The early returns: outside a network match and in a platform match nothing of the peer runs.
TEST(NetVSSequence, UpdateReturnsAtOnceOutsideADirectMatch) {
  // Each pair turns off direct mode, network match or both. In every case the update returns 1
  // without polling the peer or keeping it alive, and the state stays matching.
  const int32_t words[][2] = {{0, 0}, {1, 0}, {0, 1}};  // direct mode, network match
  for (const auto& w : words) {
    Rig rig;
    rig.directMode = w[0];
    rig.networkMatch = w[1];
    rig.manage.StartMatching();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.Frame(), 1);
    EXPECT_EQ(rig.peer.polls + rig.peer.keepAlives, 0);
    EXPECT_EQ(rig.manage.State(), netmatch::kVSMatching);
  }
  Rig rig;
  // A set failure flag makes the update return 0 even before matching has started.
  rig.connectionFailed = 1;
  EXPECT_EQ(rig.manage.UpdateNetVSConnection(), 0) << "the flag set";
}

}  // namespace
}  // namespace sequence_steps_test
