// The ranking page service's cache over the context's ranking object (see ranking_page_cache.h).
#include "netmode/ranking_page_cache.h"

#include <cstring>

#include "netmode/ranking_row_reads.h"

// Each override forwards to ranking_row_reads, which keeps the leaderboard reader's row type out
// of this translation unit. Those calls are also what answer as an empty cache when no ranking
// object exists.
void RankingRowCachePages::FetchRows() { ranking_row_reads::FetchRows(); }
bool RankingRowCachePages::Failed() { return ranking_row_reads::Failed(); }
void RankingRowCachePages::Restart() { ranking_row_reads::Restart(); }
bool RankingRowCachePages::FriendsReady() { return ranking_row_reads::FriendsReady(); }
void RankingRowCachePages::LocateOwnRowByName() { ranking_row_reads::LocateOwnRowByName(); }
int RankingRowCachePages::RequestAroundUser(uint16_t board) {
  return ranking_row_reads::RequestAroundUser(board);
}
void RankingRowCachePages::RequestPage(uint16_t board, int position, bool friends) {
  ranking_row_reads::RequestPage(board, position, friends);
}
int RankingRowCachePages::EntryCount() { return ranking_row_reads::EntryCount(); }
int RankingRowCachePages::OwnPosition() { return ranking_row_reads::OwnPosition(); }

// `out` is zeroed first, so a missing row leaves a zero row (globalRank 0) beside the false
// result. The cached detail word lands in `reserved`, and the signed score is carried over bit for
// bit as unsigned.
bool RankingRowCachePages::FindRow(int position, RankingPageRow& out) {
  out = RankingPageRow{};
  ranking_row_reads::CachedRow row;
  if (!ranking_row_reads::FindRow(position, row)) return false;
  out.globalRank = row.globalRank;
  // The display name is wider than the cached one. Copying just the cached 32 bytes into the
  // zeroed `out` keeps its tail zero, and the cached name already ends in a terminator.
  static_assert(sizeof out.name > sizeof row.name);
  std::memcpy(out.name, row.name, sizeof row.name);
  out.value1 = row.value1;
  out.score = static_cast<uint64_t>(row.score);
  out.value2 = row.value2;
  out.reserved = row.detailWord;
  out.userId = row.userId;
  return true;
}

// A function-local static, built on the first call and shared by every caller.
RankingRowCachePages& GetRankingRowCachePages() {
  static RankingRowCachePages pages;
  return pages;
}
