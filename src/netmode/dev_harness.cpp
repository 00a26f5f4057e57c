// The development harness.
#include "netmode/dev_harness.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "Dxtools/D3D_Tools/d3d_texture.h"
#include "Dxtools/GrpManager/grp_draw_list.h"
#include "Dxtools/Text/fnt_font.h"
#include "Dxtools/Text/system_font.h"
#include "Dxtools/Text/text_texture.h"
#include "app/background_load.h"
#include "app/file_loader.h"
#include "app/input/app_joystick.h"
#include "app/lib_debug.h"
#include "app/run_report.h"
#include "netmode/dev_session_orders.h"
#include "netmode/network_menu_scene.h"
#include "netmode/steam_network_manager.h"
#include "online/achievements.h"
#include "online/match_steps.h"
#include "online/net_ctrl.h"
#include "online/network_server.h"
#include "platform/clock.h"
#include "platform/online/online_context.h"
#include "scene/game_modes.h"
#include "scene/main_menu.h"
#include "scene/online_mode_manager.h"
#include "scene/scene_frame.h"

namespace dev_harness {
namespace {

// ---- Shared by the entries ----

void DrawLine(int x, int y, const char* text) {
  // Every text line of the harness is drawn through this call, so all entries share one text
  // style.
  vt::text::DrawOutlinedText(x, y, text, 255, 255, 12, 12, 0, 1);
}

// ---- LeaderBoardDev ----

int LeaderBoardDev(const DevInput&) {
  // The menu input of all players is read (and not used): the entry ends only with the run.
  if (g_AppJoystick != nullptr) g_AppJoystick->GetAllPlayersMenuInput(nullptr, nullptr, nullptr, 0);
  RankingRoomCache* cache = GetRankingRoomCache();
  if (cache == nullptr) return 0;
  GAMESTEAM_CRanking& ranking = cache->ranking();
  // These steps run on every call: fetch the rows, stop on a failed cache read, trim, plan, then
  // request ranks 1 to 20 of the arcade score board. Every path returns 0.
  ranking.FetchRows();
  const RankingRowCache* rows = ranking.cache();
  // A read failure is only printed, and no request is made that frame.
  if (rows != nullptr && (rows->flags & kCacheReadFailed) != 0) {
    DebugPrint("WasAnyErrorHappened\n");
    return 0;
  }
  constexpr BoardKey kBoard = kBoardArcadeScore;
  ranking.TrimRows(1, kBoard);
  RankingRange range;
  // When PlanRequest declines, no rows are requested that frame.
  if (!ranking.PlanRequest(range, 1, kBoard)) return 0;
  RankingReadRequest request;
  request.firstRank = 1;
  request.count = 20;
  // RequestRows answering 0 counts as success.
  DebugPrint(ranking.RequestRows(kBoard, request) != 0 ? "Request Failed\n" : "Request Success\n");
  return 0;
}

// ---- DrawFontDev ----

// "あいうえおかきくけこ" in Shift-JIS.
constexpr char kKana[] = "\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8\x82\xA9\x82\xAB\x82\xAD\x82\xAF\x82\xB1";

struct FontTest {
  // Set at the start of a load whether or not it succeeds, so a font that cannot be used is tried
  // once rather than on every frame. Free clears it so the next call loads again.
  bool loaded = false;
  DataBuffer file;
  vt::text::FntFont font;
  TextureHandle* texture = nullptr;
  int height = 0;
  void Free() {
    if (texture != nullptr) FreeTexture(texture);
    texture = nullptr;
    file = DataBuffer{};
    font = vt::text::FntFont{};
    loaded = false;
  }
};
FontTest g_font;

void LoadFontTest() {
  FontTest& t = g_font;
  t.loaded = true;
  t.file = LoadDataFile(".\\font.fnt");
  if (!t.file || vt::text::BindFntFont(&t.font, t.file.bytes(), ".\\font.fnt") == 0) {
    DebugPrint("DrawFontDev: .\\font.fnt cannot be used\n");
    return;
  }
  t.height = t.font.height;
  // One row of glyphs, 512 pixels wide and as tall as the font.
  t.texture = CreateTexture(512, t.height, vt::gfx::FMT_A8R8G8B8);
  vt::text::PixelTarget target;
  if (t.texture == nullptr || !vt::text::LockTargetTexture(t.texture, &target)) return;
  int x = 0;
  // Glyphs go left to right, font.width apart, until the text ends or the next glyph would pass
  // 512. With a width of 24, 21 glyphs fit (ending at 504), and a 22nd would end at 528.
  for (const char* c = kKana; *c != '\0' && x + t.font.width <= 512;) {
    // The return value is the number of bytes the glyph took, so the pointer steps over multibyte
    // characters. A result of 0 or less stops the loop so it never spins on the same bytes.
    const int used = vt::text::DrawFntGlyphToPixels(&t.font, target, x, 0, c, 0xFFFFFFFF);
    if (used <= 0) break;
    c += used;
    x += t.font.width;
  }
  vt::text::UnlockTargetTexture(t.texture);
}

int DrawFontDev(const DevInput& input) {
  if (!g_font.loaded) LoadFontTest();
  // Drawn on every frame while the texture exists.
  if (g_font.texture != nullptr)
    DrawSprite(&g_MainDrawList, g_font.texture, 64, 200, 512, g_font.height, 0, 0, 512,
               static_cast<float>(g_font.height), 0xFFFFFFFF, 0, 0);
  // Decide frees the texture and font and ends the entry.
  if (!input.decide) return 0;
  g_font.Free();
  return 1;
}

// ---- AchievementDev ----

int AchievementDev(const DevInput& input) {
  if (input.decide) return 1;
  // Decide ends the entry before this check; otherwise each frame with direction 2 queues
  // achievement 0 again.
  if (input.dir == 2) QueueAchievement(0);
  return 0;
}

// ---- NetworkDev ----

NetworkDevTest g_network;

// Frame always returns 0, so this entry never ends on its own.
int NetworkDev(const DevInput& input) {
  const int r = g_network.Frame(input);
  g_network.Draw();
  return r;
}

// ---- NetworkMenuDev ----

// The reduced network menu: the network menu scene's screens of the player-match side, stepped
// inside the harness. The rank side, the ranking board and the invitations are not part of it:
// a screen that leads there ends the entry, as Exit on the root screen does.
struct MenuTest {
  std::unique_ptr<CSceneSteamNetworkMenu> menu;
  // -1 is never a computed state, because NetworkMenuDev maps negative states to kMenuFinished. So
  // the first frame always reports.
  int32_t reported = -1;
};
MenuTest g_menu;

// The harness's state for a scene state: 0 Init, 1 Root, 2 PlayerTop, 3 PlayerCustom,
// 4 PlayerCreate, 5 PlayerSearch, 6 PlayerRoom, 7 PlayerRoomCreate; -1 outside the reduced menu.
int ReducedState(int32_t sceneState) {
  switch (sceneState) {
    case kNetMenuInit:
      return 0;
    case kNetMenuRoot:
      return 1;
    case kNetMenuPlayerTop:
      return 2;
    case kNetMenuPlayerCustom:
      return 3;
    case kNetMenuPlayerCreate:
      return 4;
    case kNetMenuPlayerSearch:
      return 5;
    case kNetMenuPlayerRoom:
      return 6;
    case kNetMenuPlayerRoomCreate:
      return 7;
    default:
      return -1;
  }
}

// One past the last reduced state, so it never collides with a screen.
constexpr int kMenuFinished = 8;

int NetworkMenuDev(const DevInput&) {
  MenuTest& t = g_menu;
  // The scene is built once, on the first call, and kept between frames; a finish or
  // LeaveHarnessScene destroys it.
  if (!t.menu) {
    // A clean battle environment, as the main menu leaves it for a mode: the character list
    // loaded again, the characters, sounds, stage and sprite cache let go, the rules applied.
    ResetForMainMenu(1);
    StartNetworkMode(0);
    t.menu = std::make_unique<CSceneSteamNetworkMenu>();
    g_SceneEnter = kSceneFreshEntry;
  }
  // The scene's entry on the first frame (texts, background, Init), then its frame.
  t.menu->Process(1);
  SteamNetworkManager& manager = GetSteamNetworkManager();
  int state = ReducedState(t.menu->state);
  // The menu counts as finished when the manager is leaving the network mode, when the game has
  // left the boot scene (the harness itself), or when the scene is on a screen outside the reduced
  // menu.
  if (manager.netMode == kNetModeLeaving || g_SceneId != SCENE_BOOT || state < 0) state = kMenuFinished;
  // Reported only on change, so the log shows each screen once per visit.
  if (state != t.reported) {
    t.reported = state;
    DebugPrint("NetworkMenuDev: state %d\n", state);
    vt::e2e::Report("dev_harness", {vt::e2e::ReportField::Num("menu_state", state)});
  }
  if (state != kMenuFinished) return 0;
  // The scene is destroyed before returning 1, so HarnessScene sees a finished entry with nothing
  // left running.
  t.menu.reset();
  return 1;
}

// ---- KeyboardSettingDev and ControllerSettingDev share it ----

int SettingDev(const DevInput&) { return 1; }

// Ids are unique and nonzero, since an id of 0 in DevHarnessChoice means no entry. Exit has no
// function, which HarnessScene treats as finished on its first frame. NetworkDev is 6 and
// NetworkMenuDev is 7, the ids the harness code tests for.
constexpr DevHarnessEntry kEntries[] = {
    {1, "LeaderBoardDev", LeaderBoardDev},   {2, "DrawFontDev", DrawFontDev},
    {3, "AchievementDev", AchievementDev},   {4, "KeyboardSettingDev", SettingDev},
    {5, "ControllerSettingDev", SettingDev}, {6, "NetworkDev", NetworkDev},
    {7, "NetworkMenuDev", NetworkMenuDev},   {8, "Exit", nullptr},
};

// Key codes paired with their names; DevHarnessMenuKeys hands out this table.
constexpr DevMenuKey kMenuKeys[] = {{0xC8, "UP"}, {0xCB, "LEFT"}, {0xCD, "RIGHT"}, {0xD0, "DOWN"}};

// ---- NetworkDev's texts ----

constexpr const char* kCreateNames[] = {
    "",
    "Create Session [ROOM_CREATE_STATE_INIT]",
    "Create Session [ROOM_CREATE_STATE_WAIT]",
    "Create Session [ROOM_CREATE_STATE_ERROR_INIT]",
    "Create Session [ROOM_CREATE_STATE_ERROR_WAIT]",
    "Create Session [ROOM_CREATE_STATE_SUCCESS]",
};
// As in kCreateNames, index 0 is empty. Both stages are entered at state 1, and a state of 0 would
// give an empty name that is neither reported nor drawn.
constexpr const char* kSearchNames[] = {
    "",
    "Search Session [ROOM_SEARCH_STATE_INIT]",
    "Search Session [ROOM_SEARCH_STATE_WAIT]",
    "Search Session [ROOM_SEARCH_STATE_ROOM_ZERO]",
    "Search Session [ROOM_SEARCH_STATE_ROOM_SELECT]",
    "Search Session [ROOM_SEARCH_STATE_ROOM_CONNECT_REQUEST]",
    "Search Session [ROOM_SEARCH_STATE_ROOM_CONNECT_WAIT]",
    "Search Session [ROOM_SEARCH_STATE_ERROR_INIT]",
    "Search Session [ROOM_SEARCH_STATE_ERROR_WAIT]",
    "Search Session [ROOM_SEARCH_STATE_ERROR_ROOM_CONNECT_REQUEST]",
    "Search Session [ROOM_SEARCH_STATE_ERROR_ROOM_CONNECT_WAIT]",
    "Search Session [ROOM_SEARCH_STATE_SUCCESS]",
};
// The room and battle tables start at index 0.
constexpr const char* kRoomNames[] = {"Player Room [PLAYER_ROOM_STATE_INIT]",
                                      "Player Room [PLAYER_ROOM_STATE_UPDATE]"};
constexpr const char* kBattleNames[] = {
    "Battle [BATTLE_STATE_INIT]",    "Battle [BATTLE_STATE_CHARA_SELECT]", "Battle [BATTLE_STATE_BG_SELECT]",
    "Battle [BATTLE_STATE_LOADING]", "Battle [BATTLE_STATE_BATTLE]",       "Battle [BATTLE_STATE_RESULT]",
    "Battle [BATTLE_STATE_END]",
};

template <size_t N>
const char* NameAt(const char* const (&names)[N], int32_t i) {
  // Out-of-range indexes, negative ones included, give an empty name. For example, kRoomNames has
  // two entries, so index 2 yields "", which ReportState skips.
  return i >= 0 && static_cast<size_t>(i) < N ? names[i] : "";
}

// Unknown roles draw as an empty line.
const char* RoleName(int role) {
  switch (role) {
    case NETCTRL_BTLROLE_BATTLER_1P:
      return "(NETCTRL_BTLROLE_BATTLER_1P)";
    case NETCTRL_BTLROLE_BATTLER_2P:
      return "(NETCTRL_BTLROLE_BATTLER_2P)";
    case NETCTRL_BTLROLE_SPECTATOR:
      return "(NETCTRL_BTLROLE_SPECTATOR)";
    default:
      return "";
  }
}

// Returns 0 for the 1P seat, 1 for 2P, and -1 for a spectator or any other role.
int LocalBattleSide(const NetCtrl& ctrl) {
  const int role = ctrl.GetBattleRole();
  return role == NETCTRL_BTLROLE_BATTLER_1P ? 0 : role == NETCTRL_BTLROLE_BATTLER_2P ? 1 : -1;
}

// Up and down move a choice of `count` around.
int32_t Wrap(int32_t value, int dir, int32_t count) {
  // An empty list gives 0, so callers can pass a count of zero listed rooms.
  if (count <= 0) return 0;
  // Direction 8 steps back and 2 steps forward, both wrapping: with a count of 3, 0 goes back to 2
  // and 2 goes forward to 0. Any other direction keeps the value, clamped, so 5 with a count of 3
  // becomes 2.
  if (dir == 8) value = value <= 0 ? count - 1 : value - 1;
  if (dir == 2) value = value >= count - 1 ? 0 : value + 1;
  return std::clamp(value, 0, count - 1);
}

// ---- The harness as the game runs it ----

DevHarnessChoice g_choice;
ScriptedOnlineModeManager g_onlineOn;  // NetworkDev: the online mode on, no screens
// The last state name seen, so each name is reported once per change.
std::string g_shownState;

void ReportState(const std::string& name) {
  // An empty name updates the stored name but is not reported. Returning to the previous name
  // afterwards therefore reports it again.
  if (name == g_shownState) return;
  g_shownState = name;
  if (!name.empty()) vt::e2e::Report("dev_harness", {vt::e2e::ReportField::Text("state", name)});
}

// A linear search by id; returns null when the chosen id names no entry.
const DevHarnessEntry* ChosenEntry() {
  for (const DevHarnessEntry& e : kEntries)
    if (e.id == g_choice.id) return &e;
  return nullptr;
}

int HarnessScene(int) {
  const DevHarnessEntry* entry = ChosenEntry();
  // On the first frame of the scene, the flag is cleared before anything else so the entry work
  // runs only once.
  if (g_SceneEnter != 0) {
    g_SceneEnter = 0;
    // The entries draw with the common resources (fonts, textures) the boot scene would have
    // waited for.
    vt::CommonResourceLoad().Wait();
    // NetworkDev's test is started here with the preset from the command line, and its first state
    // is reported at once.
    if (entry != nullptr && entry->id == 6) {
      g_network.Start(g_choice.networkTest);
      ReportState(g_network.StateName());
    }
    DebugPrint("dev-harness: %s\n", entry != nullptr ? entry->name : "?");
  }
  // The reduced network menu reads the pads in its own frame, as the scene it steps does; a
  // second read in one frame would take back the presses of the first.
  if (entry == nullptr || entry->id != 7) PollSceneInput();
  DevInput input;
  if (g_AppJoystick != nullptr) {
    uint32_t pressed = 0;
    // Only player 0's menu input is read, and bit 0 of the pressed mask is decide. Without a
    // joystick, the entry gets a default DevInput.
    g_AppJoystick->GetMenuInput(0, &input.dir, &pressed, nullptr, 0);
    input.decide = (pressed & 1) != 0;
  }
  // No chosen entry, or one with no function such as Exit, counts as done at once.
  const int done = entry == nullptr || entry->entry == nullptr ? 1 : entry->entry(input);
  // The state NetworkDev reached in this frame's step is reported after the step.
  if (entry != nullptr && entry->id == 6) ReportState(g_network.StateName());
  // A finished entry ends the run, unless the reduced network menu handed the game to a match
  // (character select); a menu that gave up goes nowhere else either.
  if (done != 0 && g_SceneId != SCENE_CHARA_SELECT) {
    DebugPrint("dev-harness: %s finished\n", entry != nullptr ? entry->name : "?");
    ChangeScene(SCENE_QUIT);
  }
  // The scene always answers 1; ending the run goes through ChangeScene.
  return 1;
}

// Frees the font texture and destroys any reduced network menu when the scene is left, so a later
// entry starts from nothing.
void LeaveHarnessScene() {
  g_font.Free();
  g_menu.menu.reset();
}

}  // namespace
}  // namespace dev_harness

