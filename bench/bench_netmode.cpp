// Online mode's arithmetic: the rating update with a full queue, a whole match's apply for both
// sides, the point delta, and the card tallies; the lobby screens' snapshots of a full room and a
// full room list (figures in microseconds).
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "netmode/menu_snapshots.h"
#include "netmode/player_stats.h"
#include "netmode/rank_record.h"
#include "online/net_ctrl.h"
#include "online/network_server.h"
#include "platform/online/offline_platform.h"
#include "platform/online/online_context.h"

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
  std::unique_ptr<GAME_SearchResultNode> NewSearchResultNode() override { return std::make_unique<NamedNode>(); }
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

}  // namespace

BENCHMARK_MAIN();
