// Two game processes through vantorel-lobbyd on loopback: the net match of the end-to-end test
// (the host creates a player room, the guest joins it through QUICK MATCH, both headless,
// `--unpaced` held to the frame rate and driven by the same input scripts), played whole once per
// iteration in a fresh folder. Per run, from both reports' `net_stats` and `net_times` lines:
// the lead frames reached, stalled frames per 1000 battle frames (both games together), and the
// input round trip of every battle frame whose record was stamped both ways (one game's write to
// the other's first arrival, and back, on the one CLOCK_MONOTONIC both share). Counters are the
// medians over the runs of each run's figure. The argument is the battles per run (the test plays
// 2; one is half the wait).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/online/game_processes.h"

namespace {

namespace fs = std::filesystem;
using namespace vt::online::game_processes;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Percentile(std::vector<double> v, int p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * static_cast<size_t>(p) / 100)];
}

struct RunFigures {
  double lead = 0, stallsPer1000 = 0, battleFrames = 0, rtP50Ms = 0, rtP99Ms = 0, oneWayP50Ms = 0;
  double framesPerSecond = 0;  // battle frames per wall second, from the host's first to its last write
  size_t battles = 0, samples = 0;
};

// The figures of one run from its two reports; false when a battle lacks a game's lines.
bool Figures(const std::string& host, const std::string& guest, RunFigures& out) {
  double stalls = 0, frames = 0;
  for (const std::string* report : {&host, &guest}) {
    for (const std::string& line : LinesWith(*report, "\"net_stats\"")) {
      stalls += std::stod(ReportText(line, "stalls"));
      frames += std::stod(ReportText(line, "battle_frames"));
      out.lead = std::max(out.lead, std::stod(ReportText(line, "lead")));
    }
  }
  const auto a = NetTimes(host), b = NetTimes(guest);
  if (frames == 0 || a.empty() || a.size() != b.size()) return false;
  std::vector<double> roundTrips, oneWay;
  double written = 0, wallUs = 0;
  for (const auto& [battle, ta] : a) {
    const auto it = b.find(battle);
    if (it == b.end()) return false;
    const NetBattleTimes& tb = it->second;
    int64_t first = -1, last = -1;
    for (size_t f = 1; f < ta.written.size(); ++f) {
      if (ta.Written(f) < 0) continue;
      if (first < 0) first = ta.Written(f);
      last = ta.Written(f);
      ++written;
    }
    wallUs += static_cast<double>(last - first);
    const size_t n = std::max(ta.written.size(), tb.written.size());
    for (size_t f = 1; f < n; ++f) {
      const int64_t aSent = ta.Written(f), bGot = tb.Arrived(f);
      const int64_t bSent = tb.Written(f), aGot = ta.Arrived(f);
      if (aSent < 0 || bGot < 0 || bSent < 0 || aGot < 0) continue;
      oneWay.push_back((bGot - aSent) / 1000.0);
      oneWay.push_back((aGot - bSent) / 1000.0);
      roundTrips.push_back(((bGot - aSent) + (aGot - bSent)) / 1000.0);
    }
  }
  out.battles = a.size();
  out.framesPerSecond = wallUs > 0 ? written * 1e6 / wallUs : 0;
  out.battleFrames = frames / 2;
  out.stallsPer1000 = 1000.0 * stalls / frames;
  out.samples = roundTrips.size();
  out.rtP50Ms = Percentile(roundTrips, 50);
  out.rtP99Ms = Percentile(roundTrips, 99);
  out.oneWayP50Ms = Percentile(oneWay, 50);
  return out.samples > 0;
}

void BM_TwoGameProcesses(benchmark::State& state) {
  const int battles = static_cast<int>(state.range(0));
  const fs::path home = fs::current_path();
  std::vector<double> lead, stalls, rtP50, rtP99, oneWayP50, seconds, frames, fps;
  int run = 0;
  for (auto _ : state) {
    const fs::path dir = fs::temp_directory_path() /
                         ("vt-bench-net-" + std::to_string(::getpid()) + "-" + std::to_string(++run));
    fs::create_directories(dir);
    fs::current_path(dir);
    RunFigures f;
    bool ok = false;
    {
      LobbyService service;
      if (!service.address().empty()) {
        const NetMatchRun r = PlayNetMatch(service, battles);
        ok = r.hostExit == 0 && r.guestExit == 0 &&
             Figures(vt::test::ReadFile("Ann.jsonl"), vt::test::ReadFile("Bob.jsonl"), f) &&
             f.battles == static_cast<size_t>(battles);
        seconds.push_back(r.seconds);
      }
    }
    fs::current_path(home);
    if (!ok) {
      state.SkipWithError(
          ("run " + std::to_string(run) + " failed; its folder is kept: " + dir.string()).c_str());
      break;
    }
    fs::remove_all(dir);
    lead.push_back(f.lead);
    stalls.push_back(f.stallsPer1000);
    rtP50.push_back(f.rtP50Ms);
    rtP99.push_back(f.rtP99Ms);
    oneWayP50.push_back(f.oneWayP50Ms);
    frames.push_back(f.battleFrames);
    fps.push_back(f.framesPerSecond);
    std::printf(
        "run %d: %.0f s, %.0f battle frames, lead %.0f, %.2f stalls per 1000, round trip p50 %.2f ms "
        "p99 %.2f ms (%zu frames), one way p50 %.2f ms, %.1f battle frames a second\n",
        run, seconds.back(), f.battleFrames, f.lead, f.stallsPer1000, f.rtP50Ms, f.rtP99Ms, f.samples,
        f.oneWayP50Ms, f.framesPerSecond);
    std::fflush(stdout);
  }
  state.counters["lead_frames"] = Median(lead);
  state.counters["stalls_per_1000"] = Median(stalls);
  state.counters["rt_p50_ms"] = Median(rtP50);
  state.counters["rt_p99_ms"] = Median(rtP99);
  state.counters["one_way_p50_ms"] = Median(oneWayP50);
  state.counters["battle_frames"] = Median(frames);
  state.counters["run_s"] = Median(seconds);
  state.counters["battle_frames_per_s"] = Median(fps);
}
BENCHMARK(BM_TwoGameProcesses)->Arg(1)->Arg(2)->Iterations(5)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