using namespace dev_harness;

// Both tables are static arrays, so the spans stay valid for the whole run.
std::span<const DevHarnessEntry> DevHarnessTable() { return kEntries; }
std::span<const DevMenuKey> DevHarnessMenuKeys() { return kMenuKeys; }

bool ParseDevHarnessOption(std::string_view text, DevHarnessChoice* out, std::string* error) {
  // The name is everything before the first colon and the test is everything after it. For
  // example, "NetworkDev:search" gives the name NetworkDev and the test search; with no colon, the
  // test is empty.
  const size_t colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  const std::string_view test = colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
  DevHarnessChoice choice;
  for (const DevHarnessEntry& e : kEntries)
    if (name == e.name) choice.id = e.id;
  if (choice.id == 0) {
    std::string names;
    // The error lists every entry name, comma separated, in table order.
    for (const DevHarnessEntry& e : kEntries) names += std::string(names.empty() ? "" : ", ") + e.name;
    *error = "--dev-harness: no entry named " + std::string(name) + " (entries: " + names + ")";
    return false;
  }
  // Only NetworkDev takes a test. A colon with nothing after it is also an error, since an empty
  // test is neither create nor search, so "NetworkDev:" fails.
  if (colon != std::string_view::npos) {
    if (choice.id == 6 && test == "create") {
      choice.networkTest = 1;
    } else if (choice.id == 6 && test == "search") {
      choice.networkTest = 2;
    } else {
      *error =
          "--dev-harness: " + std::string(name) +
          (choice.id == 6 ? " takes :create or :search, not :" : " takes nothing after its name, not :") +
          std::string(test);
      return false;
    }
  }
  *out = choice;
  return true;
}

