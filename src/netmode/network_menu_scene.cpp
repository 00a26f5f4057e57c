// The network menu scene.
#include "netmode/network_menu_scene.h"

#include <cstdio>
#include <cstring>

#include "Dxtools/D3D_Tools/d3d_texture.h"
#include "Dxtools/GrpManager/grp_draw_list.h"
#include "Dxtools/Text/fnt_font.h"
#include "Dxtools/Text/system_font.h"
#include "Sound/soundproc.h"
#include "app/lib_debug.h"
#include "app/run_report.h"
#include "battle/battle_records.h"
#include "battle/round_flow.h"
#include "netmode/steam_network_manager.h"
#include "online/net_ctrl.h"
#include "online/networker.h"
#include "scene/game_modes.h"
#include "scene/menu_player.h"

namespace network_menu_scene {
namespace {
// Folder of the menu's sheets; LoadTextures appends each sheet name to it, so it keeps its
// trailing separator.
constexpr const char* kFolder = ".\\grp\\net_vs_select\\";

// Every screen change reports here with outcome 0; init's failure outcomes (2, 3) and the leave
// choice of root (4) report with their own outcome.
void ReportSeq(int32_t state, int32_t outcome) {
  DebugPrint("netmenu: state %d (outcome %d)\n", state, outcome);
  vt::e2e::Report("net_seq",
                  {vt::e2e::ReportField::Num("state", state), vt::e2e::ReportField::Num("outcome", outcome)});
}

// Join state of networker slot 0; 0 when the context has no networker.
int JoinState() {
  QZSTEAM_CNetworker* networker = GetContextNetworker();
  return networker != nullptr ? networker->GetJoinState(0) : 0;
}
// Does nothing when the context has no networker.
void SetJoinState(int s) {
  if (QZSTEAM_CNetworker* networker = GetContextNetworker()) networker->SetJoinState(0, s);
}

// Takes the pointer by reference and nulls it, so a second call finds null and frees nothing.
void FreeTex(TextureHandle*& t) {
  if (t != nullptr) FreeTexture(t);
  t = nullptr;
}
}  // namespace
}  // namespace network_menu_scene

using network_menu_scene::ReportSeq;

CSceneSteamNetworkMenu::CSceneSteamNetworkMenu() = default;

CSceneSteamNetworkMenu::~CSceneSteamNetworkMenu() {
  // Sequence(s) is non-null for every s in 0..15, so each screen is terminated before the info
  // window and the sheets go.
  for (int s = 0; s < kNetMenuSequenceCount; ++s) Sequence(s)->Terminate();
  info.Release();
  FreeTextures();
}

// The table must follow NetMenuState's order, since state values index it: Sequence(8) is
// rankRoom, Sequence(16) or -1 is nullptr.
CSteamNetSeqBase* CSceneSteamNetworkMenu::Sequence(int32_t s) {
  CSteamNetSeqBase* const all[kNetMenuSequenceCount] = {
      &init,         &invite,     &inviteBreak,      &root,      &rankTop,      &rankSearch,
      &rankCustom,   &rankCharm,  &rankRoom,         &playerTop, &playerCustom, &playerCreate,
      &playerSearch, &playerRoom, &playerRoomCreate, &ranking};
  return s >= 0 && s < kNetMenuSequenceCount ? all[s] : nullptr;
}

void CSceneSteamNetworkMenu::FreeTextures() {
  network_menu_scene::FreeTex(background);
  network_menu_scene::FreeTex(uiParts);
  // Only cleared, not freed: the online-mode manager owns this sheet and frees it.
  rankingParts1 = nullptr;  // the manager's, borrowed
  network_menu_scene::FreeTex(rankingParts2);
}

int CSceneSteamNetworkMenu::Process(int) {
  // g_SceneEnter is nonzero only on the first frame after a scene change; OnEnter must run before
  // LoadTextures, and LendTextures fixes up screens that OnEnter already started. The argument is
  // ignored.
  if (g_SceneEnter != 0) {
    g_SceneEnter = 0;
    g_AttractDemo = 0;
    StopBgm();
    OnEnter();
    LoadTextures();
  }
  // Execute's result is returned after the frame is drawn.
  const int r = Execute();
  DrawScene();
  return r;
}

