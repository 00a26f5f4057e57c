// Online matches between the members of a room on a simulated world, in one test process. The
// room is made through the session server's orders; each member then runs, in its own context and
// with an online-mode manager of its own, the game's sequences: the player room screen (a seated
// player presses decide to declare itself ready), the manager's frame with its battle sequence
// from the select to the end of the match, and the winner demo's after-match sequence that hands
// the match back to the room. Scene stubs make the other scenes' calls: the character select's
// messages through the select view, its stage step, and the battle scene's input poll (the
// joystick's net exchange through the net input link), each battle frame's input pair
// recorded. The battle engine is process-wide, so it does not run inside the members: the battle
// all of them must simulate is run before (the pads every battler plays are a function of the
// input frame and the side, so its input pairs are known), it gives the battle's last frame and
// its winner, which every member takes as its battle's end; afterwards each member's recorded
// pairs are played through the battle harness with its own main side and compared frame by frame.
// Members may join the running room (a late watcher waits in the room screen, as the game keeps
// it there, while the test drives the input exchange's catch-up to watch the battle from the input
// the host feeds it), and a member's game may crash and start again over the same user and cloud.
// Every member's cloud and card sharing are on, as the network menu's start finds them on the
// service.
// Every message dispatched, with its verdict, goes to one log: the determinism check's digest and
// the failure report's count of drops both read it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Replay/replay_controller.h"
#include "app/input/app_joystick.h"
#include "app/input/net_input_link.h"
#include "app/net_match_views.h"
#include "battle/battle_harness.h"
#include "battle/battle_records.h"
#include "battle/round_flow.h"
#include "netmode/net_mode_member.h"
#include "netmode/net_seq_match_result.h"
#include "netmode/net_seq_player_room.h"
#include "netmode/steam_network_manager.h"
#include "online/match_steps.h"
#include "online/net_ctrl.h"
#include "online/online_client.h"
#include "online/select_sync.h"
#include "online/session_server.h"
#include "online/storage_transfer.h"
#include "peers.h"
#include "platform/clock.h"
#include "platform/online/world.h"
#include "rooms.h"
#include "scene/game_modes.h"
#include "scene/online_match.h"
#include "scene/vs_presentation.h"