// ---- NetworkDevTest ----

void NetworkDevTest::Start(int preset) {
  *this = NetworkDevTest{};
  // The assignment above resets every member, rooms, cursors and flags included, so a restart
  // begins from nothing. Presets 1 and 2 run automatically, 1 creating and 2 searching; any other
  // preset leaves the stage as a default object has it.
  automatic_ = preset == 1 || preset == 2;
  choice = preset == 2 ? 1 : 0;
  if (automatic_) Go(preset == 1 ? kCreate : kSearch, 1);
}

void NetworkDevTest::Go(Stage s, int32_t state) {
  stage = s;
  testState = state;
  // Each state change restarts the frame count that AutoSearchAgain waits on.
  stateFrames_ = 0;
}

std::string NetworkDevTest::StateName() const {
  switch (stage) {
    case kCreate:
      return NameAt(kCreateNames, testState);
    case kSearch:
      return NameAt(kSearchNames, testState);
    case kRoom:
      return NameAt(kRoomNames, testState);
    case kBattle:
      return NameAt(kBattleNames, testState);
    default:
      return {};
  }
}

int NetworkDevTest::Frame(const DevInput& input) {
  NetCtrl* ctrl = GetNetCtrl();
  // With no control or no server, the frame does nothing and the state does not advance.
  if (ctrl == nullptr || GetContextNetworkServer() == nullptr) return 0;
  // Nothing is ordered for a user the service has not described yet.
  if (ctrl->cardInfo.infoState != kNetInfoReceived) {
    // The info is ordered only while its state is still none and the player is logged on; any
    // other state just waits.
    if (ctrl->cardInfo.infoState == kNetInfoNone &&
        vt::online::CurrentContext()->platform().identity().loggedOn())
      GetContextNetworkServer()->OrderGetUserInfoEx();
    return 0;
  }
  // Counted only on frames that reach the steps, so waiting for user info does not eat into a
  // retry wait.
  ++stateFrames_;
  switch (stage) {
    case kMenu:
      StepMenu(input);
      break;
    case kCreate:
      StepCreate();
      break;
    case kSearch:
      StepSearch(input);
      break;
    case kRoom:
      StepRoom(input);
      break;
    case kBattle:
      StepBattle(input);
      break;
  }
  // Always 0: the test never reports itself finished.
  return 0;
}

