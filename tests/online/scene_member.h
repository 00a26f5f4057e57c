// A member that runs the game's own scenes in a room of protocol bots. The room is a MatchWorld:
// every other member runs the scene stubs; this one runs the game's logic frame on the scene
// harness (the network menu with its player room, character select, VS screen, battle and winner
// demo, dispatched as the game dispatches them) with the online wiring the game installs and the
// member's own online-mode manager. A player's pads drive its room, select and battle.
//
// The battle engine, the joystick and the scenes are process-wide, so the real member's battle is
// the one live battle. Each bot frame runs on the bot's own copy of the joystick's state, as in a
// game of its own. A bot's battle starts once the live battle's scene has begun (its stub has no
// VS screen to show: it waits at the stage step meanwhile) and goes no further than the live
// battle has gone: the live battle gives the last frame and the winner every bot takes.
// Afterwards a bot's recorded pairs can be played through the battle harness as the battle scene
// plays an online battle in the bot's role, and compared with the live battle frame by frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "app/game_wiring.h"
#include "app/input/app_joystick.h"
#include "app/input/net_input_link.h"
#include "app/online_wiring.h"
#include "battle/battle_clock.h"
#include "battle/battle_driver.h"
#include "battle/battle_harness.h"
#include "battle/battle_records.h"
#include "battle/chara_list.h"
#include "battle/round_flow.h"
#include "match_world.h"
#include "online/net_ctrl.h"
#include "online/online_client.h"
#include "online/online_objects.h"
#include "online/task_thread.h"
#include "platform/online/online_context.h"
#include "scene/chara_roster.h"
#include "scene/chara_select.h"
#include "scene/game_modes.h"
#include "scene/main_menu.h"
#include "scene/match_fixture.h"
#include "scene/online_mode_manager.h"
#include "scene/pad_script.h"
#include "scene/scene_battle.h"
#include "scene/scene_frame.h"
#include "scene/scene_harness.h"
#include "scene/select_fixture.h"
#include "scene/select_screen.h"
#include "scene/stage_bg.h"
#include "scene/stage_select.h"

namespace scene_member {

using namespace online_match;

// What the live battle's state is compared without: the viewer's side, what only the stage's
// drawing moves (the harness draws no stage) and what a replay cannot give back (the routes the
// select fills); nothing in the battle reads those fields.
inline constexpr uint32_t kLiveHashLeftOut = kHashViewer | kHashStageDraw | kHashReplayLoose;

// The sample roster's cells of two characters whose data the sample folder ships: the bots'
// battlers decide the duelist, the real member the tester.
inline constexpr int kDuelistCell = 21;
inline constexpr int kTesterCell = 12;

// What the real member's scenes showed and did.
struct SceneLog {
  std::vector<int> scenes;  // each scene id the member entered, in order
  // The manager's match seed after the select's entry.
  int32_t matchSeedAtSelect = 0;
  // The frame the member left the select: its step and the settings' fixed flag.
  int stepLeavingSelect = -1;
  uint8_t settingsFixedLeavingSelect = 0;
  // The member's side and what its select chose there: roster cell, type, colour and the stage.
  int side = -1;
  CharaSelectSide chosen;
  int32_t stage = -1;
  uint32_t hostSeed1 = 0;  // seed 1 of the host's last select setup
  // The host's record of side 0 and its battle settings when the battle began.
  NetSelectRecord hostRecord;
  NetBattleSettings hostSettings;
  // Battle scene frames that found the battle-go word clear, and of them the frames in which the
  // exchange or the battle scene still moved on.
  int framesBeforeGo = 0;
  int movedBeforeGo = 0;
  // Battle scene frames whose battle-running word was not 1 (the entry frame left out).
  int framesNotRunning = 0;
  // Frames in which the exchange moved on by more than one battle frame.
  int jumps = 0;
  int32_t runningAfterBattle = -1;  // the word at the winner demo's first frame
  bool disconnectRecordInBattle = false;
};

// A member's recorded pairs handed to the battle one frame after another.
// The members' net input link: MatchWorld's, which records each bot's pairs, and while the real
// member's frame runs, the pair the live battle is handed at each battle frame.
class LiveRecordingLink : public MatchWorld::RecordingLink {
 public:
  LiveRecordingLink(MatchWorld& w, std::vector<Pair>& pairs, const bool& recording)
      : RecordingLink(w), pairs_(pairs), recording_(recording) {}
  NetPadInput GetFrameInput(int player) override {
    const NetPadInput in = RecordingLink::GetFrameInput(player);
    if (recording_ && (player == 0 || player == 1)) {
      const uint32_t f = GetNetCtrl()->battle.battleFrame;
      if (pairs_.size() <= f) pairs_.resize(f + 1);
      pairs_[f][static_cast<size_t>(player)] = in;
    }
    return in;
  }

