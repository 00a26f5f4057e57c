// Stage benchmarks: building each sample stage (time and memory held), the object passes with 256
// live objects, queueing 256 objects on the recording device, and a rendered frame of the garden
// (bloom passes included) at 1280 x 720 on GL (headless llvmpipe with SDL_VIDEODRIVER=offscreen).
// Run from the build folder (the sample folder is ./gamedata, or VT_SAMPLE_DIR).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench_sample.h"
#include "Dxtools/BmpcutFiles/cut_sprite_sheet.h"
#include "Dxtools/D3D_Tools/d3d_batch.h"
#include "Dxtools/D3D_Tools/d3d_device.h"
#include "Dxtools/D3D_Tools/d3d_effect.h"
#include "Dxtools/D3D_Tools/d3d_texture.h"
#include "Dxtools/GrpManager/grp_draw_list.h"
#include "Dxtools/GrpManager/grp_frame_targets.h"
#include "Dxtools/Han6Draw/han6_texture_cache.h"
#include "app/lib_debug.h"
#include "app/random.h"
#include "battle/battle_records.h"
#include "battle/battle_seams.h"
#include "bench_gl_device.h"
#include "scene/stage_bg.h"

namespace {

// Each benchmark calls this after its loop, so the next one can start its own device; the stage is
// reset first, then the sprite cache, the frame targets and the device layers.
void StopDevice() {
  ResetStageBg();
  FlushHan6TextureCache();
  FreeFrameRenderTargets();
  ShutdownGrpManager();
  ShutdownD3DTools();
}

// The debug output is silenced whether or not entering worked; the result is true only when the
// folder was entered and LoadBgList returned 1.
bool EnterSampleFolder() {
  const bool entered = EnterBenchSample();
  vt::SetDebugQuiet(true);
  return entered && LoadBgList() == 1;
}

// The memory a built stage holds: image textures, sprite pages, preloaded sprites and the split
// data (objects, frames, events).
double HeldBytes() {
  // Sizes come from the structures' dimensions and element counts, not from the allocator, so this
  // is an estimate.
  double bytes = 0;
  for (int i = 0; i < StageImageTextureCount(); ++i)
    if (vt::gfx::Texture* t = HandleTexture(StageImageTexture(i))) bytes += 4.0 * t->Width() * t->Height();
  // Each sprite page counts 256 x 256 pixels at two bytes, so 131072 bytes a page.
  if (g_StageSprites) bytes += 2.0 * 256 * 256 * g_StageSprites->pageCount;
  bytes += static_cast<double>(Han6CachePreloadedBytes());
  // Empty object slots are skipped; the vectors count their sizes, not their capacities.
  if (g_StageBgData)
    for (const auto& o : g_StageBgData->objects)
      if (o)
        bytes += sizeof(StageObject) + o->frames.size() * sizeof(StageFrame) +
                 (o->conditions.size() + o->spawns.size()) * sizeof(StageEvent);
  return bytes;
}

void BM_BuildStage(benchmark::State& state) {
  if (!EnterSampleFolder() || !StartBenchDevice(nullptr)) {
    state.SkipWithError("no sample folder or device");
    return;
  }
  // The stage number comes from the Args, 1 to 3.
  const int stage = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // Resetting and loading the file are left out of the timing, so only BuildStageBg is measured.
    state.PauseTiming();
    ResetStageBg();
    LoadStageBgFile(stage, 1);
    state.ResumeTiming();
    BuildStageBg();
  }
  // This is measured once, after the last build.
  state.counters["held_KiB"] = HeldBytes() / 1024.0;
  StopDevice();
}
BENCHMARK(BM_BuildStage)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// 256 objects: each moves, loops over four frames with a position condition, and half of them
// draw a sprite; written as a file and built once.
bool BuildBusyStage() {
  StageFileDesc d;
  CutSpriteFileDesc sheet;
  sheet.cellSize = 16;
  d.blockB = sheet;
  for (int i = 0; i < kStageObjectCount; ++i) {
    StageObjectDesc o;
    o.number = i;
    o.scroll = static_cast<int16_t>(64 + i);
    o.bucket = static_cast<uint32_t>(i % 300);
    for (int f = 0; f < 4; ++f) {
      StageFrameDesc fr;
      // Even objects use image 10000 and odd objects 12999.
      fr.image = static_cast<int16_t>(10000 + (i & 1) * 2999);
      // The durations are 3, 4, 5 and 6, so one loop through the four frames lasts 18 steps.
      fr.duration = static_cast<uint16_t>(3 + f);
      fr.endAction = f == 3 ? 2 : 1;
      fr.setX = 1;
      fr.vx = static_cast<int16_t>(f & 1 ? 64 : -64);
      fr.conditions[0] = 0;
      o.frames.push_back(fr);
    }
    o.conditions = {StageEventDesc{1, 0, 0, 1 << 30, 0, 0, 0}};
    d.objects.push_back(o);
  }
  // The stage is written to a fixed folder with a one-entry BgList, so LoadBgList must find
  // exactly one stage.
  std::filesystem::create_directories("/tmp/vt_bench_stage/Bg");
  const std::vector<uint8_t> bytes = WriteStageFile(d);
  std::ofstream("/tmp/vt_bench_stage/Bg/busy.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::ofstream("/tmp/vt_bench_stage/Bg/BgList.ini") << "[Bg_001]\r\nDataFile=busy\r\n";
  // This changes the working folder for the rest of the process; EnterSampleFolder enters the
  // sample folder again when a later benchmark needs it.
  std::filesystem::current_path("/tmp/vt_bench_stage");
  vt::SetDebugQuiet(true);
  if (LoadBgList() != 1) return false;
  ResetStageBg();
  LoadStageBgFile(1, 0);
  BuildStageBg();
  // This returns true only when building left stage data.
  return g_StageBgData != nullptr;
}

void BM_ObjectPasses256(benchmark::State& state) {
  if (!StartBenchDevice(nullptr) || !BuildBusyStage()) {
    state.SkipWithError("no stage");
    return;
  }
  // Each iteration advances the stage one step, so the objects keep cycling through their frames
  // across iterations.
  for (auto _ : state) {
    AdvanceStageObjects();
    UpdateStageObjectMotion();
    RunStageSpawnEvents();
    RunStagePositionConditions();
  }
  StopDevice();
}
BENCHMARK(BM_ObjectPasses256)->Unit(benchmark::kMicrosecond);

void BM_QueueLayers256(benchmark::State& state) {
  if (!StartBenchDevice(nullptr) || !BuildBusyStage()) {
    state.SkipWithError("no stage");
    return;
  }
  // The objects are advanced once before timing; the loop then only resets and refills the draw
  // list, so each iteration queues the same state.
  AdvanceStageObjects();
  for (auto _ : state) {
    ResetDrawList(&g_MainDrawList);
    DrawStageLayers(&g_MainDrawList, 1.0f);
  }
  ResetDrawList(&g_MainDrawList);
  StopDevice();
}
BENCHMARK(BM_QueueLayers256)->Unit(benchmark::kMicrosecond);

void BM_GardenFrameGl(benchmark::State& state) {
  if (!EnterSampleFolder() || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError("no sample folder or video");
    return;
  }
  // The window is hidden at 1280 x 720, matching the frame size named in the file's opening
  // comment.
  SDL_Window* w = SDL_CreateWindow("bench", 0, 0, 1280, 720, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (w && StartBenchDevice(w)) {
    LoadShaderEffects();
    CreateFrameRenderTargets();
    ResetStageBg();
    LoadStageBgFile(2, 1);
    BuildStageBg();
    uint64_t calls = 0;
    int frame = 0;
    for (auto _ : state) {
      g_BattleFrame = static_cast<uint32_t>(frame++);
      ResetDrawList(&g_MainDrawList);
      DrawStageBg(1);
      // The count covers the scene pass through to Present; the counter keeps only the last
      // frame's value.
      const uint64_t before = g_D3DDevice->DrawCallCount();
      BindSceneRenderTargets();
      RenderDrawList(g_MainDrawList.slots);
      RestoreBackBufferTargets();
      ClearScreen(vt::gfx::CLEAR_TARGET | vt::gfx::CLEAR_ZBUFFER, 0xFF000000u);
      QueueSceneComposition();
      RunDrawList(&g_MainDrawList);
      PresentFrame(g_D3DManager, 0.0f);
      // This waits for GL to finish, so each iteration's time includes the rendering itself and
      // not only its submission.
      glFinish();
      calls = g_D3DDevice->DrawCallCount() - before;
      ReleaseEffectTags();
    }
    state.counters["draw_calls"] = static_cast<double>(calls);
    ResetDrawList(&g_MainDrawList);
    FreeShaderEffects();
    StopDevice();
  } else {
    state.SkipWithError("no GL device");
  }
  // The window is destroyed and video is shut down on both paths, including when no GL device
  // started.
  if (w) SDL_DestroyWindow(w);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
// MinTime(2.0) makes each run last at least two seconds.
BENCHMARK(BM_GardenFrameGl)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