void NetworkDevTest::StepMenu(const DevInput& input) {
  // The two rows wrap: up from create goes to search, and down from search goes back to create.
  choice = Wrap(choice, input.dir, 2);
  if (input.decide) Go(choice == 0 ? kCreate : kSearch, 1);
}

void NetworkDevTest::StepCreate() {
  GAME_CNetworkServer& server = *GetContextNetworkServer();
  NetCtrl& ctrl = *GetNetCtrl();
  // The signal word is read once, so both checks of this frame see the same bits.
  const uint32_t sig0 = GetNetCtrlSignal()->signal[0];
  switch (testState) {
    // The room is ordered with the test's fixed name, rounds and round time.
    case kCreateInit: {
      DevRoomRequest room;
      room.name = kRoomName;
      room.rounds = kTestRounds;
      room.roundTime = kTestRoundTime;
      room.cardFlag = true;
      AfterOrder(OrderDevRoom(server, ctrl, room), "OrderCreateSession", "CreateSessionInit", kCreateWait,
                 kCreateErrorInit);
      break;
    }
    case kCreateWait:
      DebugPrint("CreateSessionWait\n");
      // Done is tested before failed, so a word carrying both bits counts as success.
      if (sig0 & kNetSig0CreateDone) {
        DebugPrint("CreateSessionWait Success\n");
        Go(kCreate, kCreateSuccess);
      } else if (sig0 & kNetSig0CreateFailed) {
        DebugPrint("CreateSessionWait Failed\n");
        Go(kCreate, kCreateErrorWait);
      }
      break;
    // Success moves straight to the room stage. The error states fall to default and stay there,
    // so a failed create ends the create run.
    case kCreateSuccess:
      Go(kRoom, kRoomInit);
      break;
    default:
      break;
  }
}

