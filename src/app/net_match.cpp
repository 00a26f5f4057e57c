// The net match driver.
#include "app/net_match.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/lib_debug.h"
#include "app/net_probe.h"
#include "app/run_report.h"
#include "battle/battle_records.h"
#include "battle/game_mode.h"
#include "battle/round_flow.h"
#include "directnet/direct_net_state.h"
#include "netmode/steam_network_manager.h"
#include "online/input_exchange.h"
#include "online/net_ctrl.h"
#include "online/net_match_stand_in.h"
#include "online/networker.h"
#include "online/session_server.h"
#include "platform/online/online_context.h"
#include "platform/online/overlay/overlay_host.h"
#include "scene/chara_roster.h"
#include "scene/game_modes.h"
#include "scene/main_menu.h"
#include "scene/menu_player.h"
#include "scene/online_mode_manager.h"
#include "scene/online_standins.h"
#include "scene/scene_frame.h"
#include "scene/select_screen.h"

namespace {

NetMatchRole g_role = NetMatchRole::kNone;

NetMatchStandIn* StandIn() {
  return vt::online::CurrentContext() != nullptr ? GetNetMatchStandIn() : nullptr;
}

// ---- The exchange's figures of a battle ----
// Each battle of a net match ends with two report lines: `net_stats` (battle frames, stalled
// frames, lead frames reached, lead changes, input requests) and `net_times`, the moments this
// game wrote each of its own input records and first received each of its opponent's. The
// round trip is measured from these stamps rather than from request to answer: requests go out
// only while a frame is missing, so a smooth battle would give almost no samples, while every
// battle frame has a record each way. Both games of a measured run share one machine, and so one
// CLOCK_MONOTONIC: the peer's arrival stamp of frame f less this game's write stamp of f is the
// one-way time of that frame's record (from the frame that made it to the frame that took it in,
// the send queue and the receiving frame's wait included), and the two ways' sum the round trip.
// Stamps are kept in microseconds for the exchange's whole history, allocated once per run; the
// lines are written once per battle, never per frame.
class ExchangeFigures {
 public:
  void Allocate() {
    written_.assign(kNetInputFrames, kNone);
    arrived_.assign(kNetInputFrames, kNone);
  }
  // At the match's start: the counters the battle's figures are counted from.
  void BeginBattle(uint32_t battle) {
    battle_ = battle;
    const NetCtrlSignal* signal = GetNetCtrlSignal();
    if (signal == nullptr) return;
    start_ = signal->exchangeLog;
    start_.observer = nullptr;
  }
  void Known(NetInputKnown how, int player, uint32_t first, uint32_t end) {
    const NetCtrl* ctrl = GetNetCtrl();
    if (written_.empty() || ctrl == nullptr || ctrl->session.local == nullptr) return;
    if (ctrl->battle.sessionTag != tag_) Restart(ctrl->battle.sessionTag);
    const int local = ctrl->session.local->GetSide();
    std::vector<int64_t>& stamps = how == NetInputKnown::kWritten ? written_ : arrived_;
    if (local < 0 || (how == NetInputKnown::kWritten) != (player == local)) return;
    const int64_t now = NowUs() - base_;
    for (uint32_t f = first; f < end; ++f)
      if (stamps[f] == kNone) stamps[f] = now;
    used_ = std::max(used_, end);
  }
  // The battle's two lines; nothing outside a battle that ran.
  void Report() {
    const NetCtrl* ctrl = GetNetCtrl();
    const NetCtrlSignal* signal = GetNetCtrlSignal();
    if (ctrl == nullptr || signal == nullptr || ctrl->session.local == nullptr ||
        ctrl->battle.battleFrame == 0)
      return;
    const NetExchangeLog& log = signal->exchangeLog;
    using vt::e2e::ReportField;
    vt::e2e::Report("net_stats", {ReportField::Num("net_battle", battle_),
                                  ReportField::Num("side", ctrl->session.local->GetSide()),
                                  ReportField::Num("battle_frames", ctrl->battle.battleFrame),
                                  ReportField::Num("stalls", log.stalls - start_.stalls),
                                  ReportField::Num("lead", ctrl->battle.leadFrames),
                                  ReportField::Num("lead_changes", log.leadChanges - start_.leadChanges),
                                  ReportField::Num("requests", log.requestsSent - start_.requestsSent)});
    if (written_.empty()) return;
    vt::e2e::Report("net_times", {ReportField::Num("net_battle", battle_), ReportField::Num("base_us", base_),
                                  ReportField::Text("written", Stamps(written_)),
                                  ReportField::Text("arrived", Stamps(arrived_))});
  }

