// Leaderboard, achievement, replay and room-snapshot figures. The writer's Upload to its Poll's 0
// in frames on a simulated world with 2 frames of control latency and in ms through the lobby
// service on loopback (a flag-4 board, and an accumulating board whose score cache file is read
// and written on the task thread first); the reader's Fetch of 101 rows; one 31-row page of a
// 10,000-entry board through the service, timed from the request until the row cache holds it;
// the row cache's merge of 101 rows into 201 and its window search; the achievement flush idle
// and with 12 changed statistics and 5 ids; the sample replay up and down through the service;
// the room snapshot. Wall-clock p50/p99 are counters; the rest is CPU time per iteration.
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "battle/game_mode.h"
#include "bench_percentiles.h"
#include "bench_sample.h"
#include "lobby/types.h"
#include "lobbyd/sqlite_store.h"
#include "online/achievements.h"
#include "online/board_peers.h"
#include "online/leaderboard.h"
#include "online/leaderboard_ranking.h"
#include "online/online_client.h"
#include "online/replay_transfer.h"
#include "online/room_info_cache.h"
#include "online/rooms.h"
#include "online/storage_transfer.h"
#include "platform/online/online_context.h"
#include "platform/online/service_backend.h"
#include "platform/online/sim/sim_world.h"

namespace {

using namespace leaderboard_fixture;
using board_peers::BoardPeers;
using Clock = std::chrono::steady_clock;
using vt::online::test::ServiceBackend;
using vt::online::test::SimBackend;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// ---- The writer ---------------------------------------------------------------------------------

// `uploads` uploads of Alice to `board`, each from Upload until Poll answers 0, in frames, and
// through the service also in ms (wall).
void Uploads(benchmark::State& state, vt::online::test::World& world, uint32_t board, int uploads,
             bool inFrames) {
  BoardPeers w(world);
  std::vector<double> ms, frames;
  for (auto _ : state) {
    for (int i = 0; i < uploads; ++i) {
      const Clock::time_point start = Clock::now();
      const int startFrame = w.peers().frameNumber();
      if (w.upload(w.a, Entries({{board, 100 + i}})) != 0) return state.SkipWithError("upload failed");
      frames.push_back(w.peers().frameNumber() - startFrame);
      ms.push_back(Millis(Clock::now() - start));
      // Every backend lets a user upload 4 times a second (8 at once): a quarter of a second
      // between uploads keeps the bucket from running dry.
      for (int f = 0; f < 15; ++f) w.peers().frame();
    }
  }
  Percentiles(state, frames, "frames");
  if (!inFrames) Percentiles(state, ms, "ms");
}

void BM_UploadFramesFlag4OnTheSimulatedWorld(benchmark::State& state) {
  SimBackend world({.seed = 1, .controlLatencyFrames = 2});
  Uploads(state, world, kBoardArcadeScore, 40, true);
}
BENCHMARK(BM_UploadFramesFlag4OnTheSimulatedWorld)->Iterations(1);

void BM_UploadFramesAccumulatingOnTheSimulatedWorld(benchmark::State& state) {
  SimBackend world({.seed = 1, .controlLatencyFrames = 2});
  Uploads(state, world, kAccBoard, 40, true);
}
BENCHMARK(BM_UploadFramesAccumulatingOnTheSimulatedWorld)->Iterations(1);

void BM_UploadThroughTheServiceFlag4(benchmark::State& state) {
  ServiceBackend world;
  Uploads(state, world, kBoardArcadeScore, 40, false);
}
BENCHMARK(BM_UploadThroughTheServiceFlag4)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_UploadThroughTheServiceAccumulating(benchmark::State& state) {
  ServiceBackend world;
  Uploads(state, world, kAccBoard, 40, false);
}
BENCHMARK(BM_UploadThroughTheServiceAccumulating)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- The reader and the row cache ---------------------------------------------------------------

// 150 entries on the rank-match board of a simulated world; Alice has read ranks 1 to 101, and
// each Fetch turns that download into 101 display rows again.
void BM_Fetch101Rows(benchmark::State& state) {
  SimBackend world({.seed = 1, .controlLatencyFrames = 0});
  BoardPeers w(world);
  const vt::lobby::BoardHandle h = world.sim().findBoard("RANK_MATCH_POINT");
  for (int i = 0; i < 150; ++i) {
    const vt::lobby::UserId id =
        vt::lobby::MakeId(vt::lobby::IdKind::User, 0x9000 + static_cast<uint64_t>(i));
    world.sim().store().putEntry(h, {id, 10000 - i, {i, 2, 50, 0, 0}, 0, world.sim().store().nextSeq()});
  }
  std::vector<leaderboard::RankingRow> rows;
  RankingReadSummary summary;
  if (w.read(w.a, kBoardRankMatch, {1, 100, {}, 0, 0}, rows, summary) != 0 || rows[100].globalRank != 101)
    return state.SkipWithError("no read of 101 rows");
  w.peers().enter(w.a);
  for (auto _ : state)
    benchmark::DoNotOptimize(GetRankingReader()->Fetch(rows.data(), kDownloadedEntriesMax, &summary));
  state.SetItemsProcessed(state.iterations() * kDownloadedEntriesMax);
}
BENCHMARK(BM_Fetch101Rows)->Unit(benchmark::kMicrosecond);

// Display rows of ranks first .. first + count - 1 of the rank-match board.
std::vector<leaderboard::RankingRow> DisplayRows(int first, int count) {
  std::vector<leaderboard::RankingRow> rows(kDownloadedEntriesMax);
  for (int i = 0; i < count; ++i) {
    leaderboard::RankingRow& r = rows[static_cast<size_t>(i)];
    std::snprintf(r.name, sizeof r.name, "Player%d", first + i);
    r.globalRank = first + i;
    r.userId = r.userIdCopy = 0x0100000000001000ull + static_cast<uint64_t>(first + i);
    r.score.tag = RankingValue::kInt;
    r.score.value.i = 20000 - first - i;
  }
  return rows;
}

// The cache holds ranks 1 to 201 of a 10,000-entry board; the merge brings ranks 202 to 302.
void BM_AddFetchedRows101Into201(benchmark::State& state) {
  const RankingReadSummary summary{kBoardRankMatch, 10000, 0, 0, 0, 0};
  const std::vector<leaderboard::RankingRow> held = DisplayRows(1, 101), held2 = DisplayRows(102, 100),
                                             fresh = DisplayRows(202, 101);
  GAMESTEAM_CRanking base;
  base.AddFetchedRows(held.data(), 101, summary);
  base.AddFetchedRows(held2.data(), 100, summary);
  if (base.cache()->rows.size() != 201) return state.SkipWithError("the cache does not hold 201 rows");
  const RankingRowCache start = *base.cache();
  GAMESTEAM_CRanking ranking;
  for (auto _ : state) {
    state.PauseTiming();
    ranking.EnsureCache() = start;
    state.ResumeTiming();
    ranking.AddFetchedRows(fresh.data(), kDownloadedEntriesMax, summary);
  }
  if (ranking.cache()->rows.size() != 302) state.SkipWithError("the merge did not keep 302 rows");
}
BENCHMARK(BM_AddFetchedRows101Into201)->Unit(benchmark::kMicrosecond);

// The read that extends 201 cached rows (ranks 1 to 201 of 10,000) for a cursor at position 195.
void BM_FindWindow(benchmark::State& state) {
  GAMESTEAM_CRanking ranking;
  const RankingReadSummary summary{kBoardRankMatch, 10000, 0, 0, 0, 0};
  const std::vector<leaderboard::RankingRow> a = DisplayRows(1, 101), b = DisplayRows(102, 100);
  ranking.AddFetchedRows(a.data(), 101, summary);
  ranking.AddFetchedRows(b.data(), 100, summary);
  RankingRange range;
  for (auto _ : state)
    benchmark::DoNotOptimize(GAMESTEAM_CRanking::FindWindow(ranking.cache()->rows, 10000, 195, range));
}
BENCHMARK(BM_FindWindow)->Unit(benchmark::kMicrosecond);

// A 10,000-entry rank-match board on the service (written into its database beside it). The
// cursor jumps to 40 places spread over the board; for each the row cache plans its read, and the
// sample runs from the request until the cache holds the row under the cursor (ms, wall; and in
// frames, which the service backend paces at 60 a second).
void BM_PageTenThousandThroughTheService(benchmark::State& state) {
  ServiceBackend world;
  BoardPeers w(world);
  vt::lobby::BoardHandle h = 0;
  world.service().admin([&](vt::lobbyd::AdminOps& ops) { h = ops.findBoard("RANK_MATCH_POINT"); });
  {
    auto store = vt::lobbyd::SqliteStore::Open(world.databasePath().string());
    if (!store || h == 0) return state.SkipWithError("no database");
    for (int i = 0; i < 10000; ++i) {
      const vt::lobby::UserId id =
          vt::lobby::MakeId(vt::lobby::IdKind::User, 0x9000 + static_cast<uint64_t>(i));
      store->putEntry(h, {id, 100000 - i, {i, 2, 50, 0, 0}, 0, store->nextSeq()});
    }
  }
  w.peers().enter(w.a);
  GAMESTEAM_CRanking& ranking = *GetRanking();
  const BoardKey key = kBoardRankMatch;
  ranking.SelectBoard(key);
  std::vector<double> samples, frames;
  for (auto _ : state) {
    for (int page = 0; page < 40; ++page) {
      const int32_t position = (page * 7919) % 9969;
      w.peers().enter(w.a);
      ranking.TrimRows(position, key);
      RankingRange range;
      if (!ranking.PlanRequest(range, position, key)) continue;  // already held
      const RankingReadRequest request{
          static_cast<uint32_t>(range.firstRank), static_cast<uint32_t>(range.count), {}, 0, 0};
      const Clock::time_point start = Clock::now();
      const int startFrame = w.peers().frameNumber();
      if (ranking.RequestRows(kBoardRankMatch, request) != 0) return state.SkipWithError("request refused");
      const int held = w.pollUntil(w.a, [&] {
        ranking.FetchRows();
        return ranking.FindRowByPosition(position, key).globalRank == position + 1 ? 0 : -100;
      });
      if (held != 0) return state.SkipWithError("the page never came");
      samples.push_back(Millis(Clock::now() - start));
      frames.push_back(w.peers().frameNumber() - startFrame);
    }
  }
  w.peers().enter(w.a);
  state.counters["entries"] = ranking.GetEntryCount(key);
  state.counters["pages"] = static_cast<double>(samples.size());
  Percentiles(state, samples, "ms");
  Percentiles(state, frames, "frames");
}
BENCHMARK(BM_PageTenThousandThroughTheService)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Achievements -------------------------------------------------------------------------------

// One simulated user with its own context whose statistics have arrived.
struct StatsUser {
  vt::online::sim::SimWorld world{{.seed = 5, .controlLatencyFrames = 1}};
  vt::online::sim::SimPlatform* user = &world.addUser({.name = "Keeper"});
  std::unique_ptr<vt::online::OnlineContext> context = std::make_unique<vt::online::OnlineContext>(*user);