void NetworkDevTest::AfterOrder(int answer, const char* order, const char* step, int32_t next,
                                int32_t error) {
  // A nonzero answer is printed in hex. Either way the stage is kept and only the state changes.
  if (answer != 0) {
    DebugPrint("# Failed [%s] : %x\n", order, static_cast<unsigned>(answer));
    DebugPrint("%s Failed\n", step);
    Go(stage, error);
  } else {
    DebugPrint("%s Success\n", step);
    Go(stage, next);
  }
}

int NetworkDevTest::ListedRooms() const { return static_cast<int>(roomNames_.size()); }

void NetworkDevTest::StepSearch(const DevInput& input) {
  GAME_CNetworkServer& server = *GetContextNetworkServer();
  NetCtrl& ctrl = *GetNetCtrl();
  const uint32_t sig0 = GetNetCtrlSignal()->signal[0];
  switch (testState) {
    case kSearchInit: {
      // The time of each search order is kept so that AutoSearchAgain can space searches out.
      lastSearchMs_ = vt::platform::GetClock().Milliseconds();
      AfterOrder(OrderDevSearch(server, ctrl, kTestRounds, kTestRoundTime), "OrderSearchSession",
                 "SearchSessionInit", kSearchWait, kSearchErrorInit);
      break;
    }
    case kSearchWait:
      DebugPrint("SearchSessionWait\n");
      if (sig0 & kNetSig0SearchDone) {
        DebugPrint("SearchSessionWait Success\n");
        // The names of the first rooms listed; a result without its node is not listed.
        roomNames_.clear();
        // The found count is held to 0..kListedRooms, with negative counts giving none. The list
        // stops at the first missing node, so it is always a prefix of the results.
        const int found = std::clamp(server.validResults, 0, kListedRooms);
        for (int i = 0; i < found; ++i) {
          const GAME_SearchResultNode* node = server.GetSearchResult(i);
          if (node == nullptr) break;
          roomNames_.emplace_back(node->GetName());
        }
        // The cursor restarts on the first room after each search.
        choice = 0;
        Go(kSearch, roomNames_.empty() ? kSearchRoomZero : kSearchRoomSelect);
      } else if (sig0 & kNetSig0SearchFailed) {
        DebugPrint("SearchSessionWait Failed\n");
        Go(kSearch, kSearchErrorWait);
      }
      break;
    case kSearchRoomZero:
      // Nothing found: the search is ordered again on decide, or after a while in the automatic run.
      if (input.decide || AutoSearchAgain()) Go(kSearch, kSearchInit);
      break;
    case kSearchErrorWait:
      // The automatic run treats a failed search as a passing trouble (a call the service refused
      // or that timed out) and orders it again after the same while; the failure stays in the report.
      if (AutoSearchAgain()) Go(kSearch, kSearchInit);
      break;
    case kSearchRoomSelect:
      choice = Wrap(choice, input.dir, ListedRooms());
      // The automatic run connects at once to the room under the cursor, which is the first room,
      // since the cursor was just reset.
      if (input.decide || automatic_) Go(kSearch, kSearchConnectRequest);
      break;
    case kSearchConnectRequest: {
      // The index is clamped into the list; with an empty list it is 0.
      AfterOrder(OrderDevJoin(server, ctrl, std::clamp(choice, 0, std::max(ListedRooms() - 1, 0))),
                 "OrderConnectSession", "SearchSessionConnectRequest", kSearchConnectWait,
                 kSearchErrorConnectRequest);
      break;
    }
    case kSearchConnectWait:
      DebugPrint("SearchSessionConnectWait\n");
      // As with create, done wins over failed when both bits are set.
      if (sig0 & kNetSig0ConnectDone) {
        Go(kSearch, kSearchSuccess);
      } else if (sig0 & kNetSig0ConnectFailed) {
        DebugPrint("# Failed [SearchSessionConnectWait] : %x\n", static_cast<unsigned>(server.errorCode));
        Go(kSearch, kSearchErrorConnectWait);
      }
      break;
    case kSearchSuccess:
      Go(kRoom, kRoomInit);
      break;
    // The other error states stay as they are; only kSearchErrorWait retries.
    default:
      break;
  }
}

