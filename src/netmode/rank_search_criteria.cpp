// The rank search's criteria, lobby orders and lobby choice.
#include "netmode/rank_search_criteria.h"

#include <algorithm>

#include "netmode/menu_snapshots.h"
#include "netmode/player_stats.h"
#include "netmode/rank_record.h"
#include "online/net_ctrl.h"
#include "online/network_server.h"

namespace rank_search_criteria {
namespace {
// A recent opponent's lobby counts as this many points further away.
constexpr int64_t kRecentOpponentPenalty = 10'000;
// The protocol version word the rank room orders carry.
constexpr uint16_t kRankGameVersion = 256;
constexpr uint16_t kRankRoomFlag = 0x1;
constexpr uint16_t kIncompleterFlag = 0x4000;
// The best ping a candidate must beat at first (milliseconds).
constexpr int32_t kWorstPing = 10'000;
}  // namespace
}  // namespace rank_search_criteria

int32_t ClampSearchPoints(int64_t points) {
  return static_cast<int32_t>(std::clamp<int64_t>(points, 0, kRankSearchPointsMax));
}

RankSearchCriteria ComputeCriteria(int32_t ownPoints, const RankSearchSettings& settings, int widening) {
  RankSearchCriteria c;
  const int64_t r = ClampSearchPoints(ownPoints);
  c.ownPoints = static_cast<int32_t>(r);
  int64_t upper = kRankSearchPointsMax;
  int64_t lower = 0;
  if (settings.rankPointRange == kRankRangeAboutTheSame) {
    const int cls = GetRankClass(static_cast<int32_t>(r));
    if (widening <= 0) {
      upper = RankClassEndPoints(cls);
      lower = RankClassStartPoints(cls);
    } else if (widening == 1) {
      const int above = ClampRankClass(cls + 1);
      const int below = ClampRankClass(cls - 1);
      upper = RankClassEndPoints(above) - RankClassSize(above) / 2;
      lower = cls == 0 ? 0 : RankClassStartPoints(below) + RankClassSize(below) / 2;
    } else {
      upper = RankClassEndPoints(ClampRankClass(cls + 2));
      lower = RankClassStartPoints(ClampRankClass(cls - 2));
    }
    // The two top classes have no ceiling.
    if (cls >= 21) upper = kRankSearchPointsMax;
  } else if (settings.rankPointRange == kRankRangeHigher) {
    static constexpr int64_t kMargin[4] = {10'000, 5'000, 3'000, 1};
    lower = r + kMargin[std::clamp(widening, 0, 3)];
  }
  c.upper = static_cast<int32_t>(std::min<int64_t>(upper, kRankSearchPointsMax));
  c.lower = static_cast<int32_t>(std::max<int64_t>(lower, 0));
  c.sameArea = settings.area == 1 ? 1 : 0;
  c.connection = settings.connection >= 1 && settings.connection <= 4 ? settings.connection : 0;
  c.completion = settings.completion == 1 ? 1 : 0;
  return c;
}

bool IsIncompleter(const uint8_t* stats) {
  if (stats == nullptr) return false;
  const ConstPlayerStatsBlock block{stats, kPlayerStatsBytes};
  const int64_t played = GetStatsU32(block, kStatsRankPlayed);
  const int64_t disconnects = GetStatsU32(block, kStatsDisconnects);
  return (played + 10) * 100 / (played + disconnects + 10) <= 85;
}

int32_t LocalRankPoints(const uint8_t* stats) {
  if (stats == nullptr) return 0;
  return ClampSearchPoints(GetStatsU32(ConstPlayerStatsBlock{stats, kPlayerStatsBytes}, kStatsRankPoints));
}

int CreateLobby(GAME_CNetworkServer& server, const RankSearchCriteria& criteria,
                const RankSearchLocal& local) {
  using namespace rank_search_criteria;
  GAME_RoomParams& p = server.roomParams;
  p = GAME_RoomParams{};
  p.playerId = local.userId;
  p.roomFlags = static_cast<uint16_t>(kRankRoomFlag | (local.incompleter ? kIncompleterFlag : 0));
  p.gameVersion = kRankGameVersion;
  p.ignored = local.mainSide;
  p.maxMembers = 2;
  p.privateSlots = 0;
  p.spectatorLimit = 0;
  p.rounds = 2;
  p.roundTime = 2;
  p.playerArea = local.area;
  p.searchAreaFilter = static_cast<uint16_t>(criteria.sameArea);
  p.rttFilter = static_cast<uint16_t>(criteria.connection);
  p.playerPsr = criteria.ownPoints;
  p.searchPsrMax = criteria.upper;
  p.searchPsrMin = criteria.lower;
  p.incompleteFilter = static_cast<uint16_t>(criteria.completion);
  return server.OrderCreateSessionEx() == 0 ? 1 : 0;
}

int SearchLobbies(GAME_CNetworkServer& server, const RankSearchCriteria& criteria,
                  const RankSearchLocal& local) {
  using namespace rank_search_criteria;
  GAME_SearchRequest& q = server.searchRequest;
  q = GAME_SearchRequest{};
  q.gameVersion = kRankGameVersion;
  q.ignored = local.mainSide;
  q.ownPsr = criteria.ownPoints;
  q.psrUpper = criteria.upper;
  q.psrLower = criteria.lower;
  // Rounds, round time, match type (rank), policy level and the RTT filter stay 0: the connection
  // level acts through the ping test only.
  q.incompleter = static_cast<uint16_t>(criteria.completion);
  q.incompleteFilter = local.incompleter ? 1 : 0;
  q.playerArea = local.area;
  q.areaRestriction = static_cast<uint16_t>(criteria.sameArea);
  server.errorCode = 0;
  return server.OrderSearchSession(q) == 0 ? 1 : 0;
}

int JoinLobby(GAME_CNetworkServer& server, const NetCtrlCardInfo& me, uint8_t mainSide, int32_t chosen) {
  // The user id, the 40-byte name, the card-valid word and version 256; then the lobby and the
  // main side in the byte after it (a rank room has no private seats, so the host seats the
  // joiner normally whatever that byte says).
  server.PrepareJoinData(me);
  server.connect.resultIndex = static_cast<uint8_t>(chosen);
  server.connect.privateWish = mainSide;
  server.errorCode = 0;
  if (server.OrderConnectSession(server.connect) != 0) return 0;
  if (NetCtrl* ctrl = GetNetCtrl()) ctrl->session.phase = kNetPhaseOrdered;
  return 1;
}

int RankCandidates(GAME_CNetworkServer& server, const RankSearchCriteria& criteria, const NetCtrlCardInfo& me,
                   int resultCount, RankLobbyChoice& choice) {
  using namespace rank_search_criteria;
  choice.count = 0;
  choice.chosen = -1;
  int64_t distance[kRankCandidateMax] = {};
  const int results = std::clamp(resultCount, 0, kSearchResultNodes);
  for (int i = 0; i < results; ++i) {
    const GAME_SearchResultNode* node = server.GetSearchResult(i);
    if (node == nullptr) break;
    // Both sides held to the search range first: another host's number is any 32-bit value.
    int64_t d =
        static_cast<int64_t>(ClampSearchPoints(criteria.ownPoints)) - ClampSearchPoints(node->GetPlayerPsr());
    if (d < 0) d = -d;
    if (me.IsRecentOpponent(node->GetHostName()) != 0) d += kRecentOpponentPenalty;
    if (choice.count < kRankCandidateMax) {
      choice.candidates[choice.count] = i;
      distance[choice.count] = d;
      ++choice.count;
      continue;
    }
    // The first held candidate further away gives way (not the furthest).
    for (int k = 0; k < kRankCandidateMax; ++k) {
      if (distance[k] > d) {
        choice.candidates[k] = i;
        distance[k] = d;
        break;
      }
    }
  }
  if (choice.count == 0) return 0;
  if (choice.count == 1 && criteria.connection == 0) {
    const GAME_SearchResultNode* lone = server.GetSearchResult(choice.candidates[0]);
    if (lone != nullptr && lone->GetRttFilter() == 0) {
      choice.chosen = choice.candidates[0];
      return 0;
    }
  }
  server.StartPings(choice.count, choice.candidates);
  return 1;
}

int PickByPing(GAME_CNetworkServer& server, const RankSearchCriteria& criteria, RankLobbyChoice& choice) {
  using namespace rank_search_criteria;
  const int count = std::clamp(choice.count, 0, kRankCandidateMax);
  if (server.UpdatePings() > count / 2) return 0;
  int32_t best = kWorstPing;
  for (int k = 0; k < count; ++k) {
    const GAME_SearchResultNode* node = server.GetSearchResult(choice.candidates[k]);
    if (node == nullptr) continue;
    const int32_t ping = node->GetPing();
    // Not measured (negative): never taken, whatever levels the lobby claims.
    if (ping < 0 || ping >= best) continue;
    const int32_t bars = PingBars(ping);
    if (bars >= node->GetRttFilter() && bars >= criteria.connection) {
      choice.chosen = choice.candidates[k];
      best = ping;
    }
  }
  return 1;
}
