// Scene 100, the network menu: the front end of the online mode. It runs one of its sixteen
// screens at a time, chosen by its state, and moves between them on their outcomes; the
// online-mode manager outlives it and tells it where to resume.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "MenuWindow/info_window.h"
#include "netmode/net_seq_base.h"
#include "netmode/net_seq_custom_menu.h"
#include "netmode/net_seq_init.h"
#include "netmode/net_seq_player_room.h"
#include "netmode/net_seq_player_room_create.h"
#include "netmode/net_seq_player_search.h"
#include "netmode/net_seq_player_settings.h"
#include "netmode/net_seq_player_top.h"
#include "netmode/net_seq_rank_charm.h"
#include "netmode/net_seq_rank_room.h"
#include "netmode/net_seq_rank_search.h"
#include "netmode/net_seq_rank_top.h"
#include "netmode/net_seq_ranking.h"
#include "netmode/net_seq_root.h"
#include "scene/scene_frame.h"

struct TextureHandle;

// The network menu's states.
enum NetMenuState : int32_t {
  kNetMenuInit = 0,
  kNetMenuInvite = 1,
  kNetMenuInviteBreak = 2,
  kNetMenuRoot = 3,
  kNetMenuRankTop = 4,
  kNetMenuRankSearch = 5,
  kNetMenuRankCustom = 6,
  kNetMenuRankCharm = 7,
  kNetMenuRankRoom = 8,
  kNetMenuPlayerTop = 9,
  kNetMenuPlayerCustom = 10,
  kNetMenuPlayerCreate = 11,
  kNetMenuPlayerSearch = 12,
  kNetMenuPlayerRoom = 13,
  kNetMenuPlayerRoomCreate = 14,
  kNetMenuRanking = 15,
};

inline constexpr int kNetMenuSequenceCount = 16;

class CSceneSteamNetworkMenu : public CSceneProcessBase {
 public:
  CSceneSteamNetworkMenu();
  ~CSceneSteamNetworkMenu() override;
  CSceneSteamNetworkMenu(const CSceneSteamNetworkMenu&) = delete;
  CSceneSteamNetworkMenu& operator=(const CSceneSteamNetworkMenu&) = delete;

  int Process(int keepRunning) override;
  void Update() override;

  void OnEnter();
  void LoadTextures();
  void ChangeSeq(int32_t next);
  // The sixteen sequences in state order.
  CSteamNetSeqBase* Sequence(int32_t s);
  void DrawScene();

  int32_t state = kNetMenuInit;
  TextureHandle* background = nullptr;
  TextureHandle* uiParts = nullptr;
  TextureHandle* rankingParts1 = nullptr;  // borrowed from the online-mode manager
  TextureHandle* rankingParts2 = nullptr;
  CInformationWindow info;
  CSteamNetSeqInit init;
  CSteamNetSeqInvite invite;
  CSteamNetSeqInviteBreak inviteBreak;
  CSteamNetSeqRoot root;
  CSteamNetSeqRankTop rankTop;
  CSteamNetSeqRankSearch rankSearch;
  CSteamNetSeqRankCustom rankCustom;
  CSteamNetSeqRankCharm rankCharm;
  CSteamNetSeqRankRoom rankRoom;
  CSteamNetSeqPlayerTop playerTop;
  CSteamNetSeqPlayerCustom playerCustom;
  CSteamNetSeqPlayerCreate playerCreate;
  CSteamNetSeqPlayerSearch playerSearch;
  CSteamNetSeqPlayerRoom playerRoom;
  CSteamNetSeqPlayerRoomCreate playerRoomCreate;
  CSteamNetSeqRanking ranking;

 private:
  void StepState();
  // Steps a built screen and, once it is done with outcome 1-3, moves to that outcome's state.
  template <class Screen>
  void StepScreen(Screen& screen, const std::array<int32_t, 4>& nextByOutcome);
  void ResumeRoot(int item);
  void EnterTrainingStandby();
  void StartMatch(int32_t mode);
  void FreeTextures();
  // Hands the scene's sheets to the screens that draw with them.
  void LendTextures();
};

inline constexpr const char* kNetworkMenuTitle = "NETWORK MODE";

std::unique_ptr<CSceneProcessBase> MakeSteamNetworkMenu();