// Both waits must pass: kRetryFrames frames in the current state, and kSearchSpacingMs
// milliseconds since the last search order. A manual run never retries here.
bool NetworkDevTest::AutoSearchAgain() const {
  return automatic_ && stateFrames_ >= kRetryFrames &&
         vt::platform::GetClock().Milliseconds() - lastSearchMs_ >= kSearchSpacingMs;
}

// The automatic run's ready: a seated member asks once both seats are taken and everybody is in
// the room, and again while the room does not show it ready.
bool NetworkDevTest::AutoReady() {
  if (!automatic_) return false;
  // After each ready request, the next one is held back for kReadyRepeatFrames frames.
  if (readyWait_ > 0) {
    --readyWait_;
    return false;
  }
  const NetCtrl& ctrl = *GetNetCtrl();
  const NetSession& s = ctrl.session;
  const int side = LocalBattleSide(ctrl);
  // Only a seated player asks, and only with both battler slots filled.
  if (side < 0 || s.battler[0] == nullptr || s.battler[1] == nullptr) return false;
  for (const NetPeer& p : s.peers)
    if (p.IsConnected() && p.status.step != kNetStepRoom) return false;
  // If the local side's ready flag is already set, there is nothing to ask.
  if ((s.word.sessionFlags & (side == 0 ? kNetSessionSide0Ready : kNetSessionSide1Ready)) != 0) return false;
  readyWait_ = kReadyRepeatFrames;
  return true;
}

