// The ranking screens' calls on the current online context's ranking object and its row cache,
// in plain types. The page service's cache (ranking_page_cache.h) forwards to these; they sit in
// a file of their own because the leaderboard reader's row type and the lobby snapshots' display
// row share a name and cannot meet in one translation unit.
//
// Without an online context every call answers as a cache that never read anything.
#pragma once

#include <cstdint>

namespace ranking_row_reads {

// A cached row as the page service shows it.
struct CachedRow {
  int32_t globalRank = 0;  // 0: no row
  char name[32] = {};
  int32_t value1 = 0;
  int32_t value2 = 0;
  int64_t score = 0;
  int64_t detailWord = 0;  // the detail record's word: the row's first two reserved words
  uint64_t userId = 0;
};

// Per frame: merge what the leaderboard reader delivered.
void FetchRows();
// The cache's failed flag.
bool Failed();
// The reader made; failed flag cleared, failures not recorded, count and own position 0, not
// valid, no rows.
void Restart();
// The friend list refreshed, then whether it is ready.
bool FriendsReady();
// Own position from the local user's name among the cached rows (no read).
void LocateOwnRowByName();
// Empties the cache and reads the rows around the local user on `board`: 0 when the reader took
// it, -100 busy, -1 no reader.
int RequestAroundUser(uint16_t board);
// Global lists: trims around `position`, plans and reads the range the cache lacks. Friends
// lists: reads the list once per board.
void RequestPage(uint16_t board, int position, bool friends);
// The entry count of the board last requested while the cache holds it; -1 otherwise.
int EntryCount();
// The own position (1-based; 0 unknown).
int OwnPosition();
// The row at 0-based `position` of the board last requested; false when there is none.
bool FindRow(int position, CachedRow& out);

}  // namespace ranking_row_reads