void CSceneSteamNetworkMenu::DrawScene() {
  // All sixteen screens are asked to draw each frame, whatever the state; the background then
  // covers the 640x480 screen.
  for (int s = 0; s < kNetMenuSequenceCount; ++s) Sequence(s)->Draw();
  vt::text::DrawOutlinedText(32, 32, kNetworkMenuTitle, 255, 255, 16, 16, 0, 1);
  if (background != nullptr)
    DrawSprite(nullptr, background, 0, 0, 640, 480, 0, 0, 640, 480, 0xFFFFFFFF, 0, 0);
}

void CSceneSteamNetworkMenu::LoadTextures() {
  // Freeing first lets a re-entry reload the sheets without keeping the old handles.
  FreeTextures();
  char path[128];
  std::snprintf(path, sizeof path, "%snet_vs_BG", network_menu_scene::kFolder);
  background = LoadTexture(path);
  std::snprintf(path, sizeof path, "%s%s", network_menu_scene::kFolder, "net_vs_UI");
  uiParts = LoadTexture(path);
  std::snprintf(path, sizeof path, "%s%s", network_menu_scene::kFolder, "net_ranking02");
  rankingParts2 = LoadTexture(path);
  SteamNetworkManager& manager = GetSteamNetworkManager();
  manager.CreateFonts();
  manager.LoadPlateTexture();
  // The manager's plate sheet is borrowed, not loaded here, which is why FreeTextures only clears
  // it.
  rankingParts1 = manager.PlateTexture();
  LendTextures();
}

void CSceneSteamNetworkMenu::LendTextures() {
  // Every screen that draws with the sheets gets them here, after they were loaded: an entry that
  // resumes a screen starts it before the sheets are (re)loaded, and a pointer taken then would be
  // null, or freed by the reload.
  playerCreate.menu.atlas = uiParts;
  playerSearch.menu.atlas = uiParts;
  playerRoom.menu.atlas = uiParts;
  rankCharm.menu.panel = rankingParts1;
  ranking.menu.board1 = rankingParts1;
  ranking.menu.board2 = rankingParts2;
}

void CSceneSteamNetworkMenu::OnEnter() {
  // The info window is reset and placed before its texts are loaded for the configured language.
  info.Reset();
  info.layer = 0;
  info.centreY = 420;
  info.bandHeight = 80;
  info.scaleX = 0.7f;
  info.scaleY = 0.9f;
  info.LoadTexts(vt::text::MessageLanguageIsEnglish() ? ".\\Information\\eng\\SteamNetworkInfo.ini"
                                                      : ".\\Information\\jpn\\SteamNetworkInfo.ini");
  // Every screen is reset before one is started, so no state from a previous visit remains.
  for (int s = 0; s < kNetMenuSequenceCount; ++s) Sequence(s)->Reset();
  SteamNetworkManager& manager = GetSteamNetworkManager();
  manager.ClearStandbyContext();
  manager.standbySearchActive = 0;
  manager.roomWaitActive = 0;
  // The manager records where a match was left; for example resumeState 7 returns straight to the
  // ranked room, and any value without a case starts over at the init screen.
  switch (manager.resumeState) {
    case 5:
      ChangeSeq(kNetMenuRankTop);
      break;
    case 9:
      ChangeSeq(kNetMenuPlayerTop);
      break;
    case 7:
      ChangeSeq(kNetMenuRankRoom);
      break;
    case 11:
      ChangeSeq(kNetMenuPlayerRoom);
      break;
    default:
      ChangeSeq(kNetMenuInit);
      break;
  }
  // Cleared so that the next entry starts at init unless the manager sets it again.
  manager.resumeState = 0;
}

