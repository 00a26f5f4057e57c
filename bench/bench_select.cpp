// Character select benchmarks: the preview latency with the real preloader thread (frames of
// 1/60 s from the moment a cursor stops on a character until its preview is shown, the frames
// paced as the game paces them), and the logic thread's preview frame (update and draw of both
// previews, animating) on the recording device; and the whole select scene frame through the
// game's logic frame on the scene harness, side 0 turning its style disk and side 1 browsing its
// colours while both previews animate: median and p99 on the recording device, and the same frame
// rendered on GL (headless llvmpipe with SDL_VIDEODRIVER=offscreen) with its draw calls.
// Run from the build folder (the sample folder is ./gamedata, or VT_SAMPLE_DIR). Measured on the
// shared 8-core build machine under load: 7.2 frames on average from a stop to a single
// character shown (worst 9), 8.4 for a partner character (worst 11); the preview frame 142 us.
// The select frame with the screen's stand-in body (no screen drawing yet): median 86 us, p99
// 214 us on the recording device; 3.9 ms median, 4.9 ms p99 and 2 draw calls on llvmpipe.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "bench_sample.h"
#include "Dxtools/D3D_Tools/d3d_batch.h"
#include "Dxtools/D3D_Tools/d3d_device.h"
#include "Dxtools/D3D_Tools/d3d_texture.h"
#include "Dxtools/GrpManager/grp_draw_list.h"
#include "Dxtools/GrpManager/grp_frame_targets.h"
#include "Dxtools/Han6Draw/han6_texture_cache.h"
#include "app/file_loader.h"
#include "app/lib_debug.h"
#include "app/save_data.h"
#include "battle/chara_list.h"
#include "scene/chara_preview.h"
#include "scene/chara_select.h"
#include "scene/game_modes.h"
#include "scene/scene_frame.h"
#include "scene/scene_harness.h"
#include "scene/select_screen.h"
#include "scene/stage_bg.h"

