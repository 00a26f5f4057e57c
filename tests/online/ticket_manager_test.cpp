// The ticket exchange between members on a simulated world: the self-check, a guest's check by
// the host, sessions kept per sender, and no ticket left live by failed joins.
#include "online/ticket_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "online/net_send_queue.h"
#include "online/network_server.h"
#include "online/online_objects.h"
#include "online/server_messages.h"
#include "peers.h"
#include "platform/online/world.h"

namespace ticket_manager_test {
namespace {

using vt::online::TicketResponse;

// The server's share of the exchange, as the session server does it once its authority checks
// have passed: each message to its helper, a failed join forgetting the ticket, a member whose
// verdict is not ok losing its session.
class TicketServer : public GAME_CNetworkServer {
 public:
  explicit TicketServer(vt::online::Platform& platform) : tickets(&platform) {
    ticketManager = &tickets;
    tickets.onMemberVerdict = [this](uint64_t user, int response) {
      memberVerdicts.push_back({user, response});
      if (response != 0) tickets.EndSessionOf(user);
    };
  }
  void HandleMessage(std::span<const uint8_t> message, const NetAddress& from) override {
    NetServerMessage m;
    if (DecodeNetServerMessage(message, m) != NetMsgVerdict::kAccepted) return;
    if (auto* start = std::get_if<NetMsgStartAuth>(&m.body)) tickets.OnStartAuth(start->toSelf);
    if (auto* identity = std::get_if<NetMsgServerIdentity>(&m.body))
      tickets.OnServerIdentity(identity->toSelf, host);
    if (auto* ticket = std::get_if<NetMsgTicket>(&m.body))
      beginResults.push_back(tickets.OnTicket(*ticket, from));
    if (auto* verdict = std::get_if<NetMsgTicketVerdict>(&m.body)) {
      verdicts.push_back(*verdict);
      const bool accepted = verdict->ok != 0 && !failJoins;
      tickets.OnVerdictFromHost(accepted, verdict->toSelf);
      if (verdict->toSelf == 0 && !accepted && forgetOnFailure) tickets.ForgetOwnTicket();
    }
    if (m.type == kNetMsgEndAuth) tickets.OnEndAuth(from);
  }

  SteamNetworkTicketManager tickets;
  NetAddress host;
  bool failJoins = false;
  bool forgetOnFailure = true;
  std::vector<NetMsgTicketVerdict> verdicts;
  std::vector<int> beginResults;
  std::vector<std::pair<uint64_t, int>> memberVerdicts;
};

// A room of members on a simulated world, each with its ticket server.
struct Room {
  // Members over new users; member 0 hosts, the others send their tickets to it.
  void Add(int members) {
    for (int i = 0; i < members; ++i) {
      const int m = peers.add({.name = i == 0 ? "Host" : "Guest"});
      peers.enter(m);
      auto server = std::make_unique<TicketServer>(peers.platform(m));
      servers.push_back(server.get());
      GetOnlineObjects()->networkServer = std::move(server);
    }
    for (TicketServer* s : servers) s->host = {peers.id(0), kNetChannel, 0};
  }
  // Makes the member's context current too: the manager posts through the current context's queue.
  SteamNetworkTicketManager& Tickets(int member) {
    peers.enter(member);
    return servers[static_cast<size_t>(member)]->tickets;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) peers.frame();
  }
  NetAddress Address(int member) { return {peers.id(member), kNetChannel, 0}; }
  // The messages of `type` in the member's send buffer now.
  int Posted(int member, uint16_t type) {
    peers.enter(member);
    NetByteBuffer& send = GetNetSendQueue()->send;
    int n = 0;
    NetQueueEntry entry;
    for (uint32_t pos = 0;
         pos < send.fill && ReadNetQueueEntry({send.data.get() + pos, send.fill - pos}, entry);
         pos += static_cast<uint32_t>(kNetAddressBytes + entry.message.size()))
      n += NetMsgTypeOf(entry.message) == type ? 1 : 0;
    return n;
  }
  // The member checks its own ticket on its own verifier; true when validated.
  bool SelfCheck(int member) {
    Tickets(member).Begin(1);
    Frames(10);
    return Tickets(member).IsValidated() == 1;
  }
  // A guest's join as the session server runs it: re-armed, then its ticket to the host.
  void Join(int guest) {
    SteamNetworkTicketManager& t = Tickets(guest);
    t.RearmForJoin();
    t.Begin(0);
    const size_t before = servers[static_cast<size_t>(guest)]->verdicts.size();
    for (int i = 0; i < 30 && servers[static_cast<size_t>(guest)]->verdicts.size() == before; ++i)
      peers.frame();
    ASSERT_GT(servers[static_cast<size_t>(guest)]->verdicts.size(), before) << "no verdict came back";
  }

