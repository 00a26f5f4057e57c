// The acceptance road's figures: the game binary driven by the road's script under the frame clock,
// headless (the recording device) and rendered (the GL device on SDL's offscreen driver, llvmpipe
// without a display), in frames per second; and the boot, title and battle scene frames in process
// on the recording device with the movie clock following the frames, in µs per frame (median and
// p99), with the battle frame's CPU beside the binary's headless battle frame (CPU per frame of a
// demo match, from two runs that differ by the match). Run from the build folder (the binary is
// ./vantorel, the sample folder ./gamedata, or VT_SAMPLE_DIR).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Dxtools/Dshowtool/Dshowtool.h"
#include "app/lib_debug.h"
#include "app/save_data.h"
#include "battle/battle_draw.h"
#include "scene/match_driver.h"
#include "scene/scene_frame.h"
#include "scene/scene_harness.h"

namespace fs = std::filesystem;

namespace {

// Taken before any benchmark moves into the sample folder.
const fs::path g_buildDir = fs::current_path();
const fs::path g_sample =
    fs::absolute(std::getenv("VT_SAMPLE_DIR") != nullptr ? std::getenv("VT_SAMPLE_DIR") : "gamedata");
const fs::path g_script =
    fs::absolute(fs::path(__FILE__).parent_path() / ".." / "tests" / "app" / "scripts" / "acceptance.txt");

// The frame number of the report's exit line (the frames the run took), or -1.
long ExitFrame(const fs::path& report) {
  std::ifstream in(report);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  if (last.find("\"event\":\"exit\",\"code\":0}") == std::string::npos) return -1;
  return std::strtol(last.c_str() + last.find(':') + 1, nullptr, 10);
}

// The user and system seconds of the children waited for so far (the shell and the game it ran).
double ChildCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The whole road, once per iteration, on a fresh copy of the sample folder in a temporary folder.
// The game runs in a child: the CPU column is this thread's waiting, the game's CPU is the
// "child CPU s" counter (from the child's resource usage).
void Road(benchmark::State& state, bool rendered) {
  const fs::path work =
      fs::temp_directory_path() /
      ((rendered ? "vt_bench_road_rendered_" : "vt_bench_road_headless_") + std::to_string(::getpid()));
  long frames = 0;
  double seconds = 0, childCpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(work);
    fs::create_directories(work);
    fs::copy(g_sample, work / "game", fs::copy_options::recursive);
    const std::string cmd = std::string("SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ") +
                            (rendered ? "" : "VT_DEVICE=recording ") + "'" +
                            (g_buildDir / "vantorel").string() + "' --data '" + (work / "game").string() +
                            "' --unpaced --input-script '" + g_script.string() + "' --report '" +
                            (work / "road.jsonl").string() + "' > /dev/null 2>&1";
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = ChildCpuSeconds();
    const int status = std::system(cmd.c_str());
    childCpu += ChildCpuSeconds() - cpu0;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    const long f = ExitFrame(work / "road.jsonl");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || f < 0) {
      state.SkipWithError("the road did not end with exit code 0");
      break;
    }
    frames += f;
    state.ResumeTiming();
  }
  if (seconds > 0) {
    state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
    state.counters["frames/wall-s"] = static_cast<double>(frames) / seconds;
    state.counters["child CPU s"] = childCpu / static_cast<double>(state.iterations());
    state.counters["frames/child-CPU-s"] = childCpu > 0 ? static_cast<double>(frames) / childCpu : 0.0;
  }
  fs::remove_all(work);
}

void BM_AcceptanceRoadHeadless(benchmark::State& state) { Road(state, false); }
BENCHMARK(BM_AcceptanceRoadHeadless)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AcceptanceRoadRendered(benchmark::State& state) { Road(state, true); }
BENCHMARK(BM_AcceptanceRoadRendered)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

GameData g_config{};

// The harness on the recording device in the sample folder, the movie clock following its frames.
bool StartInSample(SceneHarness& harness, const SceneHarnessOptions& o) {
  std::error_code ec;
  fs::current_path(g_sample, ec);
  if (ec) return false;
  vt::SetDebugQuiet(true);
  FillDefaultGameData(g_config);
  g_config.modes[0] = ModeRecord{2, 2, 2, 4, 0};
  g_config.modes[1] = ModeRecord{2, 2, 2, 4, 0};
  g_GameData = &g_config;
  SetMovieClock([&harness] { return static_cast<int64_t>(harness.framesRun()) * 1000000000 / 60; });
  return harness.Start(o);
}

void StopInSample(SceneHarness& harness) {
  harness.Stop();
  ReleaseMovie();
  SetMovieClock({});
  g_GameData = nullptr;
  fs::current_path(g_buildDir);
}

double ThreadCpuMicroseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

void Counters(benchmark::State& state, std::vector<double>& us) {
  std::sort(us.begin(), us.end());
  if (us.empty()) return;
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// Frames of one scene from its first frame; the scene starts again when it has left.
void SceneFrames(benchmark::State& state, int scene) {
  SceneHarness harness;
  SceneHarnessOptions o;
  o.firstScene = scene;
  o.commonResources = true;
  if (!StartInSample(harness, o)) {
    state.SkipWithError("no sample folder");
    return;
  }
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const SceneFrameReport r = harness.RunFrame();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    if (r.sceneId != scene) {
      state.PauseTiming();
      ChangeScene(scene);
      state.ResumeTiming();
    }
  }
  Counters(state, us);
  StopInSample(harness);
}

