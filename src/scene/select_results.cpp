// The select's results, the next scene and the battle-table chooser.
#include "scene/select_results.h"

#include <cstdio>

#include "Dxtools/GrpManager/grp_draw_list.h"
#include "Dxtools/Text/system_font.h"
#include "app/random.h"
#include "app/save_data.h"
#include "battle/battle_records.h"
#include "battle/chara_list.h"
#include "battle/game_mode.h"
#include "battle/story_routes.h"
#include "scene/game_modes.h"
#include "scene/online_match.h"
#include "scene/online_mode_manager.h"
#include "scene/scene_frame.h"

// Hooks the select calls into story code. Any of them may be unset: Call skips a null one, and
// GoToNextSceneFromSelect checks startCharacterStory itself before calling it.
SelectStoryHooks g_SelectStoryHooks;

namespace {

// Bit in a route stage's flags that sends an arcade continue to the VS screen rather than to the
// next-stage scene.
constexpr int32_t kRouteEntryGoesToVs = 0x400;

// Calls f with the arguments only when f is set, so an uninstalled hook does nothing.
template <class F, class... A>
void Call(F f, A... a) {
  if (f != nullptr) f(a...);
}

}  // namespace

// A negative type is set to 0 in the caller's array itself, so the route settling and counting
// that follow see 0 too. Ratio is always 100 and any override is cleared.
void WritePlayerSelections(SelectSideResult sides[2]) {
  for (int s = 0; s < 2; ++s) {
    if (sides[s].type < 0) sides[s].type = 0;
    PlayerSelection& p = g_PlayerSelections[s];
    p.character = sides[s].character;
    p.color = sides[s].colour;
    p.type = sides[s].type;
    p.side = s;
    p.ratio = 100;
    p.overrideMode = 0;
    p.overrideValue = 0;
  }
}

// VS keeps the route only in a challenge with an unchanged character. Arcade keeps it for the main
// side when unchanged and marks the other side as the CPU's. Any other mode restarts. Example:
// arcade, main side, stored 5, chosen 5 gives kKeep; chosen 6 gives kRestart.
RouteFate DecideRouteFate(int32_t mode, int32_t challengeState, bool mainSide, int32_t storedCharacter,
                          int32_t character) {
  const RouteFate sameOrNew = storedCharacter == character ? RouteFate::kKeep : RouteFate::kRestart;
  if (mode == MODE_VS_PLAYER) return challengeState != 0 ? sameOrNew : RouteFate::kRestart;
  if (mode == MODE_ARCADE) return mainSide ? sameOrNew : RouteFate::kCpuSide;
  return RouteFate::kRestart;
}

void SettleStoryRoutes(const SelectSideResult sides[2], int32_t battleTableResult, bool restarted[2]) {
  for (int s = 0; s < 2; ++s) {
    StoryBattleRoute& route = g_StoryBattleRoutes[s];
    const RouteFate fate = DecideRouteFate(g_GameModeFlags, g_ChallengeState, s == g_MainSide,
                                           route.playerCharacter, sides[s].character);
    restarted[s] = fate == RouteFate::kRestart;
    // A restarted route is reloaded only when the battle-table chooser returned 0, so a route the
    // chooser set up is left as it is.
    if (restarted[s] && battleTableResult == 0) {
      ResetStoryBattleRoute(route);
      const int32_t c = sides[s].character;
      // The coin for the two characters with two routes comes from the common stream, in the
      // select's order of draws.
      const int variant = c == 20 || c == 30 ? RandNext() % 2 : 0;
      LoadStoryBattleRoute(s, c, variant);
      Call(g_SelectStoryHooks.clearStoryKind);
      g_SideStatus[s] = SideStatus{};
    }
    // A CPU side stores -1, so its next select never matches a character and restarts.
    route.playerCharacter = fate == RouteFate::kCpuSide ? -1 : sides[s].character;
    route.playerColor = sides[s].colour;
    route.playerType = sides[s].type;
    // Each side's counter at index 9 grows by one on every select made during a challenge.
    if (g_ChallengeState != 0) ++g_SideStatus[s].arcadeTotals[9];
  }
}

void CountCharacterSelections(const SelectSideResult sides[2], const bool restarted[2]) {
  if (g_PlayData != nullptr) {
    for (int s = 0; s < 2; ++s) {
      const bool main = s == g_MainSide;
      // The main side counts only when its route restarted; the other side counts only during a
      // challenge.
      if (main ? !restarted[s] : g_ChallengeState == 0) continue;
      const int record = CharacterRecordIndex(sides[s].character);
      if (record < 0) continue;
      int32_t& count = g_PlayData->characters[record].counters[0];
      // The counter stops at the int32 maximum instead of overflowing.
      if (count < 0x7FFFFFFF) ++count;
    }
  }
  // The save runs even when there is no play data.
  SavePlayData();
}

// Order matters: online play overwrites each side's type and colour from the net records before
// WritePlayerSelections copies them, and the restarted flags from route settling decide the
// counting.
void FinishCharacterSelect(SelectSideResult sides[2], int32_t battleTableResult) {
  OnlineModeManager& online = GetOnlineModeManager();
  if (online.IsNetMatchActive()) {
    NetSelectView& net = GetNetSelectView();
    net.ResetMatchSides();
    g_MatchStage = net.StageWord();
    for (int s = 0; s < 2; ++s) {
      const NetSelectViewRecord& r = net.SelectRecord(s);
      sides[s].type = r.type;
      sides[s].colour = r.colour;
      net.SetMatchSideCharacter(s, sides[s].character);
    }
    // The rank records (points, rating, class, skill score) belong to the online layer.
    if (online.NetMode() == 13) net.FillRankRecordsFromRoom();
  }
  WritePlayerSelections(sides);
  bool restarted[2] = {};
  SettleStoryRoutes(sides, battleTableResult, restarted);
  CountCharacterSelections(sides, restarted);
}