 private:
  std::vector<Pair>& pairs_;
  const bool& recording_;
};

// A battler's own input counts as sent, as it does once the exchange has stored it.
class ReplayLink : public NetInputLink {
 public:
  const Pair* pair = nullptr;
  int role = 3;
  void CheckRemoteInput() override {}
  bool IsStalled() const override { return false; }
  bool IsHeld() const override { return false; }
  int GetBattleRole() const override { return role; }
  int SendLocalInput(int, uint32_t, uint32_t) override { return 1; }
  NetPadInput GetFrameInput(int player) override {
    return pair != nullptr && (player == 0 || player == 1) ? (*pair)[static_cast<size_t>(player)]
                                                           : NetPadInput{};
  }
  void SendInputUpdates(int) override {}
  void AdvanceFrame() override {}
};

// The battle scene's round set-up, as its entry makes it for an online battle: the side win
// counts at the first round and the stage's objects.
inline void ReplayBeforeRound() {
  if (g_RoundCounter == 0) LoadSideWinCounts(g_SideWinCounts);
  StartStageObjects();
}

class SceneMember {
 public:
  static constexpr uint32_t kNoEnd = UINT32_MAX;

  SceneMember(MatchWorld& w, SceneHarness& h, int real) : w_(w), h_(h), real_(real) {
    live_.endFrame = kNoEnd;
    w_.SetLive(nullptr);  // until the live battle begins
    w_.SetBattle(0);
    // One clock for the game and the world, as the game has one: the harness's start put its own
    // in place.
    vt::platform::SetClock(&w_.world().sim().clock());
    SetNetInputLink(&link_);
    bots_.resize(static_cast<size_t>(w_.size()));
    for (CAppJoystick& j : bots_) j = *g_AppJoystick;
  }

  ~SceneMember() {
    w_.UseRecordingLink();
    // The network menu the harness still holds goes with the harness, under the process's manager.
    SetSteamNetworkManager(nullptr);
    SetOnlineModeManager(nullptr);
  }
  SceneMember(const SceneMember&) = delete;
  SceneMember& operator=(const SceneMember&) = delete;

  // The real member's way in: its manager the game's online-mode manager, the network menu entered
  // from the title screens through the main menu's reset (which loads the character list the
  // select offers), resuming in the player room as after a match; the host's dispatch reports what
  // it takes from the real member.
  void Enter() {
    Peers& p = w_.peers();
    p.enter(real_);
    // The game's online wiring over the member's manager: the scenes' online-mode manager, the
    // network menu and the winner demo's after-match sequence.
    SteamNetworkManager& manager = w_.Online(real_).Install();
    InstallOnlineWiring();
    SetNetInputLink(&link_);  // the wiring installs the context's link; this one records besides
    manager.onlineActive = 1;
    manager.SetResumeState(11);
    ResetForMainMenu(1);
    StartNetworkMode(0);
    ReturnToNetworkMenu();
    p.enter(0);
    const NetSession& hostView = GetNetCtrl()->session;
    for (int i = 0; i < kNetMaxPeers; ++i)
      if (hostView.peers[i].IsConnected() && hostView.peers[i].pub.userId == p.id(real_)) realIndex_ = i;
    auto& dispatched = GetNetCtrl()->dispatcher.onDispatched;
    auto before = dispatched;
    dispatched = [this, before](uint32_t a, const NetMsgSender& snd, uint16_t type, uint16_t size,
                                NetMsgVerdict v) {
      if (before) before(a, snd, type, size, v);
      if (snd.member == realIndex_ && !IsNetMsgDrop(v)) fromReal_.insert(type);
    };
    vt::online::SetCurrentContext(nullptr);
  }