 private:
  static constexpr int64_t kNone = -1;
  static int64_t NowUs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
  }
  // A new exchange (its tag) starts the stamps again, from its own base.
  void Restart(uint8_t tag) {
    std::fill(written_.begin(), written_.begin() + used_, kNone);
    std::fill(arrived_.begin(), arrived_.begin() + used_, kNone);
    used_ = 0;
    tag_ = tag;
    base_ = NowUs();
  }
  // Frame by frame from frame 0, comma-separated microseconds after the base; empty for a frame
  // not stamped.
  std::string Stamps(const std::vector<int64_t>& stamps) const {
    std::string out;
    out.reserve(used_ * 8);
    for (uint32_t f = 0; f < used_; ++f) {
      if (f > 0) out += ',';
      if (stamps[f] != kNone) out += std::to_string(stamps[f]);
    }
    return out;
  }

  std::vector<int64_t> written_, arrived_;
  uint32_t used_ = 0;
  uint8_t tag_ = 0;
  int64_t base_ = 0;
  uint32_t battle_ = 0;
  NetExchangeLog start_;
};

ExchangeFigures g_figures;

// The online mode of a net match: on for the whole run, no standby, no message windows; the
// battle-go word is the stand-in's and the match seed is seed 1 of the battle settings.
class NetMatchManager : public OnlineModeManager {
 public:
  bool IsActive() override { return true; }
  void Deactivate() override {}
  void ClearBattleRunning() override {
    if (NetMatchStandIn* s = StandIn()) s->ClearBattleGo();
  }
  int32_t InputMode() override {
    const int32_t* word = InputModeWord();
    return word != nullptr ? *word : 0;
  }
  void SetInputMode(int32_t mode) override {
    if (int32_t* word = InputModeWord()) *word = mode;
  }
  bool IsNetMatchActive() override { return true; }
  int32_t MatchSeed() override { return seed_; }
  void SetMatchSeed(int32_t seed) override { seed_ = seed; }
  int CanAdvanceGame() override { return 1; }
  bool IsBattleGo() override {
    const NetMatchStandIn* s = StandIn();
    return s != nullptr && s->battleGo();
  }
  void Update() override {
    if (NetMatchStandIn* s = StandIn()) s->BattleFrame();
  }
  void Draw() override {}
  int32_t NetMode() override { return 14; }
  void BeginNetMatch() override {
    ResetMatchStateForNetMatch();
    if (const NetCtrl* ctrl = GetNetCtrl()) seed_ = static_cast<int32_t>(ctrl->battle.settings.seed1);
    if (NetMatchStandIn* s = StandIn()) {
      g_figures.BeginBattle(s->battles());
      s->BeginMatch();
    }
    DebugPrint("net-match: select starts, seed %08x\n", static_cast<uint32_t>(seed_));
  }

 private:
  int32_t seed_ = 0;
};

// The winner demo's after-match sequence: the stand-in's end of the battle and return to the
// room. The results count as stored at once (no cards or scores are stamped yet).
class NetMatchResultStandIn : public CSteamNetSeqMatchResult {
 public:
  void Reset() override {
    back_ = false;
    g_figures.Report();
    if (NetMatchStandIn* s = StandIn()) s->BeginAfterMatch(g_MatchWinnerSide);
  }
  void Update() override {
    if (NetMatchStandIn* s = StandIn(); s != nullptr && !back_) back_ = s->AfterMatchFrame();
  }
  // The winner demo holds (a press does not leave it) until the after-match steps are back in
  // the room: leaving earlier would enter the room before the seats are turned.
  int ResultsStored() override { return back_ ? 1 : 0; }
  int SubState() override { return back_ ? kSubStateDone : 1; }
  int Result() override { return 3; }

 private:
  bool back_ = false;
};

