// Memory of a long run: the game binary left in its attract loop (title, demo matches, rankings)
// on a fresh copy of the sample folder, headless (the recording device) and rendered (the GL device
// on SDL's offscreen driver), unpaced. The resident set size is read from /proc when the first
// frame is reported and after each demo match; counters give it in MiB ("rss_start",
// "rss_match1" ...) and the growth from the first to the last match. The number of matches is
// VT_SOAK_MATCHES (default 6). Run from the build folder (the binary is ./vantorel, the sample
// folder ./gamedata, or VT_SAMPLE_DIR); the copy lives in a temporary folder.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path g_buildDir = fs::current_path();
const fs::path g_sample =
    fs::absolute(std::getenv("VT_SAMPLE_DIR") != nullptr ? std::getenv("VT_SAMPLE_DIR") : "gamedata");

int Matches() {
  const char* v = std::getenv("VT_SOAK_MATCHES");
  const int n = v != nullptr ? std::atoi(v) : 6;
  return n > 0 ? n : 6;
}

// VmRSS of a process in MiB, or -1 when it is gone.
double RssMiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  return -1;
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

void Soak(benchmark::State& state, bool rendered) {
  const int matches = Matches();
  std::string tmpl = (fs::temp_directory_path() / "vt_soak_XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path work = tmpl;
  for (auto _ : state) {
    fs::remove_all(work / "game");
    fs::copy(g_sample, work / "game", fs::copy_options::recursive);
    const fs::path report = work / "soak.jsonl";
    fs::remove(report);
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
    double peak = 0;
    bool ended = false;
    while (static_cast<int>(rss.size()) <= matches) {
      for (const std::string& line : NewLines(report, offset)) {
        const bool first = rss.empty() && line.find("\"event\":\"message\"") != std::string::npos &&
                           line.find("First frame") != std::string::npos;
        if (first || (!rss.empty() && line.find("\"event\":\"match\"") != std::string::npos))
          rss.push_back(RssMiB(pid));
      }
      peak = std::max(peak, RssMiB(pid));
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
    if (static_cast<int>(rss.size()) <= matches) {
      state.SkipWithError("the game ended before its matches");
      break;
    }
    state.counters["rss_start"] = rss[0];
    for (size_t i = 1; i < rss.size(); ++i) state.counters["rss_match" + std::to_string(i)] = rss[i];
    state.counters["rss_peak"] = peak;
    state.counters["growth_from_match1"] = rss.back() - rss[1];
  }
  fs::remove_all(work);
}

void BM_SoakHeadless(benchmark::State& state) { Soak(state, false); }
BENCHMARK(BM_SoakHeadless)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_SoakRendered(benchmark::State& state) { Soak(state, true); }
BENCHMARK(BM_SoakRendered)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