  // One frame of the room: every member in order, then the world.
  void Frame() {
    Peers& p = w_.peers();
    for (int i = 0; i < p.size(); ++i) {
      p.enter(i);
      if (OnlineObjects* o = GetOnlineObjects(); o != nullptr && o->taskThreadManager != nullptr) {
        EXPECT_TRUE(o->taskThreadManager->worker().WaitUntilSettled(std::chrono::seconds(20)));
      }
      if (i == real_) {
        w_.Online(real_).Install();
        RealFrame();
        w_.Online(real_).Note();
        w_.NoteMatchOutcome(real_);
      } else {
        BotFrame(i);
      }
      p.platform(i).runVerifierCallbacks();
      // Seed 1 as the host drew it for the select setup (the match's reset clears the record).
      if (i == 0 && GetNetCtrl()->battle.settings.seed1 != 0)
        log_.hostSeed1 = GetNetCtrl()->battle.settings.seed1;
    }
    p.settleAll();
    vt::online::SetCurrentContext(nullptr);
    w_.world().step();
    ++frames_;
  }

  // Frames until `done` holds or `maxFrames` have run.
  bool RunUntil(const std::function<bool()>& done, int maxFrames) {
    for (int f = 0; f < maxFrames; ++f) {
      if (done()) return true;
      Frame();
    }
    return done();
  }

  // Every member is back in the room after `battles` battles: the real member's network menu in
  // the player room again.
  bool AllBackInRoom(uint32_t battles) {
    bool back = g_SceneId == SCENE_NETWORK_MENU && realBattles_ == battles &&
                w_.Online(real_).manager->netMode == kNetModePlayerRoom;
    for (int i = 0; i < w_.size() && back; ++i)
      if (i != real_) back = w_.Battles(i) == battles && w_.SceneOf(i) == MatchWorld::Scene::kRoom;
    return back;
  }

  // The first battle frame where a member's recorded pairs, played through the battle harness as
  // the battle scene plays an online battle in the member's role, give another state than the live
  // battle; -1 when every frame agrees, -2 when the characters did not load. The harness is
  // released afterwards.
  int ReplayDiffers(int member) {
    const BattleTrace& t = w_.Trace(member, 0);
    w_.peers().enter(member);          // the room's rules are the member's
    ScriptedOnlineModeManager online;  // an online battle with the member's match seed
    online.active = true;
    online.netMatchActive = true;
    // The match seed is seed 1 of the select setup; the select and the VS screen each reseed from
    // it and move it on before the battle scene's own reseed.
    online.seed = static_cast<int32_t>(log_.hostSeed1 + 2 * 12);
    OnlineModeManager& before = GetOnlineModeManager();
    SetOnlineModeManager(&online);
    ReplayLink link;
    link.role = t.side == 0 ? 1 : t.side == 1 ? 2 : 3;
    SetNetInputLink(&link);
    ResetAllBattleGlobals();
    InstallGameWiring();
    g_GameModeFlags = start_.gameMode;
    g_NetworkMatch = 1;
    g_MainSide = static_cast<uint8_t>(t.side == 1 ? 1 : 0);
    int first = -2;  // the load failed
    if (HarnessLoadCharaList()) {
      g_PlayerSelections[0] = start_.selections[0];
      g_PlayerSelections[1] = start_.selections[1];
      ApplyMatchRules();  // the load marks the rounds each side needs
      g_MatchStageByte = start_.stageByte;
      g_AirRecoveryMode = start_.airRecovery;
      g_DownRecoveryMode = start_.downRecovery;
      if (HarnessLoadSelections(false)) first = -1;
    }
    bool nextRound = true;
    for (uint32_t f = 0; first == -1 && f < live_.endFrame; ++f) {
      if (nextRound) {
        // The battle scene's entry, every round.
        ReseedNetMatchRandom();
        if (g_RoundCounter == 0) ApplyMatchRules();
        g_AppJoystick->ClearAll();
        InitBattleEngine(RoundStart::kGame, false, ReplayBeforeRound);
        nextRound = false;
      }
      if (f >= t.pairs.size()) {
        first = static_cast<int>(f);
        break;
      }
      link.pair = &t.pairs[f];
      g_AppJoystick->ExchangeNetInput();
      RunBattleFrame();
      DrawBattle();
      if (BattleStateHashWithout(kLiveHashLeftOut) != live_.hashes[f]) first = static_cast<int>(f);
      if (g_RoundRestart == 255) nextRound = ChangeRound() == 1;
    }
    HarnessRelease();
    SetNetInputLink(&link_);
    SetOnlineModeManager(&before);
    vt::online::SetCurrentContext(nullptr);
    return first;
  }

