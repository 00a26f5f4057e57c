// The net-battle control state: the signal bits each poll outcome raises, the completions that
// follow them, the room queries, the per-frame update's order, the card-upload gate, the receive
// log and the session server's search-result list.
#include "online/net_ctrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "online/net_message_samples.h"
#include "online/net_send_queue.h"
#include "online/network_server.h"
#include "online/online_objects.h"
#include "online/online_seams.h"
#include "platform/online/online_context.h"
#include "platform/online/sim/sim_world.h"

namespace net_ctrl_test {

using vt::online::OnlineContext;

// Indexes ScriptedServer::answer, one slot per poll, with kPollCount sizing the array. The entries
// run in the order that TheUpdateRunsItsStepsInOrder expects the update to poll them: user,
// create, close, connect, invited, leave, search, then member and kick for members 0 to 5, then
// the four battle polls.
enum Poll {
  kUserInfo,
  kCreate,
  kClose,
  kConnect,
  kInvited,
  kLeave,
  kSearch,
  kMemberState,
  kKick,
  kBattleStarted,
  kBattleReset,
  kRankStart,
  kPendingFlag,
  kPollCount,
};

// A session server whose polls answer what the test scripts (-1, nothing ordered, by default)
// and whose calls are written to a shared event list.
class ScriptedServer : public GAME_CNetworkServer {
 public:
  // The scripted result of each poll. EachPollOutcomeRaisesExactlyItsBit treats 0 as done, 100 or
  // more as failed, and any negative value as nothing to report.
  int answer[kPollCount];
  // PollMemberState and PollKick log a call for every member index, but only this index gets the
  // scripted answer. Setting it to -1 makes every member answer -1.
  int member = -1;      // the member whose state and kick polls answer; the others answer -1
  int orderAnswer = 0;  // every order
  // When null, the server records nothing. TheGuestKeepsAliveAndNeverBroadcasts clears it so that
  // only the seam lambdas' entries reach the list.
  std::vector<std::string>* events = nullptr;
  // These pointers do not own the nodes, because NewSearchResultNode hands ownership to its
  // caller. They serve only to compare identities with what GetSearchResult returns.
  std::vector<GAME_SearchResultNode*> made;  // the search-result nodes in the order they were made
  int nodesDeleted = 0;
  int resets = 0;

  // Every poll starts at -1, so a test that scripts one slot sees only that poll report.
  ScriptedServer() { std::fill(std::begin(answer), std::end(answer), -1); }

  int OrderGetUserInfo(GAME_UserInfo&) override { return Order("order user info"); }
  int OrderCreateSession(GAME_RoomParams&) override { return Order("order create"); }
  int OrderCloseSession(GAME_RoomParams&) override { return Order("order close"); }
  int OrderConnectInvitedSession(GAME_ConnectBlock&) override { return Order("order invited"); }
  int OrderLeaveSession(GAME_ConnectBlock&) override { return Order("order leave"); }
  int PollGetUserInfo(GAME_UserInfo&) override { return Answer(kUserInfo, "user"); }
  int PollCreateSession(GAME_RoomParams&) override { return Answer(kCreate, "create"); }
  int PollCloseSession(GAME_RoomParams&) override { return Answer(kClose, "close"); }
  int PollSearchSession(GAME_SearchRequest&) override { return Answer(kSearch, "search"); }
  int PollConnectSession(GAME_ConnectBlock&) override { return Answer(kConnect, "connect"); }
  int PollConnectInvitedSession(GAME_ConnectBlock&) override { return Answer(kInvited, "invited"); }
  int PollLeaveSession(GAME_ConnectBlock&) override { return Answer(kLeave, "leave"); }
  int PollSetBattleStarted() override { return Answer(kBattleStarted, "started"); }
  int PollRankRoomStart() override { return Answer(kRankStart, "rank"); }
  int PollBattleStateReset() override { return Answer(kBattleReset, "reset"); }
  int PollPendingFlag() override { return Answer(kPendingFlag, "pending"); }
  // The call is logged before the member filter is applied, so the event list shows member0 to
  // member5 on every update, whichever member answers.
  int PollMemberState(int m) override {
    const int r = Answer(kMemberState, "member" + std::to_string(m));
    return m == member ? r : -1;
  }
  int PollKick(int m) override {
    const int r = Answer(kKick, "kick" + std::to_string(m));
    return m == member ? r : -1;
  }
  void Update() override { Note("update"); }
  void EndFrame() override { Note("end frame"); }
  void ResetForNewSession() override { ++resets; }
  // Logs the type of each message handed on to the server. TheReceiveLogKeepsTheLast64Messages
  // counts these entries to show that all 65 arrivals reached the server, even though the log
  // keeps only 64.
  void HandleMessage(std::span<const uint8_t> message, const NetAddress&) override {
    Note("server " + std::to_string(NetMsgTypeOf(message)));
  }

  // The destructor counts through a pointer into the server, so a deletion is recorded after the
  // node is gone. The server must therefore outlive every node it made.
  struct CountedNode : GAME_SearchResultNode {
    int* deleted;
    explicit CountedNode(int* d) : deleted(d) {}
    ~CountedNode() override { ++*deleted; }
  };
  // Records the raw pointer before returning the node, so that made[i] is the i-th node created.
  std::unique_ptr<GAME_SearchResultNode> NewSearchResultNode() override {
    auto node = std::make_unique<CountedNode>(&nodesDeleted);
    made.push_back(node.get());
    return node;
  }

