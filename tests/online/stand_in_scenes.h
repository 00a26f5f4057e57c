// The scenes of a room whose match steps NetMatchStandIn drives, for the in-process room tests:
// an online-mode manager that is on for the whole run, the room as scene 100, and the winner
// demo's after-match sequence that hands the match back to it.
#pragma once

#include <cstdint>
#include <memory>

#include "battle/battle_records.h"
#include "battle/game_mode.h"
#include "battle/round_flow.h"
#include "directnet/direct_net_state.h"
#include "netmode/net_seq_match_result.h"
#include "netmode/steam_network_manager.h"
#include "online/net_ctrl.h"
#include "online/net_match_stand_in.h"
#include "platform/online/online_context.h"
#include "scene/chara_roster.h"
#include "scene/game_modes.h"
#include "scene/main_menu.h"
#include "scene/menu_player.h"
#include "scene/online_mode_manager.h"
#include "scene/online_standins.h"
#include "scene/scene_frame.h"
#include "scene/select_screen.h"

namespace stand_in_scenes {

inline NetMatchStandIn* StandIn() {
  return vt::online::CurrentContext() != nullptr ? GetNetMatchStandIn() : nullptr;
}

// The online mode of the room: on for the whole run, no standby, no message windows; the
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
    if (NetMatchStandIn* s = StandIn()) s->BeginMatch();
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

// Scene 100: the room.
class NetMatchRoomScene : public CSceneProcessBase {
 public:
  int Process(int) override {
    if (g_SceneEnter != 0) {
      g_SceneEnter = 0;
      if (NetMatchStandIn* s = StandIn(); s != nullptr && s->place() != NetMatchStandIn::Place::kRoom)
        s->EnterRoom();
    }
    return Execute();
  }
  void Update() override {
    PollSceneInput();
    NetMatchStandIn* s = StandIn();
    if (s == nullptr || !s->RoomFrame()) return;
    g_GameModeFlags = MODE_VS_PLAYER;
    ChangeScene(SCENE_CHARA_SELECT);
  }
};

inline NetMatchManager g_manager;
inline NetMatchResultStandIn g_resultSeq;

// Installs the manager, the room scene and the after-match sequence.
inline void InstallStandInScenes() {
  SetOnlineModeManager(&g_manager);
  SetNetMatchResultSeq(&g_resultSeq);
  SetNetworkMenuFactory([] { return std::unique_ptr<CSceneProcessBase>(new NetMatchRoomScene); });
}

// From the title screens into the room, through the main menu's reset, which loads the character
// list the select offers.
inline void EnterStandInRoom() {
  ResetForMainMenu(1);
  StartNetworkMode(0);
  ReturnToNetworkMenu();
}

}  // namespace stand_in_scenes
