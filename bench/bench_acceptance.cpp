// The acceptance road's figures: the game binary driven by the road's script under the frame clock,
// headless (the recording device) and rendered (the GL device on SDL's offscreen driver, llvmpipe
// without a display), in frames per second; and the boot, title and battle scene frames in process
// on the recording device with the movie clock following the frames, in µs per frame (median and
// p99), with the battle frame's CPU beside the binary's headless battle frame (CPU per frame of a
// demo match, measured inside one run through its report). Run from the build folder (the binary is
// ./vantorel, the sample folder ./gamedata, or VT_SAMPLE_DIR).
#include <benchmark/benchmark.h>
#include <fcntl.h>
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
// device, unpaced, measured inside one run. The game writes its report into a pipe kept at one
// page, so it can never be more than a page of report lines (a few frames) ahead of this reader;
// at each battle frame line the game process's CPU time (every thread, from its CPU clock) is
// read. The battle's CPU is the difference between the first battle frame and the match result,
// divided by the frames between them; the runs give a median with its range, and the frame lines
// a per-frame median and 90th percentile (one frame's CPU as the reader sees it, smeared by at
// most the page of lag). The in-process figures beside it: BM_BattleSceneFrame's "cpu_us" (the
// scene's frame with its drawing half on the recording device, the same work as this frame) and
// bench_battle's BM_CpuVsCpuHeadless (the battle update alone).
struct BattleCpu {
  bool ok = false;
  long frames = 0;
  double usPerFrame = 0;
  std::vector<double> frameUs;
};

double ProcessCpuMicros(clockid_t clock) {
  timespec t{};
  if (clock_gettime(clock, &t) != 0) return -1;
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

BattleCpu RunBattleCpu(const fs::path& work) {
  BattleCpu run;
  fs::remove_all(work / "game");
  fs::copy(g_sample, work / "game", fs::copy_options::recursive);
  int fds[2];
  if (pipe(fds) != 0) return run;
  fcntl(fds[0], F_SETPIPE_SZ, 4096);
  const std::string binary = (g_buildDir / "vantorel").string();
  const std::string data = (work / "game").string();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 3);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("VT_DEVICE", "recording", 1);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execl(binary.c_str(), binary.c_str(), "--data", data.c_str(), "--unpaced", "--frames", "9000", "--report",
          "/dev/fd/3", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  clockid_t clock{};
  const bool haveClock = pid > 0 && clock_getcpuclockid(pid, &clock) == 0;
  FILE* in = fdopen(fds[0], "r");
  char* line = nullptr;
  size_t cap = 0;
  long startFrame = -1, endFrame = -1;
  double startCpu = 0, endCpu = 0, lastCpu = 0;
  while (in != nullptr && haveClock && getline(&line, &cap, in) > 0) {
    const std::string_view l(line);
    const long frame = std::strtol(line + l.find(':') + 1, nullptr, 10);
    if (startFrame < 0 && l.find("\"event\":\"scene\",\"id\":1,\"enter\":0") != std::string_view::npos) {
      startFrame = frame;
      startCpu = lastCpu = ProcessCpuMicros(clock);
    } else if (startFrame >= 0 && endFrame < 0 && l.find("\"event\":\"match\"") != std::string_view::npos) {
      endFrame = frame;
      endCpu = ProcessCpuMicros(clock);
    } else if (startFrame >= 0 && endFrame < 0 && l.find("\"event\":\"battle\"") != std::string_view::npos) {
      const double now = ProcessCpuMicros(clock);
      run.frameUs.push_back(now - lastCpu);
      lastCpu = now;
    }
  }
  std::free(line);
  if (in != nullptr) std::fclose(in);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && startFrame >= 0 && endFrame > startFrame;
  if (run.ok) {
    run.frames = endFrame - startFrame;
    run.usPerFrame = (endCpu - startCpu) / static_cast<double>(run.frames);
  }
  return run;
}

void BM_BinaryBattleFrameHeadless(benchmark::State& state) {
  std::string tmpl = (fs::temp_directory_path() / "vt_battle_frame_XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path work = tmpl;
  std::vector<double> perRun, perFrame;
  long frames = 0;
  for (auto _ : state) {
    BattleCpu run = RunBattleCpu(work);
    if (!run.ok) {
      state.SkipWithError("no demo match in the attract run's first 9000 frames");
      break;
    }
    frames = run.frames;
    perRun.push_back(run.usPerFrame);
    perFrame.insert(perFrame.end(), run.frameUs.begin(), run.frameUs.end());
  }
  fs::remove_all(work);
  if (perRun.empty()) return;
  std::sort(perRun.begin(), perRun.end());
  std::sort(perFrame.begin(), perFrame.end());
  state.counters["battle_frames"] = static_cast<double>(frames);
  state.counters["runs"] = static_cast<double>(perRun.size());
  state.counters["cpu_us_per_frame"] = perRun[perRun.size() / 2];
  state.counters["cpu_us_per_frame_min"] = perRun.front();
  state.counters["cpu_us_per_frame_max"] = perRun.back();
  if (!perFrame.empty()) {
    state.counters["frame_cpu_p50_us"] = perFrame[perFrame.size() / 2];
    state.counters["frame_cpu_p90_us"] = perFrame[perFrame.size() * 9 / 10];
  }
}
BENCHMARK(BM_BinaryBattleFrameHeadless)->Iterations(5)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
