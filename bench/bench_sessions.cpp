// Session server figures: the frames a join takes on a simulated world without latency; joins and
// create-to-found through the lobby service on loopback with frames paced at 60 a second (ms);
// the search poll filling 20 result nodes from 27-key snapshots; a join request with its seat
// checks and answer on the host; decoding and checking a join answer; the host's control update
// with five guests and the bytes it sends each; the frames until 20 search results all have a
// ping on loopback. Medians and p99 are counters.
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_percentiles.h"
#include "online/fake_lobbies.h"
#include "online/lobby_keys.h"
#include "online/net_send_queue.h"
#include "online/peers.h"
#include "online/room_membership.h"
#include "online/rooms.h"
#include "platform/online/service_backend.h"

namespace {

using namespace online_peers;
using namespace online_rooms;
using Clock = std::chrono::steady_clock;
using vt::online::test::ServiceBackend;
using vt::online::test::SimBackend;
using vt::online::test::World;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// A host in a room and a guest that has searched it once; each join is timed from its order to
// its poll's 0, then the guest leaves and the host sees it go.
void Joins(benchmark::State& state, World& world, int joins, bool inFrames) {
  Peers peers(world);
  peers.add({.name = "Host", .country = "JP"});
  peers.add({.name = "Guest", .country = "JP"});
  if (!FetchUserInfo(peers) || OrderRoom(peers, 0, {}) != 0 ||
      !RunUntil(
          peers, [&] { return Hosting(peers, 0); }, 300) ||
      OrderSearch(peers, 1, {}) != 0 || !SearchDone(peers, 1, 300)) {
    state.SkipWithError("no room");
    return;
  }
  std::vector<double> samples;
  for (auto _ : state) {
    for (int j = 0; j < joins; ++j) {
      const Clock::time_point start = Clock::now();
      const int startFrame = peers.frameNumber();
      if (OrderJoin(peers, 1) != 0 || !RunUntil(
                                          peers, [&] { return JoinState(peers, 1) == kJoinJoined; }, 600)) {
        state.SkipWithError("join failed");
        return;
      }
      samples.push_back(inFrames ? peers.frameNumber() - startFrame : Millis(Clock::now() - start));
      peers.enter(1);
      GetNetCtrl()->CloseSession();
      RunUntil(
          peers,
          [&] {
            if (JoinState(peers, 1) != kJoinNone) return false;
            peers.enter(0);
            return GetNetCtrl()->session.word.memberCount == 1;
          },
          300);
    }
  }
  Percentiles(state, samples, inFrames ? "frames" : "ms");
}

void BM_JoinFramesOnTheSimulatedWorld(benchmark::State& state) {
  SimBackend world({.seed = 1, .controlLatencyFrames = 0});
  Joins(state, world, 20, true);
}
BENCHMARK(BM_JoinFramesOnTheSimulatedWorld)->Iterations(1);

void BM_JoinThroughTheService(benchmark::State& state) {
  ServiceBackend world;
  Joins(state, world, 50, false);
}
BENCHMARK(BM_JoinThroughTheService)->Unit(benchmark::kMillisecond)->Iterations(1);

// From the host's create order until another user's search keeps the room, searching again as soon
// as its last search is done (within the service's search rate, whose burst refills between rounds).
void BM_CreateToFoundThroughTheService(benchmark::State& state) {
  ServiceBackend world;
  Peers peers(world);
  peers.add({.name = "Host", .country = "JP"});
  peers.add({.name = "Finder", .country = "JP"});
  if (!FetchUserInfo(peers)) return state.SkipWithError("no user information");
  std::vector<double> samples;
  for (auto _ : state) {
    for (int round = 0; round < 10; ++round) {
      const Clock::time_point start = Clock::now();
      OrderRoom(peers, 0, {});
      bool found = false;
      for (int f = 0; f < 600 && !found; ++f) {
        if (ServerOf(peers, 1).SearchState() == 0) {
          found = ServerOf(peers, 1).validResults > 0 && Hosting(peers, 0);
          if (!found) OrderSearch(peers, 1, {});
        }
        if (!found) peers.frame();
      }
      if (!found) return state.SkipWithError("never found");
      samples.push_back(Millis(Clock::now() - start));
      peers.enter(0);
      GetNetCtrl()->CloseSession();
      RunUntil(
          peers, [&] { return ServerOf(peers, 0).HostState() == 0; }, 120);
      ServerOf(peers, 1).validResults = 0;
      // The service allows a user 2 searches a second, 5 at once: the finder's burst refills.
      for (int f = 0; f < 180; ++f) peers.frame();
    }
  }
  Percentiles(state, samples, "ms");
}
BENCHMARK(BM_CreateToFoundThroughTheService)->Unit(benchmark::kMillisecond)->Iterations(1);

// 20 lobbies with the 25 keys, "name" and "ownerID" written by the game's own writer (27 keys).
void BM_FillTwentyResultNodes(benchmark::State& state) {
  online_fakes::FakeLobbies lobbies;
  online_fakes::PlatformNodesServer server;
  server.FillSearchResultList();
  GAME_LobbyKey keys[kLobbyKeyCount];
  GAME_RoomParams room;
  room.gameVersion = 256;
  room.maxMembers = 6;
  room.rounds = 2;
  room.roundTime = 2;
  QZSTEAM_SearchResult results[20];
  for (int i = 0; i < 20; ++i) {
    SetLobbyKeys(keys, room, "Host");
    const vt::online::LobbyId lobby = 0x0200000000000100ull + static_cast<uint64_t>(i);
    const vt::online::UserId owner = 0x0100000000000100ull + static_cast<uint64_t>(i);
    lobbies.lobbies[lobby].owner = owner;
    char name[20] = "ROOM";
    WriteCreatedLobbyData(lobbies, lobby, name, owner, keys, -1);
    results[i].lobby = lobby;
    results[i].owner = owner;
    std::strcpy(results[i].name, "ROOM");
  }
  GAME_SearchRequest request;
  for (auto _ : state) benchmark::DoNotOptimize(FillSearchResultNodes(server, results, request, lobbies));
}
BENCHMARK(BM_FillTwentyResultNodes)->Unit(benchmark::kMicrosecond);

// A host with a room of one on a simulated world; what its server does with one join request
// (seat checks, a new member, the answer posted), then the member removed again.
void BM_HandleJoinRequest(benchmark::State& state) {
  SimBackend world({.seed = 1, .controlLatencyFrames = 0});
  Peers peers(world);
  peers.add({.name = "Host", .country = "JP"});
  if (!FetchUserInfo(peers) || OrderRoom(peers, 0, {}) != 0 ||
      !RunUntil(
          peers, [&] { return Hosting(peers, 0); }, 60))
    return state.SkipWithError("no room");
  GAMESTEAM_CNetworkServer& host = ServerOf(peers, 0);
  NetMsgJoinRequest request;
  request.userId = request.platformId = 0x0100000000000777ull;
  request.protocolVersion = 256;
  std::strcpy(request.name, "Joiner");
  std::vector<uint8_t> bytes(96);
  bytes.resize(BuildNetServerMessage(kNetMsgJoinRequest, request, bytes));
  const NetAddress from{request.userId, kNetChannel, 0};
  NetSession& s = GetNetCtrl()->session;
  for (auto _ : state) {
    host.HandleMessage(bytes, from);
    state.PauseTiming();
    for (NetPeer& p : s.peers)
      if (p.IsConnected() && p.pub.userId == request.userId) s.RemovePeer(p.index);
    GetNetSendQueue()->send.Rewind();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HandleJoinRequest)->Unit(benchmark::kMicrosecond);

// A join answer of a room of six: decoded and its table checked, as a guest does before it keeps
// anything.
void BM_DecodeAndCheckJoinAnswer(benchmark::State& state) {
  NetMsgJoinAccepted a;
  a.room.protocolVersion = 256;
  a.room.maxMembers = 6;
  a.room.privateSlots = 1;
  a.room.rounds = 2;
  a.room.roundTime = 2;
  a.word.memberCount = 6;
  for (int i = 0; i < kNetMaxPeers; ++i) {
    a.table.pub[i].userId = 0x0100000000000100ull + static_cast<uint64_t>(i);
    std::strcpy(a.table.pub[i].name, "Member");
    a.table.status[i].flags = static_cast<uint16_t>(i == 0 ? 0x12 : i == 1 ? 0x15 : 0x4);
  }
  std::vector<uint8_t> bytes(696);
  bytes.resize(BuildNetServerMessage(kNetMsgJoinAccepted, a, bytes));
  for (auto _ : state) {
    NetServerMessage m;
    benchmark::DoNotOptimize(DecodeNetServerMessage(bytes, m));
    const auto& got = std::get<NetMsgJoinAccepted>(m.body);
    benchmark::DoNotOptimize(
        CheckRoomTable(&got.room, got.word, got.table, a.table.pub[0].userId, a.table.pub[3].userId));
  }
}
BENCHMARK(BM_DecodeAndCheckJoinAnswer)->Unit(benchmark::kMicrosecond);

// The host's control update (task list A: receive and the update with keep-alive, broadcasts and
// pings) in a room of six that joined through the server, and the bytes it sends each guest.
void BM_HostControlUpdateFiveGuests(benchmark::State& state) {
  SimBackend world({.seed = 1, .controlLatencyFrames = 0});
  Peers peers(world);
  for (const char* n : {"Host", "G1", "G2", "G3", "G4", "G5"}) peers.add({.name = n, .country = "JP"});
  if (!FetchUserInfo(peers) || OrderRoom(peers, 0, {}) != 0 ||
      !RunUntil(
          peers, [&] { return Hosting(peers, 0); }, 60))
    return state.SkipWithError("no room");
  for (int g = 1; g <= 4; ++g)
    if (!SearchAndJoin(peers, g)) return state.SkipWithError("join failed");
  if (!JoinInvited(peers, world, 0, 5)) return state.SkipWithError("invited join failed");
  std::vector<double> frameUs;
  uint64_t bytes = 0;
  int frames = 0;
  for (auto _ : state) {
    for (int f = 0; f < 6000; ++f) {
      for (int i = 0; i < peers.size(); ++i) {
        peers.enter(i);
        const Clock::time_point start = Clock::now();
        RunOnlineTaskList(0);
        if (i == 0) {
          frameUs.push_back(Micros(Clock::now() - start));
          bytes += GetNetSendQueue()->send.fill;  // entries to the guests, with their addresses
        }
        RunOnlineTaskList(1);
        peers.platform(i).runCallbacks();
        peers.platform(i).runVerifierCallbacks();
      }
      vt::online::SetCurrentContext(nullptr);
      world.step();
      ++frames;
    }
  }
  Percentiles(state, frameUs, "us");
  state.counters["bytes_per_s_to_each_guest"] = static_cast<double>(bytes) * 60.0 / frames / 5.0;
}
BENCHMARK(BM_HostControlUpdateFiveGuests)->Iterations(1);

// 20 rooms on the service found by one search; frames from StartPingsAll until every result has a
// ping.
void BM_FramesUntilTwentyPingsThroughTheService(benchmark::State& state) {
  ServiceBackend world;
  Peers peers(world);
  for (int i = 0; i <= 20; ++i) peers.add({.name = i == 0 ? "Finder" : "Host", .country = "JP"});
  if (!FetchUserInfo(peers)) return state.SkipWithError("no user information");
  for (int h = 1; h <= 20; ++h) OrderRoom(peers, h, {});
  if (!RunUntil(
          peers,
          [&] {
            for (int h = 1; h <= 20; ++h)
              if (!Hosting(peers, h)) return false;
            return true;
          },
          600))
    return state.SkipWithError("rooms not made");
  // The hosts share the finder's persona name rule only when named alike: "Finder" finds them all.
  if (OrderSearch(peers, 0, {}) != 0 || !SearchDone(peers, 0, 300) || ServerOf(peers, 0).validResults != 20)
    return state.SkipWithError("not all found");
  for (auto _ : state) {
    ServerOf(peers, 0).StartPingsAll();
    int frames = 0;
    bool done = false;
    while (!done && frames < 2000) {
      peers.frame([&](int m) {
        if (m == 0) done = ServerOf(peers, 0).UpdatePings() == 0;
      });
      ++frames;
    }
    state.counters["frames"] = frames;
  }
}
BENCHMARK(BM_FramesUntilTwentyPingsThroughTheService)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
