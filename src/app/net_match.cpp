// The net match driver.
#include "app/net_match.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/lib_debug.h"
#include "app/net_match_report.h"
#include "app/net_probe.h"
#include "app/run_report.h"
#include "battle/battle_records.h"
#include "battle/game_mode.h"
#include "battle/round_flow.h"
#include "directnet/direct_net_state.h"
#include "netmode/steam_network_manager.h"
#include "online/net_ctrl.h"
#include "online/net_match_stand_in.h"
#include "online/networker.h"
#include "online/session_server.h"
#include "platform/online/online_context.h"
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
      BeginNetMatchFigures(s->battles());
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
    ReportNetMatchFigures();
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
}

void NetMatchFrame() {
  if (g_role == NetMatchRole::kNone || vt::online::CurrentContext() == nullptr) return;
  auto* server = dynamic_cast<GAMESTEAM_CNetworkServer*>(GetContextNetworkServer());
  NetCtrlSignal* signal = GetNetCtrlSignal();
  QZSTEAM_CNetworker* networker = GetContextNetworker();
  if (server == nullptr || signal == nullptr || networker == nullptr) return;
  const uint32_t sig0 = signal->signal[0];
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
          vt::online::CurrentContext()->platform().overlay().showInviteOverlay(server->CreateObj().lobby);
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