  const SceneLog& log() const { return log_; }
  const LiveBattle& live() const { return live_; }
  // The pair the live battle was handed at each battle frame.
  const std::vector<Pair>& livePairs() const { return livePairs_; }
  const std::set<uint16_t>& typesFromReal() const { return fromReal_; }
  int frames() const { return frames_; }
  // Runs after each real member's frame (a picture of it, a check).
  std::function<void()> afterRealFrame;

 private:
  NetCtrl& Ctrl() { return *GetNetCtrl(); }

  void RealFrame() {
    NetCtrl& ctrl = Ctrl();
    SteamNetworkManager& manager = *w_.Online(real_).manager;
    const int sceneBefore = g_SceneId;
    const bool entry = g_SceneEnter != 0;  // the scene's entry runs in this frame
    const int selectStateBefore = GetCharaSelectScene().state;
    const bool goBefore = manager.IsBattleGo();
    const uint32_t exchangeBefore = ctrl.battle.battleFrame;
    const int32_t sceneFrameBefore = g_SceneBattleFrame;
    recordingLive_ = true;
    h_.RunFrame(Pads());
    recordingLive_ = false;
    if (g_SceneId != sceneBefore) log_.scenes.push_back(g_SceneId);
    if (sceneBefore == SCENE_CHARA_SELECT && entry) {
      // The select's entry began the match: the manager took its match seed.
      log_.matchSeedAtSelect = GetOnlineModeManager().MatchSeed();
    }
    if (sceneBefore == SCENE_CHARA_SELECT && selectStateBefore != kSelectExitFade &&
        GetCharaSelectScene().state == kSelectExitFade) {
      // The select's way out: the stage step passed.
      log_.stepLeavingSelect = ctrl.session.local->status.step;
      log_.settingsFixedLeavingSelect = ctrl.battle.settings.stageDecided;
    }
    if (sceneBefore == SCENE_CHARA_SELECT && g_SceneId != SCENE_CHARA_SELECT) {
      const int role = ctrl.GetBattleRole();
      log_.side = role == 1 ? 0 : role == 2 ? 1 : -1;
      if (log_.side >= 0) log_.chosen = g_CharaSelectSides[log_.side];
      log_.stage = g_MatchStage;
    }
    if (sceneBefore == SCENE_BATTLE) BattleFrameSeen(ctrl, entry, goBefore, exchangeBefore, sceneFrameBefore);
    if (sceneBefore == SCENE_BATTLE && g_SceneId != SCENE_BATTLE) {
      // The battle is over: its last frame and winner are every bot's.
      live_.endFrame = ctrl.battle.battleFrame;
      live_.winner = g_MatchWinnerSide;
    }
    if (sceneBefore == SCENE_WINNER_DEMO && entry)
      log_.runningAfterBattle = static_cast<int32_t>(GetNetCtrlSignal()->battleRunning);
    if (sceneBefore == SCENE_WINNER_DEMO && g_SceneId == SCENE_NETWORK_MENU) ++realBattles_;
    if (g_SceneId == SCENE_NETWORK_MENU) realRoomBattles_ = realBattles_;
    if (afterRealFrame) afterRealFrame();
  }

