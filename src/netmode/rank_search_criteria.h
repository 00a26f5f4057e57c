// What a rank search looks for and how it picks: the player's search settings, the rank-point
// window they give at each widening level, the completion test, the own lobby's create request,
// the search request, the ordering of the lobbies found, the ping test and the join.
//
// Found lobbies are written by other players, who may be hostile: their rank points are taken as
// any 32-bit number and held to 0..10,000,000 before anything is computed from them.
#pragma once

#include <cstdint>

#include "netmode/rank_search_settings.h"

class GAME_CNetworkServer;
struct NetCtrlCardInfo;

inline constexpr int32_t kRankRangeAnyone = 0;
inline constexpr int32_t kRankRangeAboutTheSame = 1;
inline constexpr int32_t kRankRangeHigher = 2;

// Rank points as a search uses them (own and found): 0..10,000,000.
inline constexpr int32_t kRankSearchPointsMax = 10'000'000;
int32_t ClampSearchPoints(int64_t points);

struct RankSearchCriteria {
  int32_t ownPoints = 0;
  int32_t upper = 0;  // rank-point window of the opponents
  int32_t lower = 0;
  int32_t sameArea = 0;
  int32_t connection = 0;  // 0, or 1-4 ping bars
  int32_t completion = 0;
  bool operator==(const RankSearchCriteria&) const = default;
};

// The window for own points and the settings at widening level `widening` (0, 1, 2, 3 and above).
RankSearchCriteria ComputeCriteria(int32_t ownPoints, const RankSearchSettings& settings, int widening);

// A player who gave up too many rank matches: (P + 10) x 100 / (P + D + 10) <= 85 for P matches
// played and D disconnects. `stats` is the local card's statistics block; null (no valid card)
// never counts.
bool IsIncompleter(const uint8_t* stats);
// The local player's rank points from the card's block; 0 without a valid card.
int32_t LocalRankPoints(const uint8_t* stats);

// Lobbies found and chosen. The candidates are indices into the server's search results.
inline constexpr int kRankCandidateMax = 10;
struct RankLobbyChoice {
  int32_t count = 0;
  int32_t candidates[kRankCandidateMax] = {};
  int32_t chosen = -1;
};

// The local values the lobby orders carry besides the criteria.
struct RankSearchLocal {
  uint64_t userId = 0;
  uint16_t area = 0;  // two letters, the first in the low byte
  uint8_t mainSide = 0;
  bool incompleter = false;
};

// Each fills its request and gives the order, with the server's error code cleared first; 1 when
// the order was accepted.
int CreateLobby(GAME_CNetworkServer& server, const RankSearchCriteria& criteria,
                const RankSearchLocal& local);
int SearchLobbies(GAME_CNetworkServer& server, const RankSearchCriteria& criteria,
                  const RankSearchLocal& local);
int JoinLobby(GAME_CNetworkServer& server, const NetCtrlCardInfo& me, uint8_t mainSide, int32_t chosen);

// Orders the first `resultCount` results by their distance in rank points (a recent opponent's
// lobby 10,000 further) into at most ten candidates. 0: no ping test needed (`chosen` is the lone
// lobby that asks for no connection, or -1 when nothing was found); 1: ping tests were started.
int RankCandidates(GAME_CNetworkServer& server, const RankSearchCriteria& criteria, const NetCtrlCardInfo& me,
                   int resultCount, RankLobbyChoice& choice);
// 0 while more than half the candidates' pings are pending; then 1 with `chosen` the candidate of
// lowest ping whose bars meet both its own and the lobby's required level (-1 when none does).
int PickByPing(GAME_CNetworkServer& server, const RankSearchCriteria& criteria, RankLobbyChoice& choice);