// Scene 100 during a net match: the room.
class NetMatchRoomScene : public CSceneProcessBase {
 public:
  int Process(int) override {
    if (g_SceneEnter != 0) {
      g_SceneEnter = 0;
      if (NetMatchStandIn* s = StandIn(); s != nullptr && s->place() != NetMatchStandIn::Place::kRoom)
        s->EnterRoom();
      DebugPrint("net-match: in the room\n");
    }
    return Execute();
  }
  void Update() override {
    PollSceneInput();
    NetMatchStandIn* s = StandIn();
    if (s == nullptr || !s->RoomFrame()) return;
    vt::e2e::Report("net_select", {vt::e2e::ReportField::Num("battles", s->battles())});
    g_GameModeFlags = MODE_VS_PLAYER;
    ChangeScene(SCENE_CHARA_SELECT);
  }
};

NetMatchManager g_manager;
NetMatchResultStandIn g_resultSeq;

enum class Step {
  kUserInfo,
  kWaitUserInfo,
  kLoadCard,
  kWriteCard,
  kOrderRoom,
  kWaitRoom,
  kWaitInvite,
  kWaitJoin,
  kJoinFailed,
  kToRoom,
  kInRoom
};
Step g_step = Step::kUserInfo;
vt::online::LobbyId g_inviteLobby = 0;  // the room whose invite panel the kInvite role opened

// Once the player's card is settled: the host orders its room, the guest waits for the command
// line's room.
Step RoomStep() {
  return g_role == NetMatchRole::kCreate || g_role == NetMatchRole::kInvite ? Step::kOrderRoom
                                                                            : Step::kWaitInvite;
}

// Every second of a match, a trace line with the member's step, its step request, the battle
// sequence's state and both select records (decided character, type and colour).
void TraceMatch() {
  static uint32_t frames = 0;
  if (++frames % 60 != 0) return;
  const NetCtrl* ctrl = GetNetCtrl();
  const NetMatchStandIn* s = StandIn();
  if (ctrl == nullptr || s == nullptr || ctrl->session.local == nullptr) return;
  const NetSelectRecord* r = ctrl->battle.select;
  DebugPrint("net-match: room rounds %d time %d flags %x; rules %d/%d\n", ctrl->session.room.rounds,
             ctrl->session.room.roundTime, ctrl->session.room.roomFlags, g_RoundsToWin, g_TimerSpeed);
  DebugPrint(
      "net-match: scene %d step %d request %d battle state %d go %d frame %u records %d/%d/%d %d/%d/%d stage "
      "%d/%d\n",
      g_SceneId, ctrl->session.local->status.step, ctrl->session.local->stepRequest, s->battleState(),
      s->battleGo() ? 1 : 0, ctrl->battle.battleFrame, r[0].characterDecided, r[0].colourDecided,
      r[0].styleDecided, r[1].characterDecided, r[1].colourDecided, r[1].styleDecided,
      ctrl->battle.settings.stage, ctrl->battle.settings.stageDecided);
}

void EnterRoomScreen() {
  EnterNetMatchRoom();
  g_step = Step::kInRoom;
}

// The invitation roles' view of the platform's panels, for their scripts and reports: a friend
// online (once), each new message of the panels, an invitation shown, and the invite lobby's
// member count as it changes.
void WatchPanels() {
  if (g_role != NetMatchRole::kInvite && g_role != NetMatchRole::kInvited) return;
  static bool friendOnline = false, invitationShown = false;
  static std::string message;
  static int32_t members = 0;
  vt::online::Platform& platform = vt::online::CurrentContext()->platform();
  if (!friendOnline) {
    for (const vt::online::FriendInfo& f : platform.friends().list())
      friendOnline |=
          f.relation == vt::online::FriendRelation::Friend && f.presence != vt::online::Presence::Offline;
    if (friendOnline) DebugPrint("net-match: a friend is online\n");
  }
  const vt::online::overlay::OverlayPanels* panels = vt::online::overlay::CurrentOverlay();
  if (panels == nullptr) return;
  const vt::online::overlay::PanelView view = panels->view();
  if (view.message != message) {
    message = view.message;
    if (!message.empty()) {
      DebugPrint("net-match: panel: %s\n", message.c_str());
      vt::e2e::Report("net_panel", {vt::e2e::ReportField::Text("message", message)});
    }
  }
  if (view.panel == vt::online::overlay::Panel::Incoming && !invitationShown) {
    invitationShown = true;
    DebugPrint("net-match: an invitation is shown\n");
    vt::e2e::Report("net_invitation",
                    {vt::e2e::ReportField::Text("text", view.header.empty() ? "" : view.header[0])});
  }
  if (g_role == NetMatchRole::kInvite && g_step == Step::kInRoom) {
    const int32_t n = g_inviteLobby != 0 ? platform.lobbies().memberCount(g_inviteLobby) : 0;
    if (n != members) {
      members = n;
      DebugPrint("net-match: members %d\n", n);
    }
  }
}

}  // namespace

