// User storage figures: a task's wait from its hand-over to the start of its body on an idle
// worker; a player card's write and share of 1640 bytes through the storage task on a simulated
// world (frames, and wall ms with frames run back to back) and through the lobby service on
// loopback (frames paced at 60 a second, as the game runs them, and wall ms); validating one card.
// Medians and p99 are counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "online/net_ctrl.h"
#include "online/online_seams.h"
#include "online/player_card.h"
#include "online/storage_transfer.h"
#include "online/storage_world.h"
#include "online/task_thread.h"
#include "platform/online/online_context.h"
#include "platform/online/service_backend.h"

namespace {

using Clock = std::chrono::steady_clock;

void Percentiles(benchmark::State& state, std::vector<double> v, const char* unit) {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  state.counters[std::string("p50_") + unit] = v[v.size() / 2];
  state.counters[std::string("p99_") + unit] = v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

struct StampTask final : QZSTEAM_CAsyncTaskInterface {
  StampTask() : QZSTEAM_CAsyncTaskInterface("stamp") {}
  void Run(QZSTEAM_CAsyncTaskThread&) override { started = Clock::now(); }
  Clock::time_point started;
};

void BM_EnqueueToBodyStart(benchmark::State& state) {
  QZSTEAM_CAsyncTaskThread worker;
  worker.Start();
  StampTask task;
  std::vector<double> samples;
  for (auto _ : state) {
    worker.WaitUntilSettled(std::chrono::seconds(5));
    const Clock::time_point handed = Clock::now();
    worker.Enqueue(&task);
    while (!task.IsDone()) std::this_thread::yield();
    samples.push_back(std::chrono::duration<double, std::micro>(task.started - handed).count());
  }
  Percentiles(state, samples, "us");
}
BENCHMARK(BM_EnqueueToBodyStart)->Iterations(2000);

void BM_CardWriteAndShareOnSimWorld(benchmark::State& state) {
  storage_world::StorageWorld w(2);
  const int a = w.add("Alice");
  GAMESTEAM_COnlineStorageTransfer& t = w.transfer(a);
  PlayerCard card = storage_world::SealedCard(1);
  std::vector<double> ms, frames;
  for (auto _ : state) {
    card.Body()[0]++;
    card.UpdateSums();
    const int startFrame = w.frames();
    const Clock::time_point start = Clock::now();
    t.Write(0, PlayerCardDescriptor{}, card.bytes, kPlayerCardBytes, kStorageCard);
    if (w.pollUntil(a, [&] { return t.GetUserManagedStorage()->Poll(card.bytes); }) != 0) {
      state.SkipWithError("write failed");
      return;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    frames.push_back(w.frames() - startFrame);
  }
  Percentiles(state, ms, "ms");
  Percentiles(state, frames, "frames");
}
// The simulated service allows 20 file calls a second of its own time: few iterations.
BENCHMARK(BM_CardWriteAndShareOnSimWorld)->Iterations(20);

// The game's side of the frame: the storage task runs on the context's worker while the logic
// thread polls once a frame and then drains the platform's callbacks (the service backend's frame,
// which waits out the rest of 1/60 s). Nothing waits for the worker.
void BM_CardWriteAndShareOnService(benchmark::State& state) {
  vt::online::test::ServiceBackend service;
  vt::online::Platform& user = service.addUser({.name = "Alice"});
  {
    vt::online::OnlineContext context(user);
    vt::online::SetCurrentContext(&context);
    InstallOnlineSeams();
    NetCtrl* ctrl = GetNetCtrl();
    ctrl->cardInfo.userId = user.identity().selfId();
    std::strncpy(ctrl->cardInfo.name, "Alice", 31);
    GAMESTEAM_COnlineStorageTransfer& t = *GetOnlineStorageTransfer();
    PlayerCard card = storage_world::SealedCard(1);
    std::vector<double> ms, frames;
    for (auto _ : state) {
      card.Body()[0]++;
      card.UpdateSums();
      const Clock::time_point start = Clock::now();
      int r = t.Write(0, PlayerCardDescriptor{}, card.bytes, kPlayerCardBytes, kStorageCard) == 0 ? -100 : 102;
      int n = 0;
      while (r == -100 && n < 600) {
        r = t.GetUserManagedStorage()->Poll(card.bytes);
        if (r == -100) {
          service.step();
          ++n;
        }
      }
      if (r != 0) {
        state.SkipWithError(("write failed: " + std::to_string(r) + " after " + std::to_string(n) + " frames").c_str());
        break;
      }
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      frames.push_back(n);
      // The service allows 20 file calls a second with a burst of 40 (a write and a share are two):
      // a quarter of a second between cards keeps every one clear of the limit.
      state.PauseTiming();
      for (int i = 0; i < 15; ++i) service.step();
      state.ResumeTiming();
    }
    Percentiles(state, ms, "ms");
    Percentiles(state, frames, "frames");
  }
  vt::online::SetCurrentContext(nullptr);
}
BENCHMARK(BM_CardWriteAndShareOnService)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CardValidation(benchmark::State& state) {
  const PlayerCard card = storage_world::SealedCard(3);
  for (auto _ : state) benchmark::DoNotOptimize(IsValidPlayerCard(card.bytes));
}
BENCHMARK(BM_CardValidation);

}  // namespace

BENCHMARK_MAIN();