  void BattleFrameSeen(NetCtrl& ctrl, bool entry, bool goBefore, uint32_t exchangeBefore,
                       int32_t sceneFrameBefore) {
    if (entry && !liveBegun_) {
      // What the battle scene plays with, for the replays.
      start_ = {{g_PlayerSelections[0], g_PlayerSelections[1]},
                g_GameModeFlags,
                g_MatchStageByte,
                g_AirRecoveryMode,
                g_DownRecoveryMode};
      liveBegun_ = true;
      w_.SetLive(&live_);
      Peers& p = w_.peers();
      p.enter(0);
      log_.hostRecord = GetNetCtrl()->battle.select[0];
      log_.hostSettings = GetNetCtrl()->battle.settings;
      p.enter(real_);
    }
    if (g_SceneId == SCENE_BATTLE && GetNetCtrlSignal()->battleRunning != 1) ++log_.framesNotRunning;
    const bool moved = ctrl.battle.battleFrame != exchangeBefore || g_SceneBattleFrame != sceneFrameBefore;
    if (!goBefore) {
      ++log_.framesBeforeGo;
      if (moved) ++log_.movedBeforeGo;
      return;
    }
    if (ctrl.battle.battleFrame == exchangeBefore) return;
    if (live_.hashes.empty())
      log_.disconnectRecordInBattle = w_.peers().platform(real_).cloud().exists("DISCONNECTP.UMS");
    if (ctrl.battle.battleFrame != exchangeBefore + 1 || live_.hashes.size() != exchangeBefore) ++log_.jumps;
    live_.hashes.push_back(BattleStateHashWithout(kLiveHashLeftOut));
  }

