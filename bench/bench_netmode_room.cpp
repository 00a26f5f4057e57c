// The network menu's busiest screens, a frame each: the rank match room with both players' panels
// open and the countdown running (title, both member panels with their numbers and name plates,
// the countdown in its pulse below 500 frames, the help window), the player room with six members
// and its PLAYER ROOM popup open, and the ranking board's page of six rows (names rendered on their
// first use, before the timed frames). Each frame is the network menu's step, its queued drawing
// and the manager's; in microseconds on the recording device and in milliseconds rendered on GL
// (headless llvmpipe with SDL_VIDEODRIVER=offscreen). Run from the build folder (the sample folder
// is ./gamedata, or VT_SAMPLE_DIR).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Dxtools/D3D_Tools/d3d_device.h"
#include "Dxtools/GrpManager/grp_draw_list.h"
#include "app/input/app_joystick.h"
#include "app/lib_debug.h"
#include "app/online_wiring.h"
#include "app/save_data.h"
#include "app/text_list.h"
#include "bench_sample.h"
#include "lobby/boards.h"
#include "netmode/menu_snapshots.h"
#include "netmode/net_seq_room_fixture.h"  // the rooms built by hand, as the tests build them
#include "netmode/network_menu_scene.h"
#include "netmode/player_room_shape.h"
#include "netmode/player_stats.h"
#include "netmode/steam_network_manager.h"
#include "online/net_ctrl.h"
#include "online/online_objects.h"
#include "online/online_seams.h"
#include "online/storage_world.h"
#include "platform/gfx/gl_backend.h"
#include "scene/online_mode_manager.h"
#include "scene/scene_frame.h"
#include "scene/scene_harness.h"