  StatsUser() {
    AchievementStatWords.fill(0);
    g_GameModeFlags = MODE_VS_CPU;
    vt::online::SetCurrentContext(context.get());
    for (int i = 0; i < 20 && !GetAchievementUnlocker()->statsReceived(); ++i) frame();
  }
  ~StatsUser() {
    context.reset();
    vt::online::SetCurrentContext(nullptr);
    AchievementStatWords.fill(0);
  }
  void frame() {
    FlushAchievements();
    user->runCallbacks();
    world.step();
  }
};

void BM_FlushAchievementsIdle(benchmark::State& state) {
  StatsUser u;
  if (!GetAchievementUnlocker()->statsReceived()) return state.SkipWithError("no statistics");
  for (auto _ : state) FlushAchievements();
}
BENCHMARK(BM_FlushAchievementsIdle)->Unit(benchmark::kMicrosecond);

// All 12 statistic words changed and 5 allowed ids queued: the flush that stores and unlocks
// them. The answers are run between flushes, outside the time.
void BM_FlushAchievementsTwelveStatisticsFiveIds(benchmark::State& state) {
  StatsUser u;
  if (!GetAchievementUnlocker()->statsReceived()) return state.SkipWithError("no statistics");
  std::vector<int> ids;
  for (int id = 0; id < kAchievementCount && ids.size() < 5; ++id)
    if (IsAchievementAllowed(id)) ids.push_back(id);
  if (ids.size() != 5) return state.SkipWithError("fewer than 5 allowed ids");
  int32_t word = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++word;
    for (int i = 0; i < kAchievementStatCount; ++i) GetAchievementUnlocker()->MirrorStat(i, word);
    for (int id : ids) QueueAchievement(id);
    state.ResumeTiming();
    FlushAchievements();
    state.PauseTiming();
    u.user->runCallbacks();
    u.world.step();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FlushAchievementsTwelveStatisticsFiveIds)->Unit(benchmark::kMicrosecond);

// ---- Replays ------------------------------------------------------------------------------------

// Alice uploads the sample replay to her monthly-board entry and Bob downloads it by its handle,
// 10 times each through the service: ms from the request to the poll's 0 (wall), and the bytes.
void BM_ReplayUpAndDownThroughTheService(benchmark::State& state) {
  std::ifstream in(BenchSampleFolder() / "ReplayVS" / "sample_match.rep", std::ios::binary);
  const std::vector<uint8_t> replay{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (replay.size() < 1000) return state.SkipWithError("no sample replay (set VT_SAMPLE_DIR)");
  ServiceBackend world;
  BoardPeers w(world);
  if (w.upload(w.a, Entries({{kMonthBoard, 50}})) != 0) return state.SkipWithError("no board entry");
  std::vector<double> up, down;
  for (auto _ : state) {
    for (int round = 0; round < 10; ++round) {
      w.peers().enter(w.a);
      QZSTEAM_CReplayUploader& uploader = *GetOnlineStorageTransfer()->GetReplayUploader();
      ReplayUploadRecord record;
      GetOnlineStorageTransfer()->MakeReplayUploadRecord(&record, 7);
      Clock::time_point start = Clock::now();
      if (uploader.Request(record, replay.data(), static_cast<uint32_t>(replay.size())) != 0 ||
          w.pollUntil(w.a, [&] { return uploader.Poll(); }) != 0)
        return state.SkipWithError("upload failed");
      up.push_back(Millis(Clock::now() - start));

      std::vector<leaderboard::RankingRow> rows;
      RankingReadSummary summary;
      if (w.read(w.b, kMonthBoard, {1, 30, {}, 0, 0}, rows, summary) != 0 || rows[0].contentHandle == 0)
        return state.SkipWithError("no row with a replay");
      w.peers().enter(w.b);
      GAMESTEAM_COnlineStorageTransfer& transfer = *GetOnlineStorageTransfer();
      QZSTEAM_CReplayDownloader& downloader = *transfer.GetReplayDownloader();
      ReplayDownloadRecord wanted;
      transfer.MakeReplayDownloadRecord(&wanted, 3, rows[0], 0);
      start = Clock::now();
      if (downloader.Request(wanted) != 0 || w.pollUntil(w.b, [&] { return downloader.Poll(); }) != 0)
        return state.SkipWithError("download failed");
      down.push_back(Millis(Clock::now() - start));
      std::vector<uint8_t> got(replay.size() + 1);
      uint32_t length = static_cast<uint32_t>(got.size());
      downloader.Read(got.data(), &length);
      if (length != replay.size()) return state.SkipWithError("the download differs in size");
    }
  }
  state.counters["bytes"] = static_cast<double>(replay.size());
  Percentiles(state, up, "upload_ms");
  Percentiles(state, down, "download_ms");
}
BENCHMARK(BM_ReplayUpAndDownThroughTheService)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- The room snapshot --------------------------------------------------------------------------

// The own room of a host with one guest joined, on a simulated world.
void BM_GetRoomInfoOwnRoom(benchmark::State& state) {
  using namespace online_rooms;
  SimBackend world({.seed = 1, .controlLatencyFrames = 0});
  online_peers::Peers peers(world);
  peers.add({.name = "Host", .country = "JP"});
  peers.add({.name = "Guest", .country = "JP"});
  if (!FetchUserInfo(peers) || OrderRoom(peers, 0, {}) != 0 ||
      !RunUntil(
          peers, [&] { return Hosting(peers, 0); }, 300) ||
      OrderSearch(peers, 1, {}) != 0 || !SearchDone(peers, 1, 300) || OrderJoin(peers, 1) != 0 ||
      !RunUntil(
          peers, [&] { return JoinState(peers, 1) == kJoinJoined; }, 600))
    return state.SkipWithError("no room");
  peers.enter(0);
  RoomInfo info;
  for (auto _ : state) benchmark::DoNotOptimize(GetRoomInfo(-1, info));
  if (info.memberCount != 2) state.SkipWithError("the snapshot does not show two members");
}
BENCHMARK(BM_GetRoomInfoOwnRoom)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
