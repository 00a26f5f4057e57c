// Direct-netplay figures, 20 repetitions with their median and p99: the settings file loaded and
// saved (a full file with names and a history, in a scratch folder removed at the end); two
// instance sets and the matching-server double on loopback going to ready (frames at 60 Hz, and
// back to back); a key-data frame's round trip; the connection update of every frame outside a
// direct match and in the ready state; and the close of a socket whose receive thread is blocked.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/lib_debug.h"
#include "directnet/direct_net_state.h"
#include "directnet/net_connect.h"
#include "directnet/net_connect_settings.h"
#include "directnet/net_socket.h"
#include "directnet/sequence_rig.h"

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

// ---- the connection sequence ----

using sequence_rig::Rig;

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Log-in to ready at 60 Hz on the manual clock: frames from the first StartConnection and from
// StartMatching (at most 120 and under 3 s of frames).
void BM_SequenceFrames60Hz(benchmark::State& state) {
  vt::SetDebugQuiet(true);
  double fromStart = 0, fromMatching = 0;
  for (auto _ : state) {
    Rig rig;
    rig.StartMatching();
    int frames = 0, startFrame = -1;
    while (!rig.BothReady() && frames < 2000 && !rig.Failed(0) && !rig.Failed(1)) {
      rig.FrameNs(16'666'667);
      ++frames;
      if (startFrame < 0 && (rig.side[0].started || rig.side[1].started)) startFrame = frames;
    }
    if (!rig.BothReady()) state.SkipWithError("not ready");
    fromStart = frames - startFrame;
    fromMatching = frames;
    for (auto& s : rig.side) s.set->Peer().CloseConnection();
  }
  state.counters["frames_from_StartConnection"] = fromStart;
  state.counters["seconds_from_StartMatching"] = fromMatching / 60.0;
}
BENCHMARK(BM_SequenceFrames60Hz)->Iterations(1)->Repetitions(20)->ComputeStatistics("p99", P99)->Unit(benchmark::kMillisecond);

