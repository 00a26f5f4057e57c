// What the game sends, against what its receivers accept. Rooms on a simulated world play their
// battles through the game's sequences, and every message any member's game sends is judged, as it
// leaves the sender, by its receiver's authority table against the receiver's room as it stands at
// that moment. Table rows: who sent (the host, in a seat or not, a battler guest, a seatless guest,
// a late watcher), at which of its steps, which type, to whom.
//
// A refusal is the table's fault when the sender's and the receiver's tables agree on what the
// refused rule looks at: on both members' roles (seat, side, host, late watcher) for a refusal of
// the receiver or the sender; for a refusal of the room's state, on both standing at one step, with
// no other step asked for. Otherwise the room is moving on under the message (a stage decision that
// reaches a host still waiting for a slower guest to reach the stage select, a repeat of a request
// already taken, a seat turned meanwhile): such refusals are counted in the table, not faults.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "battle/battle_fixture.h"
#include "match_world.h"
#include "online/net_authority.h"
#include "online/networker.h"

namespace net_authority_sends_test {
namespace {

using namespace online_match;

// A member's role in its own room.
std::string RoleOf(const NetSession& s) {
  if (s.local == nullptr) return "joining";
  const bool seated = s.local->GetSide() >= 0;
  if (s.local == s.host) return seated ? "seated host" : "host";
  if ((s.local->status.flags & kNetPeerLateWatcher) != 0) return "late watcher";
  return seated ? "battler" : "seatless";
}

struct SentKey {
  std::string sender;
  int step = 0;
  uint16_t type = 0;
  std::string receiver;
  auto operator<=>(const SentKey&) const = default;
};
struct SentCount {
  int sent = 0;
  std::map<std::string, int> refused;  // by verdict
};

// Each watched member's networker hands over what it sends; the message is judged in its
// receiver's context.
class SendJudge {
 public:
  explicit SendJudge(MatchWorld& w) : w_(w) {}
  ~SendJudge() {
    for (int i = 0; i < w_.size(); ++i) {
      w_.peers().enter(i);
      if (QZSTEAM_CNetworker* n = GetContextNetworker()) n->onSend = nullptr;
    }
    vt::online::SetCurrentContext(nullptr);
  }
  void Watch(int i) {
    w_.peers().enter(i);
    GetContextNetworker()->onSend = [this, i](const NetAddress& to, std::span<const uint8_t> message) {
      Judge(i, to, message);
    };
    vt::online::SetCurrentContext(nullptr);
  }
  // Which (sender, type, receiver) were sent.
  std::set<std::tuple<std::string, uint16_t, std::string>> Sent() const {
    std::set<std::tuple<std::string, uint16_t, std::string>> out;
    for (const auto& [k, c] : table_) out.insert({k.sender, k.type, k.receiver});
    return out;
  }
  // The refusals that are the table's, one line each; the table's rows with refusals follow.
  std::string Faults() const {
    if (faults_.empty()) return "";
    std::string out = faults_;
    out += "\nrows with refusals:";
    for (const auto& [k, c] : table_)
      for (const auto& [verdict, n] : c.refused)
        out += "\n  " + k.sender + " at step " + std::to_string(k.step) + " sends type " +
               std::to_string(k.type) + " to " + k.receiver + ": " + std::to_string(n) + " of " +
               std::to_string(c.sent) + " refused, " + verdict;
    return out;
  }
  int unaddressed = 0;  // messages to nobody in the world

 private:
  // A member as one table has it: its step and the flags that make its role (-1: not there).
  struct Record {
    int step = -1;
    int role = -1;
  };
  static constexpr uint16_t kRoleFlags = kNetPeerSide1 | kNetPeerHost | kNetPeerBattler | kNetPeerLateWatcher;
  static Record RecordOf(const NetPeer* p) {
    if (p == nullptr || !p->IsConnected()) return {};
    return {p->status.step, p->status.flags & kRoleFlags};
  }
  static const NetPeer* MemberWithId(const NetSession& s, uint64_t id) {
    for (const NetPeer& p : s.peers)
      if (p.IsConnected() && p.pub.userId == id) return &p;
    return nullptr;
  }