namespace {

GameData g_config{};

// The harness over the sample folder, or false.
bool StartHarness(SceneHarness& harness, bool gl) {
  const bool entered = EnterBenchSample();
  vt::SetDebugQuiet(true);
  FillDefaultGameData(g_config);
  g_GameData = &g_config;
  SceneHarnessOptions o;
  o.gl = gl;
  o.width = 640;
  o.height = 480;
  o.commonResources = true;
  o.firstScene = SCENE_OPTION;
  if (!entered || !harness.Start(o)) return false;
  LoadGameText();
  return true;
}

// The network menu entered and moved straight to `state`.
std::unique_ptr<CSceneSteamNetworkMenu> EnterAt(SteamNetworkManager& manager, int32_t state) {
  g_SceneId = SCENE_NETWORK_MENU;
  auto scene = std::make_unique<CSceneSteamNetworkMenu>();
  scene->OnEnter();
  scene->LoadTextures();
  scene->init.End();
  manager.CloseNetMessage();
  scene->ChangeSeq(state);
  return scene;
}

// Runs the timed frames: `step` (the logic), then the scene's and the manager's drawing, rendered
// on GL when `gl`; the queued commands are dropped after each frame as a rendered frame drops them.
void TimedFrames(benchmark::State& state, bool gl, CSceneSteamNetworkMenu& scene, SteamNetworkManager& manager,
                 const std::function<void()>& step) {
  for (auto _ : state) {
    step();
    scene.DrawScene();
    manager.Draw();
    if (gl) {
      ClearScreen(vt::gfx::CLEAR_TARGET | vt::gfx::CLEAR_ZBUFFER, 0xFF000000u);
      RunDrawList(&g_MainDrawList);
      glFinish();
    }
    ResetDrawList(&g_MainDrawList);
  }
}

void RoomFrames(benchmark::State& state, bool gl) {
  SceneHarness harness;
  if (!StartHarness(harness, gl)) {
    state.SkipWithError("no sample folder or device");
    return;
  }
  {
    storage_world::StorageWorld world;
    const int member = world.add("Hoshi");
    world.enter(member);
    SteamNetworkManager manager;
    SetSteamNetworkManager(&manager);
    SetOnlineModeManager(&manager);
    NetCtrl& ctrl = *GetNetCtrl();
    net_seq_room::BuildRoom(ctrl, {.localHost = true});
    for (int i = 0; i < 2; ++i) {
      ctrl.memberCards[i].state = kCardValid;
      PlayerStatsBlock block = PlayerCardStats(ctrl.memberCards[i].card());
      SetStatsU32(block, kStatsRankPoints, 2000 + 1500 * static_cast<uint32_t>(i));
      SetStatsU32(block, kStatsRankPlayed, 12);
      SetStatsU32(block, kStatsRankWon, 9);
    }
    manager.onlineActive = 1;
    manager.resumeState = 7;
    g_SceneId = SCENE_NETWORK_MENU;
    auto scene = std::make_unique<CSceneSteamNetworkMenu>();
    scene->OnEnter();
    scene->LoadTextures();
    for (int f = 0; f < 30; ++f) {
      scene->Update();
      scene->DrawScene();
      ResetDrawList(&g_MainDrawList);
    }
    TimedFrames(state, gl, *scene, manager, [&] {
      // The countdown held in its pulse and never at 0: every frame draws the same things.
      if (scene->rankRoom.countdown < 100) scene->rankRoom.countdown = 480;
      scene->Update();
    });
    if (scene->state != kNetMenuRankRoom || scene->rankRoom.menu.panelOpen[1] < 1.0f)
      state.SkipWithError("the room did not stay open with both panels");
    scene.reset();
    SetOnlineModeManager(nullptr);
    SetSteamNetworkManager(nullptr);
  }
  harness.Stop();
}

void BM_RankRoomFrameRecording(benchmark::State& state) { RoomFrames(state, false); }
BENCHMARK(BM_RankRoomFrameRecording)->Iterations(3000)->Unit(benchmark::kMicrosecond);
void BM_RankRoomFrameGl(benchmark::State& state) { RoomFrames(state, true); }
BENCHMARK(BM_RankRoomFrameGl)->Iterations(300)->Unit(benchmark::kMillisecond);

void PlayerRoomFrames(benchmark::State& state, bool gl) {
  SceneHarness harness;
  if (!StartHarness(harness, gl)) {
    state.SkipWithError("no sample folder or device");
    return;
  }
  {
    storage_world::StorageWorld world;
    const int me = world.add("Host");
    world.enter(me);
    GetOnlineObjects()->networkServer = std::make_unique<net_seq_room::CountingServer>();
    SteamNetworkManager manager;
    SetSteamNetworkManager(&manager);
    SetOnlineModeManager(&manager);
    NetCtrl& ctrl = *GetNetCtrl();
    player_room_shape::BuildShape(ctrl, {.host = true, .seated = true, .members = 6});
    NetSession& s = ctrl.session;
    s.word.sessionFlags = kNetSessionSide1Ready;
    for (int i = 0; i < 6; ++i) {
      s.peers[i].status.wins = static_cast<uint16_t>(3 * i);
      s.peers[i].status.ping = 20 + 10 * i;
      s.peers[i].status.presetMessage = static_cast<uint8_t>(i);
    }
    auto scene = EnterAt(manager, kNetMenuPlayerRoom);
    CSteamNetSeqPlayerRoom& room = scene->playerRoom;
    auto step = [&] {
      world.enter(me);
      scene->Update();
      manager.Update();
    };
    for (int f = 0; f < 40; ++f) {
      step();
      scene->DrawScene();
      ResetDrawList(&g_MainDrawList);
    }
    // Button 2 on the host's own row opens the PLAYER ROOM popup, as the room's test opens it.
    if (g_AppJoystick == nullptr) StartAppJoystick();
    g_AppJoystick->menuBank[g_MainSide & 3].button[2] = PadState::kPressed;
    world.enter(me);
    room.Update();
    g_AppJoystick->ClearAll();
    for (int f = 0; f < 30; ++f) {
      step();
      scene->DrawScene();
      ResetDrawList(&g_MainDrawList);
    }
    TimedFrames(state, gl, *scene, manager, step);
    if (room.state != CSteamNetSeqPlayerRoom::kRoom || room.roomPopup == nullptr)
      state.SkipWithError("the room did not stay open with its popup");
    state.counters["members"] = s.word.memberCount;
    scene.reset();
    GetOnlineObjects()->networkServer.reset();
    SetOnlineModeManager(nullptr);
    SetSteamNetworkManager(nullptr);
  }
  harness.Stop();
}

void RankingBoardFrames(benchmark::State& state, bool gl) {
  SceneHarness harness;
  if (!StartHarness(harness, gl)) {
    state.SkipWithError("no sample folder or device");
    return;
  }
  {
    // Eight named players and five more, best first, on a board the player's world serves.
    storage_world::StorageWorld world;
    std::vector<int> users;
    for (const char* n : {"Alice", "Bob", "Carol", "Dmitri", "Emiko", "Fatima", "Gustavo", "Hannah"})
      users.push_back(world.add(n));
    world.world().setServerTime(1767744000);
    const vt::lobby::BoardHandle h = world.world().findBoard("RANK_MATCH_POINT");
    auto& store = world.world().store();
    int rank = 1;
    for (int u : users) {
      store.putEntry(h, {world.user(u).id(), 90000 - 1500 * rank, {0, 0, 0, 0, 29 + 7 * rank}, 0, store.nextSeq()});
      ++rank;
    }
    for (int i = 0; i < 5; ++i, ++rank)
      store.putEntry(h, {vt::lobby::MakeId(vt::lobby::IdKind::User, 900 + static_cast<uint64_t>(i)),
                         90000 - 1500 * rank,
                         {0, 0, 0, 0, 50},
                         0,
                         store.nextSeq()});
    SteamNetworkManager manager;
    SetSteamNetworkManager(&manager);
    InstallOnlineWiring();
    SetOnlineModeManager(&manager);
    GetRankingPageState() = RankingPageState{};
    const int me = users[0];
    world.enter(me);
    auto scene = EnterAt(manager, kNetMenuRanking);
    auto step = [&] {
      world.settle(me);
      GetOnlineSeams().stepLeaderboards();
      scene->Update();
      manager.Update();
      world.frame();
      world.enter(me);
    };
    // Until the page's six rows are read and drawn once (their names rendered).
    for (int f = 0; f < 240; ++f) {
      step();
      scene->DrawScene();
      manager.Draw();
      ResetDrawList(&g_MainDrawList);
    }
    RankingDisplayRow row;
    if (GetRankingPageState().status != kRankingPageRows || GetRankingRow(5, row) == 0) {
      state.SkipWithError("the board's page was not read");
    } else {
      TimedFrames(state, gl, *scene, manager, step);
      if (scene->ranking.state != CSteamNetSeqRanking::kBoard) state.SkipWithError("the board did not stay up");
    }
    scene.reset();
    SetRankingService(nullptr);
    GetRankingPageState() = RankingPageState{};
    SetOnlineModeManager(nullptr);
    SetSteamNetworkManager(nullptr);
  }
  harness.Stop();
}

void BM_PlayerRoomSixMembersPopupRecording(benchmark::State& state) { PlayerRoomFrames(state, false); }
BENCHMARK(BM_PlayerRoomSixMembersPopupRecording)->Iterations(3000)->Unit(benchmark::kMicrosecond);
void BM_PlayerRoomSixMembersPopupGl(benchmark::State& state) { PlayerRoomFrames(state, true); }
BENCHMARK(BM_PlayerRoomSixMembersPopupGl)->Iterations(300)->Unit(benchmark::kMillisecond);
void BM_RankingBoardSixRowsRecording(benchmark::State& state) { RankingBoardFrames(state, false); }
BENCHMARK(BM_RankingBoardSixRowsRecording)->Iterations(3000)->Unit(benchmark::kMicrosecond);
void BM_RankingBoardSixRowsGl(benchmark::State& state) { RankingBoardFrames(state, true); }
BENCHMARK(BM_RankingBoardSixRowsGl)->Iterations(300)->Unit(benchmark::kMillisecond);


}  // namespace

BENCHMARK_MAIN();