void NetworkDevTest::StepRoom(const DevInput& input) {
  NetCtrl& ctrl = *GetNetCtrl();
  NetCtrlSignal& signal = *GetNetCtrlSignal();
  RankingRoomCache* events = GetRankingRoomCache();
  // The init state resets and returns, so the first room update runs on the next frame.
  if (testState == kRoomInit) {
    // The room's per-battle state reset, which also sets the storage transfer's three
    // battle-start requests (read, write, removal of the disconnect record) idle again.
    signal.ResetForRoom();
    roomCursor_ = 0;
    readyWait_ = 0;
    Go(kRoom, kRoomUpdate);
    return;
  }
  // Being kicked and a missing session are only logged; the update carries on.
  if (signal.signal[1] & NETCTRL_SGNL_RECEIVE_KICKED)
    DebugPrint("-[PlayerRoomUpdate] NETCTRL_SGNL_RECEIVE_KICKED\n");
  if (ctrl.IsInSession() == 0) DebugPrint("-[PlayerRoomUpdate] Is not exist Session\n");
  // Each update frame sends spectator battler info and refreshes room_, which Draw lists.
  ctrl.SendSpectatorBattlerInfo();
  GetRoomInfo(-1, room_);
  roomCursor_ = Wrap(roomCursor_, input.dir, kNetMaxPeers);
  // Decide, or an automatic ready, queues a gap event; it is acted on only when popped below.
  if (events != nullptr && (input.decide || AutoReady())) events->PushEventGap();
  // The battle start is checked before any event is popped, and pending events are dropped on the
  // way to battle. So no ready or message goes out after the start.
  if (ctrl.IsBattleStarted() != 0 && ctrl.SyncStep(kNetStepSelect) != 0) {
    DebugPrint("-[PlayerRoomUpdate] Go to CHAR_SELECT\n");
    if (events != nullptr) events->ClearEvents();
    Go(kBattle, kBattleInit);
    return;
  }
  RoomEvent event;
  // At most one event is handled per frame.
  if (events == nullptr || events->PopEvent(event) == 0) return;
  // The gap kind sends ready 0 and the kind after it sends ready 1, only from a seated player.
  // Kind 64 sends a room message numbered by the event's first id.
  if (event.kind == RankingRoomCache::kGapEvent || event.kind == RankingRoomCache::kGapEvent + 1) {
    if (LocalBattleSide(ctrl) >= 0) ctrl.SendBattleReady(event.kind == RankingRoomCache::kGapEvent ? 0 : 1);
  } else if (event.kind == 64) {
    ctrl.SendRoomMessage(static_cast<int>(event.id[0]));
  }
}

bool NetworkDevTest::ErrorCheck() {
  const NetCtrl& ctrl = *GetNetCtrl();
  const NetCtrlSignal& signal = *GetNetCtrlSignal();
  const char* error = nullptr;
  // Conditions are tried in order and the first match wins. Error2 and Error3 differ only in
  // whether the signal records a kick.
  if (signal.signal[0] & kNetSig0HostSilentLeft)
    error = "[ErrorCheck] Error1\n";
  else if (ctrl.session.phase == kNetPhaseNone)
    error = signal.kicked == 0 ? "[ErrorCheck] Error2\n" : "[ErrorCheck] Error3\n";
  else if (signal.signal[0] & kNetSig0CloseFailed)
    error = "[ErrorCheck] Error4\n";
  else if (signal.TestReservedSignal() != 0)
    error = "[ErrorCheck] Error5\n";
  if (error == nullptr) return false;
  DebugPrint("%s", error);
  return true;
}

void NetworkDevTest::StepBattle(const DevInput& input) {
  NetCtrl& ctrl = *GetNetCtrl();
  NetCtrlSignal& signal = *GetNetCtrlSignal();
  if (testState == kBattleInit) {
    // A versus match of the local side.
    reachedBattle_ = true;
    StartVsPlayer(std::max(LocalBattleSide(ctrl), 0));
    cursor_ = 0;
    setupSent_ = false;
    exchangeStarted_ = false;
    Go(kBattle, kBattleCharaSelect);
    return;
  }
  // Once the battle runs or has ended, the test no longer steps. Every other state is first
  // checked for errors, which send it to kBattleEnd.
  if (testState == kBattleBattle || testState == kBattleEnd) return;
  if (ErrorCheck()) {
    Go(kBattle, kBattleEnd);
    return;
  }
  const bool host = ctrl.IsHost() != 0;
  switch (testState) {
    case kBattleCharaSelect: {
      const int side = LocalBattleSide(ctrl);
      // The cursor moves over kCursorMax + 1 positions. It is sent only on a frame with an up or
      // down press, and only from a seat.
      if (side >= 0 && (input.dir == 8 || input.dir == 2)) {
        cursor_ = Wrap(cursor_, input.dir, kCursorMax + 1);
        ctrl.SendSelectCursor(side, cursor_);
      }
      // The host moves everybody on to the stage step once all are at the select.
      if (host && !setupSent_) setupSent_ = ctrl.BroadcastStageSetup() != 0;
      if (ctrl.SyncStep(kNetStepStage) != 0) {
        // The flag is cleared so that the background step can send its own setup. Above,
        // setupSent_ takes the broadcast's result, so a broadcast that returns 0 is tried again
        // next frame.
        setupSent_ = false;
        Go(kBattle, kBattleBgSelect);
      }
      break;
    }
    case kBattleBgSelect:
      // Same retry as the stage setup, this time for the battle setup.
      if (host && !setupSent_) setupSent_ = ctrl.BroadcastBattleSetup() != 0;
      if (ctrl.SyncStageStep() != 0) Go(kBattle, kBattleLoading);
      break;
    case kBattleLoading:
      // The battle start (its orders, the disconnect count), then the start barrier.
      if (!exchangeStarted_) {
        // Started once. The break leaves the loading step for this frame, and the barrier is first
        // ticked on the next frame.
        exchangeStarted_ = signal.StartBattleExchange() != 0;
        break;
      }
      signal.TickGoWait();
      if (signal.SyncGoStep() != 0) {
        // Only the host sends GO; the return skips the SYNC line below.
        if (host) ctrl.SendBattleGo();
        DebugPrint("GO <BATTLE_STEP_BATTLE>\n");
        Go(kBattle, kBattleBattle);
        return;
      }
      break;
    default:
      break;
  }
  // Printed on every frame that stays in a sync step.
  DebugPrint("<BATTLE_STEP_SYNC>\n");
}

