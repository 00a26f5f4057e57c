// Memory of a long run: the game left in its attract loop (title, demo matches, rankings) on a
// fresh copy of the sample folder, unpaced. The number of matches is VT_SOAK_MATCHES (default 6).
// Run from the build folder (the binary is ./vantorel, the sample folder ./gamedata, or
// VT_SAMPLE_DIR); the copy lives in a temporary folder.
//
// BM_SoakHeadless and BM_SoakRendered run the game binary, headless (the recording device) and
// rendered (the GL device on SDL's offscreen driver: Mesa's llvmpipe without a display, at the
// default 1280 x 720). The resident set size is read from /proc when the first frame is reported
// and after each demo match; counters give it in MiB ("rss_start", "rss_match1" ...), the growth
// from the first to the last match, the peak (the kernel's high-water mark) and where the memory
// lies after the last match, from the process's mappings: code and libraries ("code_libs": the
// file mappings, the driver and LLVM among them), the heaps ("heaps": the main heap and the
// threads' arenas) and the other anonymous mappings ("big_blocks": blocks big enough to be mapped
// on their own, such as texture images, sounds and the driver's texture storage, with the
// threads' stacks).
//
// BM_AttractHeld runs the same loop in this process through the scene harness, rendered (the GL
// device on the offscreen driver) with the start-up's common resources and a silent sound device,
// and prints after each match what the engine holds: live textures and the bytes of their CPU
// images (render targets' images included: the GL device never writes them, so they cost address
// space, not memory), GL textures and their storage (the driver's copies), the sound device's
// buffers, the sprite texture cache, and glibc's own figures: the bytes in use and free in its
// arenas, and the blocks it mapped on their own (texture images among them, touched or not).
// Its counters are those of the first and the last match.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Dxtools/D3D_Tools/d3d_device.h"
#include "Dxtools/DirectSoundApp/DirectSoundApp.h"
#include "Dxtools/Dshowtool/Dshowtool.h"
#include "Dxtools/Han6Draw/han6_texture_cache.h"
#include "Sound/soundproc.h"
#include "app/lib_debug.h"
#include "app/save_data.h"
#include "platform/audio/sound_mixer.h"
#include "platform/gfx/texture.h"
#include "scene/scene_frame.h"
#include "scene/scene_harness.h"

namespace fs = std::filesystem;

namespace {

const fs::path g_buildDir = fs::current_path();
const fs::path g_sample =
    fs::absolute(std::getenv("VT_SAMPLE_DIR") != nullptr ? std::getenv("VT_SAMPLE_DIR") : "gamedata");

constexpr double kMiB = 1024.0 * 1024.0;

int Matches() {
  const char* v = std::getenv("VT_SOAK_MATCHES");
  const int n = v != nullptr ? std::atoi(v) : 6;
  return n > 0 ? n : 6;
}

// A line of /proc/PID/status in MiB ("VmRSS", "VmHWM"), or -1 when the process is gone.
double StatusMiB(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = std::string(key) + ":";
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::strtod(line.c_str() + prefix.size(), nullptr) / 1024.0;
  return -1;
}

// Resident memory of a process by kind of mapping, in MiB.
struct Residence {
  double codeLibs = 0;
  double heaps = 0;
  double bigBlocks = 0;
};

// glibc gives each thread's arena a mapping aligned to 64 MiB that reserves the rest of the 64 MiB
// behind it without access; the main heap is "[heap]". Other anonymous mappings are blocks mapped
// on their own (glibc maps blocks of 128 KiB and more that way) and the threads' stacks.
Residence ResidenceOf(pid_t pid) {
  struct Mapping {
    uint64_t start = 0, end = 0;
    std::string perms, name;
    double rssKiB = 0;
  };
  std::vector<Mapping> maps;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    const size_t dash = first.find('-');
    if (dash != std::string::npos && first.back() != ':') {
      Mapping m;
      m.start = std::stoull(first.substr(0, dash), nullptr, 16);
      m.end = std::stoull(first.substr(dash + 1), nullptr, 16);
      std::string offset, device, inode;
      fields >> m.perms >> offset >> device >> inode;
      std::getline(fields >> std::ws, m.name);
      maps.push_back(std::move(m));
    } else if (first == "Rss:" && !maps.empty()) {
      fields >> maps.back().rssKiB;
    }
  }
  constexpr uint64_t kArena = 64ull << 20;
  Residence r;
  for (size_t i = 0; i < maps.size(); ++i) {
    const Mapping& m = maps[i];
    const double mib = m.rssKiB / 1024.0;
    const bool reservedBehind = i + 1 < maps.size() && maps[i + 1].start == m.end &&
                                maps[i + 1].perms.rfind("---", 0) == 0 && maps[i + 1].name.empty();
    if (!m.name.empty() && m.name[0] == '/')
      r.codeLibs += mib;
    else if (m.name == "[heap]" ||
             (m.name.empty() && m.start % kArena == 0 && (reservedBehind || m.end - m.start == kArena)))
      r.heaps += mib;
    else if (m.name.empty())
      r.bigBlocks += mib;
  }
  return r;
}

