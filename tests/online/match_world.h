// Online matches between the members of a room on a simulated world, in one test process. The
// room is made through the session server's orders; each member then runs, in its own context,
// the match steps of NetMatchStandIn and scene stubs that make the scenes' calls: the character
// select's messages through the select view, its stage step, and the battle scene's input poll
// (the joystick's net exchange through the net input link), each battle frame's input pair
// recorded. The battle engine is process-wide, so it does not run inside the members: the battle
// all of them must simulate is run before (the pads every battler plays are a function of the
// input frame and the side, so its input pairs are known), it gives the battle's last frame and
// its winner, which every member takes as its battle's end; afterwards each member's recorded
// pairs are played through the battle harness with its own main side and compared frame by frame.
#pragma once

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/input/app_joystick.h"
#include "app/input/net_input_link.h"
#include "app/net_match_views.h"
#include "battle/battle_harness.h"
#include "battle/battle_records.h"
#include "battle/round_flow.h"
#include "online/net_ctrl.h"
#include "online/net_match_stand_in.h"
#include "online/session_server.h"
#include "online/storage_transfer.h"
#include "peers.h"
#include "platform/clock.h"
#include "platform/online/world.h"
#include "rooms.h"
#include "scene/online_standins.h"

namespace online_match {

using namespace online_peers;
using namespace online_rooms;
using vt::online::sim::SimPlatform;
using vt::online::test::SimBackend;

using Pair = std::array<NetPadInput, 2>;
inline constexpr uint32_t kStartFrames = 10;

inline bool SamePad(const NetPadInput& a, const NetPadInput& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct LinkPlan {
  double latencyMs = 50;  // 3 frames
  double jitterMs = 20;   // reordering
  double loss = 0.10;
  double duplicate = 0.02;
};

struct MatchPlan {
  uint64_t seed = 1;
  LinkPlan link;
  uint16_t roomFlags = 0x2 | 0x2000;  // a player room, "LOSER SWITCHES"
  uint8_t rounds = 1;
  uint8_t roundTime = 4;  // the fastest clock: a round lasts at most 2,673 frames
  uint32_t padSeed = 5;   // the battlers' pads
};

// The pad a battler plays for an input frame.
inline HarnessPad PadOf(uint32_t padSeed, uint32_t frame, int side) {
  static HarnessScript script;
  static uint32_t scriptSeed = ~0u;
  if (scriptSeed != padSeed) {
    script = HarnessDefaultScript(padSeed);
    scriptSeed = padSeed;
  }
  return script(frame, side);
}

// What one member did in one battle.
struct BattleTrace {
  int side = -1;  // the member's side, -1 without a seat
  uint32_t seed1 = 0;
  NetSelectRecord select[2];
  uint16_t stage = 0;
  std::vector<Pair> pairs;  // by battle frame
  uint32_t stalls = 0;      // frames the exchange did not advance after the barrier
  uint32_t stallsAfterStart = 0;  // of them, at battle frames from kStartFrames on
  uint32_t stallsAfter600 = 0;    // of them, at battle frames from 600 on
  uint32_t leadAtEnd = 0;
  uint32_t endFrame = 0;
};

// The battle every member must simulate: its frames' state hashes (the viewer left out), its last
// frame and its winner.
struct LiveBattle {
  std::vector<uint64_t> hashes;
  uint32_t endFrame = 0;
  int winner = 255;
};

class MatchWorld {
 public:
  enum class Scene { kOutside, kRoom, kSelect, kBattle, kWinner };

  explicit MatchWorld(const MatchPlan& plan) : plan_(plan), world_({.seed = plan.seed, .controlLatencyFrames = 2}) {
    vt::platform::SetClock(&world_.sim().clock());
  }
  ~MatchWorld() {
    SetNetInputLink(nullptr);
    InstallNetMatchViews();
    vt::platform::SetClock(nullptr);
  }

  Peers& peers() { return peers_; }
  SimBackend& world() { return world_; }
  int size() const { return peers_.size(); }

  // Members 0 (the host) to n - 1 in one room; the host passes its seat when asked, so that
  // members 1 and 2 fight and the others watch. The links get the plan's faults once everybody
  // is in. False when the room did not form.
  bool MakeRoom(int members, bool hostPassesSeat, std::string* why) {
    for (int i = 0; i < members; ++i) peers_.add({.name = "P" + std::to_string(i), .country = "JP"});
    members_.assign(static_cast<size_t>(members), Member{});
    if (!FetchUserInfo(peers_)) return Fail(why, "user information");
    RoomPlan room;
    room.flags = plan_.roomFlags;
    room.rounds = plan_.rounds;
    room.roundTime = plan_.roundTime;
    room.privateSlots = 0;
    if (OrderRoom(peers_, 0, room) != 0 || !RunUntil(peers_, [&] { return Hosting(peers_, 0); }, 120))
      return Fail(why, "room");
    SearchPlan search;
    search.rounds = plan_.rounds;
    search.roundTime = plan_.roundTime;
    // The host passes its seat to the third member before the others join, so that it waits
    // first in the queue.
    const int beforePass = hostPassesSeat ? std::min(members, 3) : members;
    for (int g = 1; g < beforePass; ++g)
      if (!SearchAndJoin(peers_, g, search)) return Fail(why, "join of member " + std::to_string(g));
    if (hostPassesSeat) {
      peers_.enter(0);
      if (GetNetCtrl()->SendPassSeat() == 0) return Fail(why, "pass seat");
      if (!RunUntil(peers_, [&] { return SeatsAgree(true, beforePass); }, 300)) return Fail(why, "seats after the pass: " + Seats());
    }
    for (int g = beforePass; g < members; ++g)
      if (!SearchAndJoin(peers_, g, search)) return Fail(why, "join of member " + std::to_string(g));
    // Everybody sees the same seats.
    if (!RunUntil(peers_, [&] { return SeatsAgree(hostPassesSeat, members); }, 300)) return Fail(why, "seats: " + Seats());
    std::vector<SimPlatform*> users;
    for (int i = 0; i < members; ++i) users.push_back(&static_cast<SimPlatform&>(peers_.platform(i)));
    for (SimPlatform* a : users)
      for (SimPlatform* b : users)
        if (a != b)
          world_.sim().link(*a, *b).set({.latencyMs = plan_.link.latencyMs,
                                         .jitterMs = plan_.link.jitterMs,
                                         .loss = plan_.link.loss,
                                         .duplicate = plan_.link.duplicate});
    for (int i = 0; i < members; ++i) {
      peers_.enter(i);
      GetNetCtrl()->dispatcher.onDispatched = [this, i](uint32_t, const NetMsgSender& snd, uint16_t type, uint16_t,
                                                        NetMsgVerdict v) {
        dispatchLog_.push_back(std::to_string(peers_.frameNumber()) + " m" + std::to_string(i) + " t" +
                               std::to_string(type) + " from " + std::to_string(snd.member) + " " +
                               NetMsgVerdictName(v));
        if (IsNetMsgDrop(v))
          ++drops_[std::to_string(i) + " type " + std::to_string(type) + " from " + std::to_string(snd.member) + " " +
                   NetMsgVerdictName(v)];
      };
      GetNetCtrlSignal()->exchangeLog.observer = [this, i](NetExchangeEvent e, uint32_t frame, uint8_t lead) {
        dispatchLog_.push_back(std::to_string(peers_.frameNumber()) + " m" + std::to_string(i) + " exchange " +
                               std::to_string(static_cast<int>(e)) + " at " + std::to_string(frame) + " lead " +
                               std::to_string(lead));
      };
      GetNetMatchStandIn()->EnterRoom();
      members_[static_cast<size_t>(i)].scene = Scene::kRoom;
    }
    vt::online::SetCurrentContext(nullptr);
    return true;
  }

  // The battle all members must simulate, from the plan's pads; the harness is left loaded.
  LiveBattle RunLiveBattle(uint32_t seed1, int mainSide) {
    LiveBattle live;
    LoadHarness(seed1, mainSide);
    const HarnessMatchResult r = HarnessRunNetMatch(
        [&](uint32_t f, NetPadInput pair[2]) { PairOf(f, pair); }, 20000,
        [&](uint64_t) { live.hashes.push_back(BattleStateHashWithout(kHashViewer)); });
    live.endFrame = static_cast<uint32_t>(r.frames);
    live.winner = g_MatchWinnerSide;
    HarnessRelease();
    return live;
  }

  // A member's recorded pairs through the harness with its own main side: the frame where its
  // state first differs from the live battle's, or -1.
  int ReplayDiffers(const BattleTrace& t, const LiveBattle& live) {
    LoadHarness(t.seed1, t.side == 1 ? 1 : 0);
    int first = -1;
    for (uint32_t f = 0; f < live.endFrame && f < t.pairs.size(); ++f) {
      NetPadInput pair[2] = {t.pairs[f][0], t.pairs[f][1]};
      HarnessRunNetFrame(pair);
      if (BattleStateHashWithout(kHashViewer) != live.hashes[f]) {
        first = static_cast<int>(f);
        break;
      }
      if (g_RoundRestart == 255) StartNextRoundForReplay();
    }
    HarnessRelease();
    return first;
  }

  // Runs frames until every member has played battle `battle` to `live.endFrame` and is back in
  // the room, or `maxFrames` have run. The select: each battler decides its character, type and
  // colour; the side-0 battler the stage.
  bool PlayBattle(int battle, const LiveBattle* live, int maxFrames, std::string* why) {
    battle_ = battle;
    live_ = live;
    for (Member& m : members_) {
      m.traces.resize(static_cast<size_t>(battle) + 1);
      m.selectFrame = 0;
    }
    const int startBattles = BattlesDone();
    const bool done = RunUntil(
        peers_, [&] { return BattlesDone() == startBattles + size() && AllInRoom(); }, maxFrames,
        [&](int member) { SceneStub(member); });
    if (!done) return Fail(why, "battle " + std::to_string(battle) + " did not end: " + Where() + "\n" + Seats());
    return true;
  }

  // Runs frames of the room and the select until every member has taken the battle settings
  // (step 4) and knows the seeds: the live battle can then be run from them.
  bool RunToBattleSettings(int maxFrames, std::string* why) {
    live_ = nullptr;
    // The settings of the last battle stay until the next select setup.
    for (int i = 0; i < size(); ++i) {
      peers_.enter(i);
      GetNetCtrl()->battle.settings.stageDecided = 0;
    }
    const bool done = RunUntil(
        peers_,
        [&] {
          for (int i = 0; i < size(); ++i) {
            peers_.enter(i);
            if (GetNetCtrl()->battle.settings.stageDecided == 0) return false;
          }
          return true;
        },
        maxFrames, [&](int member) { SceneStub(member); });
    vt::online::SetCurrentContext(nullptr);
    if (!done) return Fail(why, "no battle settings: " + Where());
    return true;
  }

  // Runs `frames` frames of every member's stubs.
  void Run(int frames) {
    for (int f = 0; f < frames; ++f) peers_.frame([&](int member) { SceneStub(member); });
  }
  // A member's exchange: its battle frame and the known counts of both players.
  std::array<uint32_t, 3> Exchange(int member) {
    peers_.enter(member);
    const NetBattleData& b = GetNetCtrl()->battle;
    const std::array<uint32_t, 3> out{b.battleFrame, b.receivedCount[0], b.receivedCount[1]};
    vt::online::SetCurrentContext(nullptr);
    return out;
  }
  // Frames until every member's battle has passed the start barrier and run `battleFrames`.
  bool RunIntoBattle(uint32_t battleFrames, int maxFrames) {
    return RunUntil(
        peers_,
        [&] {
          for (int i = 0; i < size(); ++i)
            if (Exchange(i)[0] < battleFrames) return false;
          return true;
        },
        maxFrames, [&](int member) { SceneStub(member); });
  }

  uint32_t Seed1(int member) {
    peers_.enter(member);
    const uint32_t s = GetNetCtrl()->battle.settings.seed1;
    vt::online::SetCurrentContext(nullptr);
    return s;
  }

  const BattleTrace& Trace(int member, int battle) const {
    return members_[static_cast<size_t>(member)].traces[static_cast<size_t>(battle)];
  }
  Scene SceneOf(int member) const { return members_[static_cast<size_t>(member)].scene; }
  void SetLive(const LiveBattle* live) { live_ = live; }
  void SetBattle(int battle) {
    battle_ = battle;
    for (Member& m : members_) m.traces.resize(static_cast<size_t>(battle) + 1);
  }
  // A member whose scene stub no longer runs (its process crashed): its context stays, silent.
  void Freeze(int member) { members_[static_cast<size_t>(member)].frozen = true; }

  // The pair every member must hand its battle at an input frame.
  void PairOf(uint32_t f, NetPadInput pair[2]) const {
    for (int side = 0; side < 2; ++side)
      pair[side] = f == 0 ? NetPadInput{} : HarnessPackPad(PadOf(plan_.padSeed, f, side));
  }

 private:
  struct Member {
    Scene scene = Scene::kOutside;
    int selectFrame = 0;
    bool stageSent = false;
    bool frozen = false;
    bool afterBegun = false;
    std::string lastLog;
    std::vector<BattleTrace> traces;
  };

  bool Fail(std::string* why, const std::string& what) {
    vt::online::SetCurrentContext(nullptr);
    if (why != nullptr) *why = what;
    return false;
  }

  void LoadHarness(uint32_t seed1, int mainSide) {
    g_TimerSpeed = plan_.roundTime;
    HarnessMatchRules rules;
    rules.gameMode = 1;  // versus
    rules.cpuLevel = 2;
    rules.mainSide = static_cast<uint8_t>(mainSide);
    HarnessLoadMatch({"duelist", 0, 0}, {"duelist", 0, 1}, false, RoundStart::kGame, seed1, rules);
    g_RoundsToWin = plan_.rounds;
  }
  static void StartNextRoundForReplay() { StartNextRound(RoundStart::kGame); }

  // Every member sees the same two battlers (the host not among them when it passed its seat).
  bool SeatsAgree(bool hostPassed, int members) {
    int seats[2] = {-1, -1};
    for (int i = 0; i < members; ++i) {
      peers_.enter(i);
      const NetSession& s = GetNetCtrl()->session;
      if (s.battler[0] == nullptr || s.battler[1] == nullptr) return false;
      if (hostPassed && (s.battler[0]->index == 0 || s.battler[1]->index == 0)) return false;
      if (i == 0) seats[0] = s.battler[0]->index, seats[1] = s.battler[1]->index;
      if (s.battler[0]->index != seats[0] || s.battler[1]->index != seats[1]) return false;
    }
    return true;
  }

  // Each member's view of the seats and the queue.
  std::string Seats() {
    std::string out;
    for (int i = 0; i < size(); ++i) {
      peers_.enter(i);
      const NetSession& s = GetNetCtrl()->session;
      out += "[m" + std::to_string(i) + ":";
      for (const NetPeer& p : s.peers)
        if (p.IsConnected())
          out += " " + std::to_string(p.index) + "/f" + std::to_string(p.status.flags) + "/q" +
                 std::to_string(p.queuePosition) + "/s" + std::to_string(p.status.step);
      out += " word " + std::to_string(s.word.sessionFlags);
      out += "] ";
    }
    vt::online::SetCurrentContext(nullptr);
    return out;
  }

  bool AllInRoom() {
    for (const Member& m : members_)
      if (!m.frozen && m.scene != Scene::kRoom) return false;
    return true;
  }

  int BattlesDone() {
    int n = 0;
    for (int i = 0; i < size(); ++i) {
      peers_.enter(i);
      n += static_cast<int>(GetNetMatchStandIn()->battles());
    }
    vt::online::SetCurrentContext(nullptr);
    return n;
  }

  std::string Where() {
    std::string out;
    for (int i = 0; i < size(); ++i) {
      peers_.enter(i);
      const NetCtrl& c = *GetNetCtrl();
      char line[160];
      std::snprintf(line, sizeof line, "[m%d scene %d step %d req %d battle state %d frame %u recv %u/%u] ", i,
                    static_cast<int>(members_[static_cast<size_t>(i)].scene),
                    c.session.local ? c.session.local->status.step : -1,
                    c.session.local ? c.session.local->stepRequest : -1, GetNetMatchStandIn()->battleState(),
                    c.battle.battleFrame, c.battle.receivedCount[0], c.battle.receivedCount[1]);
      out += line;
      const NetExchangeLog& x = GetNetCtrlSignal()->exchangeLog;
      const NetDispatchCounters& d = c.dispatcher.counters();
      out += "(sent " + std::to_string(x.inputSent) + " acc " + std::to_string(x.inputAccepted) + " drop " +
             std::to_string(x.inputDropped) + " req " + std::to_string(x.requestsSent) + " wrong-state " +
             std::to_string(d[NetMsgVerdict::kWrongState]) + " wrong-recv " +
             std::to_string(d[NetMsgVerdict::kWrongReceiver]) + " wrong-sender " +
             std::to_string(d[NetMsgVerdict::kWrongSender]) + ") ";
    }
    for (const auto& [what, n] : drops_) out += "\n  drop at " + what + ": " + std::to_string(n);
    peers_.enter(0);
    out += " host's table:";
    for (const NetPeer& p : GetNetCtrl()->session.peers)
      if (p.IsConnected()) out += " " + std::to_string(p.index) + "@" + std::to_string(p.status.step);
    vt::online::SetCurrentContext(nullptr);
    return out;
  }

  void SceneStub(int i) {
    Member& m = members_[static_cast<size_t>(i)];
    if (m.frozen) return;
    NetMatchStandIn& st = *GetNetMatchStandIn();
    NetCtrl& ctrl = *GetNetCtrl();
    switch (m.scene) {
      case Scene::kOutside:
        break;
      case Scene::kRoom:
        if (st.RoomFrame()) {
          // The character select's entry: the match begins.
          st.BeginMatch();
          m.scene = Scene::kSelect;
          m.selectFrame = 0;
          m.stageSent = false;
        }
        break;
      case Scene::kSelect:
        SelectStub(i, m, ctrl);
        st.BattleFrame();
        break;
      case Scene::kBattle: {
        BattleStub(i, m, ctrl, st);
        st.BattleFrame();
        const std::string e = "bs " + std::to_string(st.battleState());
        if (e != m.lastLog) dispatchLog_.push_back(std::to_string(peers_.frameNumber()) + " m" + std::to_string(i) + " " + e);
        m.lastLog = e;
        break;
      }
      case Scene::kWinner:
        // The winner demo's entry arms the after-match sequence; its frames step it.
        if (!m.afterBegun) {
          st.BeginAfterMatch(live_ != nullptr ? live_->winner : 255);
          m.afterBegun = true;
        }
        if (st.AfterMatchFrame()) m.scene = Scene::kRoom;
        break;
    }
  }

  // The select's calls of a battler of side s: cursor and decision of the character, the type,
  // the colour, then (side 0) the stage once the stage select is on; every member leaves the
  // select through the stage step.
  void SelectStub(int i, Member& m, NetCtrl& ctrl) {
    (void)i;
    NetSelectView& view = GetNetSelectView();
    const int role = ctrl.GetBattleRole();
    const int s = role == 1 ? 0 : role == 2 ? 1 : -1;
    const int f = m.selectFrame++;
    if (s >= 0) {
      const int cell = 3 + s;
      const NetSelectViewRecord& rec = view.SelectRecord(s);
      if (f == 5) view.Send(kNetMsgCursor, {s, cell});
      if (f == 10) view.Send(kNetMsgCharacter, {s, cell});
      if (rec.characterDecided != 0 && rec.typeDecided == 0 && f % 8 == 0) {
        view.Send(kNetMsgType, {s, 1});
        view.Send(kNetMsgTypeDecided, {s, 1});
      }
      if (rec.typeDecided != 0 && rec.colourDecided == 0 && f % 8 == 4) {
        view.Send(kNetMsgColourCursor, {s, 0, 2 + s});
        view.Send(kNetMsgColourDecided, {s, 2 + s});
      }
      if (s == 0 && !m.stageSent && ctrl.session.local != nullptr && ctrl.session.local->status.step == 3) {
        view.Send(kNetMsgStageMove, {1});
        view.Send(kNetMsgStageDecided, {1});
        m.stageSent = true;
      }
    }
    if (view.SettingsFixed() == 0 || live_ == nullptr) return;
    if (view.SyncStageStep(4) == 0) return;
    // The battle scene's entry: the scenes' input poll exchanges input from now on.
    BattleTrace& t = m.traces[static_cast<size_t>(battle_)];
    t.side = s;
    t.seed1 = ctrl.battle.settings.seed1;
    std::memcpy(t.select, ctrl.battle.select, sizeof t.select);
    t.stage = ctrl.battle.settings.stage;
    GetNetCtrlSignal()->SetInputMode(1);
    m.scene = Scene::kBattle;
  }

  void BattleStub(int i, Member& m, NetCtrl& ctrl, NetMatchStandIn& st) {
    (void)i;
    if (!st.battleGo()) return;  // the whole frame waits for the start barrier
    BattleTrace& t = m.traces[static_cast<size_t>(battle_)];
    const int role = ctrl.GetBattleRole();
    const int side = role == 1 ? 0 : role == 2 ? 1 : -1;
    const uint32_t before = ctrl.battle.battleFrame;
    // The pad the battler plays for the input frame it is about to record.
    HarnessPad pads[2] = {};
    if (side >= 0) pads[0] = PadOf(plan_.padSeed, ctrl.battle.receivedCount[side], side);
    HarnessFeedPads(pads);
    recording_ = &t;
    const int ran = g_AppJoystick->ExchangeNetInput();
    recording_ = nullptr;
    if (ran == 0 || ctrl.battle.battleFrame == before) {
      ++t.stalls;
      // The host passes the barrier a frame before its guests hear BattleGo: the first frames wait.
      if (before >= kStartFrames) ++t.stallsAfterStart;
      if (before >= 600) ++t.stallsAfter600;
    }
    if (ctrl.battle.battleFrame < live_->endFrame) return;
    // The battle is over: the battle scene's end of the match.
    t.endFrame = ctrl.battle.battleFrame;
    t.leadAtEnd = ctrl.battle.leadFrames;
    GetNetCtrlSignal()->SetInputMode(0);
    st.ClearBattleGo();
    m.scene = Scene::kWinner;
    m.afterBegun = false;
  }

 public:
  // The net input link the members' battle stubs run on: the context's, with each pair handed to
  // the battle recorded.
  class RecordingLink : public ContextNetInputLink {
   public:
    explicit RecordingLink(MatchWorld& w) : w_(w) {}
    NetPadInput GetFrameInput(int player) override {
      const NetPadInput in = ContextNetInputLink::GetFrameInput(player);
      if (w_.recording_ != nullptr && (player == 0 || player == 1)) {
        const uint32_t f = GetNetCtrl()->battle.battleFrame;
        std::vector<Pair>& pairs = w_.recording_->pairs;
        if (pairs.size() <= f) pairs.resize(f + 1);
        pairs[f][static_cast<size_t>(player)] = in;
      }
      return in;
    }

   private:
    MatchWorld& w_;
  };

 private:
  MatchPlan plan_;
  SimBackend world_;
  Peers peers_{world_};
  std::vector<Member> members_;
  std::map<std::string, int> drops_;

 public:
  std::vector<std::string> dispatchLog_;

 private:
  int battle_ = 0;
  const LiveBattle* live_ = nullptr;
  BattleTrace* recording_ = nullptr;
  RecordingLink link_{*this};

 public:
  void UseRecordingLink() { SetNetInputLink(&link_); }
};

}  // namespace online_match