NetMatchRole ParseNetMatchRole(std::string_view text, int64_t connectLobby) {
  if (text == "create") return NetMatchRole::kCreate;
  if (text == "invite") return NetMatchRole::kInvite;
  if (text == "invited") return NetMatchRole::kInvited;
  return text == "join" && connectLobby != 0 ? NetMatchRole::kJoin : NetMatchRole::kNone;
}

void SetNetMatch(NetMatchRole role) {
  g_role = role;
  g_step = Step::kUserInfo;
}

NetMatchRole GetNetMatchRole() { return g_role; }

void EnterNetMatchRoom() {
  // A player comes to the network menu through the main menu, whose reset loads the character
  // list the select offers.
  ResetForMainMenu(1);
  StartNetworkMode(0);
  ReturnToNetworkMenu();
}

void InstallNetMatch() {
  if (g_role == NetMatchRole::kNone) return;
  InstallNetMatchScenes();
}

void InstallNetMatchScenes() {
  SetOnlineModeManager(&g_manager);
  SetNetMatchResultSeq(&g_resultSeq);
  SetNetworkMenuFactory([] { return std::unique_ptr<CSceneProcessBase>(new NetMatchRoomScene); });
  g_figures.Allocate();
  SetNetInputKnownSink([](NetInputKnown how, int player, uint32_t first, uint32_t end) {
    g_figures.Known(how, player, first, end);
  });
}