 private:
  // Writing through a null events pointer is skipped, which lets a test detach the server's log
  // while keeping its own entries.
  void Note(const std::string& e) {
    if (events != nullptr) events->push_back(e);
  }
  // Every order logs its name and returns the same orderAnswer. A test therefore scripts
  // acceptance for all orders at once.
  int Order(const std::string& e) {
    Note(e);
    return orderAnswer;
  }
  // The "poll ..." entry is written even when the answer is -1. An unscripted poll still shows up
  // in the order test.
  int Answer(Poll p, const std::string& e) {
    Note("poll " + e);
    return answer[p];
  }
};

// The addresses of members 1 and 2 in MakeRoom, on the same channel the layer uses. kGuestA is
// also the host's address when the local member is a guest.
constexpr NetAddress kGuestA{0x0100000000000201ull, kNetChannel, 0};
constexpr NetAddress kGuestB{0x0100000000000202ull, kNetChannel, 0};

// The fixture gives each test one context holding its control state, a scripted server, the send
// and receive queues, and a shared event list that both the server and the seam lambdas append to.
class NetCtrlTest : public ::testing::Test {
 protected:
  // The members are initialised in declaration order. The world must exist before addUser runs,
  // and the user must exist before the context is built on it, so moving these lines breaks
  // construction.
  vt::online::sim::SimWorld world;
  vt::online::sim::SimPlatform& user = world.addUser({});
  // A simulated user, so that the test can switch its cloud.
  std::unique_ptr<OnlineContext> context = std::make_unique<OnlineContext>(user);
  ScriptedServer* server = nullptr;
  NetCtrl* ctrl = nullptr;
  NetCtrlSignal* sig = nullptr;
  NetSendQueue* queue = nullptr;
  std::vector<std::string> events;

  // The current context is set first, because GetNetCtrl and the other getters return per-context
  // objects; EachContextHasItsOwnControlState shows them returning null with no context. The
  // server is moved into the online objects, and the test keeps only a non-owning pointer to it.
  void SetUp() override {
    vt::online::SetCurrentContext(context.get());
    InstallOnlineSeams();
    auto s = std::make_unique<ScriptedServer>();
    server = s.get();
    server->events = &events;
    GetOnlineObjects()->networkServer = std::move(s);
    ctrl = GetNetCtrl();
    sig = GetNetCtrlSignal();
    queue = GetNetSendQueue();
    InitNetQueues(*queue, kNetQueueBytes, kNetResendSlots, kNetResendSlotBytes);
  }
  // Tests replace seams with lambdas that capture this fixture. Installing them again here means
  // no later code sees captures of a fixture that has been destroyed.
  void TearDown() override {
    InstallOnlineSeams();  // the seams are process-wide
    vt::online::SetCurrentContext(nullptr);
  }

  // A room of three: 0 the local member (host or guest, battler of side 0), 1 at kGuestA (battler
  // of side 1), 2 at kGuestB (seatless).
  void MakeRoom(bool localHosts) {
    // A peer state of 2 is what a connected member holds: the creation test expects the same value
    // on the new host. The host pointer follows localHosts, so as a guest the host is member 1 at
    // kGuestA.
    NetSession& s = ctrl->session;
    for (int i = 0; i < 3; ++i) s.peers[i].state = 2;
    s.peers[0].status.flags =
        static_cast<uint16_t>((localHosts ? kNetPeerHost : kNetPeerGuest) | kNetPeerBattler);
    s.peers[1].status.flags = kNetPeerGuest | kNetPeerBattler | kNetPeerSide1;
    s.peers[2].status.flags = kNetPeerGuest;
    s.peers[1].address = kGuestA;
    s.peers[2].address = kGuestB;
    s.local = s.battler[0] = &s.peers[0];
    s.battler[1] = &s.peers[1];
    s.host = localHosts ? &s.peers[0] : &s.peers[1];
    s.word.memberCount = 3;
    s.phase = kNetPhaseConnected;
  }

