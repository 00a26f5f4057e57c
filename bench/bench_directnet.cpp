// Direct-netplay figures: the settings file loaded and saved (a full file with names and a
// history), in a scratch folder removed at the end; 20 repetitions with their median and p99.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/lib_debug.h"
#include "directnet/net_connect_settings.h"

namespace {

// The 99th percentile of the repetitions (with 20 of them, the slowest but none).
double P99(const std::vector<double>& v) {
  std::vector<double> sorted = v;
  std::sort(sorted.begin(), sorted.end());
  return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
}

class ScratchFolder {
 public:
  ScratchFolder() {
    original_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() / ("vt_bench_directnet_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_ / "System");
    std::filesystem::current_path(dir_);
  }
  ~ScratchFolder() {
    std::filesystem::current_path(original_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::filesystem::path original_, dir_;
};

net::NetConnectSettings FullSettings() {
  net::NetConnectSettings s;
  s.loaded = 1;
  net::ResetNetConnectSettings(s);
  net::SetNetUserName(s, "Player\\One");
  net::SetNetComment(s, "a comment of thirty-two bytes..");
  net::SetConnectIP(s, "192.168.1.2");
  for (net::ConnectHistoryEntry& e : s.history.entries) {
    e.date = 20261212;
    e.time = 235959;
  }
  return s;
}

void BM_SettingsSave(benchmark::State& state) {
  vt::SetDebugQuiet(true);
  ScratchFolder folder;
  net::NetConnectSettings s = FullSettings();
  for (auto _ : state) benchmark::DoNotOptimize(net::SaveNetConnectFile(s, net::kNetConnectPath));
}
BENCHMARK(BM_SettingsSave)->Unit(benchmark::kMicrosecond)->Repetitions(20)->ComputeStatistics("p99", P99);

void BM_SettingsLoad(benchmark::State& state) {
  vt::SetDebugQuiet(true);
  ScratchFolder folder;
  net::NetConnectSettings s = FullSettings();
  net::SaveNetConnectFile(s, net::kNetConnectPath);
  for (auto _ : state) benchmark::DoNotOptimize(net::LoadNetConnectFile(s, net::kNetConnectPath));
}
BENCHMARK(BM_SettingsLoad)->Unit(benchmark::kMicrosecond)->Repetitions(20)->ComputeStatistics("p99", P99);

}  // namespace

BENCHMARK_MAIN();