void NetMatchFrame() {
  if (g_role == NetMatchRole::kNone || vt::online::CurrentContext() == nullptr) return;
  auto* server = dynamic_cast<GAMESTEAM_CNetworkServer*>(GetContextNetworkServer());
  NetCtrlSignal* signal = GetNetCtrlSignal();
  QZSTEAM_CNetworker* networker = GetContextNetworker();
  if (server == nullptr || signal == nullptr || networker == nullptr) return;
  const uint32_t sig0 = signal->signal[0];
  WatchPanels();
  switch (g_step) {
    case Step::kUserInfo:
      if (vt::online::CurrentContext()->platform().identity().loggedOn() && server->OrderGetUserInfoEx() == 0)
        g_step = Step::kWaitUserInfo;
      break;
    case Step::kWaitUserInfo:
      if (GetNetCtrl()->cardInfo.infoState == kNetInfoReceived) {
        // The player shares a card, as the online mode's start-up offers it.
        signal->cardSharingOn = 1;
        g_step = Step::kLoadCard;
      }
      break;
    case Step::kLoadCard: {
      // The local card from "DCARD.UMS". One missing or damaged (100) is replaced by the empty
      // card the read rebuilt, as a player does who takes the start-up's offer of a new card; a
      // read the service failed (101) leaves the stored card alone.
      NetCtrl* ctrl = GetNetCtrl();
      if (ctrl->LoadPlayerCard() == -100) break;
      const int read = ctrl->PollPlayerCardRead();
      vt::e2e::Report("net_card", {vt::e2e::ReportField::Num("read", read)});
      if (read == 100) {
        PlayerCardStore& card = ctrl->cardInfo.card;
        ctrl->MakeCardDescriptor(card.descriptor());
        card.UpdateSums();
        signal->cardWriteTaken = 0;
        g_step = Step::kWriteCard;
      } else {
        g_step = RoomStep();
      }
      break;
    }
    case Step::kWriteCard: {
      const int r = signal->UploadLocalCard();
      if (r == -100) break;
      vt::e2e::Report("net_card", {vt::e2e::ReportField::Num("write", r)});
      // Written and shared, the new card is the stored one.
      if (r == 0) GetNetCtrl()->cardInfo.card.state = kCardValid;
      g_step = RoomStep();
      break;
    }
    case Step::kOrderRoom:
      // One round to win on the fastest clock: a battle lasts at most about 2,700 frames.
      OrderProbeRoom(*server, "MATCH", 1, 4);
      g_step = Step::kWaitRoom;
      break;
    case Step::kWaitRoom:
      if (sig0 & kNetSig0CreateDone) {
        ReportProbeRoom(server->CreateObj().lobby);
        if (g_role == NetMatchRole::kInvite) {
          // The invitations go out through the platform's panel, driven by the input script.
          g_inviteLobby = server->CreateObj().lobby;
          vt::online::CurrentContext()->platform().overlay().showInviteOverlay(g_inviteLobby);
          vt::e2e::Report("net_invite_panel",
                          {vt::e2e::ReportField::Text("lobby", std::to_string(server->CreateObj().lobby))});
        }
        g_step = Step::kToRoom;
      } else if (sig0 & kNetSig0CreateFailed) {
        g_step = Step::kOrderRoom;
      }
      break;
    case Step::kWaitInvite:
      // The command line named a lobby and the boot scene took it (state 2), or an invitation was
      // accepted in the platform's panel (state 3): the invited join.
      if (g_role == NetMatchRole::kInvited && networker->GetJoinState(0) == kJoinStateInvited) {
        vt::e2e::Report("join_requested",
                        {vt::e2e::ReportField::Text("lobby", std::to_string(networker->InvitedLobby()))});
        networker->SetJoinState(0, 2);
      }
      if (networker->GetJoinState(0) == 2) {
        server->PrepareJoinData(GetNetCtrl()->cardInfo);
        if (server->OrderConnectInvitedEx() == 0) {
          networker->ClearJoinState(0);
          g_step = Step::kWaitJoin;
        }
      }
      break;
    case Step::kWaitJoin:
      if (sig0 & kNetSig0InvitedDone) {
        vt::e2e::Report("net_joined",
                        {vt::e2e::ReportField::Text("lobby", std::to_string(networker->InvitedLobby()))});
        g_step = Step::kToRoom;
      } else if (sig0 & kNetSig0InvitedFailed) {
        // The room named on the command line is gone or full: nothing more is tried.
        DebugPrint("net-match: the join failed: %x\n", server->errorCode);
        vt::e2e::Report("net_join_failed",
                        {vt::e2e::ReportField::Num("error", static_cast<int64_t>(server->errorCode))});
        g_step = Step::kJoinFailed;
      }
      break;
    case Step::kToRoom:
      // Out of the title screens into the room, once the boot scene has finished.
      if (g_SceneId == SCENE_TITLE || g_SceneId == SCENE_MAIN_MENU) EnterRoomScreen();
      break;
    case Step::kInRoom:
      TraceMatch();
      break;
    case Step::kJoinFailed:
      break;
  }
}

bool TakeNetMatchBattleFrame(NetMatchBattleFrame* out) {
  static uint32_t lastFrame = 0, lastBattle = 0, menuBattles = 0;
  if (vt::online::CurrentContext() == nullptr) return false;
  const NetCtrl* ctrl = GetNetCtrl();
  if (ctrl == nullptr) return false;
  const uint32_t frame = ctrl->battle.battleFrame;
  uint32_t battles = 0;
  if (g_role != NetMatchRole::kNone) {
    const NetMatchStandIn* s = StandIn();
    if (s == nullptr || s->place() != NetMatchStandIn::Place::kMatch) return false;
    battles = s->battles();
  } else {
    // A match that the network menu's screens started (a rank or player match): a battle is told
    // from the one before by the exchange's frame count starting again.
    OnlineModeManager& m = GetOnlineModeManager();
    const int32_t mode = m.NetMode();
    if (!m.IsNetMatchActive() || (mode != kNetModeRankMatch && mode != kNetModePlayerMatch)) return false;
    if (frame < lastFrame) ++menuBattles;
    battles = menuBattles;
  }
  out->advanced = (frame != lastFrame || battles != lastBattle) && frame > 0;
  out->battle = battles;
  out->frame = frame - 1;
  lastFrame = frame;
  lastBattle = battles;
  return true;
}