void NetworkDevTest::Draw() const {
  char line[96];
  switch (stage) {
    case kMenu:
      DrawLine(100, 30, "Create Session");
      DrawLine(100, 60, "Search Session");
      // The arrow's y follows the two rows: 30 for create and 60 for search.
      DrawLine(50, 30 + 30 * choice, "->");
      return;
    case kSearch:
      if (testState == kSearchRoomSelect) {
        for (size_t i = 0; i < roomNames_.size(); ++i) {
          // Names are cut to 40 characters. Rows sit 20 pixels apart from y 60, and the arrow uses
          // the same spacing.
          std::snprintf(line, sizeof line, "[Room] %.40s", roomNames_[i].c_str());
          DrawLine(100, 60 + 20 * static_cast<int>(i), line);
        }
        DrawLine(40, 60 + 20 * choice, "->");
      }
      break;
    case kRoom:
      if (testState == kRoomUpdate) {
        const NetCtrl* ctrl = GetNetCtrl();
        // The local player's slot is marked with ">". local is -1, marking no row, when there is
        // no control or no local session member.
        const int local = ctrl != nullptr && ctrl->session.local != nullptr ? ctrl->session.local->index : -1;
        for (int i = 0; i < kNetMaxPeers; ++i) {
          // Empty slots are skipped but keep their place, so each row stays at its own slot's y.
          if (room_.members[i].kind == 0) continue;
          // The system font draws text as it stands: a name carries no markup into the line.
          std::snprintf(line, sizeof line, "(%s)[Player:%d] %.31s", i == local ? ">" : " ", i,
                        room_.members[i].card.name);
          DrawLine(100, 60 + 20 * i, line);
        }
        DrawLine(40, 60 + 20 * roomCursor_, "->");
      }
      break;
    case kBattle:
      // Applies to every battle state numbered from kBattleCharaSelect upward.
      if (testState >= kBattleCharaSelect) {
        const NetCtrl* ctrl = GetNetCtrl();
        if (ctrl != nullptr) {
          DrawLine(10, 60, RoleName(ctrl->GetBattleRole()));
          std::snprintf(line, sizeof line, "1P : (%d) / 2P : (%d)", ctrl->battle.select[0].character,
                        ctrl->battle.select[1].character);
          DrawLine(10, 90, line);
        }
      }
      break;
    default:
      break;
  }
  // Every stage except the menu, which returned above, also shows its state name at the top.
  const std::string name = StateName();
  if (!name.empty()) DrawLine(10, 30, name.c_str());
}

// ---- The harness as the game runs it ----

void SetDevHarness(const DevHarnessChoice& choice) {
  // The shown state is cleared so that the new run reports its first state.
  g_choice = choice;
  g_shownState.clear();
}

// Id 0 means no entry was chosen.
bool DevHarnessActive() { return g_choice.id != 0; }

void InstallDevHarness() {
  if (g_choice.id == 0) return;
  // The harness takes the boot scene's place, and leaving it runs LeaveHarnessScene.
  RegisterScene(SCENE_BOOT, {HarnessScene, LeaveHarnessScene});
  // Only NetworkDev installs this manager.
  if (g_choice.id == 6) {
    g_onlineOn.active = true;
    SetOnlineModeManager(&g_onlineOn);
  }
}

int DevHarnessExitCode(int code) {
  // A NetworkDev run that ends with 0 while reachedBattleTest() is false returns 3 instead. Any
  // other code, and any other entry, passes through unchanged.
  if (g_choice.id == 6 && code == 0 && !g_network.reachedBattleTest()) return 3;
  return code;
}
