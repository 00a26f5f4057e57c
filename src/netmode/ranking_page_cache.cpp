// The ranking page service's cache over the context's ranking object (see ranking_page_cache.h).
#include "netmode/ranking_page_cache.h"

#include <cstring>

#include "online/leaderboard_ranking.h"
#include "online/networker.h"
#include "online/qz_null_services.h"

namespace ranking_page_cache {
namespace {

// The key the screen asked for last; the rows it draws are looked up under it.
BoardKey RequestedKey(const GAMESTEAM_CRanking& ranking) {
  return ranking.cache() != nullptr ? ranking.cache()->requestedKey : 0;
}

// Empties the cache: no rows, count and own position 0, not valid.
void DropRows(RankingRowCache& cache) {
  cache.entryCount = 0;
  cache.ownPosition = 0;
  cache.flags &= ~kCacheRowsValid;
  cache.rows.clear();
}

}  // namespace
}  // namespace ranking_page_cache

void RankingRowCachePages::FetchRows() {
  if (GAMESTEAM_CRanking* ranking = GetRanking()) ranking->FetchRows();
}

bool RankingRowCachePages::Failed() {
  const GAMESTEAM_CRanking* ranking = GetRanking();
  return ranking != nullptr && ranking->cache() != nullptr && (ranking->cache()->flags & kCacheReadFailed) != 0;
}

void RankingRowCachePages::Restart() {
  GAMESTEAM_CRanking* ranking = GetRanking();
  if (ranking == nullptr) return;
  ranking->GetReader();  // made on first use
  RankingRowCache& cache = ranking->EnsureCache();
  cache.flags = (cache.flags & ~kCacheReadFailed) | kCacheIgnoreFailures;
  ranking_page_cache::DropRows(cache);
}

bool RankingRowCachePages::FriendsReady() {
  QZ_CFriendList* friends = GetFriendList();
  if (friends == nullptr) return false;
  friends->Refresh();
  return friends->IsReady() != 0;
}

void RankingRowCachePages::LocateOwnRowByName() {
  GAMESTEAM_CRanking* ranking = GetRanking();
  QZSTEAM_CNetworker* networker = GetContextNetworker();
  if (ranking == nullptr || networker == nullptr) return;
  RankingCacheRow own;
  own.userId = networker->GetSteamID();
  const char* name = networker->GetPersonaName();
  CopyRowName(own.name, name, std::strlen(name) + 1);
  ranking->LocateRowByName(own);
}

int RankingRowCachePages::RequestAroundUser(uint16_t board) {
  GAMESTEAM_CRanking* ranking = GetRanking();
  if (ranking == nullptr) return -1;
  RankingReadRequest request;
  request.flags = kReadAroundUser;
  ranking_page_cache::DropRows(ranking->EnsureCache());
  return ranking->RequestRows(board, request);
}

void RankingRowCachePages::RequestPage(uint16_t board, int position, bool friends) {
  GAMESTEAM_CRanking* ranking = GetRanking();
  if (ranking == nullptr) return;
  const BoardKey key = board | (friends ? kBoardKeyFriends : 0);
  RankingReadRequest request;
  RankingRange range;
  if (friends) {
    request.flags = kReadFriends;
  } else {
    ranking->TrimRows(position, key);
  }
  if (!ranking->PlanRequest(range, position, key)) return;
  if (!friends) {
    request.firstRank = static_cast<uint32_t>(range.firstRank);
    request.count = static_cast<uint32_t>(range.count);
  }
  // A busy reader refuses (-100); the plan asks again next frame.
  ranking->RequestRows(board, request);
}

int RankingRowCachePages::EntryCount() {
  const GAMESTEAM_CRanking* ranking = GetRanking();
  if (ranking == nullptr) return -1;
  return ranking->GetEntryCount(ranking_page_cache::RequestedKey(*ranking));
}

int RankingRowCachePages::OwnPosition() {
  const GAMESTEAM_CRanking* ranking = GetRanking();
  if (ranking == nullptr || ranking->cache() == nullptr) return 0;
  return ranking->cache()->ownPosition;
}

bool RankingRowCachePages::FindRow(int position, RankingPageRow& out) {
  out = RankingPageRow{};
  GAMESTEAM_CRanking* ranking = GetRanking();
  if (ranking == nullptr) return false;
  const RankingCacheRow& row = ranking->FindRowByPosition(position, ranking_page_cache::RequestedKey(*ranking));
  if (row.globalRank == 0) return false;
  out.globalRank = row.globalRank;
  static_assert(sizeof out.name > sizeof row.name);
  std::memcpy(out.name, row.name, sizeof row.name);
  out.name[sizeof row.name - 1] = '\0';
  out.value1 = row.value1;
  out.score = static_cast<uint64_t>(row.score);
  out.value2 = row.value2;
  // The detail record's word: the first two reserved words (the cache keeps them 0).
  out.reserved = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(row.reserved[0])) |
                                      static_cast<uint64_t>(static_cast<uint32_t>(row.reserved[1])) << 32);
  return true;
}

RankingRowCachePages& GetRankingRowCachePages() {
  static RankingRowCachePages pages;
  return pages;
}