// The report's complete lines past `offset` (a line still being written is left for later).
std::vector<std::string> NewLines(const fs::path& report, std::streamoff& offset) {
  std::vector<std::string> out;
  std::ifstream in(report, std::ios::binary);
  if (!in) return out;
  in.seekg(offset);
  std::string line;
  while (std::getline(in, line)) {
    if (in.eof()) break;  // no newline yet
    offset += static_cast<std::streamoff>(line.size()) + 1;
    out.push_back(line);
  }
  return out;
}

// A fresh copy of the sample folder in a temporary folder of its own; empty on failure.
fs::path CopySample() {
  std::string tmpl = (fs::temp_directory_path() / "vt_soak_XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return {};
  const fs::path work = tmpl;
  std::error_code ec;
  fs::copy(g_sample, work / "game", fs::copy_options::recursive, ec);
  if (ec) {
    fs::remove_all(work);
    return {};
  }
  return work;
}

void Soak(benchmark::State& state, bool rendered) {
  const int matches = Matches();
  for (auto _ : state) {
    const fs::path work = CopySample();
    if (work.empty()) {
      state.SkipWithError("no copy of the sample folder");
      return;
    }
    const fs::path report = work / "soak.jsonl";
    const std::string binary = (g_buildDir / "vantorel").string();
    const std::string data = (work / "game").string();
    const std::string reportArg = report.string();
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("SDL_VIDEODRIVER", "offscreen", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      if (rendered)
        unsetenv("VT_DEVICE");
      else
        setenv("VT_DEVICE", "recording", 1);
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      execl(binary.c_str(), binary.c_str(), "--data", data.c_str(), "--unpaced", "--report",
            reportArg.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    std::streamoff offset = 0;
    std::vector<double> rss;  // start, then one per match
    Residence last;
    double peak = 0;
    bool ended = false;
    while (static_cast<int>(rss.size()) <= matches) {
      for (const std::string& line : NewLines(report, offset)) {
        const bool first = rss.empty() && line.find("\"event\":\"message\"") != std::string::npos &&
                           line.find("First frame") != std::string::npos;
        if (first || (!rss.empty() && line.find("\"event\":\"match\"") != std::string::npos)) {
          rss.push_back(StatusMiB(pid, "VmRSS"));
          last = ResidenceOf(pid);
        }
      }
      peak = std::max(peak, StatusMiB(pid, "VmHWM"));
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    fs::remove_all(work);
    if (static_cast<int>(rss.size()) <= matches) {
      state.SkipWithError("the game ended before its matches");
      break;
    }
    state.counters["rss_start"] = rss[0];
    for (size_t i = 1; i < rss.size(); ++i) state.counters["rss_match" + std::to_string(i)] = rss[i];
    state.counters["rss_peak"] = peak;
    state.counters["growth_from_match1"] = rss.back() - rss[1];
    state.counters["code_libs"] = last.codeLibs;
    state.counters["heaps"] = last.heaps;
    state.counters["big_blocks"] = last.bigBlocks;
  }
}

void BM_SoakHeadless(benchmark::State& state) { Soak(state, false); }
BENCHMARK(BM_SoakHeadless)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_SoakRendered(benchmark::State& state) { Soak(state, true); }
BENCHMARK(BM_SoakRendered)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// What the engine holds, in MiB (textures and GL textures also as counts).
struct Held {
  double textures = 0, textureCpu = 0, glTextures = 0, glStorage = 0, sound = 0, spriteCache = 0,
         heapInUse = 0, heapFree = 0, mappedBlocks = 0, rss = 0;
};

Held HeldNow() {
  Held h;
  const vt::gfx::TextureCounts cpu = vt::gfx::LiveTextureCounts();
  h.textures = static_cast<double>(cpu.textures);
  h.textureCpu = static_cast<double>(cpu.pixelBytes) / kMiB;
  if (g_D3DDevice != nullptr) {
    const vt::gfx::TextureCounts gl = g_D3DDevice->LiveGlTextures();
    h.glTextures = static_cast<double>(gl.textures);
    h.glStorage = static_cast<double>(gl.pixelBytes) / kMiB;
  }
  if (const auto& device = GetSoundDeviceRecord().device)
    h.sound = static_cast<double>(device->HeldBytes()) / kMiB;
  h.spriteCache = static_cast<double>(Han6CacheCountedBytes() + Han6CachePreloadedBytes()) / kMiB;
  const struct mallinfo2 m = mallinfo2();
  h.heapInUse = static_cast<double>(m.uordblks) / kMiB;
  h.heapFree = static_cast<double>(m.fordblks) / kMiB;
  h.mappedBlocks = static_cast<double>(m.hblkhd) / kMiB;
  h.rss = StatusMiB(getpid(), "VmRSS");
  return h;
}

void PrintHeld(const char* label, const Held& h) {
  std::printf("%-8s %6.0f %9.1f %6.0f %9.1f %7.1f %8.1f %8.1f %7.1f %8.1f %7.1f\n", label, h.textures,
              h.textureCpu, h.glTextures, h.glStorage, h.sound, h.spriteCache, h.heapInUse, h.heapFree,
              h.mappedBlocks, h.rss);
  std::fflush(stdout);
}

void SetHeldCounters(benchmark::State& state, const std::string& suffix, const Held& h) {
  state.counters["textures" + suffix] = h.textures;
  state.counters["texture_cpu" + suffix] = h.textureCpu;
  state.counters["gl_textures" + suffix] = h.glTextures;
  state.counters["gl_storage" + suffix] = h.glStorage;
  state.counters["sound" + suffix] = h.sound;
  state.counters["sprite_cache" + suffix] = h.spriteCache;
  state.counters["heap_in_use" + suffix] = h.heapInUse;
  state.counters["heap_free" + suffix] = h.heapFree;
  state.counters["mapped_blocks" + suffix] = h.mappedBlocks;
  state.counters["rss" + suffix] = h.rss;
}

GameData g_config{};

void BM_AttractHeld(benchmark::State& state) {
  const int matches = Matches();
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  const fs::path work = CopySample();
  if (work.empty()) {
    state.SkipWithError("no copy of the sample folder");
    return;
  }
  fs::current_path(work / "game");
  vt::SetDebugQuiet(true);
  FillDefaultGameData(g_config);
  g_GameData = &g_config;
  auto device = std::make_shared<vt::audio::NullSoundDevice>();
  vt::audio::SetSoundDeviceOverride(device);
  StartUpSound();
  SceneHarness harness;
  SetMovieClock([&harness] { return static_cast<int64_t>(harness.framesRun()) * 1000000000 / 60; });
  SceneHarnessOptions o;
  o.gl = true;
  o.commonResources = true;
  for (auto _ : state) {
    if (!harness.Start(o)) {
      state.SkipWithError("no GL device");
      break;
    }
    std::printf("%-8s %6s %9s %6s %9s %7s %8s %8s %7s %8s %7s\n", "", "tex", "cpu MiB", "GL", "GL MiB",
                "sound", "sprites", "heap", "free", "mapped", "RSS");
    std::vector<Held> held;
    int scene = 0;
    // A match ends when the battle scene is left; the loop gives up if no battle comes.
    for (int framesSinceBattle = 0;
         static_cast<int>(held.size()) < matches && framesSinceBattle < 60 * 600;) {
      const int before = scene;
      scene = harness.RunFrame().sceneId;
      framesSinceBattle = scene == SCENE_BATTLE ? 0 : framesSinceBattle + 1;
      if (before == SCENE_BATTLE && scene != SCENE_BATTLE) {
        held.push_back(HeldNow());
        PrintHeld(("match" + std::to_string(held.size())).c_str(), held.back());
      }
    }
    harness.Stop();
    if (static_cast<int>(held.size()) < matches) {
      state.SkipWithError("the loop played fewer matches");
      break;
    }
    SetHeldCounters(state, "_match1", held.front());
    SetHeldCounters(state, "_last", held.back());
  }
  SetMovieClock({});
  ReleaseMovie();
  ReleaseSound();
  vt::audio::SetSoundDeviceOverride(nullptr);
  g_GameData = nullptr;
  fs::current_path(g_buildDir);
  fs::remove_all(work);
}
BENCHMARK(BM_AttractHeld)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