  vt::online::test::SimBackend world;
  online_peers::Peers peers{world};
  std::vector<TicketServer*> servers;
};

TEST(TicketManager, TheSelfCheckValidatesTheOwnTicket) {
  Room r;
  r.Add(1);
  SteamNetworkTicketManager& t = r.Tickets(0);
  t.Begin(1);
  t.Begin(1);
  EXPECT_EQ(r.Posted(0, kNetMsgStartAuth), 1) << "a second Begin before the verdict posts nothing";
  r.Frames(10);
  EXPECT_EQ(t.IsResponseReceived(), 1);
  EXPECT_EQ(t.IsValidated(), 1);
  EXPECT_NE(t.OwnTicket(), 0u);
  EXPECT_TRUE(t.HasSession(r.peers.id(0)));
  EXPECT_EQ(t.begun, 0) << "its own verdict message re-opens Begin";
  EXPECT_TRUE(r.servers[0]->memberVerdicts.empty());

  // The check again: the first session ends before the new ticket is begun (no duplicate).
  EXPECT_TRUE(r.SelfCheck(0));
  ASSERT_EQ(r.servers[0]->beginResults.size(), 2u);
  EXPECT_EQ(r.servers[0]->beginResults[1], 0);
}

TEST(TicketManager, EndWithoutATicketAnswersAtOnce) {
  Room r;
  r.Add(1);
  SteamNetworkTicketManager& t = r.Tickets(0);
  t.End(1, {});
  EXPECT_EQ(t.IsResponseReceived(), 1);
  EXPECT_EQ(t.phase, 2u);
  EXPECT_EQ(r.Posted(0, kNetMsgEndAuth), 0);
}

TEST(TicketManager, EndAfterTheSelfCheckCancelsTheTicketAndEndsTheSession) {
  Room r;
  r.Add(1);
  ASSERT_TRUE(r.SelfCheck(0));
  SteamNetworkTicketManager& t = r.Tickets(0);
  t.End(1, {});
  EXPECT_EQ(t.IsResponseReceived(), 0) << "the cancel's verdict is still to come";
  EXPECT_EQ(t.OwnTicket(), 0u);
  EXPECT_EQ(r.Posted(0, kNetMsgEndAuth), 1);
  r.Frames(10);
  EXPECT_EQ(t.IsResponseReceived(), 1);
  EXPECT_EQ(t.ended, 1);
  EXPECT_FALSE(t.HasSession(r.peers.id(0)));
}

TEST(TicketManager, AGuestsVerdictLeavesTheHostsSelfCheckAlone) {
  Room r;
  r.Add(2);
  ASSERT_TRUE(r.SelfCheck(0));
  SteamNetworkTicketManager& host = r.Tickets(0);
  const uint32_t hostTicket = host.OwnTicket();

  r.Join(1);
  SteamNetworkTicketManager& guest = r.Tickets(1);
  EXPECT_EQ(guest.authenticatedWithHost, 1);
  EXPECT_EQ(guest.mayBegin, 1);
  EXPECT_TRUE(r.Tickets(0).HasSession(r.peers.id(1)));
  r.Frames(10);  // the guest's verdict on the host's verifier
  ASSERT_EQ(r.servers[0]->memberVerdicts.size(), 1u);
  EXPECT_EQ(r.servers[0]->memberVerdicts[0], std::make_pair(r.peers.id(1), 0));

  // The guest's ticket revoked: the host hears it as the guest's, not as its own.
  r.Tickets(1).ForgetOwnTicket();
  r.Frames(10);
  ASSERT_EQ(r.servers[0]->memberVerdicts.size(), 2u);
  EXPECT_EQ(r.servers[0]->memberVerdicts[1],
            std::make_pair(r.peers.id(1), static_cast<int>(TicketResponse::TicketCanceled)));
  EXPECT_FALSE(r.Tickets(0).HasSession(r.peers.id(1)));
  EXPECT_EQ(host.IsValidated(), 1);
  EXPECT_EQ(host.OwnTicket(), hostTicket);
}

TEST(TicketManager, ARepeatedTicketIsAnsweredFromTheKeptResult) {
  Room r;
  r.Add(2);
  r.Join(1);
  ASSERT_EQ(r.servers[0]->beginResults, std::vector<int>{0});
  // Whatever the repeat carries, the session begun stands (a second begin would be refused as a
  // duplicate, and an empty ticket as invalid).
  SteamNetworkTicketManager& host = r.Tickets(0);
  EXPECT_EQ(host.OnTicket(NetMsgTicket{}, r.Address(1)), 0);
  EXPECT_EQ(r.Posted(0, kNetMsgTicketVerdict), 1);
  EXPECT_TRUE(host.HasSession(r.peers.id(1)));
}

TEST(TicketManager, AnEndNoticeEndsOnlyTheSendersSession) {
  Room r;
  r.Add(4);
  r.Join(1);
  r.Join(2);
  SteamNetworkTicketManager& host = r.Tickets(0);
  ASSERT_TRUE(host.HasSession(r.peers.id(1)));
  ASSERT_TRUE(host.HasSession(r.peers.id(2)));
  // Member 3 never joined and member 1 names member 2: only member 1's session ends.
  r.peers.enter(3);
  PostNetServerMessage(kNetMsgEndAuth, NetMsgEndAuth{r.peers.id(2)}, r.Address(0));
  r.Frames(5);
  EXPECT_TRUE(host.HasSession(r.peers.id(1)));
  EXPECT_TRUE(host.HasSession(r.peers.id(2)));
  r.peers.enter(1);
  PostNetServerMessage(kNetMsgEndAuth, NetMsgEndAuth{r.peers.id(2)}, r.Address(0));
  r.Frames(5);
  EXPECT_FALSE(host.HasSession(r.peers.id(1)));
  EXPECT_TRUE(host.HasSession(r.peers.id(2)));
}

TEST(TicketManager, FailedJoinsLeaveNoLiveTicket) {
  // Both ways out: the server forgets the ticket when the join fails, or the next join's identity
  // message cancels the one still held.
  for (bool forget : {true, false}) {
    SCOPED_TRACE(forget ? "forgotten on failure" : "cancelled by the next join");
    Room r;
    r.Add(2);
    r.servers[1]->failJoins = true;
    r.servers[1]->forgetOnFailure = forget;
    for (int join = 0; join < 20; ++join) {
      r.Join(1);
      EXPECT_EQ(r.servers[1]->verdicts.back().ok, 1) << join;
      EXPECT_EQ(r.Tickets(1).OwnTicket() != 0, !forget) << join;
    }
    // Sixteen may be live at once: every one is still to be had, but for the one held.
    r.peers.enter(1);
    uint8_t buffer[kNetTicketBytes];
    int issued = 0;
    for (int i = 0; i < 16; ++i) issued += r.peers.platform(1).auth().getTicket(buffer).handle != 0 ? 1 : 0;
    EXPECT_EQ(issued, forget ? 16 : 15);
  }
}

}  // namespace
}  // namespace ticket_manager_test
