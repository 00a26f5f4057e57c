// Online mode's arithmetic: the rating update with a full queue, a whole match's apply for both
// sides, the point delta, and the card tallies; the lobby screens' snapshots of a full room and a
// full room list (figures in microseconds). Then the network menu through the game's logic frame
// on the scene harness, its root screen at rest with the help line of the item under the cursor
// in the information window and the cursor moving now and then: median and p99 per frame on the
// recording device, and the same frame rendered on GL (headless llvmpipe with
// SDL_VIDEODRIVER=offscreen); and one player name drawn into its plate texture, on both devices
// (microseconds).
// Run from the build folder (the sample folder is ./gamedata, or VT_SAMPLE_DIR). Measured on the
// shared 8-core build machine under a load average of 33 to 35: the root screen's frame 54-59 us
// median, 85-101 us p99 on the recording device (the p99 was 2.3 ms while the help window opened
// its face for every new line); on llvmpipe 11.9-13.2 ms median, 40-58 ms p99, 15 draw calls, the
// logic thread's own CPU 1.1 ms a frame. Some GL runs take 25 ms median with 11 ms of CPU on the
// logic thread: the allocator gives memory back to the system after each of llvmpipe's
// composition draws (raising glibc.malloc.trim_threshold brings them back to the figures above).
// A name into its plate texture: 2.1-3.2 us median (3.5-6 us on GL); with the plate's first draw
// on GL 443-468 us median, 1.8-2.4 ms p99.
// The rank search (load average 12): its window 0.06 us, the order of a full search's twenty
// lobbies 0.8 us, the ping pick over ten candidates 0.13 us; about 1 us together.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../tests/netmode/rank_lobbies.h"
#include "Dxtools/D3D_Tools/d3d_batch.h"
#include "Dxtools/D3D_Tools/d3d_device.h"
#include "Dxtools/D3D_Tools/d3d_texture.h"
#include "Dxtools/GrpManager/grp_draw_list.h"
#include "app/lib_debug.h"
#include "app/online_wiring.h"
#include "app/save_data.h"
#include "app/text_list.h"
#include "bench_sample.h"
#include "netmode/menu_snapshots.h"
#include "netmode/network_menu_scene.h"
#include "netmode/player_stats.h"
#include "netmode/rank_record.h"
#include "netmode/rank_search_criteria.h"
#include "netmode/steam_network_manager.h"
#include "online/net_ctrl.h"
#include "online/network_server.h"
#include "online/online_client.h"
#include "online/online_objects.h"
#include "platform/online/offline_platform.h"
#include "platform/online/online_context.h"
#include "platform/online/sim/sim_world.h"
#include "scene/menu_player.h"
#include "scene/online_mode_manager.h"
#include "scene/scene_frame.h"
#include "scene/scene_harness.h"

namespace {

void BM_UpdateRatingTenRounds(benchmark::State& state) {
  const RankRecord opponent;
  for (auto _ : state) {
    RankRecord r;
    for (int i = 0; i < kRankResultSlots; ++i) r.QueueRatingResult(&opponent, i % 3);
    r.UpdateRating();
    benchmark::DoNotOptimize(r.rating);
  }
}
BENCHMARK(BM_UpdateRatingTenRounds);

// Fill both sides, queue three rounds each, apply the match for both.
void BM_WholeMatchApplyBothSides(benchmark::State& state) {
  for (auto _ : state) {
    RankRecord a, b;
    FillRankRecord(a, nullptr);
    FillRankRecord(b, nullptr);
    for (int winner : {0, 1, 0}) {
      a.QueueRatingResult(&b, winner == 0 ? kRankWin : kRankLoss);
      b.QueueRatingResult(&a, winner == 1 ? kRankWin : kRankLoss);
    }
    a.ApplyMatchResult(kRankWin, b.startPoints);
    b.ApplyMatchResult(kRankLoss, a.startPoints);
    benchmark::DoNotOptimize(a.points + b.points);
  }
}
BENCHMARK(BM_WholeMatchApplyBothSides);

void BM_RankPointDelta(benchmark::State& state) {
  int32_t s = 130'000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(RankPointDelta(120'000, s, 100'000, true, false));
    s = s == 130'000 ? 110'000 : 130'000;
  }
}
BENCHMARK(BM_RankPointDelta);

