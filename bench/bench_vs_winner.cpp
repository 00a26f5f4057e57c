// VS screen benchmarks on the scene harness: the loader thread's wall time for the two sample
// characters and the stage against the 564-frame show, with the longest logic frame while it
// loads (recording device, and rendered on GL at 1280 x 720: headless llvmpipe with
// SDL_VIDEODRIVER=offscreen); the VS frame with its cut-in composition, median and p99, on the
// recording device and on GL; the whole show's entry frame and its longest later frame; and the
// entry as players meet it, after the character select has run, with the frames while loading
// (median, p99, longest) and the entry frame alone. Run
// from the build folder (the sample folder is ./gamedata, or VT_SAMPLE_DIR).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/lib_debug.h"
#include "app/random.h"
#include "app/save_data.h"
#include "battle/battle_draw.h"
#include "battle/battle_harness.h"
#include "battle/chara_loader.h"
#include "scene/game_modes.h"
#include "scene/match_driver.h"
#include "scene/scene_frame.h"
#include "scene/stage_bg.h"
#include "scene/vs_presentation.h"
#include "scene/vs_screen.h"

namespace {

GameData g_config{};

bool EnterSampleFolder() {
  static const std::filesystem::path sample = std::filesystem::absolute(
      std::getenv("VT_SAMPLE_DIR") != nullptr ? std::getenv("VT_SAMPLE_DIR") : "gamedata");
  std::error_code ec;
  std::filesystem::current_path(sample, ec);
  vt::SetDebugQuiet(true);
  FillDefaultGameData(g_config);
  g_GameData = &g_config;
  return !ec;
}

bool StartHarness(SceneHarness& harness, bool gl) {
  SceneHarnessOptions o;
  o.gl = gl;
  o.commonResources = true;
  o.firstScene = SCENE_OPTION;
  if (!EnterSampleFolder() || !harness.Start(o)) return false;
  ResetAllBattleGlobals();
  return HarnessLoadCharaList() && LoadBgList() == 1;
}

void EnterVsScreen() {
  StartVsPlayer(0);
  for (int i = 0; i < 2; ++i) {
    g_PlayerSelections[i] = PlayerSelection{};
    g_PlayerSelections[i].character = 1 - i;
    g_PlayerSelections[i].side = i;
    g_PlayerSelections[i].color = i;
    g_PlayerSelections[i].decided = 1;
  }
  g_MatchStage = 1;
  ChangeScene(SCENE_VS_SCREEN);
}

// From the entry until the loader reports its end: wall time, frames run and the longest frame.
void LoaderAgainstShow(benchmark::State& state, bool gl) {
  SceneHarness harness;
  if (!StartHarness(harness, gl)) {
    state.SkipWithError("no sample folder or device");
    return;
  }
  g_BattleDrawSubmit = true;
  double loadMs = 0, longestMs = 0, frames = 0, entryMs = 0;
  for (auto _ : state) {
    EnterVsScreen();
    const auto start = std::chrono::steady_clock::now();
    int n = 0;
    double longest = 0;
    do {
      const auto t0 = std::chrono::steady_clock::now();
      harness.RunFrame();
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (n == 0)
        entryMs = std::max(entryMs, ms);
      else
        longest = std::max(longest, ms);
      ++n;
    } while (GetCharaDataLoader().HasThread() && !GetCharaDataLoader().IsFinished() && n < 100000);
    loadMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    longestMs = std::max(longestMs, longest);
    frames += n;
    state.PauseTiming();
    harness.LeaveScene();
    g_SceneId = SCENE_OPTION;
    state.ResumeTiming();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["load_ms"] = loadMs / runs;
  state.counters["show_ms"] = 564.0 * 1000.0 / 60.0;
  state.counters["frames_while_loading"] = frames / runs;
  state.counters["entry_frame_ms"] = entryMs;
  state.counters["longest_later_frame_ms"] = longestMs;
  harness.Stop();
}

void BM_VsLoaderAgainstShowRecording(benchmark::State& state) { LoaderAgainstShow(state, false); }
BENCHMARK(BM_VsLoaderAgainstShowRecording)->Iterations(3)->Unit(benchmark::kMillisecond);
void BM_VsLoaderAgainstShowGl(benchmark::State& state) { LoaderAgainstShow(state, true); }
BENCHMARK(BM_VsLoaderAgainstShowGl)->Iterations(2)->Unit(benchmark::kMillisecond);

// The road a player takes: the character select runs (so the renderer is not on its first frames)
// and hands over to the VS screen; from that entry until the loader reports its end every frame is
// timed. Over several entries: the first entry's frame alone, the entry frames' median and longest,
// and median, p99 and longest of every frame while the loader runs (entry frames included).
void EntriesAfterSelect(benchmark::State& state, bool gl) {
  SceneHarness harness;
  if (!StartHarness(harness, gl)) {
    state.SkipWithError("no sample folder or device");
    return;
  }
  g_BattleDrawSubmit = true;
  std::vector<double> all, entries;
  double firstEntryMs = -1, loadMs = 0;
  auto timed = [&harness] {
    const auto t0 = std::chrono::steady_clock::now();
    harness.RunFrame();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  for (auto _ : state) {
    state.PauseTiming();
    StartVsPlayer(0);
    ChangeScene(SCENE_CHARA_SELECT);
    for (int i = 0; i < 60; ++i) harness.RunFrame();
    state.ResumeTiming();
    EnterVsScreen();
    const auto start = std::chrono::steady_clock::now();
    int n = 0;
    do {
      const double ms = timed();
      all.push_back(ms);
      if (n == 0) {
        entries.push_back(ms);
        if (firstEntryMs < 0) firstEntryMs = ms;
      }
      ++n;
    } while (GetCharaDataLoader().HasThread() && !GetCharaDataLoader().IsFinished() && n < 100000);
    loadMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    harness.LeaveScene();
    g_SceneId = SCENE_OPTION;
    state.ResumeTiming();
  }
  auto at = [](std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0
                     : v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
  };
  state.counters["first_entry_ms"] = firstEntryMs;
  state.counters["entry_median_ms"] = at(entries, 0.5);
  state.counters["entry_max_ms"] = at(entries, 1.0);
  state.counters["frame_median_ms"] = at(all, 0.5);
  state.counters["frame_p99_ms"] = at(all, 0.99);
  state.counters["frame_max_ms"] = at(all, 1.0);
  state.counters["frames_while_loading"] =
      static_cast<double>(all.size()) / static_cast<double>(state.iterations());
  state.counters["load_ms"] = loadMs / static_cast<double>(state.iterations());
  harness.Stop();
}

void BM_VsEntryAfterSelectRecording(benchmark::State& state) { EntriesAfterSelect(state, false); }
BENCHMARK(BM_VsEntryAfterSelectRecording)->Iterations(5)->Unit(benchmark::kMillisecond);
void BM_VsEntryAfterSelectGl(benchmark::State& state) { EntriesAfterSelect(state, true); }
BENCHMARK(BM_VsEntryAfterSelectGl)->Iterations(10)->Unit(benchmark::kMillisecond);

// A loader that never finishes keeps the screen in its show; the show is entered anew every 500
// frames (that frame is not timed).
class EndlessLoader : public CCharaDataLoader {
 public:
  int Start() override { return running = 1; }
  int JoinThread() override { return running ? (running = 0, 1) : 0; }
  int HasThread() override { return running; }
  int IsFinished() override { return 0; }
  int running = 0;
};

void VsFrames(benchmark::State& state, bool gl) {
  SceneHarness harness;
  if (!StartHarness(harness, gl)) {
    state.SkipWithError("no sample folder or device");
    return;
  }
  EndlessLoader loader;
  SetVsScreenLoader(&loader);
  g_BattleDrawSubmit = true;
  std::vector<double> us;
  int n = 0;
  for (auto _ : state) {
    if (n++ % 500 == 0) {
      state.PauseTiming();
      EnterVsScreen();
      harness.RunFrame();
      state.ResumeTiming();
    }
    const auto t0 = std::chrono::steady_clock::now();
    harness.RunFrame();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  if (!us.empty()) {
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  }
  harness.LeaveScene();
  SetVsScreenLoader(nullptr);
  harness.Stop();
}

// The whole 564-frame show, its load held open by the endless loader: the entry frame (the set-up,
// the presentation's pictures, the loader's start) and the longest of the frames after it, with
// the frame it fell on.
void ShowFrames(benchmark::State& state, bool gl) {
  SceneHarness harness;
  if (!StartHarness(harness, gl)) {
    state.SkipWithError("no sample folder or device");
    return;
  }
  EndlessLoader loader;
  SetVsScreenLoader(&loader);
  g_BattleDrawSubmit = true;
  double entryMs = 0, longestMs = 0, longestAt = 0;
  for (auto _ : state) {
    EnterVsScreen();
    for (int n = 0; n < 564; ++n) {
      const auto t0 = std::chrono::steady_clock::now();
      harness.RunFrame();
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (n == 0) {
        entryMs = std::max(entryMs, ms);
      } else if (ms > longestMs) {
        longestMs = ms;
        longestAt = n;
      }
    }
    state.PauseTiming();
    harness.LeaveScene();
    g_SceneId = SCENE_OPTION;
    state.ResumeTiming();
  }
  state.counters["entry_frame_ms"] = entryMs;
  state.counters["longest_later_frame_ms"] = longestMs;
  state.counters["longest_at_frame"] = longestAt;
  SetVsScreenLoader(nullptr);
  harness.Stop();
}

void BM_VsShowRecording(benchmark::State& state) { ShowFrames(state, false); }
BENCHMARK(BM_VsShowRecording)->Iterations(3)->Unit(benchmark::kMillisecond);
void BM_VsShowGl(benchmark::State& state) { ShowFrames(state, true); }
BENCHMARK(BM_VsShowGl)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_VsFrameRecording(benchmark::State& state) { VsFrames(state, false); }
BENCHMARK(BM_VsFrameRecording)->Iterations(2000)->Unit(benchmark::kMicrosecond);
void BM_VsFrameGl(benchmark::State& state) { VsFrames(state, true); }
BENCHMARK(BM_VsFrameGl)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