  // Asserting here stops the test if the receive queue has no room for the message, rather than
  // letting it be dropped silently.
  void Receive(const NetAddress& from, const std::vector<uint8_t>& message) {
    ASSERT_TRUE(queue->receive.Append(from, message));
  }
};

// Every row is tried with five answers. 0 must raise exactly the done bits, 100 and 150 exactly
// the failed bits, and -1 and -100 nothing. The update clears both signal words before it polls,
// so each check sees only this frame's bits. Members 0 and 5 are the first and last indices
// polled.
TEST_F(NetCtrlTest, EachPollOutcomeRaisesExactlyItsBit) {
  struct Row {
    Poll poll;
    int member;
    uint32_t done0, done1, failed0, failed1;
  };
  // Most outcomes land in word 0. Battle reset, rank start and the pending flag use word 1.
  // Battle-started is split: its done bit is 0x80000000 in word 0 and its failed bit is 0x1 in
  // word 1.
  const Row rows[] = {
      {kUserInfo, -1, 0x100, 0, 0x200, 0},
      {kCreate, -1, 0x400, 0, 0x800, 0},
      {kClose, -1, 0x1000, 0, 0x2000, 0},
      {kSearch, -1, 0x4000, 0, 0x8000, 0},
      {kConnect, -1, 0x10000, 0, 0x20000, 0},
      {kInvited, -1, 0x40000, 0, 0x80000, 0},
      {kLeave, -1, 0x100000, 0, 0x20000, 0},  // no bit of its own for a failed leave
      {kMemberState, 0, 0x1000000, 0, 0x2000000, 0},
      {kMemberState, 5, 0x1000000, 0, 0x2000000, 0},
      {kKick, 0, 0x4000000, 0, 0x8000000, 0},
      {kKick, 5, 0x4000000, 0, 0x8000000, 0},
      {kBattleStarted, -1, 0x80000000, 0, 0, 0x1},
      {kBattleReset, -1, 0, 0x2, 0, 0x4},
      {kRankStart, -1, 0, 0x8, 0, 0x10},
      {kPendingFlag, -1, 0, 0x20, 0, 0x40},
  };
  for (const Row& row : rows) {
    for (int answer : {0, 100, 150, -1, -100}) {
      SCOPED_TRACE(testing::Message()
                   << "poll " << row.poll << " member " << row.member << " answer " << answer);
      std::fill(std::begin(server->answer), std::end(server->answer), -1);
      server->answer[row.poll] = answer;
      server->member = row.member;
      EXPECT_EQ(sig->NetCtrlUpdate(), 1);
      const bool done = answer == 0, failed = answer >= 100;
      EXPECT_EQ(sig->signal[0], done ? row.done0 : failed ? row.failed0 : 0u);
      EXPECT_EQ(sig->signal[1], done ? row.done1 : failed ? row.failed1 : 0u);
      // No reserved bit may be raised by any outcome.
      EXPECT_EQ(sig->TestReservedSignal(), 0);
    }
  }
}

// A failed leave has no bit of its own. It raises the connect-failed bit 0x20000 and still tears
// the session down: the phase returns to none, the local pointer is cleared, and member 1's record
// is freed.
TEST_F(NetCtrlTest, AFailedLeaveRaisesTheConnectFailedBitAndClearsTheSession) {
  MakeRoom(false);
  ctrl->session.phase = kNetPhaseClosing;
  server->answer[kLeave] = 100;
  sig->NetCtrlUpdate();
  EXPECT_EQ(sig->signal[0], 0x20000u);
  EXPECT_EQ(sig->signal[0] & 0x200000u, 0u);
  EXPECT_EQ(ctrl->session.phase, kNetPhaseNone);
  EXPECT_EQ(ctrl->session.local, nullptr);
  EXPECT_EQ(ctrl->session.peers[1].state, 0);
}

// A session ends when the close, the leave, a failed create or a failed join completes. It does
// not end for searches, kicks, a busy close (-100) or flag polls. Ending is also checked by
// memberCards[1] going from 5 to 0.
TEST_F(NetCtrlTest, WhichOutcomesEndTheSession) {
  struct Case {
    Poll poll;
    int answer;
    bool ends;
  };
  const Case cases[] = {
      {kClose, 0, true},   {kClose, 100, true},   {kCreate, 100, true},  {kLeave, 0, true},
      {kLeave, 100, true}, {kConnect, 100, true}, {kInvited, 100, true}, {kSearch, 100, false},
      {kSearch, 0, false}, {kKick, 0, false},     {kClose, -100, false}, {kPendingFlag, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "poll " << c.poll << " answer " << c.answer);
    // Each case starts from a cleared session block and a fresh hosted room, so one case's
    // teardown cannot leak into the next.
    ctrl->ResetSessionBlock();
    MakeRoom(true);
    ctrl->memberCards[1].state = 5;
    std::fill(std::begin(server->answer), std::end(server->answer), -1);
    server->answer[c.poll] = c.answer;
    server->member = 0;
    sig->NetCtrlUpdate();
    EXPECT_EQ(ctrl->IsInSession(), c.ends ? 0 : 1);
    EXPECT_EQ(ctrl->memberCards[1].state, c.ends ? 0u : 5u);
  }
}

// After creation completes, whatever room was there before is replaced by a room of one. The local
// user is host and side-0 battler in peer 0, and the room block is copied from the server's
// roomParams.
TEST_F(NetCtrlTest, CreationDoneMakesTheLocalUserTheLoneHostInSeatZero) {
  MakeRoom(false);  // whatever was there goes
  server->roomActive = 0;
  GAME_RoomParams& p = server->roomParams;
  std::strcpy(p.name, "Friday room");
  p.roomFlags = 0x1001;
  p.gameVersion = 256;
  p.maxMembers = 6;
  p.privateSlots = 2;
  p.rounds = 3;
  p.roundTime = 99;
  // Only the low byte of the filter is kept: 0x0234 arrives as 0x34.
  p.rttFilter = 0x0234;
  p.memberOption = 7;
  p.cardReference[0] = 0x11;
  p.cardReference[23] = 0x22;
  NetCtrlCardInfo& me = ctrl->cardInfo;
  me.userId = 0x0100000000000042ull;
  std::memcpy(me.name, "Host Name", 10);
  // The name buffer runs past the 32 name bytes. Bytes 32 to 39 are copied into nameExtra[0..7],
  // which the checks on 'x' and 'y' confirm.
  me.name[32] = 'x';  // the 8 bytes after the 32 of the name travel with it
  me.name[39] = 'y';
  sig->cardSharingOn = 1;
  server->answer[kCreate] = 0;

  struct Card {
    uint32_t state;
    uint8_t valid;
  };
  // The create poll keeps answering 0, so creation completes again on each pass without a reset,
  // with the same result. Only hasValidCard differs: it is 1 for card states 3 and 5, and 0 for 4
  // and 0.
  for (Card card : {Card{3, 1}, Card{5, 1}, Card{4, 0}, Card{0, 0}}) {
    SCOPED_TRACE(card.state);
    me.card.state = card.state;
    sig->NetCtrlUpdate();
    const NetSession& s = ctrl->session;
    EXPECT_EQ(server->roomActive, 1u);
    EXPECT_EQ(s.phase, kNetPhaseConnected);
    EXPECT_EQ(s.word.memberCount, 1);
    EXPECT_EQ(s.word.sessionFlags, 0x60);
    const NetPeer& host = s.peers[0];
    EXPECT_EQ(host.status.flags, 0x12);
    EXPECT_EQ(host.status.step, 1);
    EXPECT_EQ(host.state, 2);
    EXPECT_EQ(s.local, &host);
    EXPECT_EQ(s.host, &host);
    EXPECT_EQ(s.battler[0], &host);
    EXPECT_EQ(s.battler[1], nullptr);
    EXPECT_EQ(s.peers[1].state, 0);
    EXPECT_EQ(host.pub.userId, me.userId);
    EXPECT_STREQ(host.pub.name, "Host Name");
    EXPECT_EQ(host.pub.nameExtra[0], 'x');
    EXPECT_EQ(host.pub.nameExtra[7], 'y');
    EXPECT_EQ(host.pub.hasValidCard, card.valid);
    EXPECT_EQ(host.pub.memberOption, 7);
    EXPECT_EQ(host.pub.cardReference[0], 0x11);
    EXPECT_EQ(host.pub.cardReference[23], 0x22);
    EXPECT_EQ(host.pub.hasCardReference, 1);
    EXPECT_STREQ(s.room.roomName, "Friday room");
    EXPECT_EQ(s.room.roomFlags, 0x1001);
    EXPECT_EQ(s.room.protocolVersion, 256);
    EXPECT_EQ(s.room.maxMembers, 6);
    EXPECT_EQ(s.room.privateSlots, 2);
    EXPECT_EQ(s.room.maxWatchMembers, 0);
    EXPECT_EQ(s.room.rounds, 3);
    EXPECT_EQ(s.room.roundTime, 99);
    EXPECT_EQ(s.room.rttFilter, 0x34);
    EXPECT_EQ(ctrl->IsRankRoom(), 1);
    EXPECT_EQ(ctrl->GetBattleRole(), NETCTRL_BTLROLE_BATTLER_1P);
  }
}

// Both join paths, the plain connect and the invited one, take the room name, session word, battle
// settings, seed and both select blocks from the server's connect block, and then report
// connected.
TEST_F(NetCtrlTest, JoinDoneTakesTheRoomSnapshotFromTheConnectBlock) {
  NetAddress appliedHost{};
  int applied = 0;
  // The seam runs once per completed join with the connect block's host address. It runs after the
  // member count (the first field of the session word, 4 here) is set, but before the phase leaves
  // none.
  GetOnlineSeams().applyPeerTable = [&](const NetAddress& host) {
    appliedHost = host;
    ++applied;
    // The member table goes in before the battle block and the phase.
    EXPECT_EQ(ctrl->session.phase, kNetPhaseNone);
    EXPECT_EQ(ctrl->session.word.memberCount, 4);
  };
  for (Poll poll : {kConnect, kInvited}) {
    SCOPED_TRACE(poll);
    ctrl->ResetSession();
    server->roomActive = 0;
    GAME_ConnectBlock& c = server->connect;
    c.host = kGuestA;
    std::strcpy(c.room.roomName, "Joined");
    c.room.maxWatchMembers = 2;
    c.word = {4, 1, 1, 0x23};
    c.settings = net_samples::SampleSettings();
    c.seed3 = 0xA5A5;
    c.select[0] = net_samples::SampleSelect(10);
    c.select[1] = net_samples::SampleSelect(60);
    std::fill(std::begin(server->answer), std::end(server->answer), -1);
    server->answer[poll] = 0;
    const int before = applied;
    sig->NetCtrlUpdate();
    EXPECT_EQ(applied, before + 1);
    EXPECT_TRUE(SameNetAddress(appliedHost, kGuestA));
    const NetCtrl& n = *ctrl;
    EXPECT_EQ(server->roomActive, 1u);
    EXPECT_STREQ(n.session.room.roomName, "Joined");
    EXPECT_EQ(n.session.room.maxWatchMembers, 2);
    EXPECT_EQ(n.session.word.sessionFlags, 0x23);
    EXPECT_EQ(n.battle.settings.stage, c.settings.stage);
    EXPECT_EQ(n.battle.settings.seed2, c.settings.seed2);
    EXPECT_EQ(n.battle.seed3, 0xA5A5u);
    EXPECT_EQ(n.battle.select[1].name16[3], c.select[1].name16[3]);
    EXPECT_EQ(n.battle.select[0].character, c.select[0].character);
    EXPECT_EQ(n.session.phase, kNetPhaseConnected);
  }
}

// Ending the session disarms all seven resend slots by zeroing their period, whoever they were
// armed for. It also clears the phase and the host pointer.
TEST_F(NetCtrlTest, SessionEndDisarmsAllSevenResendSlots) {
  MakeRoom(true);
  const std::vector<uint8_t> m = net_samples::SampleBytes(kNetMsgKick);
  for (int slot = 0; slot < 7; ++slot) ASSERT_EQ(SetResendSlot(slot, m, kGuestA), 1);
  ctrl->OnSessionEnded();
  for (int slot = 0; slot < 7; ++slot) EXPECT_EQ(queue->slots[static_cast<size_t>(slot)].period, 0) << slot;
  EXPECT_EQ(ctrl->session.phase, kNetPhaseNone);
  EXPECT_EQ(ctrl->session.host, nullptr);
}

// An inactive room reports 1 whatever the seats hold. In an active room, no local member reports
// 0. A battler needs the opposite seat taken, and any other member needs both seats taken. Without
// the battler flag, a side-1 bit counts as seatless.
TEST_F(NetCtrlTest, HasBattlers) {
  struct Case {
    const char* name;
    uint32_t roomActive;
    int local;  // member index, -1 none
    uint16_t localFlags;
    bool seat0, seat1;
    int expected;
  };
  const Case cases[] = {
      {"inactive room, nobody", 0, -1, 0, false, false, 1},
      {"active room, no local member", 1, -1, 0, true, true, 0},
      {"side-0 battler facing a taken seat", 1, 0, kNetPeerBattler, true, true, 1},
      {"side-0 battler facing an empty seat", 1, 0, kNetPeerBattler, true, false, 0},
      {"side-1 battler facing a taken seat", 1, 1, kNetPeerBattler | kNetPeerSide1, true, true, 1},
      {"side-1 battler facing an empty seat", 1, 1, kNetPeerBattler | kNetPeerSide1, false, true, 0},
      {"seatless, both seats taken", 1, 2, 0, true, true, 1},
      {"seatless, one seat taken", 1, 2, 0, true, false, 0},
      {"seatless, side bit without battler flag", 1, 2, kNetPeerSide1, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetSession& s = ctrl->session;
    s.Reset();
    server->roomActive = c.roomActive;
    if (c.seat0) s.battler[0] = &s.peers[0];
    if (c.seat1) s.battler[1] = &s.peers[1];
    if (c.local >= 0) {
      s.local = &s.peers[c.local];
      s.local->status.flags = c.localFlags;
    }
    EXPECT_EQ(ctrl->HasBattlers(), c.expected);
  }
}

// The role is -1 with no local member, 1 and 2 for the side-0 and side-1 battlers, and 3 for
// anyone else. The opponent is the other seat's peer, and no one for a member without the battler
// flag.
TEST_F(NetCtrlTest, BattleRoleAndOpponent) {
  struct Case {
    const char* name;
    int local;
    uint16_t flags;
    int role;
    int opponent;  // member index, -1 null
  };
  const Case cases[] = {
      {"no local member", -1, 0, -1, -1},
      {"side-0 battler", 0, kNetPeerBattler | kNetPeerHost, 1, 1},
      {"side-1 battler", 1, kNetPeerBattler | kNetPeerSide1 | kNetPeerGuest, 2, 0},
      {"seatless member", 2, kNetPeerGuest, 3, -1},
      {"side bit alone is no seat", 2, kNetPeerSide1 | kNetPeerGuest, 3, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetSession& s = ctrl->session;
    s.Reset();
    s.battler[0] = &s.peers[0];
    s.battler[1] = &s.peers[1];
    if (c.local >= 0) {
      s.local = &s.peers[c.local];
      s.local->status.flags = c.flags;
    }
    EXPECT_EQ(ctrl->GetBattleRole(), c.role);
    EXPECT_EQ(s.GetOpponentPeer(), c.opponent < 0 ? nullptr : &s.peers[c.opponent]);
  }
}

// 0x04 and 0x08 mark sides 0 and 1 ready. The battle counts as started with 0x10, or when both
// ready bits are set (0x0C). 0x63 sets none of these.
TEST_F(NetCtrlTest, TheSessionFlagsTellReadySidesAndAStartedBattle) {
  struct Case {
    uint8_t flags;
    int started;
    bool side0Ready, side1Ready;
  };
  const Case cases[] = {
      {0x00, 0, false, false}, {0x04, 0, true, false},  {0x08, 0, false, true},
      {0x0C, 1, true, true},   {0x10, 1, false, false}, {0x63, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flags));
    ctrl->session.word.sessionFlags = c.flags;
    EXPECT_EQ(ctrl->IsBattleStarted(), c.started);
    EXPECT_EQ(ctrl->session.TestSideFlag(0) != 0, c.side0Ready);
    EXPECT_EQ(ctrl->session.TestSideFlag(1) != 0, c.side1Ready);
    EXPECT_EQ(ctrl->session.TestSideFlag(5) != 0, c.side1Ready);  // any non-zero side is side 1
  }
}

// Each Ex wrapper clears errorCode (from 7 to 0) whatever the answer, issues exactly one order,
// and returns its answer unchanged. Only an answer of 0 moves state.
TEST_F(NetCtrlTest, SessionOrdersMoveTheStateOnlyWhenAccepted) {
  using Op = int (*)(GAME_CNetworkServer&);
  struct Case {
    const char* name;
    Op op;
    const char* order;
    uint32_t phase;  // when accepted
    uint32_t infoState;
  };
  // The user-info order leaves the phase at the starting value 9 and moves only infoState. The
  // other orders set the ordered or closing phase.
  const Case cases[] = {
      {"user info", [](GAME_CNetworkServer& s) { return s.OrderGetUserInfoEx(); }, "order user info", 9,
       kNetInfoOrdered},
      {"create", [](GAME_CNetworkServer& s) { return s.OrderCreateSessionEx(); }, "order create",
       kNetPhaseOrdered, 0},
      {"close", [](GAME_CNetworkServer& s) { return s.OrderCloseSessionEx(); }, "order close",
       kNetPhaseClosing, 0},
      {"invited", [](GAME_CNetworkServer& s) { return s.OrderConnectInvitedEx(); }, "order invited",
       kNetPhaseOrdered, 0},
      {"leave", [](GAME_CNetworkServer& s) { return s.OrderLeaveSessionEx(); }, "order leave",
       kNetPhaseClosing, 0},
  };
  for (const Case& c : cases) {
    for (int answer : {0, 100, 102}) {
      SCOPED_TRACE(testing::Message() << c.name << " answering " << answer);
      events.clear();
      ctrl->session.phase = 9;
      ctrl->cardInfo.infoState = 0;
      server->errorCode = 7;
      server->orderAnswer = answer;
      EXPECT_EQ(c.op(*server), answer);
      EXPECT_EQ(events, std::vector<std::string>{c.order});
      EXPECT_EQ(server->errorCode, 0u);
      EXPECT_EQ(ctrl->session.phase, answer == 0 ? c.phase : 9u);
      EXPECT_EQ(ctrl->cardInfo.infoState, answer == 0 ? c.infoState : 0u);
    }
  }
}

// With no session there is no order and the result is 0. A host orders a close and a guest orders
// a leave, and either way the order's answer (102 here) is returned.
TEST_F(NetCtrlTest, CloseSessionClosesAsHostLeavesAsGuestAndDoesNothingAlone) {
  EXPECT_EQ(ctrl->CloseSession(), 0);
  EXPECT_TRUE(events.empty());
  server->orderAnswer = 102;
  MakeRoom(true);
  EXPECT_EQ(ctrl->CloseSession(), 102);
  MakeRoom(false);
  EXPECT_EQ(ctrl->CloseSession(), 102);
  EXPECT_EQ(events, (std::vector<std::string>{"order close", "order leave"}));
}

// Besides the session and battle blocks, the reset zeroes member card states, puts sessionTag at
// 255, and calls the server's ResetForNewSession exactly once.
TEST_F(NetCtrlTest, ResetSessionClearsBothBlocksAndResetsTheServer) {
  MakeRoom(true);
  ctrl->memberCards[2].state = 3;
  ctrl->battle.seed3 = 5;
  ctrl->battle.sessionTag = 3;
  ctrl->ResetSession();
  EXPECT_EQ(ctrl->session.phase, kNetPhaseNone);
  EXPECT_EQ(ctrl->session.local, nullptr);
  EXPECT_EQ(ctrl->memberCards[2].state, 0u);
  EXPECT_EQ(ctrl->battle.seed3, 0u);
  EXPECT_EQ(ctrl->battle.sessionTag, 255);
  EXPECT_EQ(server->resets, 1);
}

TEST_F(NetCtrlTest, UserInfoDoneStoresTheLocalUser) {
  GAME_UserInfo& info = server->userInfo;
  info.userId = 0x0100000000000777ull;
  // Every byte of the name is filled, so the check on byte 39 proves the full 40 bytes are copied,
  // not a string up to its terminator.
  std::memset(info.name, 'n', sizeof info.name);  // all 40 bytes are kept
  info.country = 'J' | 'P' << 8;
  info.secondWord = 0xBEEF;
  server->answer[kUserInfo] = 0;
  sig->NetCtrlUpdate();
  const NetCtrlCardInfo& me = ctrl->cardInfo;
  EXPECT_EQ(me.infoState, kNetInfoReceived);
  EXPECT_EQ(me.userId, info.userId);
  EXPECT_EQ(me.name[39], 'n');
  EXPECT_EQ(me.country, info.country);
  EXPECT_EQ(me.secondWord, 0xBEEF);
}

// The base server replaces the scripted one and reports nothing, so three updates raise no bit and
// leave the room connected. Its create order answers 100 and so moves no phase. GetPing answers
// -1.
TEST_F(NetCtrlTest, TheBaseServerReportsNothingEveryFrame) {
  GetOnlineObjects()->networkServer = std::make_unique<GAME_CNetworkServer>();
  GAME_CNetworkServer* base = GetContextNetworkServer();
  MakeRoom(true);
  for (int frame = 0; frame < 3; ++frame) {
    sig->NetCtrlUpdate();
    EXPECT_EQ(sig->signal[0], 0u);
    EXPECT_EQ(sig->signal[1], 0u);
  }
  EXPECT_EQ(ctrl->session.phase, kNetPhaseConnected);
  EXPECT_EQ(base->OrderCreateSessionEx(), 100);
  EXPECT_EQ(ctrl->session.phase, kNetPhaseConnected);
  EXPECT_EQ(base->GetPing(false), -1);
  EXPECT_EQ(base->FixedOne(), 1);
}

// 65 messages of an unknown type are queued, each from a distinct address and with a size of 4 + i
// % 5. All 65 are handed to the server. The log keeps only the newest 64, stamped with the frame
// counter as it stood when they were drained.
TEST_F(NetCtrlTest, TheReceiveLogKeepsTheLast64Messages) {
  // Type 100 is no type of the layer's: each one is logged and handed to the server.
  for (uint64_t i = 0; i < 65; ++i)
    Receive({0x0100000000000300ull + i, kNetChannel, 0}, net_samples::RawMessage(100, 4 + i % 5));
  sig->frameCounter = 41;
  sig->NetCtrlUpdate();
  EXPECT_EQ(std::count(events.begin(), events.end(), "server 100"), 65);
  const NetReceiveLog& log = ctrl->dispatcher.log();
  ASSERT_EQ(log.Count(), 64);
  for (int i = 0; i < 64; ++i) {
    // Entry i holds message i + 1. For entry 0 that is message 1: from[0] = 0x01, the low byte of
    // the user id, from[1] = 0x03, and size 4 + 1 % 5 = 5.
    const uint64_t n = static_cast<uint64_t>(i) + 1;  // the first message is gone
    const NetReceiveLogEntry& e = log.At(i);
    EXPECT_EQ(e.from[0], 0x00 + static_cast<uint8_t>(n)) << i;
    EXPECT_EQ(e.from[1], 0x03) << i;
    EXPECT_EQ(e.size, 4 + n % 5) << i;
    EXPECT_EQ(e.type, 100) << i;
    EXPECT_EQ(e.frame, 41u) << i;
  }
  // Draining leaves the receive queue empty, with both its fill and read positions back at 0.
  EXPECT_EQ(queue->receive.fill, 0u);
  EXPECT_EQ(queue->receive.read, 0u);
}

// A message resets silenceFrames only for members whose address and channel both match the sender.
// The empty address, the loopback and kGuestA's id on another channel reset nobody.
TEST_F(NetCtrlTest, AMessageClearsTheSilenceOfTheMembersAtItsAddressOnly) {
  MakeRoom(true);
  // The host keep-alive is replaced with a no-op, so that the silence counts change only through
  // received messages.
  GetOnlineSeams().hostKeepAlive = [] {};  // its own count is the room's test
  for (NetPeer& p : ctrl->session.peers) p.silenceFrames = 50;
  // Free records have the empty address too: a message from the local member must not count as
  // a sign of life from them.
  Receive({0, 0, 0}, net_samples::RawMessage(100, 4));
  Receive({kNetLoopbackUserId, 0, 0}, net_samples::RawMessage(100, 4));
  Receive({kGuestA.userId, kNetChannel + 1, 0}, net_samples::RawMessage(100, 4));  // another channel
  sig->NetCtrlUpdate();
  for (const NetPeer& p : ctrl->session.peers) EXPECT_EQ(p.silenceFrames, 50) << p.index;
  Receive(kGuestA, net_samples::RawMessage(100, 4));
  sig->NetCtrlUpdate();
  EXPECT_EQ(ctrl->session.peers[1].silenceFrames, 0);
  EXPECT_EQ(ctrl->session.peers[2].silenceFrames, 50);
}

// The update first clears the frame's signal words, the select and input flags and each member's
// preset message (5 becomes 255), and only then dispatches. The handler's output line shows this
// state at dispatch.
TEST_F(NetCtrlTest, TheUpdateRunsItsStepsInOrder) {
  MakeRoom(true);
  ctrl->session.peers[1].status.presetMessage = 5;
  sig->signal[0] = sig->signal[1] = 0xFFFFFFFF;
  sig->selectSetupSeen = 1;
  sig->inputSuppressed = 1;
  sig->cardSharingOn = 1;
  sig->cardUploadPending = 1;
  sig->frameCounter = 10;
  // The create poll completing this frame turns the room into a room of one. That is why the
  // broadcast sees a member count of 1.
  server->answer[kCreate] = 0;  // the room is made again at step 9

  ctrl->dispatcher.SetHandler(kNetMsgPeerStatus, [&](const NetMessage&, const NetMsgSender& s) {
    events.push_back("handle from " + std::to_string(s.member) + " preset " +
                     std::to_string(ctrl->session.peers[1].status.presetMessage) + " words " +
                     std::to_string(sig->signal[0] | sig->signal[1]) + " seen " +
                     std::to_string(sig->selectSetupSeen + sig->inputSuppressed));
    sig->signal[0] |= kNetSig0RoomStateChanged;
  });
  Receive(kGuestA, net_samples::SampleBytes(kNetMsgPeerStatus));
  OnlineSeams& seams = GetOnlineSeams();
  seams.hostKeepAlive = [&] {
    events.push_back("host keep-alive fill " + std::to_string(queue->receive.fill));
  };
  seams.guestKeepAlive = [&] { events.push_back("guest keep-alive"); };
  seams.broadcastRoomState = [&] {
    events.push_back("broadcast members " + std::to_string(ctrl->session.word.memberCount) + " frame " +
                     std::to_string(sig->frameCounter));
  };
  seams.syncCards = [&] { events.push_back("cards"); };
  seams.uploadCard = [&] {
    events.push_back("upload");
    return 0;
  };
  events.clear();

  EXPECT_EQ(sig->NetCtrlUpdate(), 1);
  // The order checked here: dispatch, the host keep-alive after the queue is drained (fill 0), the
  // server update, every poll, the broadcast with the counter already at 11, card sync, card
  // upload, and end frame.
  std::vector<std::string> expected = {"handle from 1 preset 255 words 0 seen 0", "host keep-alive fill 0",
                                       "update"};
  for (const char* p : {"user", "create", "close", "connect", "invited", "leave", "search"})
    expected.push_back(std::string("poll ") + p);
  for (const char* p : {"member", "kick"})
    for (int m = 0; m < 6; ++m) expected.push_back("poll " + std::string(p) + std::to_string(m));
  for (const char* p : {"started", "reset", "rank", "pending"}) expected.push_back(std::string("poll ") + p);
  for (const char* e : {"broadcast members 1 frame 11", "cards", "upload", "end frame"})
    expected.push_back(e);
  EXPECT_EQ(events, expected);
  // The message was logged at frame 10, before the counter moved on to the 11 that the broadcast
  // saw.
  EXPECT_EQ(ctrl->dispatcher.log().At(0).frame, 10u);  // logged before the counter moved on
}

// As a guest, the update runs only the guest keep-alive. It does not broadcast even though the
// room-state-changed bit is raised this frame.
TEST_F(NetCtrlTest, TheGuestKeepsAliveAndNeverBroadcasts) {
  MakeRoom(false);
  OnlineSeams& seams = GetOnlineSeams();
  seams.hostKeepAlive = [&] { events.push_back("host"); };
  seams.guestKeepAlive = [&] { events.push_back("guest"); };
  seams.broadcastRoomState = [&] { events.push_back("broadcast"); };
  ctrl->dispatcher.SetHandler(kNetMsgRoomState, [&](const NetMessage&, const NetMsgSender&) {
    sig->signal[0] |= kNetSig0RoomStateChanged;
  });
  Receive(kGuestA, net_samples::SampleBytes(kNetMsgRoomState));  // member 1 hosts this room
  server->events = nullptr;
  sig->NetCtrlUpdate();
  EXPECT_EQ(sig->signal[0], kNetSig0RoomStateChanged);
  EXPECT_EQ(events, std::vector<std::string>{"guest"});
}

// An upload is tried only with cloud, sharing and a pending card all on. A busy answer (-100)
// keeps the card pending for the next frame. Any other answer, including a refusal of 100 or -1,
// clears it.
TEST_F(NetCtrlTest, TheCardUploadGate) {
  struct Case {
    const char* name;
    bool cloud;
    uint8_t sharing, pending;
    int answer;
    bool uploads;
    uint8_t pendingAfter;
  };
  const Case cases[] = {
      {"cloud off", false, 1, 1, 0, false, 1},      {"sharing off", true, 0, 1, 0, false, 1},
      {"nothing pending", true, 1, 0, 0, false, 0}, {"busy", true, 1, 1, -100, true, 1},
      {"handed over", true, 1, 1, 0, true, 0},      {"refused", true, 1, 1, 100, true, 0},
      {"another answer", true, 1, 1, -1, true, 0},
  };
  int uploads = 0, answer = 0;
  GetOnlineSeams().uploadCard = [&] {
    ++uploads;
    return answer;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world.setCloud(user, c.cloud);
    sig->cardSharingOn = c.sharing;
    sig->cardUploadPending = c.pending;
    answer = c.answer;
    uploads = 0;
    sig->NetCtrlUpdate();
    EXPECT_EQ(uploads, c.uploads ? 1 : 0);
    EXPECT_EQ(sig->cardUploadPending, c.pendingAfter);
  }
}

// FillSearchResultList builds 20 nodes. GetSearchResult(n) must return the n-th node in creation
// order wherever the previous lookup left off, and null for any index outside 0 to 19.
TEST_F(NetCtrlTest, SearchResultsAreFoundFromTheCursorEitherWayOrFromTheHead) {
  server->FillSearchResultList();
  ASSERT_EQ(server->made.size(), 20u);
  ASSERT_EQ(server->SearchResultNodeCount(), 20);
  // A run that walks back from the cursor (15, 10), from the head (3), forward from the cursor
  // (18), to the same node (18) and off either end.
  const int run[] = {-1, 0, 19, 20, 15, 10, 3, 18, 18, 7, 19, 0, -5, 1000, 12};
  for (int n : run) {
    SCOPED_TRACE(n);
    GAME_SearchResultNode* expected = n >= 0 && n < 20 ? server->made[static_cast<size_t>(n)] : nullptr;
    EXPECT_EQ(server->GetSearchResult(n), expected);
  }
  // Deleting destroys all 20 nodes, which the destructor count shows, and leaves a list that
  // returns null even for index 0.
  server->DeleteSearchResults();
  EXPECT_EQ(server->nodesDeleted, 20);
  EXPECT_EQ(server->SearchResultNodeCount(), 0);
  EXPECT_EQ(server->GetSearchResult(0), nullptr);
}

// Control state and signal are looked up through the current context. A second context gets its
// own pair, each context returns the same pointers on repeated calls, and with no context both
// getters return null.
TEST_F(NetCtrlTest, EachContextHasItsOwnControlState) {
  auto other = std::make_unique<OnlineContext>(vt::online::CreatePlatform({}));
  vt::online::SetCurrentContext(other.get());
  NetCtrl* otherCtrl = GetNetCtrl();
  EXPECT_NE(otherCtrl, ctrl);
  EXPECT_NE(GetNetCtrlSignal(), sig);
  EXPECT_EQ(GetNetCtrl(), otherCtrl);
  vt::online::SetCurrentContext(context.get());
  EXPECT_EQ(GetNetCtrl(), ctrl);
  vt::online::SetCurrentContext(nullptr);
  EXPECT_EQ(GetNetCtrl(), nullptr);
  EXPECT_EQ(GetNetCtrlSignal(), nullptr);
}

}  // namespace net_ctrl_test
