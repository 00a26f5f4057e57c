// One member of a room in one online context over a simulated user, with a session server that
// records kicks and leaves and, like the lobby, knows every member's address: the room tests'
// fixture for a host (members join through AddPeer) and for a guest (the table of a joined room).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "online/net_ctrl.h"
#include "online/net_messages.h"
#include "online/net_send_queue.h"
#include "online/network_server.h"
#include "online/online_objects.h"
#include "online/online_random.h"
#include "online/online_seams.h"
#include "online/room_membership.h"
#include "platform/online/online_context.h"
#include "platform/online/sim/sim_world.h"

namespace room_fixture {

class RoomServer : public GAME_CNetworkServer {
 public:
  std::vector<int> kicks;
  std::vector<uint64_t> refused;  // the users kept out of the room
  int leaves = 0;
  int leaveAnswer = 0;
  int ping = -1;
  std::vector<bool> pingRestarts;
  uint32_t lobbyChannel = kNetChannel;

  int KickMember(int index) override {
    kicks.push_back(index);
    return 0;
  }
  void RefuseForRoom(uint64_t userId) override { refused.push_back(userId); }
  int OrderLeaveSession(GAME_ConnectBlock&) override {
    ++leaves;
    return leaveAnswer;
  }
  int GetPing(bool restart) override {
    pingRestarts.push_back(restart);
    return ping;
  }
  // The lobby knows where every member is: its user id on the room's channel.
  int PrepareMemberTable(NetPeer* peers, const NetPeerPublic* pub, const NetPeerStatus* status) override {
    for (int i = 0; i < kNetMaxPeers; ++i)
      if (status[i].flags != 0) peers[i].address = {pub[i].userId, lobbyChannel, 0};
    return 0;
  }
};

inline uint64_t Id(int member) { return 0x0100000000000100ull + static_cast<uint64_t>(member); }
inline NetAddress Addr(int member) { return {Id(member), kNetChannel, 0}; }
inline constexpr NetAddress kLoopback{kNetLoopbackUserId, 0, 0};

template <class Body>
std::vector<uint8_t> Msg(uint16_t type, const Body& body) {
  std::vector<uint8_t> bytes(kNetMsgMaxBytes);
  bytes.resize(BuildNetMessage(type, body, bytes));
  EXPECT_FALSE(bytes.empty()) << type;
  return bytes;
}

inline NetRoomSettings ValidSettings() {
  NetRoomSettings r;
  std::strcpy(r.roomName, "Room");
  r.protocolVersion = 256;
  r.maxMembers = 6;
  r.privateSlots = 1;
  r.rounds = 2;
  r.roundTime = 2;
  return r;
}

// A room of three as its host sends it: 0 the host (side 0), 1 a guest on side 1, 2 a seatless
// guest; member 1 is the local user of the guest fixture.
inline NetMsgMemberTable GuestTable(NetSessionWord& word) {
  NetMsgMemberTable t;
  const uint16_t flags[3] = {kNetPeerHost | kNetPeerBattler, kNetPeerGuest | kNetPeerBattler | kNetPeerSide1,
                             kNetPeerGuest};
  for (int i = 0; i < 3; ++i) {
    t.pub[i].userId = Id(i);
    std::snprintf(t.pub[i].name, sizeof t.pub[i].name, "member %d", i);
    t.status[i].flags = flags[i];
    t.status[i].step = 1;
  }
  word = {3, 0, 0, kNetSessionSide0Direct | kNetSessionSide1Direct};
  return t;
}

// The public and status parts of every record and the session word: what the host sends.
inline std::string TableKey(const NetSession& s) {
  std::string key(reinterpret_cast<const char*>(&s.word), sizeof s.word);
  for (const NetPeer& p : s.peers) {
    key.append(reinterpret_cast<const char*>(&p.pub), sizeof p.pub);
    NetPeerStatus status = p.status;
    status.presetMessage = 255;  // a preset lives for one room state
    key.append(reinterpret_cast<const char*>(&status), sizeof status);
  }
  return key;
}

// Everything of the room a handler may change, link fields and seats included.
inline std::string RoomKey(const NetSession& s) {
  std::string key = TableKey(s);
  for (const NetPeer& p : s.peers)
    key += std::to_string(p.state) + "," + std::to_string(p.queuePosition) + "," +
           std::to_string(p.opponentReachable) + ";";
  auto index = [&](const NetPeer* p) { return std::to_string(p != nullptr ? p - s.peers : -1); };
  key += index(s.local) + index(s.host) + index(s.battler[0]) + index(s.battler[1]);
  return key;
}

class RoomTest : public ::testing::Test {
 protected:
  vt::online::sim::SimWorld world;
  vt::online::sim::SimPlatform& user = world.addUser({});
  std::unique_ptr<vt::online::OnlineContext> context = std::make_unique<vt::online::OnlineContext>(user);
  RoomServer* server = nullptr;
  NetCtrl* ctrl = nullptr;
  NetCtrlSignal* sig = nullptr;
  NetSendQueue* queue = nullptr;