// The boot: four logos with their fades and the opening movie (about 960 frames).
void BM_BootSceneFrame(benchmark::State& state) { SceneFrames(state, SCENE_BOOT); }
BENCHMARK(BM_BootSceneFrame)->Iterations(960)->Unit(benchmark::kMicrosecond);

// The title: its movie with the logos and prompt, then the idle menu (about 15 s of movie).
void BM_TitleSceneFrame(benchmark::State& state) { SceneFrames(state, SCENE_TITLE); }
BENCHMARK(BM_TitleSceneFrame)->Iterations(1200)->Unit(benchmark::kMicrosecond);

// A battle-scene frame of the scripted versus match (battle passes, HUD, stage, calls).
void BM_BattleSceneFrame(benchmark::State& state) {
  SceneHarness harness;
  SceneHarnessOptions o;
  o.commonResources = true;
  DrivenMatchSetup setup;
  for (int i = 0; i < 2; ++i) {
    setup.sides[i].character = 1;
    setup.sides[i].side = i;
    setup.sides[i].color = i;
    setup.sides[i].decided = 1;
  }
  setup.stage = 1;
  setup.seed = 5;
  if (!StartInSample(harness, o) || !StartDrivenMatch(harness, setup)) {
    state.SkipWithError("no sample folder");
    return;
  }
  g_BattleDrawSubmit = true;
  const HarnessScript script = HarnessScriptedMatch();
  std::vector<double> us;
  double cpu = 0;
  for (auto _ : state) {
    if (g_SceneId != SCENE_BATTLE) {
      state.PauseTiming();
      EndDrivenMatch(harness);
      StartDrivenMatch(harness, setup);
      state.ResumeTiming();
    }
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = ThreadCpuMicroseconds();
    RunDrivenFrame(harness, script);
    cpu += ThreadCpuMicroseconds() - c0;
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  Counters(state, us);
  // The mean CPU of a frame (this thread's), to set beside the binary's figure.
  if (!us.empty()) state.counters["cpu_us"] = cpu / static_cast<double>(us.size());
  EndDrivenMatch(harness);
  StopInSample(harness);
}
BENCHMARK(BM_BattleSceneFrame)->Iterations(3000)->Unit(benchmark::kMicrosecond);

// The game binary's headless battle frame: the attract loop's first demo match on the recording
// device, unpaced. Two runs that stop at the battle's first frame and at the match's end differ
// only by the match's frames, so the difference of their process CPU time (user + system, every
// thread, the child's own figure from wait4), divided by those frames, is the CPU of one battle
// frame in the binary; medians of three runs each. Compare "cpu_us_per_frame" with
// BM_BattleSceneFrame's "cpu_us" (the same kind of frame in process).
struct ChildRun {
  bool ok = false;
  double cpuSeconds = 0;
};

ChildRun RunHeadless(const fs::path& work, long frames, const fs::path& report) {
  fs::remove_all(work / "game");
  fs::copy(g_sample, work / "game", fs::copy_options::recursive);
  const std::string binary = (g_buildDir / "vantorel").string();
  const std::string data = (work / "game").string();
  const std::string frameArg = std::to_string(frames);
  const std::string reportArg = report.string();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("VT_DEVICE", "recording", 1);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execl(binary.c_str(), binary.c_str(), "--data", data.c_str(), "--unpaced", "--frames", frameArg.c_str(),
          "--report", reportArg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ChildRun run;
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return run;
}

// The frame of the first report line holding `text`, or -1.
long FirstFrameWith(const fs::path& report, const std::string& text) {
  std::ifstream in(report);
  std::string line;
  while (std::getline(in, line))
    if (line.find(text) != std::string::npos)
      return std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
  return -1;
}

void BM_BinaryBattleFrameHeadless(benchmark::State& state) {
  std::string tmpl = (fs::temp_directory_path() / "vt_battle_frame_XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path work = tmpl;
  const fs::path report = work / "run.jsonl";
  for (auto _ : state) {
    // Where the first demo match starts and ends.
    if (!RunHeadless(work, 9000, report).ok) {
      state.SkipWithError("the attract run failed");
      break;
    }
    const long start = FirstFrameWith(report, "\"event\":\"scene\",\"id\":1,\"enter\":0");
    const long end = FirstFrameWith(report, "\"event\":\"match\"");
    if (start < 0 || end <= start) {
      state.SkipWithError("no demo match in the attract run's first 9000 frames");
      break;
    }
    std::vector<double> before, after;
    for (int i = 0; i < 3; ++i) {
      before.push_back(RunHeadless(work, start, report).cpuSeconds);
      after.push_back(RunHeadless(work, end, report).cpuSeconds);
    }
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    state.counters["battle_frames"] = static_cast<double>(end - start);
    state.counters["cpu_us_per_frame"] = (after[1] - before[1]) * 1e6 / static_cast<double>(end - start);
  }
  fs::remove_all(work);
}
BENCHMARK(BM_BinaryBattleFrameHeadless)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
