// The game's ranking service: access to the leaderboard reader and writer, the builders of the
// upload requests the game sends, and a cache of display rows for one board at a time, sorted by
// rank, so that the ranking screens page through boards of many thousand entries asking only for
// the ranges they lack (31 entries at a time) and forget rows far from where the user looks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "online/leaderboard.h"

struct NetPeer;

// A board number in the low 16 bits, the friends-list flag in bit 16; higher bits carried along.
using BoardKey = uint32_t;
inline constexpr BoardKey kBoardKeyFriends = 0x10000;
inline constexpr BoardKey kBoardKeyMatchMask = 0x1FFFF;
inline constexpr bool BoardKeysMatch(BoardKey a, BoardKey b) {
  return (a & kBoardKeyMatchMask) == (b & kBoardKeyMatchMask);
}

struct RankingCacheRow {
  char name[32] = {};  // at most 31 bytes, cut on a character boundary, zero-filled
  uint64_t userId = 0;
  struct Block {
    uint64_t userId = 0;
    uint64_t contentHandle = 0;
    uint8_t reserved[112] = {};
  } block;
  int32_t globalRank = 0;  // 1 is the top
  int32_t position = 0;    // global lists rank - 1; friends lists the index in rank order
  int32_t value1 = 0;
  int32_t value2 = 0;
  int32_t value3 = 0;
  int32_t reserved[3] = {};
  int64_t score = 0;
};

enum RankingCacheFlag : uint32_t { kCacheRowsValid = 1, kCacheReadFailed = 2, kCacheIgnoreFailures = 4 };

struct RankingRowCache {
  int32_t entryCount = 0;    // the board's total (global lists) or the rows held (friends lists)
  int32_t ownPosition = 0;   // the own rank of an around-user read, or LocateRowByName's index
  BoardKey cachedKey = 0;    // whose rows are held; board and friends flag 0 once invalidated
  BoardKey requestedKey = 0; // the board last selected or requested
  std::vector<RankingCacheRow> rows;  // sorted by rank
  uint32_t flags = 0;
};

// {first rank, count} of a read the cache lacks.
struct RankingRange {
  int32_t firstRank = 0;
  int32_t count = 0;
};

// The detail values a rank-match result goes up with.
struct RankScoreInput {
  uint8_t character = 0;
  int64_t bestValue = 0;
  int64_t winRate = 0;
  uint8_t reserved0 = 0;
  int64_t reserved1 = 0;
  uint32_t reserved2 = 0;
  uint32_t secondPoints = 0;
  uint32_t points = 0;
  uint32_t counter = 0;
};

// Board numbers the builders use.
inline constexpr uint32_t kBoardArcadeScore = 1;
inline constexpr uint32_t kBoardRankMatch = 2;
inline constexpr uint32_t kBoardPerCharacterPoints = 3;  // + character
inline constexpr uint32_t kBoardCharacterScore = 53;     // + character
inline constexpr uint32_t kBoardArcadePairA = 77;
inline constexpr uint32_t kBoardArcadePairB = 78;        // + character

class GAMESTEAM_CRanking {
 public:
  GAMESTEAM_CRanking() = default;

  QZSTEAM_CRankingReader* GetReader();
  QZSTEAM_CRankingWriter* GetWriter();
  // Stores the board number into `word` and returns its address (the reader's board pointer).
  uint32_t* WrapBoardIndex(uint32_t* word, uint32_t board);

  // The builders zero `out` first and return it (null where they build nothing). They set the
  // upload method of the next upload: keep best for arcade scores, force update for the rest.
  ScoreUploadRequest* MakeArcadeScoreUpload(ScoreUploadRequest* out, int64_t score, uint32_t number);
  ScoreUploadRequest* MakeArcadeScoreUploadPair(ScoreUploadRequest* out, int64_t score, uint32_t number);
  ScoreUploadRequest* MakeCharacterScoreUpload(ScoreUploadRequest* out, int64_t score, uint32_t number);
  // Only for the local peer of the net session; null for any other.
  ScoreUploadRequest* MakeRankMatchUpload(const RankScoreInput& input, ScoreUploadRequest* out, const NetPeer* peer);
  ScoreUploadRequest* MakeRankMatchUploadSet(const RankScoreInput& input, ScoreUploadRequest* out,
                                             const NetPeer* peer);
  ScoreUploadRequest* MakeDetailUpload(ScoreUploadRequest* out, int kind, int64_t value, const NetPeer* peer);

  // Row cache. The screens' order: FetchRows each frame; when the cursor needs rows, TrimRows
  // around the new position, PlanRequest, and RequestRows when it answers true.
  void SelectBoard(BoardKey key);
  // The entry count when the cache holds `key`'s rows, else -1.
  int32_t GetEntryCount(BoardKey key) const;
  // -1 without a reader; 0 when the reader took the request, else -100.
  int RequestRows(uint32_t board, const RankingReadRequest& request);
  // Merges what the reader fetched; a failed read sets flag 2 (unless flag 4 is set).
  void FetchRows();
  void AddFetchedRows(const leaderboard::RankingRow* rows, int count, const RankingReadSummary& summary);
  // The first cached row at `position` when the cache holds `key`, else a row of zeros.
  const RankingCacheRow& FindRowByPosition(int32_t position, BoardKey key);
  // Own position = 1 + the index of the first row with the same name, or 0. Returns 0.
  int LocateRowByName(const RankingCacheRow& row);
  // Whether a read is needed for `position`, and for global lists which range.
  bool PlanRequest(RankingRange& out, int32_t position, BoardKey key) const;
  // The read that extends the run of rows around `position` on a board of `entryCount` entries.
  static bool FindWindow(const std::vector<RankingCacheRow>& rows, int32_t entryCount, int32_t position,
                         RankingRange& out);
  // Drops rows more than 100 positions from `position` (global lists only).
  void TrimRows(int32_t position, BoardKey key);

  const RankingRowCache* cache() const { return cache_.get(); }
  RankingRowCache& EnsureCache();

 private:
  std::unique_ptr<RankingRowCache> cache_;
  RankingCacheRow zeroRow_;
  std::vector<leaderboard::RankingRow> fetched_;  // what FetchRows asks the reader for, kept between frames
};

// A name into a 32-byte row: at most 31 bytes, never splitting a double-byte character, the rest
// zero.
void CopyRowName(char (&out)[32], const char* name, size_t capacity);

// The current context's ranking object (made on first use; nullptr without a context).
GAMESTEAM_CRanking* GetRanking();