void CSceneSteamNetworkMenu::ChangeSeq(int32_t next) {
  SteamNetworkManager& manager = GetSteamNetworkManager();
  // The state is set even for an out-of-range value; then no screen starts and the net mode stays.
  state = next;
  // The net mode each screen sets (-1: the screen keeps the mode of the one before).
  static constexpr int32_t kModes[kNetMenuSequenceCount] = {kNetModeInit,
                                                            kNetModeInvite,
                                                            kNetModeInviteBreak,
                                                            kNetModeRoot,
                                                            kNetModeRankTop,
                                                            kNetModeRankSearch,
                                                            -1,
                                                            kNetModeRankCharm,
                                                            kNetModeRankRoom,
                                                            kNetModePlayerTop,
                                                            -1,
                                                            -1,
                                                            kNetModePlayerSearch,
                                                            kNetModePlayerRoom,
                                                            kNetModeRoomCreate,
                                                            -1};
  switch (next) {
    case kNetMenuInit:
      init.Start(&info);
      // Marks the online mode as running when the front end starts over.
      manager.onlineActive = 1;
      break;
    case kNetMenuInvite:
      invite.Start(&info);
      break;
    case kNetMenuInviteBreak:
      inviteBreak.Start(&info);
      break;
    case kNetMenuRoot:
      root.Start(&info);
      break;
    case kNetMenuRankSearch:
      rankSearch.Start(&info);
      break;
    case kNetMenuRankTop:
      rankTop.Start(&info);
      break;
    case kNetMenuRankCustom:
      rankCustom.Start(&info);
      break;
    case kNetMenuRankCharm:
      rankCharm.Start(&info);
      break;
    case kNetMenuRankRoom:
      rankRoom.Start(&info);
      break;
    case kNetMenuPlayerTop:
      playerTop.Start(&info);
      break;
    case kNetMenuPlayerCustom:
      playerCustom.Start(&info);
      break;
    case kNetMenuPlayerCreate:
      playerCreate.Start(&info);
      break;
    case kNetMenuPlayerSearch:
      playerSearch.Start(&info);
      break;
    case kNetMenuPlayerRoom:
      playerRoom.Start(&info);
      break;
    case kNetMenuPlayerRoomCreate:
      playerRoomCreate.Start(&info);
      break;
    case kNetMenuRanking:
      ranking.Start(&info);
      break;
    default:
      break;
  }
  // For example ChangeSeq(kNetMenuRankCustom) looks up kModes[6] = -1 and leaves the net mode as
  // the rank top screen set it.
  if (next >= 0 && next < kNetMenuSequenceCount && kModes[next] >= 0) manager.SetNetMode(kModes[next]);
  ReportSeq(state, 0);
}

void CSceneSteamNetworkMenu::ResumeRoot(int item) {
  state = kNetMenuRoot;
  // Resume rather than Start, so root reopens on `item`: 0 after init or rank top, 1 after player
  // top, 2 after the ranking board.
  root.Resume(&info, item);
  GetSteamNetworkManager().SetNetMode(kNetModeRoot);
  ReportSeq(state, 0);
}

void CSceneSteamNetworkMenu::EnterTrainingStandby() {
  // The main menu's training entry with the current main side kept.
  const uint8_t side = g_MainSide;
  StartTrainingMode(side & 1);
  g_MainSide = side;
  // The menu player mask follows the side's low bit: side 1 gives mask 2, side 0 mask 1.
  g_MenuPlayer = 1 << (side & 1);
  ChangeScene(SCENE_CHARA_SELECT);
}

// The net mode must be set before character select starts, which reads it to know the match kind.
void CSceneSteamNetworkMenu::StartMatch(int32_t mode) {
  GetSteamNetworkManager().SetNetMode(mode);
  ChangeScene(SCENE_CHARA_SELECT);
}

void CSceneSteamNetworkMenu::Update() {
  PollSceneInput();
  SteamNetworkManager& manager = GetSteamNetworkManager();
  // While the manager leaves the online mode or shows its join dialog, no screen is stepped and an
  // invitation waits.
  if (manager.netMode == kNetModeLeaving || manager.joinDialog != 0) return;
  // Init is excluded so an invitation arriving during sign-in is handled by init's own go-to-menu
  // path.
  if (state != kNetMenuInit && network_menu_scene::JoinState() == kJoinStateBreakIn) {
    root.End();
    playerTop.End();
    // The settings screens and the ranking board keep the net mode in which an invitation is
    // asked about: whichever screen runs is ended as well, or it would stay on screen.
    if (CSteamNetSeqBase* running = Sequence(state)) running->End();
    state = kNetMenuInviteBreak;
    inviteBreak.Start(&info);
    manager.SetNetMode(kNetModeInviteBreak);
    // Marking the join state handled stops this from firing again on the next frame.
    network_menu_scene::SetJoinState(kJoinStateHandled);
    ReportSeq(state, 0);
  }
  StepState();
}