// Results 1 and 2 hand control to the story-script hooks without a scene change here; 3 always
// goes to the next stage, and any other value does nothing.
void GoToNextSceneFromSelect(int32_t battleTableResult) {
  if (g_GameModeFlags != MODE_ARCADE) {
    ChangeScene(SCENE_VS_SCREEN);
    return;
  }
  const int main = g_MainSide & 1;
  const StoryBattleRoute& route = g_StoryBattleRoutes[main];
  switch (battleTableResult) {
    case 0:
      // At stage index 0 the character's story plays first when the hook says it has one.
      if (route.stageIndex == 0) {
        const bool story = g_SelectStoryHooks.startCharacterStory != nullptr &&
                           g_SelectStoryHooks.startCharacterStory(route.playerCharacter);
        ChangeScene(story ? SCENE_STORY : SCENE_NEXT_STAGE);
      } else {
        const RouteStage* stage = CurrentRouteStage(main);
        ChangeScene(stage != nullptr && (stage->flags & kRouteEntryGoesToVs) ? SCENE_VS_SCREEN
                                                                             : SCENE_NEXT_STAGE);
      }
      break;
    case 1:
      Call(g_SelectStoryHooks.startOpeningStoryScript);
      break;
    case 2:
      Call(g_SelectStoryHooks.startEndingStoryScript);
      break;
    case 3:
      ChangeScene(SCENE_NEXT_STAGE);
      break;
    default:
      break;
  }
}

// ---- Battle-table chooser ----

std::vector<std::string> BattleTableChooser::Rows(int side) const {
  std::vector<std::string> rows;
  char text[128];
  std::snprintf(text, sizeof text, "TABLE CHANGE  NO.%02d", table);
  rows.emplace_back(text);
  rows.emplace_back("START MESSAGE");
  rows.emplace_back("ENDING MESSAGE");
  const StoryBattleRoute* route = StoryBattleRouteOfSide(side);
  if (route == nullptr) return rows;
  const CharaListEntry* own = GetCharaListEntry(route->playerCharacter);
  // Stage rows stop at kRouteStageSlots even when stageCount is larger.
  for (int i = 0; i < route->stageCount && i < kRouteStageSlots; ++i) {
    const RouteStage& st = route->stages[i];
    const CharaListEntry* opponent = GetCharaListEntry(st.opponent);
    if (opponent == nullptr) {
      // "<name>の戦闘テーブル" in the game's Shift-JIS.
      std::snprintf(text, sizeof text,
                    "%s\x82\xCC\x90\xED\x93\xAC\x83\x65\x81\x5B\x83\x75\x83\x8B No%02d  Battle%02d Error",
                    own ? own->Name : "", table, i + 1);
    } else {
      std::snprintf(text, sizeof text, "ST:%02d BG:%02d VS:%s%s", i + 1, st.stage, opponent->Name,
                    st.textNumber >= 0 ? " << EVENT >>" : "");
    }
    rows.emplace_back(text);
  }
  return rows;
}

// Rows are the table number, the start message, the ending message, then one per stage. Left and
// right change the table only on row 0, and it never goes below 0. Up and down wrap: with 2 stages
// the count is 5, so up from row 0 lands on row 4. Only bit 0 of pressed confirms.
int32_t BattleTableChooser::Input(int side, int dir, uint32_t pressed) {
  StoryBattleRoute* route = StoryBattleRouteOfSide(side);
  if (route == nullptr) return 0;
  const int count = 3 + route->stageCount;
  if (row == 0 && dir == 4 && table > 0) --table;
  if (row == 0 && dir == 6) ++table;
  if (dir == 8) row = (row + count - 1) % count;
  if (dir == 2) row = (row + 1) % count;
  if (!(pressed & 1)) return 0;
  switch (row) {
    case 0: {
      const int used = LoadStoryBattleRoute(side, route->playerCharacter, table);
      // When the load falls back to a lower table, the shown number follows it.
      if (used < table) table = used;
      return 0;
    }
    case 1:
      route->stageIndex = 0;
      return 1;
    case 2:
      // Setting the index to stageCount puts it one past the last stage.
      route->stageIndex = route->stageCount;
      return 2;
    default:
      // Row 3 maps to stage 0.
      route->stageIndex = row - 3;
      return 3;
  }
}

void BattleTableChooser::Draw(int side) const {
  // A half-transparent black cover over the 640x480 screen, one priority below the text.
  DrawRect(nullptr, 0, 0, 640, 480, 0x80000000, 0x80000000, 0x80000000, 0x80000000, 766);
  const std::vector<std::string> rows = Rows(side);
  int y = 50;
  for (size_t i = 0; i < rows.size(); ++i) {
    // The selected row is drawn 16 pixels further left than the others.
    const int x = 32 + (static_cast<int>(i) == row ? 0 : 16);
    vt::text::DrawOutlinedText(x, y, rows[i].c_str(), 255, 255, 12, 20, 0, 767);
    // The three fixed rows are 28 pixels apart; stage rows are 24 pixels apart.
    y += i < 3 ? 28 : 24;
  }
}