  void SetUp() override {
    vt::online::SetCurrentContext(context.get());
    InstallOnlineSeams();
    auto s = std::make_unique<RoomServer>();
    server = s.get();
    GetOnlineObjects()->networkServer = std::move(s);
    ctrl = GetNetCtrl();
    sig = GetNetCtrlSignal();
    queue = GetNetSendQueue();
    InitNetQueues(*queue, kNetQueueBytes, kNetResendSlots, kNetResendSlotBytes);
    AllocateRandomGenerators();
  }
  void TearDown() override {
    InstallOnlineSeams();  // the seams are process-wide
    vt::online::SetCurrentContext(nullptr);
  }

  NetSession& session() { return ctrl->session; }
  NetPeer& peer(int i) { return ctrl->session.peers[i]; }

  // The local user (member 0) creates a room and hosts it.
  void Host() {
    ctrl->cardInfo.userId = Id(0);
    std::strcpy(ctrl->cardInfo.name, "Host");
    GAME_RoomParams& p = server->roomParams;
    std::strcpy(p.name, "Room");
    p.gameVersion = 256;
    p.maxMembers = 6;
    p.rounds = 2;
    sig->OnSessionCreated();
  }
  // Member m joins the hosted room; its index.
  int Join(int m, bool watchOnly = false, bool privateSlot = false, bool duringBattle = false) {
    char name[40] = {};
    std::snprintf(name, 32, "guest %d", m);
    const NetAddress a = Addr(m);
    return session().AddPeer(name, static_cast<uint32_t>(Id(m)), static_cast<uint32_t>(Id(m) >> 32), 0,
                             privateSlot, watchOnly, &a, nullptr, duringBattle, 0, 0);
  }

  // The local user (member 1) has joined the room of GuestTable, hosted by member 0.
  void Guest() {
    ctrl->cardInfo.userId = Id(1);
    NetSessionWord word;
    const NetMsgMemberTable table = GuestTable(word);
    GAME_ConnectBlock& c = server->connect;
    c.host = Addr(0);
    c.room = ValidSettings();
    c.word = word;
    std::copy(std::begin(table.pub), std::end(table.pub), c.pub);
    std::copy(std::begin(table.status), std::end(table.status), c.status);
    ctrl->OnSessionJoined();
    ASSERT_NE(session().local, nullptr);
    ASSERT_EQ(session().local, &peer(1));
  }

  void Receive(const NetAddress& from, const std::vector<uint8_t>& message) {
    ASSERT_TRUE(queue->receive.Append(from, message));
  }
  void Frame() { sig->NetCtrlUpdate(); }

  struct Sent {
    NetAddress to;
    std::vector<uint8_t> message;
    uint16_t type() const { return NetMsgTypeOf(message); }
  };
  // What the member queued since the send buffer was last emptied; empties it.
  std::vector<Sent> TakeSent() {
    std::vector<Sent> out;
    size_t pos = 0;
    const std::span<const uint8_t> bytes(queue->send.data.get(), queue->send.fill);
    NetQueueEntry e;
    while (pos < bytes.size() && ReadNetQueueEntry(bytes.subspan(pos), e)) {
      out.push_back({e.address, std::vector<uint8_t>(e.message.begin(), e.message.end())});
      pos += kNetAddressBytes + e.message.size();
    }
    queue->send.Rewind();
    return out;
  }
};

}  // namespace room_fixture