namespace online_match {

using namespace online_peers;
using namespace online_rooms;
using vt::online::sim::SimPlatform;
using vt::online::test::SimBackend;

using Pair = std::array<NetPadInput, 2>;
inline constexpr uint32_t kStartFrames = 10;
// A seated player presses decide again while the room does not show it ready (a lost message).
inline constexpr int kReadyRepeatFrames = 30;
// The winner demo's dark fade after the after-match sequence is done (its input delay is over by
// then and the player presses at once).
inline constexpr int kWinnerFadeFrames = 30;

inline bool SamePad(const NetPadInput& a, const NetPadInput& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A seated player declares itself ready once two members are seated, everybody is back in the
// room (unless `whileAway`: the room screen sends the ready from a seat whoever is still away) and
// the room does not show its side ready.
inline bool WantsReady(const NetCtrl& ctrl, bool whileAway = false) {
  const NetSession& s = ctrl.session;
  const int role = ctrl.GetBattleRole();
  const int side = role == NETCTRL_BTLROLE_BATTLER_1P ? 0 : role == NETCTRL_BTLROLE_BATTLER_2P ? 1 : -1;
  if (side < 0 || s.battler[0] == nullptr || s.battler[1] == nullptr) return false;
  int members = 0;
  for (const NetPeer& p : s.peers) {
    if (!p.IsConnected()) continue;
    ++members;
    if (p.status.step != kNetStepRoom && !whileAway) return false;
  }
  return members >= 2 && !s.SideReadyShown(side);
}

struct LinkPlan {
  double latencyMs = 50;  // 3 frames
  double jitterMs = 20;   // reordering
  double loss = 0.10;
  double duplicate = 0.02;
};

struct MatchPlan {
  uint64_t seed = 1;
  LinkPlan link = {};
  uint16_t roomFlags = 0x2 | 0x2000;  // a player room, "LOSER SWITCHES"
  uint8_t rounds = 1;
  uint8_t roundTime = 4;  // the fastest clock: a round lasts at most 2,673 frames
  uint32_t padSeed = 5;   // the battlers' pads
  // The frames of the VS screen between the select's stage step and the battle scene: its whole
  // show, nobody skips it.
  int vsScreenFrames = static_cast<int>(kVsShowLength * 60);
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
  std::vector<Pair> pairs;        // by battle frame
  uint32_t stalls = 0;            // frames the exchange did not advance after the barrier
  uint32_t stallsAfterStart = 0;  // of them, at battle frames from kStartFrames on
  uint32_t stallsAfter600 = 0;    // of them, at battle frames from 600 on
  uint32_t leadAtEnd = 0;
  uint32_t endFrame = 0;
  // A late watcher's catch-up modes, in the order it went through them.
  std::vector<uint32_t> catchUpModes;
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
  // kWatch: a member that joined the room while a battle ran watches that battle from the input the
  // host feeds it; kBackFromWatch: its watch is over, it waits for the host to have it back.
  enum class Scene { kOutside, kRoom, kSelect, kBattle, kWinner, kWatch, kBackFromWatch };

  explicit MatchWorld(const MatchPlan& plan)
      : plan_(plan), world_({.seed = plan.seed, .controlLatencyFrames = 2}) {
    vt::platform::SetClock(&world_.sim().clock());
    // The players' presses in the room go through the joystick's menu banks.
    if (g_AppJoystick == nullptr) StartAppJoystick();
  }
  ~MatchWorld() {
    SetSteamNetworkManager(nullptr);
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
    members_.clear();
    members_.resize(static_cast<size_t>(members));
    if (!FetchUserInfo(peers_)) return Fail(why, "user information");
    for (int i = 0; i < members; ++i) ShareCards(i);
    RoomPlan room;
    room.flags = plan_.roomFlags;
    room.rounds = plan_.rounds;
    room.roundTime = plan_.roundTime;
    room.privateSlots = 0;
    if (OrderRoom(peers_, 0, room) != 0 || !RunUntil(
                                               peers_, [&] { return Hosting(peers_, 0); }, 120))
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
      if (!RunUntil(
              peers_, [&] { return SeatsAgree(true, beforePass); }, 300))
        return Fail(why, "seats after the pass: " + Seats());
    }
    for (int g = beforePass; g < members; ++g)
      if (!SearchAndJoin(peers_, g, search)) return Fail(why, "join of member " + std::to_string(g));
    // Everybody sees the same seats.
    if (!RunUntil(
            peers_, [&] { return SeatsAgree(hostPassesSeat, members); }, 300))
      return Fail(why, "seats: " + Seats());
    std::vector<SimPlatform*> users;
    for (int i = 0; i < members; ++i) users.push_back(&static_cast<SimPlatform&>(peers_.platform(i)));
    for (SimPlatform* a : users)
      for (SimPlatform* b : users)
        if (a != b) world_.sim().link(*a, *b).set(LinkParams());
    for (int i = 0; i < members; ++i) EnterRoom(i);
    vt::online::SetCurrentContext(nullptr);
    return true;
  }

  // A new member over a new user of the world, its links with the plan's faults: its index. It
  // stays outside until JoinRoom.
  int AddMember() {
    const int i = peers_.add({.name = "P" + std::to_string(size()), .country = "JP"});
    members_.resize(static_cast<size_t>(size()));
    ShareCards(i);
    auto& self = static_cast<SimPlatform&>(peers_.platform(i));
    for (int j = 0; j < size(); ++j) {
      if (j == i) continue;
      auto& other = static_cast<SimPlatform&>(peers_.platform(j));
      world_.sim().link(self, other).set(LinkParams());
      world_.sim().link(other, self).set(LinkParams());
    }
    vt::online::SetCurrentContext(nullptr);
    return i;
  }

  // The member's game crashes: its connection to the service drops at once (the service leaves
  // its lobbies and tells the members it had sessions with) and its online objects are gone, so
  // its context steps nothing from now on. The service logs the user on again a second later, as
  // it does for a game started again; the store (its cloud) is kept.
  void Crash(int member) {
    Member& m = members_[static_cast<size_t>(member)];
    m.frozen = true;
    m.scene = Scene::kOutside;
    world_.sim().dropConnection(static_cast<SimPlatform&>(peers_.platform(member)));
    peers_.enter(member);
    FreeNetQueues();
    vt::online::CurrentContext()->setObjects(nullptr);
    vt::online::SetCurrentContext(nullptr);
  }

  // The crashed member's game starts again once the service has it logged on: fresh online
  // objects in its context over the same user and cloud, started as the game starts them, with
  // its user information fetched. False when the service never had it back.
  bool Restart(int member, std::string* why) {
    Platform& platform = peers_.platform(member);
    if (!RunUntil(
            peers_, [&] { return platform.identity().loggedOn(); }, 300, Scenes()))
      return Fail(why, "the service never logged the user on again");
    peers_.enter(member);
    vt::online::CurrentContext()->setObjects(nullptr);
    InitOnlineSystem();
    Member& m = members_[static_cast<size_t>(member)];
    Member fresh;
    fresh.traces = std::move(m.traces);
    m = std::move(fresh);
    ShareCards(member);
    peers_.enter(member);
    GetContextNetworkServer()->OrderGetUserInfoEx();
    const bool info = RunUntil(
        peers_,
        [&] {
          peers_.enter(member);
          return GetNetCtrl()->cardInfo.infoState == kNetInfoReceived;
        },
        60, Scenes());
    vt::online::SetCurrentContext(nullptr);
    if (!info) return Fail(why, "no user information after the restart");
    return true;
  }

  // The member searches the plan's room and joins it while everybody else's scenes run; then it
  // enters the room screen and, with `watch`, watches the battle that runs from there. False when
  // it could not join.
  bool JoinRoom(int member, bool watch, std::string* why) {
    SearchPlan search;
    search.rounds = plan_.rounds;
    search.roundTime = plan_.roundTime;
    if (OrderSearch(peers_, member, search) != 0 ||
        !RunUntil(
            peers_, [&] { return ServerOf(peers_, member).SearchState() == 0; }, 120, Scenes()) ||
        ServerOf(peers_, member).validResults <= 0)
      return Fail(why, "search of member " + std::to_string(member));
    if (OrderJoin(peers_, member) != 0 ||
        !RunUntil(
            peers_, [&] { return JoinState(peers_, member) == kJoinJoined; }, 600, Scenes()))
      return Fail(why, "join of member " + std::to_string(member));
    EnterRoom(member);
    if (watch) members_[static_cast<size_t>(member)].scene = Scene::kWatch;
    vt::online::SetCurrentContext(nullptr);
    return true;
  }

  // The battle all members must simulate, from the plan's pads; the harness is left loaded.
  LiveBattle RunLiveBattle(uint32_t seed1, int mainSide) {
    LiveBattle live;
    LoadHarness(seed1, mainSide);
    const HarnessMatchResult r =
        HarnessRunNetMatch([&](uint32_t f, NetPadInput pair[2]) { PairOf(f, pair); }, 20000,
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

  // Runs frames until every member (but frozen ones) has played battle `battle` to `live.endFrame`
  // and is back in the room, or `maxFrames` have run. The select: each battler decides its character, type
  // and colour; the side-0 battler the stage.
  bool PlayBattle(int battle, const LiveBattle* live, int maxFrames, std::string* why) {
    battle_ = battle;
    live_ = live;
    for (Member& m : members_) {
      m.traces.resize(static_cast<size_t>(battle) + 1);
      m.selectFrame = 0;
    }
    const int startBattles = BattlesDone();
    playing_ = true;
    const bool done = RunUntil(
        peers_, [&] { return BattlesDone() == startBattles + Running() && AllInRoom(); }, maxFrames,
        Scenes());
    playing_ = false;
    if (!done)
      return Fail(why, "battle " + std::to_string(battle) + " did not end: " + Where() + "\n" + Seats());
    return true;
  }

  // Runs frames of the room and the select until every member (but frozen ones) has taken the
  // battle settings (step 4) and knows the seeds: the live battle can then be run from them.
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
            if (!members_[static_cast<size_t>(i)].frozen && GetNetCtrl()->battle.settings.stageDecided == 0)
              return false;
          }
          return true;
        },
        maxFrames, Scenes());
    vt::online::SetCurrentContext(nullptr);
    if (!done) return Fail(why, "no battle settings: " + Where());
    return true;
  }

  // Frames of every member's stubs until `done` (checked before each frame) or `maxFrames`.
  bool RunScenesUntil(const std::function<bool()>& done, int maxFrames) {
    return RunUntil(peers_, done, maxFrames, Scenes());
  }
  // Runs `frames` frames of every member's stubs.
  void Run(int frames) {
    for (int f = 0; f < frames; ++f) peers_.frame(Scenes());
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
        maxFrames, Scenes());
  }

  // The member's disconnect record of a player room as the service stores it.
  bool HasDisconnectRecord(int member) {
    return world_.sim().store().file(peers_.id(member), "DISCONNECTP.UMS").has_value();
  }
  // The disconnect count the member's storage transfer read at its last battle start, and the
  // one the host holds for it (-1 when the host does not have the member).
  std::array<int, 2> DisconnectCounts(int member) {
    peers_.enter(member);
    const int read = static_cast<int>(GetNetCtrlSignal()->DisconnectCountAtStart());
    const NetPeer* held = HostsRecordOf(member);
    return {read, held != nullptr ? held->status.disconnectCount : -1};
  }
  // The host's record of a member (nullptr when the host does not have it).
  const NetPeer* HostsRecordOf(int member) {
    const vt::online::UserId id = peers_.id(member);
    peers_.enter(0);
    const NetPeer* out = nullptr;
    for (const NetPeer& p : GetNetCtrl()->session.peers)
      if (p.IsConnected() && p.pub.userId == id) out = &p;
    vt::online::SetCurrentContext(nullptr);
    return out;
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
  // The member's online-mode manager, with the messages it showed.
  net_mode_member::NetModeMember& Online(int member) { return members_[static_cast<size_t>(member)].online; }
  // Matches the member played that ended back in the room.
  uint32_t Battles(int member) const { return members_[static_cast<size_t>(member)].battles; }
  // The battle sequence's outcome of each match the member played (0 ended normally, 3 given up
  // back to the room).
  const std::vector<int32_t>& MatchOutcomes(int member) const {
    return members_[static_cast<size_t>(member)].matchOutcomes;
  }
  // After the member's manager ran its frame: the outcome of a match it left.
  void NoteMatchOutcome(int member) {
    Member& m = members_[static_cast<size_t>(member)];
    const SteamNetworkManager& manager = *m.online.manager;
    if (m.lastNetMode == kNetModePlayerMatch && manager.netMode != kNetModePlayerMatch)
      m.matchOutcomes.push_back(manager.battle.result);
    m.lastNetMode = manager.netMode;
  }
  void SetLive(const LiveBattle* live) { live_ = live; }
  void SetBattle(int battle) {
    battle_ = battle;
    for (Member& m : members_) m.traces.resize(static_cast<size_t>(battle) + 1);
  }
  // While held, no member's scenes run (their contexts do): the players wait in their screens.
  void Hold(bool on) { held_ = on; }
  // A member whose scene stub no longer runs (its game froze): its context stays and still answers.
  // The member's battle loads `frames` longer than everybody else's (its VS screen waits for it).
  void SlowLoad(int member, int frames) { members_[static_cast<size_t>(member)].extraLoad = frames; }
  void Freeze(int member) { members_[static_cast<size_t>(member)].frozen = true; }
  // Its scene stub runs again from where it stopped.
  void Thaw(int member) { members_[static_cast<size_t>(member)].frozen = false; }
  // Runs once in every frame of the members' stubs, before the first member's (a client of the
  // world that is not a member talks there).
  std::function<void()> everyFrame;
  // The seated players press ready back in the room without waiting for the others to be back:
  // the room screen sends it from a seat, and the host leaves it unanswered while a member is away.
  bool readyWhileAway = false;

  // The roster cell and type the battlers' select stubs decide, by side (a member that runs the
  // real scenes loads those characters).
  struct BotChoice {
    int cell;
    int type;
  };
  BotChoice botChoice[2] = {{3, 1}, {4, 1}};
  // One frame of a member's scene stub, for a fixture that steps the members itself.
  void StubFrame(int member) { SceneStub(member); }

  // The pair every member must hand its battle at an input frame.
  void PairOf(uint32_t f, NetPadInput pair[2]) const {
    for (int side = 0; side < 2; ++side)
      pair[side] = f == 0 ? NetPadInput{} : HarnessPackPad(PadOf(plan_.padSeed, f, side));
  }

 private:
  struct Member {
    Scene scene = Scene::kOutside;
    int selectFrame = 0;
    // Each side's phase in the member's select: 0 the character, 1 the type, 2 the colour, 3 done.
    int selectPhase[2] = {};
    bool stageSent = false;
    bool frozen = false;
    bool afterBegun = false;
    bool tagAsked = false;
    int watches = 0;  // battles watched to their end after a late join
    std::string lastLog;
    std::vector<BattleTrace> traces;
    // The member's online-mode manager (with its battle sequence), room screen and after-match
    // sequence.
    net_mode_member::NetModeMember online;
    std::unique_ptr<CSteamNetSeqPlayerRoom> room = std::make_unique<CSteamNetSeqPlayerRoom>();
    std::unique_ptr<CSteamNetSeqMatchResultOnline> afterMatch =
        std::make_unique<CSteamNetSeqMatchResultOnline>();
    int readyWait = 0;
    int vsFrames = 0;
    int extraLoad = 0;
    int startedBattle = -1;  // the last of the test's battles it left the room for
    int winnerFade = 0;
    uint32_t battles = 0;  // matches that ended back in the room
    int32_t lastNetMode = kNetModeOff;
    std::vector<int32_t> matchOutcomes;  // the battle sequence's outcome of each match
  };

  bool Fail(std::string* why, const std::string& what) {
    vt::online::SetCurrentContext(nullptr);
    if (why != nullptr) *why = what;
    return false;
  }

  vt::lobby::LinkParams LinkParams() const {
    return {.latencyMs = plan_.link.latencyMs,
            .jitterMs = plan_.link.jitterMs,
            .loss = plan_.link.loss,
            .duplicate = plan_.link.duplicate};
  }

  // The member's dispatch and exchange go to the log; it enters the room screen.
  void EnterRoom(int i) {
    peers_.enter(i);
    GetNetCtrl()->dispatcher.onDispatched = [this, i](uint32_t, const NetMsgSender& snd, uint16_t type,
                                                      uint16_t, NetMsgVerdict v) {
      dispatchLog_.push_back(std::to_string(peers_.frameNumber()) + " m" + std::to_string(i) + " t" +
                             std::to_string(type) + " from " + std::to_string(snd.member) + " " +
                             NetMsgVerdictName(v));
    };
    GetNetCtrlSignal()->exchangeLog.observer = [this, i](NetExchangeEvent e, uint32_t frame, uint8_t lead) {
      dispatchLog_.push_back(std::to_string(peers_.frameNumber()) + " m" + std::to_string(i) + " exchange " +
                             std::to_string(static_cast<int>(e)) + " at " + std::to_string(frame) + " lead " +
                             std::to_string(lead));
    };
    StartRoomScreen(members_[static_cast<size_t>(i)]);
  }

  // The network menu's way into the player room (also when it resumes there after a match): the
  // room screen started under the member's manager, the net mode the room's.
  void StartRoomScreen(Member& m) {
    SteamNetworkManager& manager = m.online.Install();
    manager.onlineActive = 1;
    m.room->Reset();
    m.room->Start(nullptr);
    manager.SetNetMode(kNetModePlayerRoom);
    m.readyWait = 0;
    m.scene = Scene::kRoom;
  }

  // The member's game found its cloud on when the network menu started: it shares its card.
  void ShareCards(int i) {
    peers_.enter(i);
    GetNetCtrlSignal()->cardSharingOn = 1;
    vt::online::SetCurrentContext(nullptr);
  }

  std::function<void(int)> Scenes() {
    return [this](int member) {
      if (member == 0 && everyFrame) everyFrame();
      SceneStub(member);
    };
  }

  // The dropped messages in the dispatch log, by receiver, type, sender and reason, with their
  // counts: the log's dispatch lines end in the verdict's name.
  std::map<std::string, int> Drops() const {
    std::map<std::string, int> drops;
    for (const std::string& line : dispatchLog_) {
      if (line.find(" from ") == std::string::npos) continue;
      for (auto v = static_cast<uint8_t>(NetMsgVerdict::kBadHeader);
           v < static_cast<uint8_t>(NetMsgVerdict::kCount); ++v) {
        const std::string name = std::string(" ") + NetMsgVerdictName(static_cast<NetMsgVerdict>(v));
        if (line.size() > name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0) {
          ++drops[line.substr(line.find(' ') + 1)];
          break;
        }
      }
    }
    return drops;
  }

  void LoadHarness(uint32_t seed1, int mainSide) {
    // The members of this world start their battles without the VS screen, with the replay
    // controller recording as a fresh process has it (the rounds' openings give a released pad).
    // Set here, so that the battle does not depend on what an earlier test left the controller
    // doing: after a run through the scenes, whose network VS screen turns it off, the live
    // battle lost its openings' lock and ended 404 frames sooner.
    g_ReplayController.Reset();
    g_ReplayController.mode = kReplayRecord;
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

  // The battles played to their end by the members whose scenes run.
  int BattlesDone() {
    int n = 0;
    for (int i = 0; i < size(); ++i) {
      peers_.enter(i);
      const Member& m = members_[static_cast<size_t>(i)];
      if (!m.frozen) n += static_cast<int>(m.battles) + m.watches;
    }
    vt::online::SetCurrentContext(nullptr);
    return n;
  }
  int Running() const {
    int n = 0;
    for (const Member& m : members_) n += m.frozen ? 0 : 1;
    return n;
  }

 public:
  // Every member's scene, steps, exchange and dispatch counters, and the host's table.
  std::string Where() {
    std::string out;
    for (int i = 0; i < size(); ++i) {
      peers_.enter(i);
      const NetCtrl& c = *GetNetCtrl();
      char line[224];
      const Member& m = members_[static_cast<size_t>(i)];
      std::snprintf(
          line, sizeof line,
          "[m%d scene %d step %d req %d net mode %d battle state %d go %d message %d room %d frame "
          "%u recv %u/%u lead %u stalls %u pairs %zu live end %u] ",
          i, static_cast<int>(m.scene), c.session.local ? c.session.local->status.step : -1,
          c.session.local ? c.session.local->stepRequest : -1, m.online.manager->netMode,
          m.online.manager->battle.state, m.online.manager->battleGo, m.online.manager->messageId,
          m.room->state, c.battle.battleFrame, c.battle.receivedCount[0], c.battle.receivedCount[1],
          c.battle.leadFrames,
          m.traces.size() > static_cast<size_t>(battle_) ? m.traces[static_cast<size_t>(battle_)].stalls : 0,
          m.traces.size() > static_cast<size_t>(battle_) ? m.traces[static_cast<size_t>(battle_)].pairs.size()
                                                         : 0,
          live_ != nullptr ? live_->endFrame : 0);
      out += line;
      const NetExchangeLog& x = GetNetCtrlSignal()->exchangeLog;
      const NetDispatchCounters& d = c.dispatcher.counters();
      out += "(sent " + std::to_string(x.inputSent) + " acc " + std::to_string(x.inputAccepted) + " drop " +
             std::to_string(x.inputDropped) + " req " + std::to_string(x.requestsSent) + " wrong-state " +
             std::to_string(d[NetMsgVerdict::kWrongState]) + " wrong-recv " +
             std::to_string(d[NetMsgVerdict::kWrongReceiver]) + " wrong-sender " +
             std::to_string(d[NetMsgVerdict::kWrongSender]) + ") ";
    }
    for (const auto& [what, n] : Drops()) out += "\n  drop at " + what + ": " + std::to_string(n);
    peers_.enter(0);
    out += " host's table:";
    for (const NetPeer& p : GetNetCtrl()->session.peers)
      if (p.IsConnected()) out += " " + std::to_string(p.index) + "@" + std::to_string(p.status.step);
    vt::online::SetCurrentContext(nullptr);
    return out;
  }

 private:
  // A member's frame under its own manager (the process's again afterwards).
  void SceneStub(int i) {
    Member& m = members_[static_cast<size_t>(i)];
    if (m.frozen || held_) return;
    MemberFrame(i, m, m.online.Install());
    SetSteamNetworkManager(nullptr);
  }

  void MemberFrame(int i, Member& m, SteamNetworkManager& manager) {
    NetCtrl& ctrl = *GetNetCtrl();
    switch (m.scene) {
      case Scene::kOutside:
        return;
      case Scene::kRoom:
        RoomStub(m, ctrl);
        break;
      case Scene::kSelect:
        SelectStub(i, m, ctrl);
        break;
      case Scene::kBattle:
        BattleStub(i, m, ctrl);
        break;
      case Scene::kWatch:
        // The room screen stays up; the exchange's catch-up runs beside it.
        RoomStub(m, ctrl);
        WatchStub(m, ctrl);
        break;
      case Scene::kBackFromWatch:
        // The watch is over once the host's table has the watcher back (the room screen's entry
        // would otherwise take back the request to return).
        RoomStub(m, ctrl);
        if (m.scene != Scene::kBackFromWatch || ctrl.session.local == nullptr ||
            ctrl.session.local->status.step != kNetStepBackToRoom)
          break;
        // Then the room screen takes over again, as after a match.
        ++m.watches;
        StartRoomScreen(m);
        break;
      case Scene::kWinner:
        WinnerStub(m);
        break;
    }
    // The manager's frame after the scene's, as the scene dispatch runs it. The member's player
    // presses nothing but its battle pads, which the battle stub has handed to the exchange.
    WithMenuPress(-1, [&] { m.online.Update(); });
    if (m.scene == Scene::kBattle) {
      const std::string e = "bs " + std::to_string(manager.battle.state);
      if (e != m.lastLog)
        dispatchLog_.push_back(std::to_string(peers_.frameNumber()) + " m" + std::to_string(i) + " " + e);
      m.lastLog = e;
    }
    // A message that waits for the player is acknowledged once it is up (the waits of the battle
    // start and the storing close themselves).
    if (manager.messageId != 0 && manager.messageId != 10 && manager.messageId != 11 &&
        manager.messageWindow.openState == CPauseMenu_Default::kOpen)
      m.online.Answer(true);
    NoteMatchOutcome(i);
    // The battle sequence gave the match up: the battle scene ends and the network menu resumes
    // in the player room (outcome 3) or at the player-match top (the session was left).
    if ((m.scene == Scene::kSelect || m.scene == Scene::kBattle) && manager.netMode == kNetModeOff) {
      GetNetCtrlSignal()->SetInputMode(0);
      if (manager.resumeState == 11) {
        manager.resumeState = 0;
        StartRoomScreen(m);
      } else {
        m.scene = Scene::kOutside;
      }
    }
  }

  // Runs `step` with nothing pressed but menu button `button` of the main side (-1: none): the
  // member's player touches nothing else there. The joystick is as it was afterwards (the
  // exchange's state in it is the battle's).
  template <class Step>
  static void WithMenuPress(int button, const Step& step) {
    if (g_AppJoystick == nullptr) return step();
    const CAppJoystick kept = *g_AppJoystick;
    for (int p = 0; p < 4; ++p) g_AppJoystick->ClearPlayer(p);
    if (button >= 0) g_AppJoystick->menuBank[g_MainSide & 3].button[button] = PadState::kPressed;
    step();
    static_cast<CAppJoystick&>(*g_AppJoystick) = kept;
  }

  // The player room screen's frame; a seated player presses decide when it wants to be ready.
  // Once the room is done the network menu starts the match, and the character select's entry
  // arms it.
  void RoomStub(Member& m, NetCtrl& ctrl) {
    if (m.readyWait > 0) --m.readyWait;
    // While the test plays a battle, a member back from it does not start the next one: the room
    // waits there until the test asks for it.
    const bool press = m.scene == Scene::kRoom && m.readyWait == 0 &&
                       (!playing_ || m.startedBattle < battle_) &&
                       m.room->state == CSteamNetSeqPlayerRoom::kRoom && m.room->result == kRoomIdle &&
                       WantsReady(ctrl, readyWhileAway);
    if (press) m.readyWait = kReadyRepeatFrames;
    WithMenuPress(press ? 0 : -1, [&] { m.room->Update(); });
    if (m.room->state != m.room->DoneValue()) return;
    const int32_t outcome = m.room->Outcome();
    m.room->End();
    if (outcome != CSteamNetSeqPlayerRoom::kMatch) {
      m.scene = Scene::kOutside;
      return;
    }
    m.startedBattle = battle_;
    SteamNetworkManager& manager = *m.online.manager;
    manager.SetNetMode(kNetModePlayerMatch);
    manager.ArmNetMatch();
    m.scene = Scene::kSelect;
    m.selectFrame = 0;
    m.selectPhase[0] = m.selectPhase[1] = 0;
    m.stageSent = false;
    m.vsFrames = 0;
  }

  // The winner demo: its entry arms the after-match sequence and every frame steps it (the live
  // battle's winner is every member's); once the sequence is done the player presses, the demo
  // fades out and the network menu resumes where the sequence's outcome says.
  void WinnerStub(Member& m) {
    const uint8_t winnerBefore = g_MatchWinnerSide;
    g_MatchWinnerSide = static_cast<uint8_t>(live_ != nullptr ? live_->winner : 255);
    CSteamNetSeqMatchResultOnline& after = *m.afterMatch;
    if (!m.afterBegun) {
      after.Reset();
      m.afterBegun = true;
      m.winnerFade = kWinnerFadeFrames;
    }
    after.Update();
    g_MatchWinnerSide = winnerBefore;
    if (after.SubState() != CSteamNetSeqMatchResult::kSubStateDone || --m.winnerFade > 0) return;
    after.End();
    if (after.Result() == 3) {
      ++m.battles;
      StartRoomScreen(m);
    } else {
      m.scene = Scene::kOutside;
    }
  }

  // The select's calls of a battler of side s: cursor and decision of the character, the type,
  // the colour, then (side 0) the stage once the stage select is on; every member leaves the
  // select through the stage step. As the select scene does, each member moves each side through
  // the phases (character, type, colour) once the records show the phase's choice decided, one
  // phase a frame and never back, and leaves the select only when both sides are done: a choice
  // the host lost after the member's side moved on is never sent again.
  void SelectStub(int i, Member& m, NetCtrl& ctrl) {
    (void)i;
    NetSelectView& view = GetNetSelectView();
    const int role = ctrl.GetBattleRole();
    const int s = role == 1 ? 0 : role == 2 ? 1 : -1;
    const int f = m.selectFrame++;
    for (int side = 0; side < 2; ++side) {
      const NetSelectViewRecord& r = view.SelectRecord(side);
      int& phase = m.selectPhase[side];
      if (phase == 0 && r.characterDecided != 0)
        phase = 1;
      else if (phase == 1 && r.typeDecided != 0)
        phase = 2;
      else if (phase == 2 && r.colourDecided != 0)
        phase = 3;
    }
    if (s >= 0) {
      const int cell = botChoice[s].cell;
      const int phase = m.selectPhase[s];
      // The player presses each decision again now and then until its side moves on.
      if (f == 5) view.Send(kNetMsgCursor, {s, cell});
      if (f >= 10 && f % 8 == 2 && phase == 0) view.Send(kNetMsgCharacter, {s, cell});
      if (phase == 1 && f % 8 == 0) {
        view.Send(kNetMsgType, {s, botChoice[s].type});
        view.Send(kNetMsgTypeDecided, {s, botChoice[s].type});
      }
      if (phase == 2 && f % 8 == 4) {
        view.Send(kNetMsgColourCursor, {s, 0, 2 + s});
        view.Send(kNetMsgColourDecided, {s, 2 + s});
      }
      if (s == 0 && (!m.stageSent || f % 16 == 0) && view.SettingsFixed() == 0 &&
          ctrl.session.local != nullptr && ctrl.session.local->status.step == 3) {
        view.Send(kNetMsgStageMove, {1});
        view.Send(kNetMsgStageDecided, {1});
        m.stageSent = true;
      }
    }
    if (m.selectPhase[0] < 3 || m.selectPhase[1] < 3) return;
    if (view.SettingsFixed() == 0 || live_ == nullptr) return;
    if (m.vsFrames == 0 && view.SyncStageStep(4) == 0) return;
    // The VS screen shows between the select and the battle scene.
    if (m.vsFrames++ < plan_.vsScreenFrames + m.extraLoad) return;
    m.vsFrames = 0;
    // The battle scene's entry: the scenes' input poll exchanges input from now on.
    BattleTrace& t = m.traces[static_cast<size_t>(battle_)];
    t.side = s;
    t.seed1 = ctrl.battle.settings.seed1;
    std::memcpy(t.select, ctrl.battle.select, sizeof t.select);
    t.stage = ctrl.battle.settings.stage;
    GetNetCtrlSignal()->SetInputMode(1);
    m.scene = Scene::kBattle;
  }

  // A member that joined while the battle ran asks the host for the exchange's tag (in the
  // guest's resend slot, which the tag disarms), then runs the battle from the input the host
  // feeds it, recording the pairs, to the battle's last frame; then it goes back to the room.
  void WatchStub(Member& m, NetCtrl& ctrl) {
    const NetPeer* host = ctrl.session.host;
    if (live_ == nullptr || ctrl.session.local == nullptr || host == nullptr) return;
    BattleTrace& t = m.traces[static_cast<size_t>(battle_)];
    NetCtrlSignal& signal = *GetNetCtrlSignal();
    if (!m.tagAsked) {
      m.tagAsked = ArmNetBody(kNetHostSlot, kNetMsgInputTagRequest, NetMsgEmpty{}, host->address) != 0;
      return;
    }
    if (signal.catchUpMode == kNetCatchUpOff && t.catchUpModes.empty()) return;  // no tag yet
    if (t.catchUpModes.empty() || t.catchUpModes.back() != signal.catchUpMode)
      t.catchUpModes.push_back(signal.catchUpMode);
    signal.SetInputMode(1);
    HarnessPad pads[2] = {};
    HarnessFeedPads(pads);
    const uint32_t before = ctrl.battle.battleFrame;
    recording_ = &t;
    const int ran = g_AppJoystick->ExchangeNetInput();
    recording_ = nullptr;
    if (ran == 0 || ctrl.battle.battleFrame == before) ++t.stalls;
    if (ctrl.battle.battleFrame < live_->endFrame) return;
    t.endFrame = ctrl.battle.battleFrame;
    signal.SetInputMode(0);
    ctrl.ReturnToRoom();
    m.scene = Scene::kBackFromWatch;
  }

  void BattleStub(int i, Member& m, NetCtrl& ctrl) {
    (void)i;
    // The whole frame waits for the start barrier; while a message blocks the match (a failure
    // the player acknowledges) the battle does not go on either.
    SteamNetworkManager& manager = *m.online.manager;
    if (!manager.IsBattleGo() || manager.IsMessageBlocking()) return;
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
    manager.SetInputMode(0);
    manager.ClearBattleRunning();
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

 public:
  std::vector<std::string> dispatchLog_;

 private:
  int battle_ = 0;
  bool playing_ = false;  // PlayBattle runs
  bool held_ = false;
  const LiveBattle* live_ = nullptr;
  BattleTrace* recording_ = nullptr;
  RecordingLink link_{*this};

 public:
  void UseRecordingLink() { SetNetInputLink(&link_); }
};

}  // namespace online_match