void BM_AddMatchToPlayerStats(benchmark::State& state) {
  std::array<uint8_t, kPlayerStatsBytes> block{};
  MatchTally tally;
  tally.characterIndex = 5;
  for (auto _ : state) {
    AddMatchToPlayerStats(PlayerStatsBlock{block}, tally);
    benchmark::DoNotOptimize(block.data());
  }
}
BENCHMARK(BM_AddMatchToPlayerStats);

// A room of six members with names of full length, the side filter on (every member checked).
void BM_SnapshotLobbyDetailsSixMembers(benchmark::State& state) {
  vt::online::OnlineContext context(std::make_unique<vt::online::OfflinePlatform>());
  vt::online::SetCurrentContext(&context);
  NetCtrl& ctrl = *GetNetCtrl();
  NetSession& s = ctrl.session;
  s.phase = kNetPhaseConnected;
  std::memcpy(s.room.roomName, "A room of nineteen.", 19);
  for (int i = 0; i < 6; ++i) {
    NetPeer& p = s.peers[i];
    p.state = 2;
    p.status.step = 1;
    p.status.ping = static_cast<uint16_t>(20 * i);
    std::memset(p.pub.name, 'a' + i, sizeof p.pub.name - 1);
  }
  LobbyDetails out;
  for (auto _ : state) {
    SnapshotLobbyDetails(ctrl, out, true);
    benchmark::DoNotOptimize(out.members[5].pingBars);
  }
  vt::online::SetCurrentContext(nullptr);
}
BENCHMARK(BM_SnapshotLobbyDetailsSixMembers)->Unit(benchmark::kMicrosecond);

// Twenty found rooms with room and host names of full length.
class NamedNode : public GAME_SearchResultNode {
 public:
  uint32_t IsValid() const override { return 1; }
  const char* GetName() const override { return "Nineteen byte room"; }
  const char* GetHostName() const override { return "A host name that is thirty-nine bytes.."; }
  int32_t GetPing() const override { return 45; }
};
class NamedServer : public GAME_CNetworkServer {
 public:
  std::unique_ptr<GAME_SearchResultNode> NewSearchResultNode() override {
    return std::make_unique<NamedNode>();
  }
};

void BM_SnapshotRoomListTwentyRows(benchmark::State& state) {
  NamedServer server;
  server.FillSearchResultList();
  server.validResults = kRoomListRows;
  RoomListSnapshot out;
  for (auto _ : state) {
    SnapshotRoomList(server, out);
    benchmark::DoNotOptimize(out.rows[19].pingBars);
  }
}
BENCHMARK(BM_SnapshotRoomListTwentyRows)->Unit(benchmark::kMicrosecond);

// ---- Rank search: the window, the order of a full search's lobbies, the ping pick ----

void BM_RankComputeCriteria(benchmark::State& state) {
  RankSearchSettings settings;
  settings.rankPointRange = kRankRangeAboutTheSame;
  int widening = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ComputeCriteria(120'000, settings, widening));
    widening = (widening + 1) & 3;
  }
}
BENCHMARK(BM_RankComputeCriteria)->Unit(benchmark::kMicrosecond);