  void Judge(int from, const NetAddress& to, std::span<const uint8_t> message) {
    Peers& peers = w_.peers();
    NetMessage m;
    const NetMsgVerdict decoded = DecodeNetMessage(message, m);
    // The session server's join handshake and voice have checks of their own.
    if (decoded == NetMsgVerdict::kServer || decoded == NetMsgVerdict::kVoice) return;
    // The receiver, and the sender's address as the receiver's networker gives it.
    int receiver = -1;
    NetAddress sender = {peers.id(from), kNetChannel, 0};
    if (IsLocalNetAddress(to)) {
      receiver = from;
      sender = to;
    } else {
      for (int j = 0; j < peers.size(); ++j)
        if (peers.id(j) == to.userId) receiver = j;
    }
    if (receiver < 0) {
      ++unaddressed;
      return;
    }
    // The sender's table: itself and the receiver.
    const NetSession& own = GetNetCtrl()->session;
    const Record self = RecordOf(own.local);
    const Record receiverThere = RecordOf(MemberWithId(own, peers.id(receiver)));
    const int request = own.local != nullptr ? own.local->stepRequest : 0;
    SentKey key{RoleOf(own), self.step, NetMsgTypeOf(message), {}};
    // The receiver's table: itself and the sender.
    peers.enter(receiver);
    const NetSession& theirs = GetNetCtrl()->session;
    key.receiver = RoleOf(theirs);
    const NetSessionView view = ViewOfSession(theirs);
    const NetMsgSender resolved = ResolveNetSender(view, sender);
    const NetMsgVerdict v =
        decoded == NetMsgVerdict::kAccepted ? CheckNetAuthority(view, resolved, m) : decoded;
    const Record them = RecordOf(theirs.local);
    const Record senderThere = RecordOf(resolved.member >= 0 ? &theirs.peers[resolved.member] : nullptr);
    peers.enter(from);

    SentCount& c = table_[key];
    ++c.sent;
    if (!IsNetMsgDrop(v)) return;
    ++c.refused[NetMsgVerdictName(v)];
    // A member still joining has no room to judge by yet.
    if (theirs.local == nullptr) return;
    // The two tables agree on what the refusal looked at: on the roles, or on both standing at one
    // step with no other asked for.
    const bool roles = v == NetMsgVerdict::kWrongReceiver || v == NetMsgVerdict::kWrongSender;
    const bool rolesAgree = self.role == senderThere.role && receiverThere.role == them.role;
    const bool sameStep = self.step == them.step && senderThere.step == self.step &&
                          receiverThere.step == them.step && request == 0;
    if (roles ? !rolesAgree : !(v == NetMsgVerdict::kWrongState && sameStep)) return;
    faults_ += "\n  frame " + std::to_string(peers.frameNumber()) + ": member " + std::to_string(from) +
               " (" + key.sender + ", step " + std::to_string(self.step) + ", request " +
               std::to_string(request) + ") sends type " + std::to_string(key.type) + " to member " +
               std::to_string(receiver) + " (" + key.receiver + ", step " + std::to_string(them.step) +
               "): " + NetMsgVerdictName(v);
  }

