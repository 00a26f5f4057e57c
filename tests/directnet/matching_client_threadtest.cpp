// The matching-server client against a double of the server, on the manual clock: the log-in,
// user information, ready and boot exchanges of a host and a client, the retries and time-outs
// with their close reasons, the keep-alive's escalation, forced closes, the reply windows across
// the 16-bit wrap, and datagrams that must change nothing (a stranger's, a cut one, another
// log-in's).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "direct_fixtures.h"
#include "directnet/matching_client.h"

namespace matching_client_threadtest {
namespace {

using direct_fixtures::Bytes;
using direct_fixtures::GetU16;
using direct_fixtures::GetU32;
using direct_fixtures::LoopbackSockets;
using direct_fixtures::ManualClock;
using direct_fixtures::MatchingDouble;
using direct_fixtures::WaitUntil;
using netmatch::CAppMatchingClient;

// Everything a datagram could change, as text.
std::string Describe(CAppMatchingClient& c) {
  const auto l = c.LogInPart();
  const auto s = c.SendInfoPart();
  const auto b = c.VSBootPart();
  const auto u = c.UserData();
  const auto v = c.ServerValues();
  std::ostringstream o;
  o << "mode " << c.mode() << " result " << c.result() << " login " << l.sendState << "/" << l.result << "/"
    << l.closeReason << "/" << l.connectionState << "/" << l.loggedInFlag << " keep " << l.keepAlive << "/"
    << l.budget << "/" << l.misses << "/" << l.escalations << " info " << s.sendState << "/" << s.result
    << " boot " << b.phase << "/" << b.bootCounter << "/" << b.bootState << "/" << b.answerState << "/"
    << b.dissolved << "/" << b.bootId << "/" << b.matchId << "/" << b.resultBlock.present << "/"
    << b.resultBlock.code << " sc " << b.scState << "/" << b.scResult << "/" << b.requestNumber << "/"
    << b.lastReplyNumber << " server " << b.serverValue << "/" << b.lastServerStamp << "/" << v[0] << "/"
    << v[1] << " peer " << b.peerPublicAddress << "/" << b.peerTCPPort << "/" << b.peerUDPPort << " user "
    << u.wins << "/" << u.losses << "/" << u.draws << "/" << u.fourth << " id " << c.ClientId();
  return o.str();
}

// A client, the server double and the clock they share.
class Rig {
 public:
  explicit Rig(int clients = 1) {
    for (int i = 0; i < clients; ++i) {
      list_.push_back(std::make_unique<CAppMatchingClient>(clock, sockets));
      list_.back()->SetOwnPorts(static_cast<uint16_t>(3000 + i), static_cast<uint16_t>(4000 + i));
    }
  }
  ~Rig() {
    for (auto& c : list_) c->ShutDown();
  }
  CAppMatchingClient& client(size_t i = 0) { return *list_.at(i); }

  void LogIn(size_t i = 0) { ASSERT_EQ(client(i).LogIn("127.0.0.1", std::to_string(server.port())), 1); }

  // The server answers what the clients sent, and each client has taken in what it was sent.
  void Settle() {
    for (int round = 0; round < 4; ++round) {
      server.Pump();
      for (size_t i = 0; i < list_.size() && i < server.clients.size(); ++i) {
        ASSERT_TRUE(WaitUntil([&] { return client(i).DatagramsSeen() >= server.clients[i].sent; }));
      }
    }
  }
  // One frame of `ms` on every client.
  void Frame(uint64_t ms = 17) {
    clock.AdvanceMs(ms);
    for (auto& c : list_) c->Update();
    Settle();
  }
  // Logged in and the user information accepted (mode 1, result 5).
  void ToUserInfoDone(size_t i = 0) {
    LogIn(i);
    for (int f = 0; f < 4 && client(i).result() != 5; ++f) Frame();
    ASSERT_EQ(client(i).mode(), netmatch::kModeUserInfo);
    ASSERT_EQ(client(i).result(), 5);
  }
  // The sequence's step from a finished user information to the ready status change.
  void BeginReady(size_t i = 0) {
    client(i).BeginMatch();
    client(i).SetResult(7);
    client(i).SetMode(netmatch::kModeReady);
  }
  void Send(const std::vector<uint8_t>& d, size_t i = 0) {
    server.SendTo(i, d);
    Settle();
  }

