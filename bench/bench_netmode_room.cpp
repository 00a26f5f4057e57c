// The rank match room's frame with both players' panels open and the countdown running: the
// network menu's step of the room and its queued drawing (title, both member panels with their
// numbers and name plates, the countdown in its pulse below 500 frames, the help window), in
// microseconds on the recording device and in milliseconds rendered on GL (headless llvmpipe with
// SDL_VIDEODRIVER=offscreen). Run from the build folder (the sample folder is ./gamedata, or
// VT_SAMPLE_DIR).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstring>
#include <memory>

#include "Dxtools/D3D_Tools/d3d_device.h"
#include "Dxtools/GrpManager/grp_draw_list.h"
#include "app/lib_debug.h"
#include "app/save_data.h"
#include "app/text_list.h"
#include "bench_sample.h"
#include "netmode/net_seq_room_fixture.h"  // the room built by hand, as the tests build it
#include "netmode/network_menu_scene.h"
#include "netmode/player_stats.h"
#include "netmode/steam_network_manager.h"
#include "online/net_ctrl.h"
#include "platform/gfx/gl_backend.h"
#include "scene/online_mode_manager.h"
#include "scene/scene_frame.h"
#include "scene/scene_harness.h"

namespace {

GameData g_config{};

void RoomFrames(benchmark::State& state, bool gl) {
  const bool entered = EnterBenchSample();
  vt::SetDebugQuiet(true);
  FillDefaultGameData(g_config);
  g_GameData = &g_config;
  SceneHarness harness;
  SceneHarnessOptions o;
  o.gl = gl;
  o.width = 640;
  o.height = 480;
  o.commonResources = true;
  o.firstScene = SCENE_OPTION;
  if (!entered || !harness.Start(o)) {
    state.SkipWithError("no sample folder or device");
    return;
  }
  LoadGameText();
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
    for (auto _ : state) {
      // The countdown held in its pulse and never at 0: every frame draws the same things.
      if (scene->rankRoom.countdown < 100) scene->rankRoom.countdown = 480;
      scene->Update();
      scene->DrawScene();
      manager.Draw();
      if (gl) {
        ClearScreen(vt::gfx::CLEAR_TARGET | vt::gfx::CLEAR_ZBUFFER, 0xFF000000u);
        RunDrawList(&g_MainDrawList);
        glFinish();
      }
      ResetDrawList(&g_MainDrawList);
    }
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

}  // namespace

BENCHMARK_MAIN();