// The same with frames back to back, the manual clock following real time.
void BM_SequenceBackToBack(benchmark::State& state) {
  vt::SetDebugQuiet(true);
  for (auto _ : state) {
    state.PauseTiming();
    Rig rig;
    rig.settleSleepUs = 0;
    rig.StartMatching();
    state.ResumeTiming();
    double last = NowSeconds();
    for (int f = 0; f < 200000 && !rig.BothReady() && !rig.Failed(0) && !rig.Failed(1); ++f) {
      const double now = NowSeconds();
      rig.FrameNs(static_cast<uint64_t>((now - last) * 1e9) + 1);
      last = now;
    }
    state.PauseTiming();
    if (!rig.BothReady()) state.SkipWithError("not ready");
    for (auto& s : rig.side) s.set->Peer().CloseConnection();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SequenceBackToBack)->Iterations(1)->Repetitions(20)->ComputeStatistics("p99", P99)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two ready sets (the receive threads live), handed to a figure.
struct ReadyPair {
  Rig rig;
  bool ok = false;
  // With `session` the direct session runs (resend check and ping pulse every frame).
  explicit ReadyPair(bool session = false) {
    rig.StartMatching();
    ok = rig.RunUntil([&] { return rig.BothReady(); }, 2000);
    for (auto& s : rig.side) s.directSession = session ? 1 : 0;
  }
  ~ReadyPair() {
    for (auto& s : rig.side) s.set->Peer().CloseConnection();
  }
  // One logic frame on both sides in a direct session: the update and a key frame each way.
  void Frame(const net::KeyRecord& record) {
    rig.clock.AdvanceNs(16'666'667);
    for (auto& s : rig.side) {
      s.manage().UpdateNetVSConnection();
      s.set->Peer().SendKeyDataFrame(1, std::span<const net::KeyRecord>(&record, 1));
    }
  }
  // Both key lists cleared (as the start barrier does), so that they never fill.
  void ClearKeyLists() {
    for (auto& s : rig.side) {
      const net::UdpTestIo io = s.set->Peer().TestIo();
      io.onBarrierStarted(io.context);
    }
  }
};

size_t PeerKeyCount(net::CWSServerClient& p) { return p.PeerKeys().size(); }

// A's SendKeyDataFrame to B's key list, and B's back to A's.
void BM_KeyDataRoundTrip(benchmark::State& state) {
  vt::SetDebugQuiet(true);
  ReadyPair pair;
  if (!pair.ok) {
    state.SkipWithError("not ready");
    return;
  }
  net::CWSServerClient& a = pair.rig.side[0].set->Peer();
  net::CWSServerClient& b = pair.rig.side[1].set->Peer();
  const net::KeyRecord record{{1, 2, 3, 4}, 0, 0};
  int sent = 0;
  for (auto _ : state) {
    if (++sent % 40 == 0) {
      state.PauseTiming();
      pair.ClearKeyLists();
      state.ResumeTiming();
    }
    const size_t atB = PeerKeyCount(b), atA = PeerKeyCount(a);
    a.SendKeyDataFrame(1, std::span<const net::KeyRecord>(&record, 1));
    while (PeerKeyCount(b) == atB) std::this_thread::yield();
    b.SendKeyDataFrame(1, std::span<const net::KeyRecord>(&record, 1));
    while (PeerKeyCount(a) == atA) std::this_thread::yield();
  }
}
BENCHMARK(BM_KeyDataRoundTrip)->Repetitions(20)->ComputeStatistics("p99", P99)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The update every frame of every network match runs, outside a direct match.
void BM_UpdateNetVSConnectionIdle(benchmark::State& state) {
  g_NetworkMatch = 1;
  g_DirectNetMode = 0;
  for (auto _ : state) benchmark::DoNotOptimize(UpdateNetVSConnection());
  g_NetworkMatch = 0;
}
BENCHMARK(BM_UpdateNetVSConnectionIdle)->Repetitions(20)->ComputeStatistics("p99", P99)->Unit(benchmark::kNanosecond);

// One side's logic frame in state 12 of a direct session: keep-alive, ping pulse, resend check and
// a key frame each way (the time of both sides' frames, halved).
void BM_ReadyFrame(benchmark::State& state) {
  vt::SetDebugQuiet(true);
  ReadyPair pair(true);
  if (!pair.ok) {
    state.SkipWithError("not ready");
    return;
  }
  const net::KeyRecord record{{1, 2, 3, 4}, 0, 0};
  int frame = 0;
  double seconds = 0;
  for (auto _ : state) {
    if (++frame % 40 == 0) {
      state.PauseTiming();
      pair.ClearKeyLists();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      state.ResumeTiming();
    }
    const double t0 = NowSeconds();
    pair.Frame(record);
    seconds += NowSeconds() - t0;
  }
  state.counters["us_per_side_frame"] =
      benchmark::Counter(seconds * 1e6 / 2.0 / static_cast<double>(state.iterations()));
  for (auto& s : pair.rig.side) {
    if (s.manage().State() != netmatch::kVSReady) state.SkipWithError("left the ready state");
  }
}
BENCHMARK(BM_ReadyFrame)->Iterations(600)->Repetitions(20)->ComputeStatistics("p99", P99)->Unit(benchmark::kMicrosecond);

double CpuSeconds(clockid_t id) {
  timespec t{};
  clock_gettime(id, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The other threads' (the receive threads') share of a core while both sides run the ready
// state's frames at 60 Hz, a key frame each way every frame: their CPU time over the wall time.
void BM_ReceiveThreadsShare(benchmark::State& state) {
  vt::SetDebugQuiet(true);
  ReadyPair pair(true);
  if (!pair.ok) {
    state.SkipWithError("not ready");
    return;
  }
  const net::KeyRecord record{{1, 2, 3, 4}, 0, 0};
  double share = 0;
  for (auto _ : state) {
    const double wall0 = NowSeconds();
    const double others0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    auto next = std::chrono::steady_clock::now();
    for (int frame = 1; frame <= 60; ++frame) {
      if (frame % 40 == 0) pair.ClearKeyLists();
      pair.Frame(record);
      next += std::chrono::microseconds(16'667);
      std::this_thread::sleep_until(next);
    }
    const double others = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - others0;
    share = others / (NowSeconds() - wall0);
  }
  state.counters["receive_threads_percent_of_a_core"] = share * 100.0;
}
BENCHMARK(BM_ReceiveThreadsShare)->Iterations(1)->Repetitions(20)->ComputeStatistics("p99", P99)->Unit(benchmark::kMillisecond)->UseRealTime();

// A socket whose receive loop only waits.
class WaitingSocket : public net::CUDPSocket2 {
 public:
  ~WaitingSocket() override { Close(); }
  int ReceiveLoop() override {
    net::CUDPReadData data;
    data.Init();
    while (data.Receive(*this) != kInterrupted) {
    }
    return 0;
  }
};

// Close with the receive thread blocked in its wait.
void BM_CloseBlockedReceiveThread(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    WaitingSocket socket;
    if (net::UDPSocketCraete(socket, 0) != 0 || socket.StartUDPRecvThread() != 0) {
      state.SkipWithError("no socket");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    state.ResumeTiming();
    socket.Close();
  }
}
BENCHMARK(BM_CloseBlockedReceiveThread)->Iterations(50)->Repetitions(20)->ComputeStatistics("p99", P99)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
