// The rank match screens' frames: the player information screen with a full card, its summary
// page and its first character page in turn (every 30 frames the page turns), one frame being the
// screen's step, its draw and the draw list's render; p50 and p99 per frame on the recording
// device (microseconds) and rendered on GL (headless llvmpipe with SDL_VIDEODRIVER=offscreen,
// milliseconds).
// Run from the build folder (the sample folder is ./gamedata, or VT_SAMPLE_DIR). Measured on the
// shared 8-core build machine under a load average of 11 to 19: 49-64 us p50, 236-891 us p99 on
// the recording device (the p99 frames are the page turns, whose help line is rendered anew); on
// llvmpipe 0.8-1.3 ms p50, 41-46 ms p99, 14.5 draw calls a frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "Dxtools/D3D_Tools/d3d_batch.h"
#include "Dxtools/D3D_Tools/d3d_device.h"
#include "Dxtools/GrpManager/grp_draw_list.h"
#include "MenuWindow/info_window.h"
#include "app/input/app_joystick.h"
#include "app/lib_debug.h"
#include "app/save_data.h"
#include "battle/battle_records.h"
#include "bench_percentiles.h"
#include "bench_sample.h"
#include "netmode/net_seq_rank_charm.h"
#include "netmode/player_stats.h"
#include "netmode/steam_network_manager.h"
#include "online/net_ctrl.h"
#include "online/player_card.h"
#include "platform/online/online_context.h"
#include "platform/online/sim/sim_world.h"
#include "scene/menu_player.h"
#include "scene/online_mode_manager.h"
#include "scene/scene_harness.h"

namespace {

// A card with matches on every character.
void FillCard(PlayerCardStore& store) {
  store.state = kCardValid;
  const PlayerStatsBlock stats = PlayerCardStats(store.card());
  SetStatsU32(stats, kStatsRankPlayed, 1234);
  SetStatsU32(stats, kStatsRankWon, 700);
  SetStatsU32(stats, kStatsPlayerPlayed, 321);
  SetStatsU32(stats, kStatsPlayerWon, 200);
  SetStatsU32(stats, kStatsRankPoints, 123456);
  SetStatsU32(stats, kStatsDisconnects, 12);
  SetStatsU32(stats, kStatsBestStreak, 17);
  for (size_t i = 0; i < 31; ++i) {
    SetStatsU16(stats, kStatsCharaRankPlayed + 2 * i, static_cast<uint16_t>(10 + i));
    SetStatsU16(stats, kStatsCharaRankWon + 2 * i, static_cast<uint16_t>(i));
  }
}

void PlayerInfoFrames(benchmark::State& state, bool gl) {
  if (!EnterBenchSample()) {
    state.SkipWithError("no sample folder");
    return;
  }
  vt::SetDebugQuiet(true);
  GameData config{};
  FillDefaultGameData(config);
  g_GameData = &config;
  SceneHarness harness;
  SceneHarnessOptions o;
  o.gl = gl;
  if (!harness.Start(o)) {
    state.SkipWithError("no device");
    return;
  }
  vt::online::sim::SimWorld world;
  vt::online::OnlineContext context(world.addUser({.name = "Bench player"}));
  vt::online::SetCurrentContext(&context);
  auto manager = std::make_unique<SteamNetworkManager>();
  SetSteamNetworkManager(manager.get());
  SetOnlineModeManager(manager.get());
  std::strcpy(GetNetCtrl()->cardInfo.name, "Bench player");
  FillCard(*GetNetCtrl()->GetPlayerCardStore());
  manager->LoadPlateTexture();
  CInformationWindow info;
  info.LoadTexts(".\\Information\\eng\\SteamNetworkInfo.ini");
  {
    auto charm = std::make_unique<CSteamNetSeqRankCharm>();
    g_MenuPlayer = 1;
    charm->Reset();
    charm->menu.panel = manager->PlateTexture();
    charm->Start(&info);
    std::vector<double> us;
    int n = 0;
    const uint64_t callsBefore = g_D3DDevice->DrawCallCount();
    for (auto _ : state) {
      // Turns the page: right, then left.
      PadState& pad = g_AppJoystick->menuBank[0];
      pad = PadState{};
      if (++n % 30 == 0) pad.menuDirection = static_cast<uint8_t>((n / 30) % 2 ? 6 : 4) | PadState::kChanged;
      const auto t0 = std::chrono::steady_clock::now();
      charm->OwnerStep();
      charm->Draw();
      {
        std::lock_guard<std::recursive_mutex> lock(g_DrawListLock);
        RenderDrawList(g_MainDrawList.slots);
        ResetDrawList(&g_MainDrawList);
      }
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    g_AppJoystick->menuBank[0] = PadState{};
    if (charm->state != CSteamNetSeqRankCharm::kBrowse) state.SkipWithError("the card did not stay up");
    if (gl) {
      for (double& v : us) v /= 1000.0;
      Percentiles(state, us, "ms");
    } else {
      Percentiles(state, us, "us");
    }
    state.counters["draw_calls"] = static_cast<double>(g_D3DDevice->DrawCallCount() - callsBefore) /
                                   static_cast<double>(state.iterations());
    charm->End();
  }
  info.Release();
  SetOnlineModeManager(nullptr);
  SetSteamNetworkManager(nullptr);
  manager.reset();
  vt::online::SetCurrentContext(nullptr);
  harness.Stop();
  g_GameData = nullptr;
}

void BM_PlayerInfoFrameRecording(benchmark::State& state) { PlayerInfoFrames(state, false); }
BENCHMARK(BM_PlayerInfoFrameRecording)->Iterations(3000)->Unit(benchmark::kMicrosecond);
void BM_PlayerInfoFrameGl(benchmark::State& state) { PlayerInfoFrames(state, true); }
BENCHMARK(BM_PlayerInfoFrameGl)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