  // A player's pads: decide in the player room to be ready, its select by decisions (the cursor
  // walked to the tester first, from a step away, the stage moved down once when it chooses it;
  // each decision pressed again until the screen takes it), then a battle of walking in and
  // attacking, with a button pressed now and then in the winner demo.
  ScenePadFrame Pads() {
    using scene_test::kDecide;
    if (g_SceneId == SCENE_CHARA_SELECT && g_SceneEnter == 0) {
      if (!selectScripted_ && g_SelectGridReady) {
        // A step away first: the walk back sends more than one cursor over the lossy links.
        selectScripted_ = true;
        Queue(scene_test::PadScript().Wait(2).Dir(6).Wait(6));
      }
      if (!stageScripted_ && GetCharaSelectScene().state == kSelectStage && g_StageSelect.panel == 0.0f) {
        stageScripted_ = true;
        Queue(scene_test::PadScript()
                  .Wait(10)
                  .Dir(2)
                  .Wait(8)
                  .Dir(2)
                  .Wait(8)
                  .Dir(8)
                  .Wait(20)
                  .Press(kDecide)
                  .Wait(1));
      }
    } else if (g_SceneId != SCENE_CHARA_SELECT) {
      selectScripted_ = stageScripted_ = colourMoved_ = false;
    }
    if (!queued_.empty()) {
      const ScenePadFrame f = queued_.front();
      queued_.pop_front();
      return f;
    }
    ScenePadFrame f;
    const int n = ++patternFrame_;
    const int role = Ctrl().GetBattleRole();
    const int side = role == 1 ? 0 : role == 2 ? 1 : -1;
    if (g_SceneId == SCENE_CHARA_SELECT) {
      // Each choice is decided once the screen offers it (the host's answer to the last one has
      // come back).
      // The cursor walks to the tester's cell, a step every 8 frames.
      const int cell = side >= 0 ? g_CharaSelectSides[side].cursorCell : kTesterCell;
      if (side >= 0 && selectScripted_ && g_CharaSelectSides[side].phase == 0 && cell != kTesterCell) {
        if (n % 8 == 0) {
          const int row = cell / kRosterColumns, col = cell % kRosterColumns;
          const int toRow = kTesterCell / kRosterColumns, toCol = kTesterCell % kRosterColumns;
          f.dir[0] = row < toRow ? 2 : row > toRow ? 8 : col < toCol ? 6 : 4;
        }
        return f;
      }
      if (side >= 0 && selectScripted_ && GetCharaSelectScene().state != kSelectStage &&
          g_CharaSelectSides[side].phase < 4 && n % 24 == 0)
        f.buttons[0] = kDecide;
      // The colour list: the cursor moved down once before the decision.
      if (side >= 0 && g_CharaSelectSides[side].phase == 2 && !colourMoved_) {
        colourMoved_ = true;
        Queue(scene_test::PadScript().Wait(18).Dir(2).Wait(8).Dir(2).Wait(8).Dir(8).Wait(6));
        return Pads();
      }
    } else if (g_SceneId == SCENE_BATTLE && side == 0) {
      // A player who walks up to the opponent and attacks (a button pressed now and then while
      // the fighters are held, as both players' presses start the fight), through the pad's key
      // settings.
      const uint32_t frame = static_cast<uint32_t>(live_.hashes.size());
      HarnessPad pad = battleScript_(frame, 0);
      if (pad.dir == 0 && pad.buttons == 0 && n % 30 == 0) pad.buttons = 0x1;
      f.dir[0] = pad.dir;
      f.buttons[0] = pad.buttons;
    } else if (g_SceneId == SCENE_WINNER_DEMO && n % 40 == 0) {
      // The press that leaves the winner demo (which holds until the after-match sequence is done).
      f.buttons[0] = kDecide;
    } else if (g_SceneId == SCENE_NETWORK_MENU && n % kReadyRepeatFrames == 0 && WantsReady(Ctrl())) {
      // In the player room a seated player presses decide to declare itself ready.
      f.buttons[0] = kDecide;
    }
    return f;
  }
  void Queue(const scene_test::PadScript& s) {
    queued_.insert(queued_.end(), s.frames.begin(), s.frames.end());
  }

  // A bot's frame as Peers runs one, on the bot's own joystick state and its pad on port 0.
  void BotFrame(int i) {
    CAppJoystick& mine = bots_[static_cast<size_t>(i)];
    const CAppJoystick real = *g_AppJoystick;
    const uint8_t mainSide = g_MainSide;
    static_cast<CAppJoystick&>(*g_AppJoystick) = mine;
    g_MainSide = 0;
    RunOnlineTaskList(0);
    if (!HeldBeforeLive(i, w_.SceneOf(i))) w_.StubFrame(i);
    // A stub has no VS screen to show: until the live battle's scene begins, a bot whose select is
    // over waits at the stage step, as a member showing the VS screen does.
    NetSelectView& view = GetNetSelectView();
    if (!liveBegun_ && w_.SceneOf(i) == MatchWorld::Scene::kSelect && view.SettingsFixed() != 0)
      view.SyncStageStep(4);
    RunOnlineTaskList(1);
    FlushAchievements();
    w_.peers().platform(i).runCallbacks();
    mine = *g_AppJoystick;
    static_cast<CAppJoystick&>(*g_AppJoystick) = real;
    g_MainSide = mainSide;
  }

  // The current bot waits for the live battle: its battle (past the start barrier) has reached the
  // live battle's frame while the live battle goes on, or it is back in the room after a battle
  // whose winner demo the real member still shows.
  bool HeldBeforeLive(int bot, MatchWorld::Scene scene) {
    if (scene == MatchWorld::Scene::kRoom) return w_.Battles(bot) > realRoomBattles_;
    if (scene != MatchWorld::Scene::kBattle || live_.endFrame != kNoEnd ||
        !w_.Online(bot).manager->IsBattleGo())
      return false;
    return Ctrl().battle.battleFrame >= static_cast<uint32_t>(live_.hashes.size());
  }