namespace {

bool StartRecording() {
  std::error_code ec;
  std::filesystem::current_path(BenchSampleFolder(), ec);
  if (ec) return false;
  vt::SetDebugQuiet(true);
  if (InitD3DTools() != 1) return false;
  DeviceRequest req;
  req.width = 1280;
  req.height = 720;
  if (CreateD3DDevice(req) != 1 || !vt::gfx::MakeDeviceCurrentOnThisThread()) return false;
  InitGrpManager();
  const DataBuffer list = LoadDataFile(".\\charaselect.txt");
  return list && LoadCharaSelectList(list.text()) > 0;
}

void StopRecording() {
  FlushHan6TextureCache();
  FreeCharaSelectList();
  FreeFrameRenderTargets();
  ShutdownGrpManager();
  ShutdownD3DTools();
}

void PreviewFrame() {
  UpdateCharaPreviews(true);
  ResetDrawList(&g_MainDrawList);
  DrawCharaPreviews();
  std::lock_guard<std::recursive_mutex> lock(g_DrawListLock);
  RenderDrawList(g_MainDrawList.slots);
}

void SetSide(int s, int character) {
  g_CharaSelectSides[s] = CharaSelectSide{};
  g_CharaSelectSides[s].controller = s;
  g_CharaSelectSides[s].character = character;
  g_CharaSelectSides[s].cursorCell = FindRosterCell(character);
}

bool Shown(int s) {
  const CharaPreviewSlot* slot = GetCharaPreviewSlot(s);
  return slot->shown.load() != 0 && slot->player.character == g_CharaSelectSides[s].character &&
         slot->player.shownFrames != 0;
}

// Frames from a cursor stop to the preview shown; side 0 alternates between a single character
// and a partner character (two layers), side 1 stays.
void BM_PreviewLatency(benchmark::State& state) {
  if (!StartRecording()) {
    state.SkipWithError("no sample folder or device");
    return;
  }
  StartCharaPreloader();
  SetSide(0, 0);
  SetSide(1, 11);
  const int characters[] = {state.range(0) != 0 ? 2 : 1, 0};
  int next = 0;
  double frames = 0, worst = 0, stops = 0;
  auto pace = [] { std::this_thread::sleep_for(std::chrono::microseconds(16667)); };
  while (!Shown(0) || !Shown(1)) {
    PreviewFrame();
    pace();
  }
  for (auto _ : state) {
    g_CharaSelectSides[0].character = characters[next];
    g_CharaSelectSides[0].cursorCell = FindRosterCell(characters[next]);
    next ^= 1;
    int n = 0;
    do {
      PreviewFrame();
      pace();
      ++n;
    } while (!Shown(0) && n < 600);
    frames += n;
    worst = std::max(worst, static_cast<double>(n));
    ++stops;
  }
  state.counters["frames"] = frames / stops;
  state.counters["worst_frames"] = worst;
  StopCharaPreloader();
  StopRecording();
}
BENCHMARK(BM_PreviewLatency)->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The logic thread's preview work in a frame with both previews shown and animating.
void BM_PreviewFrame(benchmark::State& state) {
  if (!StartRecording()) {
    state.SkipWithError("no sample folder or device");
    return;
  }
  StartCharaPreloader();
  SetSide(0, 2);
  SetSide(1, 4);
  while (!Shown(0) || !Shown(1)) {
    PreviewFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (auto _ : state) PreviewFrame();
  StopCharaPreloader();
  StopRecording();
}
BENCHMARK(BM_PreviewFrame)->Unit(benchmark::kMicrosecond);

GameData g_config{};

// The select scene's frame on the harness: side 0 in its style phase, side 1 in its colour
// phase, each moved by its player every few frames.
void SelectFrames(benchmark::State& state, bool gl) {
  std::error_code ec;
  std::filesystem::current_path(BenchSampleFolder(), ec);
  vt::SetDebugQuiet(true);
  FillDefaultGameData(g_config);
  g_GameData = &g_config;
  SceneHarness harness;
  SceneHarnessOptions o;
  o.gl = gl;
  if (ec || !harness.Start(o)) {
    state.SkipWithError("no sample folder or device");
    return;
  }
  if (const DataBuffer list = LoadDataFile(".\\charaselect.txt")) LoadCharaSelectList(list.text());
  LoadBgList();
  StartVsPlayer(0);
  ChangeScene(SCENE_CHARA_SELECT);
  for (int i = 0; i < 600 && !(g_SceneEnter == 0 && g_SelectGridReady); ++i)
    harness.RunFrame(ScenePadFrame{});
  auto pads = [](int n) {
    ScenePadFrame f;
    if (n % 8 == 0) f.dir[0] = 6;
    if (n % 8 == 4) f.dir[1] = 2;
    return f;
  };
  // Side 0 to its style disk, side 1 to its colours.
  ScenePadFrame decide;
  decide.buttons[0] = decide.buttons[1] = 0x2;
  harness.RunFrame(decide);
  for (int i = 0; i < 20; ++i) harness.RunFrame(ScenePadFrame{});
  ScenePadFrame second;
  second.buttons[1] = 0x2;
  harness.RunFrame(second);
  for (int i = 0; i < 60; ++i) harness.RunFrame(ScenePadFrame{});
  std::vector<double> us;
  const uint64_t callsBefore = g_D3DDevice ? g_D3DDevice->DrawCallCount() : 0;
  int n = 0;
  for (auto _ : state) {
    const ScenePadFrame f = pads(n++);
    const auto t0 = std::chrono::steady_clock::now();
    harness.RunFrame(f);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  if (!us.empty()) {
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    if (g_D3DDevice)
      state.counters["draw_calls"] =
          static_cast<double>(g_D3DDevice->DrawCallCount() - callsBefore) / static_cast<double>(us.size());
  }
  harness.Stop();
  g_GameData = nullptr;
}

void BM_SelectFrameRecording(benchmark::State& state) { SelectFrames(state, false); }
BENCHMARK(BM_SelectFrameRecording)->Iterations(3000)->Unit(benchmark::kMicrosecond);

void BM_SelectFrameGl(benchmark::State& state) { SelectFrames(state, true); }
BENCHMARK(BM_SelectFrameGl)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
