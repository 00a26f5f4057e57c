// Input exchange figures, per battle frame on the simulated world at next-frame delivery: the
// online layer's receive and control update (which runs that frame's input handlers) and the
// exchange's own calls (CheckRemoteInput, SendLocalInput, GetFrameInput twice, SendInputUpdates)
// of a battler facing one opponent, and of a host that does not fight relaying between two
// battlers and feeding a watcher; and the reset of the 2 x 360000-record history.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "online/exchange_room.h"
#include "online/input_exchange.h"
#include "online/net_ctrl.h"
#include "online/peers.h"
#include "platform/online/world.h"

namespace {

using namespace online_peers;
using Clock = std::chrono::steady_clock;
using vt::online::test::SimBackend;

// Battle frames per repetition: well inside the history, whatever the iteration count.
constexpr int kFrames = 20000;

struct Room {
  SimBackend world{{.seed = 5, .controlLatencyFrames = 0}};
  Peers peers{world};

  Room(int members, bool hostFights) { exchange_room::SeatExchangeRoom(peers, members, hostFights); }

  // One frame of every member as Peers::frame runs it; the measured member's task list A and
  // exchange step are timed.
  double Frame(int measured, uint32_t frame) {
    double us = 0;
    for (int i = 0; i < peers.size(); ++i) {
      peers.enter(i);
      const Clock::time_point start = Clock::now();
      RunOnlineTaskList(0);
      NetInputRecord out[kNetSides];
      StepInputExchange(frame * 2654435761u & 0x7FFF, frame, out);
      if (i == measured) us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      RunOnlineTaskList(1);
      FlushAchievements();
      peers.platform(i).runCallbacks();
      peers.platform(i).runVerifierCallbacks();
    }
    vt::online::SetCurrentContext(nullptr);
    world.step();
    return us;
  }
};

void Run(benchmark::State& state, int members, bool hostFights, int measured) {
  for (auto _ : state) {
    Room room(members, hostFights);
    std::vector<double> us;
    us.reserve(kFrames);
    for (int f = 0; f < kFrames; ++f) us.push_back(room.Frame(measured, static_cast<uint32_t>(f)));
    std::sort(us.begin(), us.end());
    state.SetIterationTime(0);
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
    room.peers.enter(measured);
    state.counters["battle_frames"] = GetNetCtrl()->battle.battleFrame;
    state.counters["stalls"] = GetNetCtrlSignal()->exchangeLog.stalls;
    vt::online::SetCurrentContext(nullptr);
  }
}

void BM_ExchangeBattler(benchmark::State& state) { Run(state, 2, true, 1); }
void BM_ExchangeRelayingHostOfFour(benchmark::State& state) { Run(state, 4, false, 0); }

void BM_ResetInputHistory(benchmark::State& state) {
  Room room(2, true);
  room.peers.enter(1);
  NetCtrlSignal* signal = GetNetCtrlSignal();
  uint8_t tag = 1;
  for (auto _ : state) {
    // A reset after a battle: a history nothing was written to costs nothing to reset.
    state.PauseTiming();
    GetNetCtrl()->battle.History(0)[1].buttons = 1;
    state.ResumeTiming();
    signal->ResetInputHistory(tag);
    tag = tag == 1 ? 2 : 1;
    benchmark::ClobberMemory();
  }
  vt::online::SetCurrentContext(nullptr);
}

}  // namespace

BENCHMARK(BM_ExchangeBattler)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExchangeRelayingHostOfFour)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResetInputHistory)->Repetitions(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