void CSceneSteamNetworkMenu::StepState() {
  SteamNetworkManager& manager = GetSteamNetworkManager();
  // Ends the finished screen and starts the next one.
  auto next = [this](CSteamNetSeqBase& done, int32_t s) {
    done.End();
    ChangeSeq(s);
  };
  switch (state) {
    case kNetMenuInit:
      init.Update();
      // Init stays done until its outcome is one of 1, 2 or 3; any other outcome is checked again
      // next frame.
      if (init.state != net_seq::kInitDone) return;
      if (init.outcome == 1) {
        const NetCtrl* ctrl = GetNetCtrl();
        // With no net control the name is empty and the room name ends up all zero bytes.
        const std::string name = CutOnCharBoundary(
            ctrl != nullptr ? std::string_view(ctrl->cardInfo.name, sizeof ctrl->cardInfo.name)
                            : std::string_view{},
            16);
        // Zeroed first so a shorter name leaves no bytes of an earlier one.
        std::memset(g_PlayerRoomName, 0, sizeof g_PlayerRoomName);
        std::memcpy(g_PlayerRoomName, name.data(), name.size());
        init.End();
        // An invitation accepted during sign-in goes to the invite screen instead of the root
        // menu.
        if (network_menu_scene::JoinState() == kJoinStateGoToMenu) {
          ChangeSeq(kNetMenuInvite);
          network_menu_scene::SetJoinState(kJoinStateHandled);
        } else {
          ResumeRoot(0);
        }
      } else if (init.outcome == 2 || init.outcome == 3) {
        ReportSeq(state, init.outcome);
        ReturnToMainMenu();
      }
      return;
    case kNetMenuInvite:
      invite.Update();
      if (invite.state != net_seq::kInviteDone) return;
      // Results other than 1 and 2 leave the invite screen done and waiting.
      if (invite.result == 1) next(invite, kNetMenuPlayerRoom);
      if (invite.result == 2) next(invite, kNetMenuPlayerTop);
      return;
    case kNetMenuInviteBreak:
      inviteBreak.Update();
      if (inviteBreak.state == net_seq::kInviteBreakDone && inviteBreak.result == 1)
        next(inviteBreak, kNetMenuInvite);
      return;
    case kNetMenuRoot:
      root.OwnerStep();
      if (root.state != net_seq::kRootDone) return;
      switch (root.result) {
        case 1:
          next(root, kNetMenuPlayerTop);
          break;
        case 2:
          next(root, kNetMenuRankTop);
          break;
        case 3:
          next(root, kNetMenuRanking);
          break;
        case 4:
          // Root stays as it is; the manager's End sequence takes over.
          if (manager.netMode != kNetModeLeaving) {
            ReportSeq(state, 4);
            manager.EndOnlineMode();
          }
          break;
        default:
          break;
      }
      return;
    case kNetMenuRankSearch:
      rankSearch.Update();
      if (rankSearch.state != rankSearch.DoneValue()) return;
      if (rankSearch.Outcome() == CSteamNetSeqRankSearch::kFoundRoom) next(rankSearch, kNetMenuRankRoom);
      // Failed and cancelled searches both fall back to the rank top screen.
      if (rankSearch.Outcome() == CSteamNetSeqRankSearch::kFailed ||
          rankSearch.Outcome() == CSteamNetSeqRankSearch::kCancelled)
        next(rankSearch, kNetMenuRankTop);
      return;
    case kNetMenuRankTop:
      // Index 0 of the table is never read, since StepScreen only acts on outcomes 1-3; the top
      // screen's return outcome is handled just below.
      StepScreen(rankTop, {-1, kNetMenuRankSearch, kNetMenuRankCustom, kNetMenuRankCharm});
      if (rankTop.state == rankTop.DoneValue() && rankTop.Outcome() == NetLobbyTopScreen::kReturnOutcome) {
        rankTop.End();
        ResumeRoot(0);
      }
      return;
    case kNetMenuRankCustom:
      rankCustom.OwnerStep();
      if (rankCustom.state != net_seq::kRankCustomDone) return;
      if (rankCustom.result == 1) next(rankCustom, kNetMenuRankSearch);
      // Result 2 keeps searching for a ranked opponent while the player trains.
      if (rankCustom.result == 2) {
        rankCustom.End();
        manager.StartStandbyRankSearch();
        EnterTrainingStandby();
      }
      if (rankCustom.result == 3) next(rankCustom, kNetMenuRankTop);
      return;
    case kNetMenuRankCharm:
      rankCharm.OwnerStep();
      if (rankCharm.state == net_seq::kRankCharmDone && rankCharm.result == 1)
        next(rankCharm, kNetMenuRankTop);
      return;
    case kNetMenuRankRoom:
      rankRoom.OwnerStep();
      if (rankRoom.state != net_seq::kRankRoomDone) return;
      if (rankRoom.result == 1) {
        rankRoom.End();
        // The room is ended before the match starts so it no longer runs when character select
        // takes over.
        StartMatch(kNetModeRankMatch);
      }
      if (rankRoom.result == 2) next(rankRoom, kNetMenuRankTop);
      return;
    case kNetMenuPlayerTop:
      StepScreen(playerTop, {-1, kNetMenuPlayerSearch, kNetMenuPlayerCustom, kNetMenuPlayerCreate});
      if (playerTop.state == playerTop.DoneValue() &&
          playerTop.Outcome() == NetLobbyTopScreen::kReturnOutcome) {
        playerTop.End();
        ResumeRoot(1);
      }
      return;
    case kNetMenuPlayerCustom:
      // Outcome 1 goes on to the player search; outcomes 2 and 3 both return to player top.
      StepScreen(playerCustom, {-1, kNetMenuPlayerSearch, kNetMenuPlayerTop, kNetMenuPlayerTop});
      return;
    case kNetMenuPlayerCreate:
      StepScreen(playerCreate, {-1, kNetMenuPlayerRoomCreate, kNetMenuPlayerTop, kNetMenuPlayerTop});
      return;
    case kNetMenuPlayerSearch:
      StepScreen(playerSearch, {-1, kNetMenuPlayerRoom, kNetMenuPlayerTop, kNetMenuPlayerTop});
      return;
    case kNetMenuPlayerRoom:
      playerRoom.Update();
      if (playerRoom.state != playerRoom.DoneValue()) return;
      if (playerRoom.Outcome() == CSteamNetSeqPlayerRoom::kMatch) {
        playerRoom.End();
        StartMatch(kNetModePlayerMatch);
      }
      if (playerRoom.Outcome() == CSteamNetSeqPlayerRoom::kBackToTop) next(playerRoom, kNetMenuPlayerTop);
      // Training while the room waits for an opponent, like rank custom's result 2.
      if (playerRoom.Outcome() == CSteamNetSeqPlayerRoom::kTraining) {
        playerRoom.End();
        manager.StartStandbyRoomWait();
        EnterTrainingStandby();
      }
      return;
    case kNetMenuPlayerRoomCreate:
      StepScreen(playerRoomCreate, {-1, kNetMenuPlayerRoom, kNetMenuPlayerTop, kNetMenuPlayerTop});
      return;
    case kNetMenuRanking:
      ranking.Update();
      // The board's outcome 1 returns to root with its third item selected.
      if (ranking.state == ranking.DoneValue() && ranking.Outcome() == 1) {
        ranking.End();
        ResumeRoot(2);
      }
      return;
    default:
      break;
  }
}

template <class Screen>
void CSceneSteamNetworkMenu::StepScreen(Screen& screen, const std::array<int32_t, 4>& nextByOutcome) {
  screen.Update();
  if (screen.state != screen.DoneValue()) return;
  const int32_t outcome = screen.Outcome();
  // Outcomes outside 1-3, such as a top screen's return outcome, leave the screen done and not
  // ended for the caller to handle.
  if (outcome >= 1 && outcome <= 3) {
    screen.End();
    ChangeSeq(nextByOutcome[static_cast<size_t>(outcome)]);
  }
}

// The scene table creates the menu through this, owning it through the returned pointer.
std::unique_ptr<CSceneProcessBase> MakeSteamNetworkMenu() {
  return std::make_unique<CSceneSteamNetworkMenu>();
}
