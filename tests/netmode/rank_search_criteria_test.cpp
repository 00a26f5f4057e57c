// The rank search's criteria and lobby choice: the rank-point window by setting and widening, the
// completion test, the order of found lobbies with hostile rank points, the ping pick, and the
// requests the lobby orders carry.
#include "netmode/rank_search_criteria.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "netmode/player_stats.h"
#include "online/net_ctrl.h"
#include "online/network_server.h"
#include "platform/online/online_context.h"
#include "platform/online/sim/sim_world.h"
#include "rank_lobbies.h"

namespace rank_search_criteria_test {
namespace {

using rank_lobbies::FoundLobbiesServer;

constexpr int32_t kTop = 10'000'000;

TEST(RankSearchCriteria, WindowBySettingAndWidening) {
  const struct {
    int32_t points;
    int32_t range;
    int widening;
    int32_t upper;
    int32_t lower;
  } rows[] = {
      // ABOUT THE SAME: the own class, then half a class more each way, then two classes.
      {0, 1, 0, 7'999, 0},
      {0, 1, 1, 11'999, 0},  // not half of class 0 below zero
      {0, 1, 2, 23'999, 0},
      {45'000, 1, 0, 49'999, 40'000},
      {45'000, 1, 1, 56'249, 36'000},
      {45'000, 1, 2, 74'999, 24'000},
      {120'000, 1, 0, 129'999, 115'000},
      {120'000, 1, 1, 137'499, 107'500},
      {120'000, 1, 2, 159'999, 87'500},
      {120'000, 1, 3, 159'999, 87'500},
      {120'000, 1, 7, 159'999, 87'500},
      // The top classes have no ceiling.
      {360'000, 1, 0, kTop, 350'000},
      {360'000, 1, 1, kTop, 325'000},
      {360'000, 1, 2, kTop, 275'000},
      {360'000, 1, 3, kTop, 275'000},
      // HIGHER: from a margin above the own points down to one point.
      {120'000, 2, 0, kTop, 130'000},
      {120'000, 2, 1, kTop, 125'000},
      {120'000, 2, 2, kTop, 123'000},
      {120'000, 2, 3, kTop, 120'001},
      {120'000, 2, 9, kTop, 120'001},
      {kTop, 2, 0, kTop, kTop + 10'000},  // nobody is higher than the top
      // ANYONE.
      {0, 0, 0, kTop, 0},
      {120'000, 0, 3, kTop, 0},
      // Own points outside the range are held to it.
      {-5, 1, 0, 7'999, 0},
      {INT32_MAX, 1, 0, kTop, 400'000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.points << " " << row.range << " w" << row.widening);
    RankSearchSettings settings;
    settings.rankPointRange = row.range;
    const RankSearchCriteria c = ComputeCriteria(row.points, settings, row.widening);
    EXPECT_EQ(c.upper, row.upper);
    EXPECT_EQ(c.lower, row.lower);
    EXPECT_LE(c.upper, kTop);
  }
}

TEST(RankSearchCriteria, FlagsComeFromTheSettings) {
  const struct {
    RankSearchSettings settings;
    int32_t sameArea, connection, completion;
  } rows[] = {
      {{0, 0, 0, 0, 0}, 0, 0, 0},  {{1, 0, 4, 1, 1}, 1, 4, 1},
      {{1, 1, 1, 0, 0}, 1, 1, 0},  {{2, 0, 5, 2, 0}, 0, 0, 0},  // values no menu writes count as "anyone"
      {{0, 0, -1, 0, 0}, 0, 0, 0},
  };
  for (const auto& row : rows) {
    const RankSearchCriteria c = ComputeCriteria(1'000, row.settings, 0);
    EXPECT_EQ(c.ownPoints, 1'000);
    EXPECT_EQ(c.sameArea, row.sameArea);
    EXPECT_EQ(c.connection, row.connection);
    EXPECT_EQ(c.completion, row.completion);
  }
}

TEST(RankSearchCriteria, CompletionTest) {
  const struct {
    uint32_t played, disconnects;
    bool incompleter;
  } rows[] = {
      {0, 3, true},                  // 1000 / 13 = 76
      {0, 0, false},                 // 100
      {100, 18, true},               // 11000 / 128 = 85
      {100, 17, false},              // 11000 / 127 = 86
      {0, 2, true},                  // 1000 / 12 = 83
      {9'999'999, 9'999'999, true},  // counters at their caps stay in range
      {UINT32_MAX, 0, false},        // a forged count does not overflow
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.played << " / " << row.disconnects);
    uint8_t block[kPlayerStatsBytes] = {};
    SetStatsU32(PlayerStatsBlock{block, kPlayerStatsBytes}, kStatsRankPlayed, row.played);
    SetStatsU32(PlayerStatsBlock{block, kPlayerStatsBytes}, kStatsDisconnects, row.disconnects);
    EXPECT_EQ(IsIncompleter(block), row.incompleter);
  }
  // Without a valid card nobody counts as one.
  EXPECT_FALSE(IsIncompleter(nullptr));
  EXPECT_EQ(LocalRankPoints(nullptr), 0);
}

// Fills the first results with (points, host) and runs the ordering for own points `own`.
RankLobbyChoice Rank(FoundLobbiesServer& server, int32_t own, const std::vector<int32_t>& points,
                     const NetCtrlCardInfo& me = {}, const std::vector<const char*>& hosts = {}) {
  for (size_t i = 0; i < points.size(); ++i)
    server.set(static_cast<int>(i), points[i], i < hosts.size() ? hosts[i] : "");
  RankSearchCriteria c;
  c.ownPoints = own;
  RankLobbyChoice choice;
  RankCandidates(server, c, me, static_cast<int>(points.size()), choice);
  return choice;
}
std::vector<int32_t> Held(const RankLobbyChoice& c) { return {c.candidates, c.candidates + c.count}; }

TEST(RankCandidates, ANearerResultTakesTheFirstHeldCandidateFurtherAwayNotTheFurthest) {
  FoundLobbiesServer server;
  // Eleven results, each nearer than the one before: the eleventh takes the first place.
  std::vector<int32_t> falling;
  for (int i = 0; i < 11; ++i) falling.push_back(50'000 + 20'000 - 1'000 * i);
  EXPECT_EQ(Held(Rank(server, 50'000, falling)), (std::vector<int32_t>{10, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // Twelve falling: the twelfth again takes the first place (the eleventh's, nearer than all the
  // others but still further than the twelfth), not the furthest (the second place).
  falling.push_back(50'000 + 20'000 - 1'000 * 11);
  EXPECT_EQ(Held(Rank(server, 50'000, falling)), (std::vector<int32_t>{11, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // Held distances 5, 9, 1 ...; a result at 4 replaces the 5 (the first greater), not the 9.
  EXPECT_EQ(Held(Rank(server, 0, {5, 9, 1, 1, 1, 1, 1, 1, 1, 1, 4})),
            (std::vector<int32_t>{10, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // Nothing further away: the result is dropped.
  EXPECT_EQ(Held(Rank(server, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1})),
            (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(RankCandidates, ARecentOpponentsLobbyCountsTenThousandFurther) {
  FoundLobbiesServer server;
  NetCtrlCardInfo me;
  me.AddRecentOpponent("Rival");
  // The rival is nearest by points (1,000) but counts 11,000; a later result at 6,000 takes its
  // place, which it could not take from anybody else (all at 5,000).
  std::vector<int32_t> points(10, 5'000);
  points[0] = 1'000;
  points.push_back(6'000);
  EXPECT_EQ(Held(Rank(server, 0, points, me, {"Rival"})),
            (std::vector<int32_t>{10, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // Somebody else of the same points keeps the place.
  EXPECT_EQ(Held(Rank(server, 0, points, me, {"Newcomer"})),
            (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(RankCandidates, AnyThirtyTwoBitRankPointsAreHeldToTheRangeBeforeTheDistance) {
  FoundLobbiesServer server;
  // Own 0: a lobby claiming -2^31 points counts as 0 points, the nearest of all.
  std::vector<int32_t> near(10, 100);
  near.push_back(INT32_MIN);
  EXPECT_EQ(Held(Rank(server, 0, near))[0], 10);
  // Own at the top: 2^31 - 1 counts as the top, distance 0.
  std::vector<int32_t> top(10, kTop - 100);
  top.push_back(INT32_MAX);
  EXPECT_EQ(Held(Rank(server, kTop, top))[0], 10);
  // Own at the top against -2^31: the furthest possible, dropped, with no overflow on the way.
  top.back() = INT32_MIN;
  EXPECT_EQ(Held(Rank(server, kTop, top))[0], 0);
}

TEST(RankCandidates, ALoneLobbyIsChosenWithoutPingsOnlyWhenNeitherSideAsksForAConnection) {
  const struct {
    int32_t ownLevel;
    int16_t lobbyLevel;
    int returned;
    int32_t chosen;
    int pingStarts;
  } rows[] = {
      {0, 0, 0, 0, 0},
      {0, 1, 1, -1, 1},
      {2, 0, 1, -1, 1},
      {4, 4, 1, -1, 1},
  };
  for (const auto& row : rows) {
    FoundLobbiesServer server;
    server.set(0, 1'000, "Solo", row.lobbyLevel);
    RankSearchCriteria c;
    c.connection = row.ownLevel;
    RankLobbyChoice choice;
    EXPECT_EQ(RankCandidates(server, c, {}, 1, choice), row.returned);
    EXPECT_EQ(choice.chosen, row.chosen);
    EXPECT_EQ(server.pingStarts, row.pingStarts);
  }
  // Nothing found: nothing chosen, no pings.
  FoundLobbiesServer server;
  RankLobbyChoice choice;
  EXPECT_EQ(RankCandidates(server, {}, {}, 0, choice), 0);
  EXPECT_EQ(choice.chosen, -1);
  EXPECT_EQ(server.pingStarts, 0);
  // Two lobbies: both pinged.
  server.set(0, 1'000);
  server.set(1, 2'000);
  EXPECT_EQ(RankCandidates(server, {}, {}, 2, choice), 1);
  EXPECT_EQ(server.pinged, (std::vector<int>{0, 1}));
}

TEST(PickByPing, WaitsForHalfThePingsThenTakesTheLowestThatMeetsBothLevels) {
  struct Lobby {
    int32_t ping;
    int16_t level;
  };
  const struct {
    const char* what;
    int32_t ownLevel;
    std::vector<Lobby> lobbies;
    int32_t chosen;
  } rows[] = {
      {"lowest measured", 0, {{50, 0}, {20, 0}, {-1, 0}}, 1},
      {"the lobby's level", 0, {{35, 4}, {80, 0}, {-1, -1}}, 1},
      {"the own level", 3, {{70, 0}, {50, 0}, {10, 0}}, 2},
      {"nobody good enough", 4, {{30, 0}, {45, 0}, {200, 0}}, -1},
      {"never unmeasured", 0, {{-1, -5}, {-1, 0}, {-7, 0}}, -1},
      {"120 ms and more is zero bars", 0, {{500, 0}, {9'999, 0}, {10'000, 0}}, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    FoundLobbiesServer server;
    for (size_t i = 0; i < row.lobbies.size(); ++i)
      server.set(static_cast<int>(i), 0, "", row.lobbies[i].level, row.lobbies[i].ping);
    server.set(3, 0, "", 0, 1);  // a fourth candidate, pinged last
    RankSearchCriteria c;
    c.connection = row.ownLevel;
    RankLobbyChoice choice;
    choice.count = 3;
    choice.candidates[0] = 0;
    choice.candidates[1] = 1;
    choice.candidates[2] = 2;
    // Three candidates: waits while more than one is pending.
    server.pending = 2;
    EXPECT_EQ(PickByPing(server, c, choice), 0);
    EXPECT_EQ(choice.chosen, -1);
    server.pending = 1;
    EXPECT_EQ(PickByPing(server, c, choice), 1);
    EXPECT_EQ(choice.chosen, row.chosen);
  }
}

// The lobby orders on a context of the simulated world: every field of each request.
class LobbyOrders : public ::testing::Test {
 protected:
  void SetUp() override { vt::online::SetCurrentContext(context.get()); }
  void TearDown() override { vt::online::SetCurrentContext(nullptr); }

  // Accepts every order and keeps its request.
  struct Server : FoundLobbiesServer {
    int OrderCreateSession(GAME_RoomParams&) override { return 0; }
    int OrderSearchSession(GAME_SearchRequest&) override { return answer; }
    int OrderConnectSession(GAME_ConnectBlock&) override { return answer; }
    int answer = 0;
  } server;
  vt::online::sim::SimWorld world;
  vt::online::sim::SimPlatform& user = world.addUser({});
  std::unique_ptr<vt::online::OnlineContext> context = std::make_unique<vt::online::OnlineContext>(user);
  const RankSearchCriteria criteria{45'000, 49'999, 40'000, 1, 3, 1};
  const RankSearchLocal local{0x1122334455667788ull, 'J' | 'P' << 8, 1, true};
};

TEST_F(LobbyOrders, CreateFillsTheRankRoomRequest) {
  server.errorCode = 7;
  server.roomParams.name[0] = 'X';
  server.roomParams.privateSlots = 3;
  ASSERT_EQ(CreateLobby(server, criteria, local), 1);
  const GAME_RoomParams& p = server.roomParams;
  EXPECT_EQ(p.playerId, 0x1122334455667788ull);
  EXPECT_EQ(p.name[0], '\0');
  EXPECT_EQ(p.roomFlags, 0x4001);
  EXPECT_EQ(p.gameVersion, 256);
  EXPECT_EQ(p.ignored, 1);
  EXPECT_EQ(p.maxMembers, 2);
  EXPECT_EQ(p.privateSlots, 0);
  EXPECT_EQ(p.spectatorLimit, 0);
  EXPECT_EQ(p.rounds, 2);
  EXPECT_EQ(p.roundTime, 2);
  EXPECT_EQ(p.playerArea, 'J' | 'P' << 8);
  EXPECT_EQ(p.searchAreaFilter, 1);
  EXPECT_EQ(p.rttFilter, 3);
  EXPECT_EQ(p.playerPsr, 45'000);
  EXPECT_EQ(p.searchPsrMax, 49'999);
  EXPECT_EQ(p.searchPsrMin, 40'000);
  EXPECT_EQ(p.incompleteFilter, 1);
  EXPECT_EQ(server.errorCode, 0u);
  EXPECT_EQ(GetNetCtrl()->session.phase, kNetPhaseOrdered);
  // A player who finishes the matches: bit 0 alone.
  RankSearchLocal complete = local;
  complete.incompleter = false;
  CreateLobby(server, criteria, complete);
  EXPECT_EQ(server.roomParams.roomFlags, 0x1);
}

TEST_F(LobbyOrders, SearchFillsTheRankSearchRequest) {
  server.searchRequest.rounds = 9;
  server.searchRequest.rttFilter = 4;
  server.errorCode = 7;
  ASSERT_EQ(SearchLobbies(server, criteria, local), 1);
  const GAME_SearchRequest& q = server.searchRequest;
  EXPECT_EQ(q.gameVersion, 256);
  EXPECT_EQ(q.ignored, 1);
  EXPECT_EQ(q.ownPsr, 45'000);
  EXPECT_EQ(q.psrUpper, 49'999);
  EXPECT_EQ(q.psrLower, 40'000);
  EXPECT_EQ(q.rounds, 0);
  EXPECT_EQ(q.roundTime, 0);
  EXPECT_EQ(q.matchType, 0);
  EXPECT_EQ(q.policyLevel, 0);
  EXPECT_EQ(q.rttFilter, 0);  // the connection level acts through the pings only
  EXPECT_EQ(q.incompleter, 1);
  EXPECT_EQ(q.incompleteFilter, 1);
  EXPECT_EQ(q.playerArea, 'J' | 'P' << 8);
  EXPECT_EQ(q.areaRestriction, 1);
  EXPECT_EQ(server.errorCode, 0u);
  server.answer = 102;
  EXPECT_EQ(SearchLobbies(server, criteria, local), 0);
}

TEST_F(LobbyOrders, JoinFillsTheConnectBlock) {
  NetCtrlCardInfo me;
  me.userId = 0xAABBCCDD00112233ull;
  std::memcpy(me.name, "Joiner", 6);
  me.name[35] = 'x';  // the 8 bytes after the name go along
  me.card.state = kCardValid;
  server.connect.spectatorWish = 1;
  GetNetCtrl()->session.phase = kNetPhaseNone;
  ASSERT_EQ(JoinLobby(server, me, 1, 7), 1);
  const GAME_ConnectBlock& k = server.connect;
  EXPECT_EQ(k.joinerId, 0xAABBCCDD00112233ull);
  EXPECT_STREQ(k.joinerName, "Joiner");
  EXPECT_EQ(k.joinerNameExtra[3], 'x');
  EXPECT_EQ(k.cardValid, 1);
  EXPECT_EQ(k.resultIndex, 7);
  EXPECT_EQ(k.privateWish, 1);  // the main side
  EXPECT_EQ(k.spectatorWish, 0);
  EXPECT_EQ(k.protocolVersion, 256);
  EXPECT_EQ(k.furtherWord, 0);
  EXPECT_EQ(GetNetCtrl()->session.phase, kNetPhaseOrdered);
  me.card.state = kCardNone;
  server.answer = 100;
  GetNetCtrl()->session.phase = kNetPhaseNone;
  EXPECT_EQ(JoinLobby(server, me, 0, 0), 0);
  EXPECT_EQ(server.connect.cardValid, 0);
  EXPECT_EQ(GetNetCtrl()->session.phase, kNetPhaseNone);
}

TEST(RecentOpponents, FiveNamesRoundRobinComparedOnThirtyOneCharacters) {
  NetCtrlCardInfo me;
  EXPECT_EQ(me.IsRecentOpponent(""), 0);  // an unwritten entry names nobody
  for (const char* name : {"A", "B", "C", "D", "E", "F"}) me.AddRecentOpponent(name);
  EXPECT_EQ(me.IsRecentOpponent("A"), 0);  // the sixth took the first entry
  for (const char* name : {"B", "C", "D", "E", "F"}) EXPECT_EQ(me.IsRecentOpponent(name), 1) << name;
  EXPECT_EQ(me.recentIndex, 1);
  const char* longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";  // 36 characters
  me.AddRecentOpponent(longName);
  EXPECT_EQ(me.recentOpponents[1][31], '\0');
  EXPECT_EQ(me.IsRecentOpponent("ABCDEFGHIJKLMNOPQRSTUVWXYZ01234-else"), 1);
  EXPECT_EQ(me.IsRecentOpponent("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"), 0);
  me.Reset();
  EXPECT_EQ(me.recentIndex, 0);
}

}  // namespace
}  // namespace rank_search_criteria_test
