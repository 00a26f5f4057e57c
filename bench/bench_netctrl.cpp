// Net-battle control figures: the online layer's frame (task lists A and B with the control
// update) of a host with five guests carrying a room's traffic and of a guest; the worst frame, a
// receive buffer full of valid messages; decoder and sender-rule throughput over the type mix; a
// ping-pong between two contexts through the lobby service on loopback and on the simulated world;
// the start-up of one context (time and resident bytes); the battle block's reset; the simulated
// world's frame with six contexts in a room. Medians and p99 of per-frame times are counters.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "online/net_message_samples.h"
#include "online/peers.h"
#include "online/peers_traffic.h"
#include "platform/online/service_backend.h"

namespace {

using namespace online_peers;
using Clock = std::chrono::steady_clock;
using vt::online::test::ServiceBackend;
using vt::online::test::SimBackend;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void Percentiles(benchmark::State& state, std::vector<double> us, const char* prefix = "") {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters[std::string(prefix) + "p50_us"] = us[us.size() / 2];
  state.counters[std::string(prefix) + "p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

std::vector<uint8_t> Bytes(uint16_t type) { return net_samples::SampleBytes(type); }

NetAddress To(Peers& peers, int member) { return {peers.id(member), kNetChannel, 0}; }

// A 20-record InputFrames from `player`'s battler.
std::vector<uint8_t> InputFrames20(uint8_t player) {
  NetMsgInputFrames m;
  m.count = 600;
  m.sessionTag = 4;
  m.player = player;
  m.n = kNetMaxInputFrames;
  std::vector<uint8_t> out(kNetMsgMaxBytes);
  out.resize(BuildNetMessage(kNetMsgInputFrames, m, out));
  return out;
}

// What member `i` posts in frame `f` of a room with traffic: a PeerStatus to the host every 61
// frames from each guest, the room state to every guest every 61 frames from the host, 20-record
// InputFrames both ways between the battlers, and one 1032-byte voice message a frame to the host
// (voice chat is off: it is queued, logged and skipped).
void RoomTraffic(Peers& peers, int f, int i) {
  static const std::vector<uint8_t> status = Bytes(kNetMsgPeerStatus), room = Bytes(kNetMsgRoomState),
                                    in0 = InputFrames20(0), in1 = InputFrames20(1), voice = [] {
                                      std::vector<uint8_t> v = net_samples::RawMessage(kNetMsgVoice, 1032);
                                      v[4] = 0x00;
                                      v[5] = 0x04;  // 1024 bytes of voice
                                      v[6] = v[7] = 0;
                                      return v;
                                    }();
  if (i == 0) {
    if (f % 61 == 0)
      for (int j = 1; j < peers.size(); ++j) PostNetMessage(room, To(peers, j));
    PostNetMessage(in0, To(peers, 1));
  } else {
    if (f % 61 == i) PostNetMessage(status, To(peers, 0));
    if (i == 1) PostNetMessage(in1, To(peers, 0));
    if (i == 2) PostNetMessage(voice, To(peers, 0));
  }
}

// One frame of every member with the room's traffic; the list A + list B time of `timed`.
Clock::duration TimedFrame(SimBackend& world, Peers& peers, int f, int timed) {
  Clock::duration spent{};
  for (int i = 0; i < peers.size(); ++i) {
    peers.enter(i);
    const auto t0 = Clock::now();
    RunOnlineTaskList(0);
    const auto t1 = Clock::now();
    RoomTraffic(peers, f, i);
    const auto t2 = Clock::now();
    RunOnlineTaskList(1);
    const auto t3 = Clock::now();
    if (i == timed) spent = (t1 - t0) + (t3 - t2);
    peers.platform(i).runCallbacks();
  }
  vt::online::SetCurrentContext(nullptr);
  world.step();
  return spent;
}

void RoomFrame(benchmark::State& state, int timed) {
  SimBackend world({.seed = 3, .controlLatencyFrames = 0});
  Peers peers(world);
  AddSix(peers);
  OpenSessions(peers, {&peers.platform(0), &peers.platform(1), &peers.platform(2), &peers.platform(3),
                       &peers.platform(4), &peers.platform(5)});
  int f = 0;
  for (; f < 120; ++f) TimedFrame(world, peers, f, timed);  // warm: every buffer touched
  auto dispatched = [&] {
    peers.enter(timed);
    uint32_t n = 0;
    for (uint32_t c : GetNetCtrl()->dispatcher.counters().verdicts) n += c;
    vt::online::SetCurrentContext(nullptr);
    return n;
  };
  const uint32_t before = dispatched();
  std::vector<double> us;
  for (auto _ : state) {
    const Clock::duration d = TimedFrame(world, peers, f++, timed);
    state.SetIterationTime(std::chrono::duration<double>(d).count());
    us.push_back(Micros(d));
  }
  Percentiles(state, us);
  // What the timed member dispatched a frame (the voice message included).
  state.counters["messages_per_frame"] =
      static_cast<double>(dispatched() - before) / static_cast<double>(us.size());
}

void BM_HostFrameWithFiveGuests(benchmark::State& state) { RoomFrame(state, 0); }
BENCHMARK(BM_HostFrameWithFiveGuests)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(6000);
void BM_GuestFrame(benchmark::State& state) { RoomFrame(state, 1); }
BENCHMARK(BM_GuestFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(6000);

// The honest messages of the room addressed to member 0, with their senders.
struct Mix {
  std::vector<std::vector<uint8_t>> messages;
  std::vector<NetAddress> from;
};
Mix HostMix(Peers& peers) {
  Traffic traffic(peers);
  Mix mix;
  for (const auto& [i, j, t] : traffic.honestRoutes()) {
    if (j != 0) continue;
    mix.messages.push_back(Bytes(t));
    mix.from.push_back(i == j ? NetAddress{} : To(peers, i));
  }
  return mix;
}

// Six members on a simulated world, the mix the host receives, and the host's context current.
struct HostRoom {
  SimBackend world{{.seed = 3, .controlLatencyFrames = 2}};
  Peers peers{world};
  Mix mix;
  HostRoom() {
    AddSix(peers);
    mix = HostMix(peers);
    peers.enter(0);
  }
  ~HostRoom() { vt::online::SetCurrentContext(nullptr); }
};

// A receive buffer filled to the brim with valid messages, decoded, checked and dispatched by one
// control update.
void BM_WorstFrameFullReceiveBuffer(benchmark::State& state) {
  HostRoom room;
  const Mix& mix = room.mix;
  NetSendQueue& queue = *GetNetSendQueue();
  NetCtrlSignal& signal = *GetNetCtrlSignal();
  int64_t messages = 0;
  std::vector<double> us;
  for (auto _ : state) {
    state.PauseTiming();
    queue.receive.Rewind();
    for (size_t k = 0;; ++k) {
      const size_t m = k % mix.messages.size();
      if (!queue.receive.Append(mix.from[m], mix.messages[m])) break;
      ++messages;
    }
    state.ResumeTiming();
    const auto t0 = Clock::now();
    signal.NetCtrlUpdate();
    us.push_back(Micros(Clock::now() - t0));
  }
  state.SetItemsProcessed(messages);
  Percentiles(state, us);
}
BENCHMARK(BM_WorstFrameFullReceiveBuffer)->Unit(benchmark::kMillisecond)->Iterations(200);

// Decoder and sender rules over the type mix a host receives.
void BM_DecodeAndCheckSenders(benchmark::State& state) {
  HostRoom room;
  const Mix& mix = room.mix;
  const NetSessionView view = ViewOfSession(GetNetCtrl()->session);
  std::vector<NetMsgSender> senders;
  for (const NetAddress& a : mix.from) senders.push_back(ResolveNetSender(view, a));
  int64_t n = 0;
  for (auto _ : state) {
    for (size_t k = 0; k < mix.messages.size(); ++k) {
      NetMessage m;
      NetMsgVerdict v = DecodeNetMessage(mix.messages[k], m);
      if (v == NetMsgVerdict::kAccepted) v = CheckNetAuthority(view, senders[k], m);
      benchmark::DoNotOptimize(v);
    }
    n += static_cast<int64_t>(mix.messages.size());
  }
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_DecodeAndCheckSenders);

// BattlerAlive back and forth between the two battlers (guests of a host that passed its seat),
// frames unpaced, a hop at most every 4 ms: the time from a post to the handler that receives it,
// per hop, and on the simulated world the frames per round trip.
template <class World>
void PingPong(benchmark::State& state, World& world, bool stepWorld, Clock::duration gap) {
  Peers peers(world);
  for (const char* name : {"Host", "Side0", "Side1"}) peers.add({.name = name, .country = ""});
  peers.seatRoom(false);
  OpenSessions(peers, {&peers.platform(1), &peers.platform(2)});
  for (int f = 0; f < 60; ++f) peers.frame();  // a second for the paths to settle
  const std::vector<uint8_t> alive = Bytes(kNetMsgBattlerAlive);
  Clock::time_point posted{};
  int due = -1;  // the member whose turn it is to send back
  int due_last = 1;
  int postedFrame = 0, frame = 0;
  std::vector<double> us;
  std::vector<int> frames;
  for (int i = 1; i <= 2; ++i) {
    peers.enter(i);
    GetNetCtrl()->dispatcher.SetHandler(kNetMsgBattlerAlive, [&, i](const NetMessage&, const NetMsgSender&) {
      us.push_back(Micros(Clock::now() - posted));
      frames.push_back(frame - postedFrame);
      due = i;
    });
  }
  due = 1;
  for (auto _ : state) {
    const size_t hops = us.size();
    for (int wait = 0; us.size() == hops; ++wait) {
      if (wait == 200000) {
        state.SkipWithError("a hop never arrived");
        return;
      }
      if (wait % 20000 == 19999 && due == -1) due = due_last;  // lost on the way: sent again
      for (int i = 1; i <= 2; ++i) {
        peers.enter(i);
        RunOnlineTaskList(0);
        if (due == i && Clock::now() - posted > gap) {
          PostNetMessage(alive, To(peers, 3 - i));
          posted = Clock::now();
          postedFrame = frame;
          due_last = due;
          due = -1;
        }
        RunOnlineTaskList(1);
        peers.platform(i).runCallbacks();
      }
      vt::online::SetCurrentContext(nullptr);
      if (stepWorld) world.step();
      ++frame;
    }
  }
  Percentiles(state, us, "hop_");
  std::sort(frames.begin(), frames.end());
  if (!frames.empty()) state.counters["round_trip_frames"] = 2.0 * frames[frames.size() / 2];
}

void BM_PingPongThroughTheService(benchmark::State& state) {
  ServiceBackend world;
  // The relay lets a pair exchange 300 packets a second: hops 4 ms apart stay within it.
  PingPong(state, world, false, std::chrono::milliseconds(4));
}
BENCHMARK(BM_PingPongThroughTheService)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_PingPongOnTheSimulatedWorld(benchmark::State& state) {
  SimBackend world({.seed = 3, .controlLatencyFrames = 0});
  PingPong(state, world, true, {});
}
BENCHMARK(BM_PingPongOnTheSimulatedWorld)->Unit(benchmark::kMicrosecond)->Iterations(2000);

long ResidentBytes() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

// One context's start-up, and what it keeps resident (the input history included).
void BM_InitOnlineSystem(benchmark::State& state) {
  std::vector<double> bytes, reset;
  for (auto _ : state) {
    state.PauseTiming();
    auto context = std::make_unique<vt::online::OnlineContext>(vt::online::CreatePlatform({}));
    vt::online::SetCurrentContext(context.get());
    const long before = ResidentBytes();
    state.ResumeTiming();
    InitOnlineSystem();
    state.PauseTiming();
    bytes.push_back(static_cast<double>(ResidentBytes() - before));
    // A battle's first record makes the input history; the reset after that battle touches it whole.
    GetNetCtrl()->battle.History(0)[1].buttons = 1;
    GetNetCtrl()->battle.Reset();
    reset.push_back(static_cast<double>(ResidentBytes() - before));
    DeleteOnlineSystem();
    context.reset();
    vt::online::SetCurrentContext(nullptr);
    state.ResumeTiming();
  }
  std::sort(bytes.begin(), bytes.end());
  std::sort(reset.begin(), reset.end());
  // The first start-up's figure: later ones reuse the memory the last one freed.
  state.counters["resident_MiB"] = bytes.back() / (1024.0 * 1024.0);
  state.counters["after_reset_MiB"] = reset.back() / (1024.0 * 1024.0);
}
BENCHMARK(BM_InitOnlineSystem)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_NetBattleDataReset(benchmark::State& state) {
  NetBattleData data;
  for (auto _ : state) {
    data.History(0)[1].buttons = 1;  // a reset after a battle: one with nothing written costs nothing
    data.Reset();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_NetBattleDataReset)->Unit(benchmark::kMicrosecond);

// The whole frame of six contexts in a room with traffic, the world's step included.
void BM_SimWorldFrameSixContexts(benchmark::State& state) {
  SimBackend world({.seed = 3, .controlLatencyFrames = 0});
  Peers peers(world);
  AddSix(peers);
  int f = 0;
  for (auto _ : state) peers.frame([&](int i) { RoomTraffic(peers, f, i); }), ++f;
}
BENCHMARK(BM_SimWorldFrameSixContexts)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
