// The ranking screens' calls on the context's row cache (see ranking_row_reads.h).
#include "netmode/ranking_row_reads.h"

#include <cstring>

#include "online/leaderboard_ranking.h"
#include "online/networker.h"
#include "online/qz_null_services.h"

namespace ranking_row_reads {
namespace {

// The key the screen asked for last; its rows are the ones shown.
BoardKey RequestedKey(const GAMESTEAM_CRanking& ranking) {
  // 0 before the ranking object has made its cache. EntryCount and FindRow pass this key, so until
  // then they look up key 0.
  return ranking.cache() != nullptr ? ranking.cache()->requestedKey : 0;
}

// No rows, count and own position 0, not valid.
void DropRows(RankingRowCache& cache) {
  // The failure bits are left as they are; only the valid bit, the counts and the rows go. A
  // caller that must reset failures does so itself, as Restart does.
  cache.entryCount = 0;
  cache.ownPosition = 0;
  cache.flags &= ~kCacheRowsValid;
  cache.rows.clear();
}

}  // namespace

void FetchRows() {
  if (GAMESTEAM_CRanking* ranking = GetRanking()) ranking->FetchRows();
}

bool Failed() {
  const GAMESTEAM_CRanking* ranking = GetRanking();
  // False without a ranking object or before its cache exists.
  return ranking != nullptr && ranking->cache() != nullptr &&
         (ranking->cache()->flags & kCacheReadFailed) != 0;
}

void Restart() {
  GAMESTEAM_CRanking* ranking = GetRanking();
  if (ranking == nullptr) return;
  // Called for its effect of making the reader; the result is not kept.
  ranking->GetReader();
  RankingRowCache& cache = ranking->EnsureCache();
  // Clears the failed bit and sets the ignore bit in one step, keeping every other flag bit, so an
  // earlier failure no longer shows through Failed.
  cache.flags = (cache.flags & ~kCacheReadFailed) | kCacheIgnoreFailures;
  DropRows(cache);
}

bool FriendsReady() {
  QZ_CFriendList* friends = GetFriendList();
  if (friends == nullptr) return false;
  friends->Refresh();
  // The refresh comes first on every call, so a list that became ready is reported in the same
  // call.
  return friends->IsReady() != 0;
}

void LocateOwnRowByName() {
  GAMESTEAM_CRanking* ranking = GetRanking();
  QZSTEAM_CNetworker* networker = GetContextNetworker();
  if (ranking == nullptr || networker == nullptr) return;
  RankingCacheRow own;
  own.userId = networker->GetSteamID();
  const char* name = networker->GetPersonaName();
  // The length passed counts the terminator, so the whole name arrives with its end.
  CopyRowName(own.name, name, std::strlen(name) + 1);
  ranking->LocateRowByName(own);
}

int RequestAroundUser(uint16_t board) {
  GAMESTEAM_CRanking* ranking = GetRanking();
  if (ranking == nullptr) return -1;
  RankingReadRequest request;
  request.flags = kReadAroundUser;
  // The cache is emptied before the request whatever its outcome, so a refused read (-100) still
  // leaves no rows and a count of 0.
  DropRows(ranking->EnsureCache());
  return ranking->RequestRows(board, request);
}

void RequestPage(uint16_t board, int position, bool friends) {
  GAMESTEAM_CRanking* ranking = GetRanking();
  if (ranking == nullptr) return;
  // A friends list is keyed by the board with kBoardKeyFriends added, so a board's global and
  // friends rows never share a key.
  const BoardKey key = board | (friends ? kBoardKeyFriends : 0);
  if (!friends) ranking->TrimRows(position, key);
  RankingRange range;
  // No read is issued when the plan finds nothing to read.
  if (!ranking->PlanRequest(range, position, key)) return;
  RankingReadRequest request;
  if (friends) {
    request.flags = kReadFriends;
  } else {
    request.firstRank = static_cast<uint32_t>(range.firstRank);
    request.count = static_cast<uint32_t>(range.count);
  }
  // A busy reader refuses; the plan asks again next frame.
  ranking->RequestRows(board, request);
}

int EntryCount() {
  const GAMESTEAM_CRanking* ranking = GetRanking();
  return ranking != nullptr ? ranking->GetEntryCount(RequestedKey(*ranking)) : -1;
}

int OwnPosition() {
  const GAMESTEAM_CRanking* ranking = GetRanking();
  return ranking != nullptr && ranking->cache() != nullptr ? ranking->cache()->ownPosition : 0;
}

bool FindRow(int position, CachedRow& out) {
  out = CachedRow{};
  GAMESTEAM_CRanking* ranking = GetRanking();
  if (ranking == nullptr) return false;
  const RankingCacheRow& row = ranking->FindRowByPosition(position, RequestedKey(*ranking));
  // globalRank 0 is the lookup's empty answer; `out` stays the zero row set at the top.
  if (row.globalRank == 0) return false;
  out.globalRank = row.globalRank;
  static_assert(sizeof out.name == sizeof row.name);
  std::memcpy(out.name, row.name, sizeof out.name);
  // The last byte is forced to 0, so the name ends even when the cached 32 bytes are full.
  out.name[sizeof out.name - 1] = '\0';
  out.value1 = row.value1;
  out.value2 = row.value2;
  out.score = row.score;
  out.userId = row.userId;
  // reserved[0] is the low half and reserved[1] the high half. Each is taken as 32 unsigned bits
  // first so the low word cannot spread sign bits into the high one: words 0xFFFFFFFF and 2 give
  // 0x2FFFFFFFF.
  out.detailWord = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(row.reserved[0])) |
                                        static_cast<uint64_t>(static_cast<uint32_t>(row.reserved[1])) << 32);
  return true;
}

}  // namespace ranking_row_reads
