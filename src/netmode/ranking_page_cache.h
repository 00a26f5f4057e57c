// The ranking page service's cache: the lobby screens' `RankingPageCache` over the current online
// context's ranking object (its row cache of one board at a time). The page service drives it in
// the ranking screen's order: each frame the reader's rows are taken in; when the cursor needs
// rows the cache is trimmed around it, the missing range planned and read; the screen draws from
// the cached rows, the board's entry count and the local user's position.
//
// Without an online context every call answers as a cache that never read anything. The calls
// on the ranking object live in ranking_row_reads.cpp.
#pragma once

#include "netmode/menu_snapshots.h"

class RankingRowCachePages : public RankingPageCache {
 public:
  void FetchRows() override;
  bool Failed() override;
  void Restart() override;
  bool FriendsReady() override;
  void LocateOwnRowByName() override;
  int RequestAroundUser(uint16_t board) override;
  void RequestPage(uint16_t board, int position, bool friends) override;
  int EntryCount() override;
  int OwnPosition() override;
  bool FindRow(int position, RankingPageRow& out) override;
};

// The one the online wiring installs with SetRankingService.
RankingRowCachePages& GetRankingRowCachePages();