  LoopbackSockets sockets;
  ManualClock clock;
  MatchingDouble server;

 private:
  std::vector<std::unique_ptr<CAppMatchingClient>> list_;
};

TEST(MatchingClient, HostAndClientArePairedThroughTheServer) {
  Rig rig(2);
  rig.ToUserInfoDone(0);
  rig.ToUserInfoDone(1);
  EXPECT_EQ(rig.client(0).UserData().wins, 3);
  EXPECT_EQ(rig.client(0).ClientId(), 100);
  rig.BeginReady(0);
  rig.BeginReady(1);
  rig.Frame();  // sent, answered
  rig.Frame();  // taken
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(rig.client(i).result(), 8) << i;
    rig.client(i).SetMode(netmatch::kModeVSBoot);
    rig.client(i).SetResult(14);
  }
  rig.Frame();  // the host takes kind 0
  EXPECT_EQ(rig.client(0).result(), 15);
  EXPECT_EQ(rig.client(0).AnswerPendingVSBoot(), 1);  // listening: answer 0
  rig.Settle();
  EXPECT_EQ(rig.client(0).result(), 17);
  rig.Frame();  // the client takes kind 1 with the host's ports
  EXPECT_EQ(rig.client(1).result(), 16);
  const auto peer = rig.client(1).VSBootPart();
  EXPECT_EQ(peer.peerTCPPort, 3000);
  EXPECT_EQ(peer.peerUDPPort, 4000);
  EXPECT_EQ(peer.matchId, 77);
  EXPECT_EQ(rig.client(0).VSBootPart().matchId, 77);
  rig.client(1).AnswerPendingVSBoot();  // answer 1, then kind 2 comes
  rig.Settle();
  EXPECT_EQ(rig.client(1).result(), 18);
  rig.Frame();
  EXPECT_EQ(rig.client(1).result(), 19);
  rig.client(1).AnswerPendingVSBoot();
  EXPECT_EQ(rig.client(1).result(), 20);
  rig.Settle();
  const auto* last = rig.server.Last(netmatch::kVSBootReturn);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(GetU16(last->bytes, 22), 2);
  // Both behind one public address: the peer's local address.
  char text[16];
  rig.client(1).FormatPeerAddress(text);
  EXPECT_STREQ(text, "127.000.000.001");
  EXPECT_EQ(rig.server.Count(netmatch::kVSBootReturn), 3);
}

TEST(MatchingClient, LogInIsResentThreeTimesThenClosesWithReason9) {
  Rig rig;
  rig.server.logInResult = -1;
  rig.LogIn();
  rig.Frame();
  ASSERT_EQ(rig.server.Count(netmatch::kLogIn), 1);
  // A reply with another log-in's token changes nothing.
  auto reply = rig.server.LogInReply(0, 0);
  reply[2] ^= 1;
  rig.Send(reply);
  EXPECT_EQ(rig.client().LogInPart().connectionState, 0);
  for (int resend = 1; resend <= 3; ++resend) {
    rig.Frame(5990);
    EXPECT_EQ(rig.server.Count(netmatch::kLogIn), resend) << "not before 6,000 ms";
    rig.Frame(10);
    EXPECT_EQ(rig.server.Count(netmatch::kLogIn), resend + 1);
  }
  rig.Frame(6000);
  EXPECT_EQ(rig.client().LogInPart().closeReason, netmatch::kCloseLogInTimedOut);
  EXPECT_EQ(rig.client().result(), 3);
  EXPECT_EQ(rig.client().Update(), 0);
}

TEST(MatchingClient, LogInAndUserInformationRefusals) {
  struct Case {
    const char* name;
    int logIn, userInfo;
    uint64_t waitMs;
    int reason, result;
  };
  const Case cases[] = {{"log-in refused 1", 1, 1, 0, 1, 3},
                        {"log-in refused 3", 3, 1, 0, 3, 3},
                        {"user information refused", 0, 0, 0, netmatch::kCloseUserInfoRefused, 6},
                        {"user information unanswered", 0, -1, 8000, netmatch::kCloseUserInfoTimedOut, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.server.logInResult = c.logIn;
    rig.server.userInfoResult = c.userInfo;
    rig.LogIn();
    for (int f = 0; f < 8; ++f) rig.Frame(c.waitMs + 1);
    EXPECT_EQ(rig.client().LogInPart().closeReason, c.reason);
    EXPECT_EQ(rig.client().result(), c.result);
    if (c.userInfo == -1) {
      EXPECT_EQ(rig.server.Count(netmatch::kUserInfo), 4);
    }
  }
}

// Status replies may lie up to 2000 ahead of the request, also across the wrap of the 16-bit
// numbers; a copy of an accepted reply is ignored.
TEST(MatchingClient, StatusReplyWindowAcrossTheWrap) {
  for (uint16_t start : {uint16_t{1}, uint16_t{65535}}) {
    SCOPED_TRACE(start);
    Rig rig;
    rig.server.answerStatus = false;
    rig.ToUserInfoDone();
    do rig.client().BeginMatch();
    while (rig.client().VSBootPart().requestNumber != start);
    rig.client().SetMode(netmatch::kModeReady);
    rig.Frame();
    ASSERT_EQ(rig.server.Count(netmatch::kStatusChange), 1);
    EXPECT_EQ(GetU16(rig.server.Last(netmatch::kStatusChange)->bytes, 16), start);
    rig.Send(rig.server.StatusReply(0, static_cast<uint16_t>(start + 2001), 1));
    rig.Frame();
    EXPECT_EQ(rig.client().VSBootPart().scState, 2);
    EXPECT_NE(rig.client().result(), 8);
    rig.Send(rig.server.StatusReply(0, static_cast<uint16_t>(start + 2000), 1));
    rig.Frame();
    EXPECT_EQ(rig.client().VSBootPart().scResult, 1);
    EXPECT_EQ(rig.client().result(), 8);
    const std::string before = Describe(rig.client());
    rig.Send(rig.server.StatusReply(0, static_cast<uint16_t>(start + 2000), 1));
    EXPECT_EQ(Describe(rig.client()), before);
  }
}

// A server that numbers its replies its own way: the client remembers the number of the request it
// made, not the reply's, so the same reply number answers the next status change too.
TEST(MatchingClient, AcceptedStatusReplyRemembersTheRequestsNumber) {
  for (uint16_t offset : {uint16_t{7}, uint16_t{2000}}) {
    SCOPED_TRACE(offset);
    Rig rig;
    rig.server.answerStatus = false;
    rig.ToUserInfoDone();
    const uint16_t replyNumber = static_cast<uint16_t>(rig.client().VSBootPart().requestNumber + 1 + offset);
    for (int change = 0; change < 2; ++change) {
      SCOPED_TRACE(change);
      rig.client().BeginMatch();
      rig.client().SetMode(netmatch::kModeReady);
      rig.Frame();
      const uint16_t request = rig.client().VSBootPart().requestNumber;
      ASSERT_EQ(rig.server.Count(netmatch::kStatusChange), change + 1);
      EXPECT_EQ(GetU16(rig.server.Last(netmatch::kStatusChange)->bytes, 16), request);
      rig.Send(rig.server.StatusReply(0, replyNumber, 1));
      rig.Frame();
      EXPECT_EQ(rig.client().VSBootPart().scState, 3);
      EXPECT_EQ(rig.client().VSBootPart().scResult, 1);
      EXPECT_EQ(rig.client().VSBootPart().lastReplyNumber, request);
    }
  }
}

TEST(MatchingClient, StatusChangeUnansweredClosesWithReason11) {
  Rig rig;
  rig.server.answerStatus = false;
  rig.ToUserInfoDone();
  rig.BeginReady();
  rig.Frame();
  for (int i = 0; i < 10; ++i) rig.Frame(2000);
  EXPECT_EQ(rig.server.Count(netmatch::kStatusChange), 11);
  EXPECT_EQ(rig.client().LogInPart().closeReason, 0);
  rig.Frame(2000);
  EXPECT_EQ(rig.client().LogInPart().closeReason, netmatch::kCloseStatusChangeTimedOut);
  EXPECT_EQ(rig.client().result(), 9);
}

// A client waiting for its boot request; the server double leaves pairing to the test.
class BootRig : public Rig {
 public:
  BootRig() {
    server.pair = false;
    ToUserInfoDone();
    BeginReady();
    Frame();
    client().SetMode(netmatch::kModeVSBoot);
    client().SetResult(14);
    number = client().VSBootPart().bootCounter;
  }
  std::vector<uint8_t> Kind0(uint16_t n) { return server.BootRequest(0, 0, n, 0x0200000A, 0x0300000A); }
  uint16_t number = 0;
};

TEST(MatchingClient, RepeatedBootRequestIsAnsweredAgainAndOutOfOrderIgnored) {
  BootRig rig;
  rig.Send(rig.Kind0(static_cast<uint16_t>(rig.number + 1)));  // out of order
  EXPECT_EQ(rig.client().VSBootPart().phase, 1);
  rig.Send(rig.Kind0(rig.number));
  rig.Frame();
  EXPECT_EQ(rig.client().result(), 15);
  rig.client().AnswerPendingVSBoot();
  rig.Settle();
  EXPECT_EQ(rig.server.Count(netmatch::kVSBootReturn), 1);
  const std::string answered = Describe(rig.client());
  rig.Send(rig.Kind0(rig.number));
  EXPECT_EQ(rig.server.Count(netmatch::kVSBootReturn), 2);
  EXPECT_EQ(Describe(rig.client()), answered);
  char text[16];
  rig.client().FormatPeerAddress(text);
  EXPECT_STREQ(text, "010.000.000.002");  // another public address than ours: the public one
}

TEST(MatchingClient, DissolveMarksTheAssignedMatch) {
  BootRig rig;
  rig.Send(rig.server.Dissolve(0, rig.number));  // waiting: accepted, nothing to dissolve
  EXPECT_EQ(GetU32(rig.server.received.back().bytes, 18), 1u);
  EXPECT_EQ(rig.client().VSBootPart().dissolved, 0);
  rig.Send(rig.Kind0(rig.number));
  rig.server.matchId = 78;
  rig.Send(rig.server.Dissolve(0, rig.number));  // another match
  EXPECT_EQ(GetU32(rig.server.received.back().bytes, 18), 0u);
  rig.server.matchId = 77;
  rig.Send(rig.server.Dissolve(0, rig.number));
  const auto b = rig.client().VSBootPart();
  EXPECT_EQ(b.dissolved, 1);
  EXPECT_EQ(b.resultBlock.present, 1);
  EXPECT_EQ(b.resultBlock.code, 3);
  EXPECT_EQ(GetU32(rig.server.received.back().bytes, 18), 1u);
}

TEST(MatchingClient, KeepAliveEscalatesThenClosesWithReason8) {
  Rig rig;
  rig.ToUserInfoDone();
  std::vector<int> reactions, budgets;
  for (int period = 1; period <= 12; ++period) {
    rig.Frame(15000);
    budgets.push_back(rig.client().LogInPart().budget);
    const int sent = rig.server.Count(netmatch::kReactionToExist);
    if (sent == period) reactions.push_back(GetU16(rig.server.Last(netmatch::kReactionToExist)->bytes, 2));
  }
  EXPECT_EQ(reactions, (std::vector<int>{0, 0, 0, 0, 2, 0, 0, 2, 0, 2, 0}));
  EXPECT_EQ(budgets, (std::vector<int>{5, 5, 5, 5, 3, 3, 3, 2, 2, 2, 2, 2}));
  EXPECT_EQ(rig.client().LogInPart().closeReason, netmatch::kCloseKeepAliveLost);
}

// Types 4 to 7 restore the budget whatever state they find (a boot request, dissolve or status
// reply the client has no use for included); type 8 while the keep-alive is on.
TEST(MatchingClient, AValidServerMessageRestoresTheKeepAliveBudget) {
  for (uint16_t type : {4, 5, 6, 7, 8}) {
    SCOPED_TRACE(type);
    Rig rig;
    rig.ToUserInfoDone();
    for (int period = 0; period < 5; ++period) rig.Frame(15000);
    ASSERT_EQ(rig.client().LogInPart().budget, 3);
    const uint32_t token = rig.server.ClientAt(0).token;
    const std::vector<uint8_t> messages[] = {
        Bytes().u16(4).u32(token).b,     rig.server.BootRequest(0, 0, 0, 1, 1),     rig.server.Dissolve(0, 0),
        rig.server.StatusReply(0, 1, 0), Bytes().u16(8).u32(token).u32(1).u32(2).b,
    };
    rig.Send(messages[type - 4]);
    EXPECT_EQ(rig.client().LogInPart().budget, 5);
    EXPECT_EQ(rig.client().LogInPart().escalations, 0);
    if (type == 4) {
      EXPECT_EQ(GetU16(rig.server.Last(netmatch::kReactionToExist)->bytes, 2), 1);
    }
  }
}

TEST(MatchingClient, ForcedCloseReasons) {
  struct Case {
    const char* name;
    bool withToken;
    uint16_t code;
    int reason;
  };
  const Case cases[] = {{"code 0", true, 0, 5},
                        {"code 1", true, 1, 6},
                        {"code 2", true, 2, 7},
                        {"code 9", true, 9, 4},
                        {"no token", false, 1, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.ToUserInfoDone();
    Bytes b;
    b.u16(3).u16(c.code);
    if (c.withToken) b.u32(rig.server.ClientAt(0).token);
    rig.Send(b.b);
    EXPECT_EQ(rig.client().LogInPart().closeReason, c.reason);
    EXPECT_EQ(rig.client().LogInPart().loggedInFlag, 0);
  }
  // With a token, it must be the log-in's.
  Rig rig;
  rig.ToUserInfoDone();
  rig.Send(Bytes().u16(3).u16(0).u32(rig.server.ClientAt(0).token + 1).b);
  EXPECT_EQ(rig.client().LogInPart().closeReason, 0);
}

TEST(MatchingClient, LogOutIsAnswered) {
  Rig rig;
  rig.ToUserInfoDone();
  rig.client().LogOut();
  rig.Frame();
  rig.Frame();
  EXPECT_EQ(rig.client().result(), 23);
  EXPECT_EQ(rig.client().LogInPart().connectionState, 3);
}

TEST(MatchingClient, LogOutUnansweredClosesWithReason13) {
  Rig rig;
  rig.ToUserInfoDone();
  rig.client().LogOut();
  // No pumping from here: the server never answers.
  for (int i = 0; i < 4; ++i) {
    rig.clock.AdvanceMs(6000);
    rig.client().Update();
  }
  EXPECT_EQ(rig.client().LogInPart().closeReason, 0);
  rig.clock.AdvanceMs(6000);
  rig.client().Update();
  EXPECT_EQ(rig.client().LogInPart().closeReason, netmatch::kCloseLogOutTimedOut);
  EXPECT_EQ(rig.client().result(), 24);
  rig.server.Pump();
  EXPECT_EQ(rig.server.Count(netmatch::kShutDown), 4);
}

TEST(MatchingClient, CountMatchResult) {
  struct Case {
    int winner, own;
    int code;
    int wins, losses, draws;
    int streakWins, streakLosses;
  };
  const Case cases[] = {{0, 0, 0, 4, 4, 5, 3, 0}, {1, 0, 1, 3, 5, 5, 0, 3}, {5, 1, 2, 3, 4, 6, 0, 0}};
  for (const Case& c : cases) {
    Rig rig;
    rig.ToUserInfoDone();  // user record 3, 4, 5, 6
    rig.BeginReady();
    int32_t wins = 2, losses = 2;
    EXPECT_EQ(rig.client().CountNetVSMatchResult(true, c.winner, c.own, wins, losses), 0) << "not active";
    rig.client().SetActive(1);
    EXPECT_EQ(rig.client().CountNetVSMatchResult(false, c.winner, c.own, wins, losses), 0)
        << "no direct match";
    EXPECT_EQ(rig.client().CountNetVSMatchResult(true, c.winner, c.own, wins, losses), 2);
    EXPECT_EQ(rig.client().CountMatchResult(c.winner, c.own, wins, losses), 1);
    const auto u = rig.client().UserData();
    EXPECT_EQ(rig.client().VSBootPart().resultBlock.code, c.code);
    EXPECT_EQ(u.wins, c.wins);
    EXPECT_EQ(u.losses, c.losses);
    EXPECT_EQ(u.draws, c.draws);
    EXPECT_EQ(wins, c.streakWins);
    EXPECT_EQ(losses, c.streakLosses);
  }
}

// Anyone reaching the port can send an empty or an oversized datagram: the receive thread
// counts it and goes on.
TEST(MatchingClient, EmptyAndOversizedDatagramsDoNotStopTheReceiveThread) {
  Rig rig;
  rig.ToUserInfoDone();
  rig.Send({});
  rig.Send(std::vector<uint8_t>(3000, 4));
  EXPECT_EQ(rig.client().Dropped(netmatch::kDropEmpty), 1u);
  EXPECT_EQ(rig.client().Dropped(netmatch::kDropOversized), 1u);
  rig.Send(Bytes().u16(4).u32(rig.server.ClientAt(0).token).b);
  rig.Settle();
  EXPECT_EQ(GetU16(rig.server.Last(netmatch::kReactionToExist)->bytes, 2), 1);
}

// Faults: a datagram from anyone but the server, one cut at any field boundary, or one with
// another log-in's token changes nothing at all.
TEST(MatchingClient, StrangersCutDatagramsAndWrongTokensChangeNothing) {
  BootRig rig;
  rig.Frame(15000);  // one keep-alive miss, which any accepted message would clear
  ASSERT_EQ(rig.client().LogInPart().misses, 1);
  const uint32_t token = rig.server.ClientAt(0).token;
  struct Message {
    std::vector<uint8_t> bytes;
    std::vector<size_t> boundaries;
  };
  const std::vector<Message> messages = {
      {Bytes().u16(0).u32(token).u32(9).u32(9).u16(0).b, {2, 6, 10, 14}},
      {Bytes().u16(1).u32(token).b, {2}},
      {Bytes().u16(2).u32(token).u32(1).u32(1).u32(1).u32(1).u32(1).u32(1).u32(1).b,
       {2, 6, 10, 14, 18, 22, 26, 30}},
      {Bytes().u16(3).u16(0).u32(token).b, {2, 6}},
      {Bytes().u16(4).u32(token).b, {2}},
      {rig.server.BootRequest(0, 1, rig.number, 1, 1, 5, 6), {2, 6, 10, 14, 16, 18, 22, 26, 28}},
      {Bytes().u16(6).u32(token).u32(77).u16(rig.number).u32(5).u16(1).b, {2, 6, 10, 12, 16}},
      {Bytes().u16(7).u32(token).u16(2).u16(1).u32(1).u32(1).u32(2).u16(1).b, {2, 6, 8, 10, 14, 18, 22}},
      {Bytes().u16(8).u32(token).u32(1).u32(1).b, {2, 6, 10}},
      {Bytes().u16(9).u32(token).u32(3).u16(1).b, {2, 6, 10}},
  };
  const std::string before = Describe(rig.client());
  for (const Message& m : messages) {
    const uint16_t type = GetU16(m.bytes, 0);
    SCOPED_TRACE(type);
    for (size_t cut : m.boundaries) {
      rig.Send(std::vector<uint8_t>(m.bytes.begin(), m.bytes.begin() + static_cast<long>(cut)));
      ASSERT_EQ(Describe(rig.client()), before) << "cut at " << cut;
    }
    rig.server.SendTo(0, m.bytes, true);
    rig.server.SendFromStranger(0, m.bytes);
    rig.Settle();
    ASSERT_EQ(Describe(rig.client()), before) << "from another socket";
    if (type != 3) {
      std::vector<uint8_t> wrong = m.bytes;
      wrong[2] ^= 0x80;
      rig.Send(wrong);
      ASSERT_EQ(Describe(rig.client()), before) << "another token";
    }
  }
  EXPECT_GT(rig.client().Dropped(netmatch::kDropStranger), 0u);
  EXPECT_GT(rig.client().Dropped(netmatch::kDropShort), 0u);
  EXPECT_GT(rig.client().Dropped(netmatch::kDropToken), 0u);
  // Nothing the client sent answered any of them.
  EXPECT_EQ(rig.server.Count(netmatch::kReactionToExist), 1);
}

}  // namespace
}  // namespace matching_client_threadtest