  MatchWorld& w_;
  std::map<SentKey, SentCount> table_;
  std::string faults_;
};

class NetAuthoritySends : public battle_test::HarnessSampleTest {};

// The select to the battle settings every member took, the battle all of them must simulate, then
// (after `midway`, once every member's battle has run 400 frames) the battle and the way back.
void PlayBattle(MatchWorld& w, int battle, const std::function<void()>& midway = {}) {
  std::string why;
  w.SetBattle(battle);
  ASSERT_TRUE(w.RunToBattleSettings(3000, &why)) << why;
  const LiveBattle live = w.RunLiveBattle(w.Seed1(0), 0);
  if (midway) {
    w.SetLive(&live);
    ASSERT_TRUE(w.RunIntoBattle(400, 3000)) << w.Where();
    ASSERT_NO_FATAL_FAILURE(midway());
  }
  ASSERT_TRUE(w.PlayBattle(battle, &live, 12000, &why)) << why;
}

bool WasSent(const SendJudge& judge, const char* sender, uint16_t type, const char* receiver) {
  return judge.Sent().count({sender, type, receiver}) != 0;
}

// The host passed its seat: members 1 and 2 fight the first battle and member 3 watches; "LOSER
// SWITCHES" seats the host for the second, which a fifth member joins while it runs. Back in the
// room the late watcher acknowledges the two who fought, and the next select starts.
TEST_F(NetAuthoritySends, ARoomOfFourThroughTwoBattlesAndALateWatcher) {
  MatchWorld w({.seed = 38});
  SendJudge judge(w);
  std::string why;
  ASSERT_TRUE(w.MakeRoom(4, true, &why)) << why;
  w.UseRecordingLink();
  for (int i = 0; i < w.size(); ++i) judge.Watch(i);

  ASSERT_NO_FATAL_FAILURE(PlayBattle(w, 0));
  int watcher = -1;
  ASSERT_NO_FATAL_FAILURE(PlayBattle(w, 1, [&] {
    watcher = w.AddMember();
    judge.Watch(watcher);
    ASSERT_TRUE(w.JoinRoom(watcher, true, &why)) << why;
  }));
  ASSERT_TRUE(w.RunScenesUntil(
      [&] {
        const NetPeer* p = w.HostsRecordOf(watcher);
        return p != nullptr && (p->status.flags & kNetPeerLateWatcher) == 0 &&
               p->status.step == kNetStepSelect;
      },
      900))
      << w.Where();

  EXPECT_EQ(judge.Faults(), "");
  EXPECT_EQ(judge.unaddressed, 0);
  // The run went through the states in question.
  const struct {
    const char* sender;
    uint16_t type;
    const char* receiver;
  } seen[] = {
      {"battler", kNetMsgBattlerAlive, "battler"},
      {"battler", kNetMsgSelectDecide, "host"},
      {"battler", kNetMsgDisconnectCount, "seated host"},
      {"seatless", kNetMsgSetupAck, "host"},
      {"late watcher", kNetMsgInputTagRequest, "seated host"},
      {"late watcher", kNetMsgSpectatorInputRequest, "seated host"},
      {"late watcher", kNetMsgSpectatorBattlerAck, "seated host"},
      {"seated host", kNetMsgInputTag, "late watcher"},
      {"seated host", kNetMsgInputFramesPair, "late watcher"},
      {"seated host", kNetMsgSpectatorBattlerInfo, "late watcher"},
      {"seated host", kNetMsgSelectDecide, "seated host"},
  };
  for (const auto& s : seen)
    EXPECT_TRUE(WasSent(judge, s.sender, s.type, s.receiver))
        << s.sender << " never sent type " << s.type << " to " << s.receiver;
}

// A room of two: the host fights the guest. Back from the battle, the guest's room has no direct
// reach until the host's next room state tells it again, and a keep-alive of the guest that comes
// first says BattlerAlive to its opponent, the host. Here the host's messages to the guest are held
// back for a second (a partition of that way alone) from the guest's return to the room, so that
// the keep-alive comes first whatever its phase.
TEST_F(NetAuthoritySends, AGuestBackInTheRoomTellsItsOpponentTheHostItIsAlive) {
  const LinkPlan link = {.latencyMs = 50, .jitterMs = 20, .loss = 0.10, .duplicate = 0.02};
  MatchWorld w({.seed = 5, .link = link});
  SendJudge judge(w);
  std::string why;
  ASSERT_TRUE(w.MakeRoom(2, false, &why)) << why;
  w.UseRecordingLink();
  for (int i = 0; i < w.size(); ++i) judge.Watch(i);

  w.SetBattle(0);
  ASSERT_TRUE(w.RunToBattleSettings(3000, &why)) << why;
  const LiveBattle live = w.RunLiveBattle(w.Seed1(0), 0);
  w.SetLive(&live);
  auto guestBack = [&] {
    w.peers().enter(1);
    const NetSession& s = GetNetCtrl()->session;
    const bool back = s.local != nullptr && s.local->stepRequest == kNetStepBackToRoom;
    vt::online::SetCurrentContext(nullptr);
    return back;
  };
  ASSERT_TRUE(w.RunScenesUntil(guestBack, 12000)) << w.Where();
  auto& host = static_cast<SimPlatform&>(w.peers().platform(0));
  auto& guest = static_cast<SimPlatform&>(w.peers().platform(1));
  w.world().sim().link(host, guest).set({.partitioned = true});
  w.Run(70);  // past the guest's status period (61 frames), far inside the silence bound (300)
  w.world()
      .sim()
      .link(host, guest)
      .set({.latencyMs = link.latencyMs,
            .jitterMs = link.jitterMs,
            .loss = link.loss,
            .duplicate = link.duplicate});
  // Both back in the room (before either readies for the next battle).
  ASSERT_TRUE(w.RunScenesUntil(
      [&] {
        for (int i = 0; i < w.size(); ++i)
          if (w.SceneOf(i) != MatchWorld::Scene::kRoom || w.Battles(i) != 1) return false;
        return true;
      },
      3000))
      << w.Where();

  EXPECT_EQ(judge.Faults(), "");
  EXPECT_TRUE(WasSent(judge, "battler", kNetMsgBattlerAlive, "seated host"));
}

}  // namespace
}  // namespace net_authority_sends_test