// Twenty lobbies, nearer and nearer, two of them recent opponents' (every name compared).
rank_lobbies::FoundLobbiesServer& TwentyLobbies(NetCtrlCardInfo& me) {
  static rank_lobbies::FoundLobbiesServer server;
  for (int i = 0; i < kSearchResultNodes; ++i) {
    const std::string host = "Host" + std::to_string(i);
    server.set(i, 100'000 + 40'000 - 2'000 * i, host.c_str(), static_cast<int16_t>(i % 3), 15 + 7 * i);
  }
  for (const char* name : {"Host3", "Host17", "Gone1", "Gone2", "Gone3"}) me.AddRecentOpponent(name);
  return server;
}

void BM_RankCandidatesTwentyResults(benchmark::State& state) {
  NetCtrlCardInfo me;
  rank_lobbies::FoundLobbiesServer& server = TwentyLobbies(me);
  RankSearchCriteria c;
  c.ownPoints = 100'000;
  RankLobbyChoice choice;
  for (auto _ : state) {
    benchmark::DoNotOptimize(RankCandidates(server, c, me, kSearchResultNodes, choice));
    benchmark::DoNotOptimize(choice);
  }
}
BENCHMARK(BM_RankCandidatesTwentyResults)->Unit(benchmark::kMicrosecond);

void BM_RankPickByPingTenCandidates(benchmark::State& state) {
  NetCtrlCardInfo me;
  rank_lobbies::FoundLobbiesServer& server = TwentyLobbies(me);
  RankSearchCriteria c;
  c.ownPoints = 100'000;
  c.connection = 1;
  RankLobbyChoice choice;
  RankCandidates(server, c, me, kSearchResultNodes, choice);
  server.pending = 0;
  for (auto _ : state) {
    choice.chosen = -1;
    benchmark::DoNotOptimize(PickByPing(server, c, choice));
  }
}
BENCHMARK(BM_RankPickByPingTenCandidates)->Unit(benchmark::kMicrosecond);

// Median and p99 of per-call times, as counters named after `unit`.
void PutPercentiles(benchmark::State& state, std::vector<double>& v, const char* unit) {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  state.counters[std::string("median_") + unit] = v[v.size() / 2];
  state.counters[std::string("p99_") + unit] = v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

// The game on the scene harness with the online wiring in place, a manager of its own and an
// online context over a user of a simulated service that stays logged on.
class OnlineHarness {
 public:
  bool Start(bool gl) {
    if (!EnterBenchSample()) return false;
    vt::SetDebugQuiet(true);
    FillDefaultGameData(config_);
    g_GameData = &config_;
    SceneHarnessOptions o;
    o.gl = gl;
    o.commonResources = true;
    o.firstScene = SCENE_OPTION;
    if (!harness.Start(o)) return false;
    LoadGameText();
    InstallOnlineWiring();
    SetSteamNetworkManager(manager.get());
    SetOnlineModeManager(manager.get());
    SetNetworkMenuFactory([this] {
      auto scene = std::make_unique<CSceneSteamNetworkMenu>();
      menu = scene.get();
      return std::unique_ptr<CSceneProcessBase>(std::move(scene));
    });
    vt::online::SetCurrentContext(&context_);
    InitOnlineSystem();
    started_ = true;
    return true;
  }
  // One logic frame, then the service's; the frame's own time in microseconds.
  double Frame(const ScenePadFrame& pads = {}) {
    const auto t0 = std::chrono::steady_clock::now();
    harness.RunFrame(pads);
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    world_.step();
    return us;
  }
  // The network menu entered, its start-up taken as done on the service: the root screen, at
  // rest, with its help line up.
  bool EnterRootScreen() {
    g_MenuPlayer = 1;  // side 0 pressed NETWORK MODE on the main menu
    ChangeScene(SCENE_NETWORK_MENU);
    Frame();
    if (menu == nullptr || menu->state != kNetMenuInit) return false;
    menu->init.state = net_seq::kInitDone;
    menu->init.outcome = 1;
    manager->CloseNetMessage();
    for (int f = 0; f < 60; ++f) Frame();
    return menu != nullptr && menu->state == kNetMenuRoot && menu->root.state == CSteamNetSeqRoot::kMenu &&
           manager->netMode == kNetModeRoot && manager->MessageClosed();
  }
  void Stop() {
    if (!started_) return;
    started_ = false;
    harness.LeaveScene();
    SetNetworkMenuFactory(MakeSteamNetworkMenu);
    DeleteOnlineSystem();
    vt::online::SetCurrentContext(nullptr);
    SetOnlineModeManager(nullptr);
    SetSteamNetworkManager(nullptr);
    manager.reset();  // its fonts and textures go while the device lives
    harness.Stop();
    g_GameTextTable.clear();
    g_GameData = nullptr;
  }
  ~OnlineHarness() { Stop(); }

  SceneHarness harness;
  std::unique_ptr<SteamNetworkManager> manager = std::make_unique<SteamNetworkManager>();
  CSceneSteamNetworkMenu* menu = nullptr;

 private:
  GameData config_{};
  vt::online::sim::SimWorld world_;
  vt::online::sim::SimPlatform& user_ = world_.addUser({.name = "Bench player"});
  vt::online::OnlineContext context_{user_};
  bool started_ = false;
};

// The root screen at rest; every 20th frame the cursor steps down (the help line changes).
void RootScreenFrames(benchmark::State& state, bool gl) {
  OnlineHarness h;
  if (!h.Start(gl)) {
    state.SkipWithError("no sample folder or device");
    return;
  }
  if (!h.EnterRootScreen()) {
    state.SkipWithError("the root screen did not come up");
    return;
  }
  std::vector<double> us;
  const uint64_t callsBefore = g_D3DDevice->DrawCallCount();
  int n = 0, moves = 0;
  for (auto _ : state) {
    ScenePadFrame pads;
    if (++n % 20 == 0) pads.dir[0] = 2;
    const int before = h.menu->root.menu.selected;
    us.push_back(h.Frame(pads));
    moves += h.menu != nullptr && h.menu->root.menu.selected != before;
  }
  if (h.menu == nullptr || h.menu->state != kNetMenuRoot || !h.manager->MessageClosed())
    state.SkipWithError("the root screen did not stay up");
  else if (moves < n / 40)
    state.SkipWithError("the cursor did not move");
  if (gl) {
    for (double& v : us) v /= 1000.0;
    PutPercentiles(state, us, "ms");
  } else {
    PutPercentiles(state, us, "us");
  }
  state.counters["draw_calls"] = static_cast<double>(g_D3DDevice->DrawCallCount() - callsBefore) /
                                 static_cast<double>(state.iterations());
}

void BM_NetworkMenuRootFrameRecording(benchmark::State& state) { RootScreenFrames(state, false); }
BENCHMARK(BM_NetworkMenuRootFrameRecording)->Iterations(3000)->Unit(benchmark::kMicrosecond);
void BM_NetworkMenuRootFrameGl(benchmark::State& state) { RootScreenFrames(state, true); }
BENCHMARK(BM_NetworkMenuRootFrameGl)->Iterations(300)->Unit(benchmark::kMillisecond);

// The pixels of a plate texture that are not clear (0 without a texture).
int LitPixels(TextureHandle* t) {
  if (t == nullptr) return 0;
  const auto* bits = static_cast<const uint8_t*>(LockTexture(t->dx, nullptr));
  if (bits == nullptr) return 0;
  int lit = 0;
  for (uint32_t y = 0; y < t->dx->desc.Height; ++y)
    for (uint32_t x = 0; x < t->dx->desc.Width * 4; ++x) lit += bits[y * t->dx->lockPitch + x] != 0;
  UnlockTexture(t->dx);
  return lit;
}

// A name of full plate length (cut to twelve bytes and "...") drawn into a fresh plate texture,
// the two sides in turn. The GL copy of the texture is made at its first draw: on GL the call is
// also timed with the plate's first draw (the upload and one draw-list render) after it.
void NameTextures(benchmark::State& state, bool gl) {
  OnlineHarness h;
  if (!h.Start(gl)) {
    state.SkipWithError("no sample folder or device");
    return;
  }
  std::vector<double> us, withDraw;
  int side = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    h.manager->RenderNameTexture(side, "Player name of thirty bytes...");
    const auto t1 = std::chrono::steady_clock::now();
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    if (gl) {
      h.manager->DrawNamePlate(side, 200, 0xFFFFFFFF);
      {
        std::lock_guard<std::recursive_mutex> lock(g_DrawListLock);
        RenderDrawList(g_MainDrawList.slots);
        ResetDrawList(&g_MainDrawList);
      }
      withDraw.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    side ^= 1;
  }
  if (LitPixels(h.manager->nameTextures[0]) == 0 || LitPixels(h.manager->nameTextures[1]) == 0)
    state.SkipWithError("no name was drawn");
  PutPercentiles(state, us, "us");
  if (!withDraw.empty()) PutPercentiles(state, withDraw, "with_first_draw_us");
}

void BM_RenderNameTextureRecording(benchmark::State& state) { NameTextures(state, false); }
BENCHMARK(BM_RenderNameTextureRecording)->Iterations(500)->Unit(benchmark::kMicrosecond);
void BM_RenderNameTextureGl(benchmark::State& state) { NameTextures(state, true); }
BENCHMARK(BM_RenderNameTextureGl)->Iterations(500)->Unit(benchmark::kMicrosecond);

// ---- The room list ----

// A room as a search answers it, with a name long enough to be cut in its row.
class BenchRoom : public GAME_SearchResultNode {
 public:
  uint32_t IsValid() const override { return 1; }
  const char* GetName() const override { return name; }
  uint16_t GetFlags() const override { return 0x2 | 0x2000 | 0x100; }
  uint8_t GetMemberMax() const override { return 4; }
  uint8_t GetMemberCount() const override { return 2; }
  uint8_t GetRounds() const override { return 2; }
  uint8_t GetRoundTime() const override { return 2; }
  int16_t GetRttFilter() const override { return 2; }
  int32_t GetPing() const override { return 45; }
  char name[20] = {};
};

class BenchRoomsServer : public GAME_CNetworkServer {
 public:
  BenchRoomsServer() {
    FillSearchResultList();
    validResults = 7;
    for (int i = 0; i < 7; ++i)
      std::snprintf(static_cast<BenchRoom*>(GetSearchResult(i))->name, 20, "Evening room %d", i + 1);
  }
  std::unique_ptr<GAME_SearchResultNode> NewSearchResultNode() override {
    return std::make_unique<BenchRoom>();
  }
};

// A frame of the room list with seven rooms on GL (its logic, its drawing and the render of the
// draw list); the full name of the selected room rendered again only when the selection changes
// (every 60th frame here), or, as a frame that renders it every time would, on every frame.
void RoomListFrames(benchmark::State& state, bool renderEveryFrame) {
  OnlineHarness h;
  if (!h.Start(true) || !h.EnterRootScreen()) {
    state.SkipWithError("no sample folder or device");
    return;
  }
  GetOnlineObjects()->networkServer = std::make_unique<BenchRoomsServer>();
  auto menu = std::make_unique<CSteamNetSeqPlayerSearchMenu>();
  menu->atlas = h.menu->uiParts;
  menu->Reset();
  menu->Show();
  std::vector<double> us;
  int frame = 0;
  for (auto _ : state) {
    if (renderEveryFrame) menu->fullNameRow = -1;
    if (++frame % 60 == 0) menu->Navigate(2);
    const auto t0 = std::chrono::steady_clock::now();
    menu->Update();
    menu->Draw(1);
    {
      std::lock_guard<std::recursive_mutex> lock(g_DrawListLock);
      RenderDrawList(g_MainDrawList.slots);
      ResetDrawList(&g_MainDrawList);
    }
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  if (menu->count != 7) state.SkipWithError("the list did not take the rooms");
  state.counters["full_name_renders"] = menu->fullNameRenders;
  PutPercentiles(state, us, "us");
  menu.reset();  // its textures go while the device lives
}

void BM_RoomListFrameFullNameOnChange(benchmark::State& state) { RoomListFrames(state, false); }
BENCHMARK(BM_RoomListFrameFullNameOnChange)->Iterations(600)->Unit(benchmark::kMicrosecond);
void BM_RoomListFrameFullNameEveryFrame(benchmark::State& state) { RoomListFrames(state, true); }
BENCHMARK(BM_RoomListFrameFullNameEveryFrame)->Iterations(600)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