  MatchWorld& w_;
  SceneHarness& h_;
  int real_;
  int realIndex_ = -1;
  LiveBattle live_;
  // The battle scene's start: the selections, the mode word, the stage byte and the recovery
  // modes it played with.
  struct BattleStart {
    PlayerSelection selections[2];
    int32_t gameMode = 0;
    uint8_t stageByte = 0;
    int32_t airRecovery = 0;
    int32_t downRecovery = 0;
  } start_;
  std::vector<Pair> livePairs_;
  bool recordingLive_ = false;
  LiveRecordingLink link_{w_, livePairs_, recordingLive_};
  bool liveBegun_ = false;        // the real member's battle scene has begun (one battle a member)
  uint32_t realBattles_ = 0;      // matches the real member ended back in the network menu
  uint32_t realRoomBattles_ = 0;  // battles behind the real member when its room scene last ran
  SceneLog log_;
  std::vector<CAppJoystick> bots_;
  std::set<uint16_t> fromReal_;
  std::deque<ScenePadFrame> queued_;
  bool selectScripted_ = false;
  bool stageScripted_ = false;
  bool colourMoved_ = false;
  int patternFrame_ = 0;
  HarnessScript battleScript_ = select_test::SideZeroAttacks();
  int frames_ = 0;
};

// The world of the scene tests: the plan's lossy links. The seed is one under which the host's
// room states reach the real member while it shows the VS screen (the host sends one every 61
// frames then, and a guest leaves after 300 frames of silence: five in a row lost at 10% loss
// end the match, as they would between two games).
inline MatchPlan ScenePlan() {
  MatchPlan plan;
  plan.seed = 38;
  plan.vsScreenFrames = 0;  // the bots wait at the stage step for the live battle's scene instead
  return plan;
}

// The room of the scene tests: four members, the host passes its seat (two guests fight, one
// watches), the battlers' stubs decide the duelist's first type. The member who fights on side 0 (the one to
// run the real scenes), or -1 when the room did not form.
inline int MakeSceneRoom(MatchWorld& w, std::string* why) {
  if (!w.MakeRoom(4, true, why)) return -1;
  w.UseRecordingLink();
  // The sample ships the duelist's first type only.
  w.botChoice[0] = w.botChoice[1] = {kDuelistCell, 0};
  int found = -1;
  for (int i = 0; i < w.size(); ++i) {
    w.peers().enter(i);
    if (GetNetCtrl()->GetBattleRole() == 1) found = i;
  }
  vt::online::SetCurrentContext(nullptr);
  if (found < 0 && why != nullptr) *why = "nobody fights on side 0";
  return found;
}

// The sample game folder with the screens' data; the net match's scenes uninstalled afterwards.
class SceneMemberTest : public match_test::DrivenMatchTest {
 protected:
  void SetUp() override {
    DrivenMatchTest::SetUp();
    select_test::CopySampleFolders();
  }
  void TearDown() override {
    HarnessRelease();
    SetNetworkMenuFactory({});
    SetNetMatchResultSeq(nullptr);
    // The net match's manager stays installed otherwise: a later test's battles would run as
    // online ones (the battle's own check asks the manager).
    SetOnlineModeManager(nullptr);
    g_NetworkMatch = 0;
    // The joystick, the main side and the lists the room's reset loaded outlive the harness: a
    // later test in this process starts from clean pads and no lists, as a fresh one does.
    if (g_AppJoystick != nullptr) g_AppJoystick->ClearAll();
    g_MainSide = 0;
    FreeCharaSelectList();
    for (auto& entry : g_StageList) entry.reset();
    DrivenMatchTest::TearDown();
  }
};

}  // namespace scene_member
