// The game's ranking service: request builders and the row cache.
#include "online/leaderboard_ranking.h"

#include <algorithm>
#include <cstring>

#include "online/net_ctrl.h"
#include "online/online_objects.h"
#include "platform/path_translate.h"

namespace leaderboard_ranking {
namespace {

// True only when a net control exists and the peer is its session's local peer; a null peer is
// never local.
bool IsLocalPeer(const NetPeer* peer) {
  NetCtrl* ctrl = GetNetCtrl();
  return peer != nullptr && ctrl != nullptr && peer == ctrl->session.local;
}

// Zeroes the request and records the upload method in the shared leaderboard state rather than in
// the request, so the method applies to whatever upload goes next; with no state the method is not
// recorded.
ScoreUploadRequest* Begin(ScoreUploadRequest* out, LeaderboardState* state, vt::online::UploadMethod method) {
  *out = ScoreUploadRequest{};
  if (state != nullptr) state->uploadMethod = method;
  return out;
}

// Takes the next free slot and bumps the count; the builders here add at most four entries to a
// freshly zeroed request.
ScoreUploadEntry& AddEntry(ScoreUploadRequest& out, uint32_t board, int64_t score) {
  const uint32_t i = out.count++;
  out.boards[i].board = board;
  out.entries[i].score = score;
  return out.entries[i];
}

// An entry whose detail 0 carries the caller's number (a character index), overwritten.
void AddNumberedEntry(ScoreUploadRequest& out, uint32_t board, int64_t score, uint32_t number) {
  ScoreUploadEntry& e = AddEntry(out, board, score);
  e.details[0] = number;
  e.overwrite[0] = 1;
}

// Details 0 to 2 carry the counter, character and win rate, each marked overwrite so the upload
// replaces them instead of adding them to cached values.
void RankDetails(ScoreUploadEntry& e, const RankScoreInput& in) {
  e.details[0] = in.counter;
  e.details[1] = in.character;
  e.details[2] = in.winRate;
  e.overwrite[0] = e.overwrite[1] = e.overwrite[2] = 1;
}

// Display values by the board the rows were read from.
void BoardValues(uint32_t board, const leaderboard::RankingRow& in, RankingCacheRow& out) {
  // Arcade and per-character boards show column 0 as value1; the rank-match board maps columns 1,
  // 2 and 0 to values 1, 2 and 3; any other board leaves the values zero.
  switch (board) {
    case kBoardArcadeScore:
    case kBoardPerCharacterPoints:
      out.value1 = in.columns[0].ToInt();
      break;
    case kBoardRankMatch:
      out.value1 = in.columns[1].ToInt();
      out.value2 = in.columns[2].ToInt();
      out.value3 = in.columns[0].ToInt();
      break;
    default:
      break;
  }
}

// Orders by global rank alone; both the binary search and the stable sort in AddFetchedRows rely
// on this same ordering.
bool RankLess(const RankingCacheRow& a, const RankingCacheRow& b) { return a.globalRank < b.globalRank; }

// The read for a position no cached row holds: 30 entries from 9 before it, from rank 1 at least
// (in 64 bits: a position far below 0 must not wrap).
RankingRange PageAround(int32_t position) {
  // For example, position 5 gives max(1, -4) = 1, so {1, 30}; position 100 gives {91, 30}.
  return {static_cast<int32_t>(std::max<int64_t>(1, int64_t{position} - 9)), 30};
}

}  // namespace
}  // namespace leaderboard_ranking

// The length is bounded by capacity, so a name with no terminator stops there. A lead byte counts
// as two bytes only when its trail byte lies within the length. For example, 30 single bytes
// followed by a double-byte character keeps 30 bytes, because the next step would reach 32.
void CopyRowName(char (&out)[32], const char* name, size_t capacity) {
  std::memset(out, 0, sizeof out);
  if (name == nullptr) return;
  const size_t length = strnlen(name, capacity);
  size_t kept = 0;
  while (kept < length) {
    const bool wide =
        vt::platform::IsSjisLeadByte(static_cast<unsigned char>(name[kept])) && kept + 1 < length;
    const size_t next = kept + (wide ? 2 : 1);
    if (next > sizeof out - 1) break;
    kept = next;
  }
  std::memcpy(out, name, kept);
}

// Accessors and builders ------------------------------------------------------------------------

QZSTEAM_CRankingReader* GAMESTEAM_CRanking::GetReader() { return GetRankingReader(); }
QZSTEAM_CRankingWriter* GAMESTEAM_CRanking::GetWriter() { return GetRankingWriter(); }

// The reader takes a pointer to the board number, so the word must outlive the Request call it is
// passed to.
uint32_t* GAMESTEAM_CRanking::WrapBoardIndex(uint32_t* word, uint32_t board) {
  *word = board;
  return word;
}

// One entry on board 1, kept only if it beats the stored best.
ScoreUploadRequest* GAMESTEAM_CRanking::MakeArcadeScoreUpload(ScoreUploadRequest* out, int64_t score,
                                                              uint32_t number) {
  using namespace leaderboard_ranking;
  Begin(out, GetLeaderboardState(), vt::online::UploadMethod::KeepBest);
  AddNumberedEntry(*out, kBoardArcadeScore, score, number);
  return out;
}

// The same score goes to board 77 and to board 78 plus the number, so number 3 writes boards 77
// and 81.
ScoreUploadRequest* GAMESTEAM_CRanking::MakeArcadeScoreUploadPair(ScoreUploadRequest* out, int64_t score,
                                                                  uint32_t number) {
  using namespace leaderboard_ranking;
  Begin(out, GetLeaderboardState(), vt::online::UploadMethod::KeepBest);
  for (uint32_t board : {kBoardArcadePairA, kBoardArcadePairB + number})
    AddNumberedEntry(*out, board, score, number);
  return out;
}

// Force update: this board holds the latest score, not the best.
ScoreUploadRequest* GAMESTEAM_CRanking::MakeCharacterScoreUpload(ScoreUploadRequest* out, int64_t score,
                                                                 uint32_t number) {
  using namespace leaderboard_ranking;
  Begin(out, GetLeaderboardState(), vt::online::UploadMethod::ForceUpdate);
  AddNumberedEntry(*out, kBoardCharacterScore + number, score, number);
  return out;
}

ScoreUploadRequest* GAMESTEAM_CRanking::MakeRankMatchUpload(const RankScoreInput& input,
                                                            ScoreUploadRequest* out, const NetPeer* peer) {
  using namespace leaderboard_ranking;
  *out = ScoreUploadRequest{};
  // The request is already zeroed here, so a non-local peer gets a cleared request and null, and
  // the upload method is left unchanged.
  if (!IsLocalPeer(peer)) return nullptr;
  Begin(out, GetLeaderboardState(), vt::online::UploadMethod::ForceUpdate);
  RankDetails(AddEntry(*out, kBoardRankMatch, input.points), input);
  return out;
}

// For character 4 this writes boards 1, 2 and 7. Board 57 is added with the rank details only when
// bestValue is positive.
ScoreUploadRequest* GAMESTEAM_CRanking::MakeRankMatchUploadSet(const RankScoreInput& input,
                                                               ScoreUploadRequest* out, const NetPeer* peer) {
  using namespace leaderboard_ranking;
  *out = ScoreUploadRequest{};
  if (!IsLocalPeer(peer)) return nullptr;
  Begin(out, GetLeaderboardState(), vt::online::UploadMethod::ForceUpdate);
  AddEntry(*out, kBoardArcadeScore, input.points);
  AddEntry(*out, kBoardRankMatch, input.secondPoints);
  AddEntry(*out, kBoardPerCharacterPoints + input.character, input.secondPoints);
  if (input.bestValue > 0)
    RankDetails(AddEntry(*out, kBoardCharacterScore + input.character, input.bestValue), input);
  return out;
}

// This builder does not call Begin, so the upload method set by an earlier builder stays. It sends
// one entry on board 0 with score 0, and kind 1 replaces detail 2 with 0 instead of the value.
ScoreUploadRequest* GAMESTEAM_CRanking::MakeDetailUpload(ScoreUploadRequest* out, int kind, int64_t value,
                                                         const NetPeer* peer) {
  using namespace leaderboard_ranking;
  *out = ScoreUploadRequest{};
  if (!IsLocalPeer(peer)) return nullptr;
  ScoreUploadEntry& e = AddEntry(*out, 0, 0);
  e.details[2] = kind == 1 ? 0 : value;
  e.overwrite[2] = 1;
  return out;
}

// Row cache -------------------------------------------------------------------------------------

RankingRowCache& GAMESTEAM_CRanking::EnsureCache() {
  if (cache_ == nullptr) cache_ = std::make_unique<RankingRowCache>();
  return *cache_;
}

// On first use the cache's key has its board and friends bits cleared, so no held rows match until
// a fetch stores them. Selecting a different board clears those bits again: the rows stay in the
// vector but count as absent until AddFetchedRows replaces them.
void GAMESTEAM_CRanking::SelectBoard(BoardKey key) {
  if (cache_ == nullptr) {
    EnsureCache().cachedKey = key & ~kBoardKeyMatchMask;
  }
  if (!BoardKeysMatch(key, cache_->requestedKey)) {
    cache_->requestedKey = key;
    cache_->cachedKey &= ~kBoardKeyMatchMask;
  }
}

int32_t GAMESTEAM_CRanking::GetEntryCount(BoardKey key) const {
  if (cache_ == nullptr || !BoardKeysMatch(cache_->cachedKey, key) || (cache_->flags & kCacheRowsValid) == 0)
    return -1;
  return cache_->entryCount;
}

// The board is selected even when the reader refused the request, so a busy or out-of-table
// request still moves requestedKey. Clearing the ignore flag lets a failure of this read mark the
// cache.
int GAMESTEAM_CRanking::RequestRows(uint32_t board, const RankingReadRequest& request) {
  QZSTEAM_CRankingReader* reader = GetReader();
  if (reader == nullptr) return -1;
  uint32_t word = 0;
  const int answer = reader->Request(WrapBoardIndex(&word, board), request);
  SelectBoard((board & 0xFFFF) | ((request.flags & kReadFriends) != 0 ? kBoardKeyFriends : 0));
  cache_->flags &= ~kCacheIgnoreFailures;
  return answer == 0 ? 0 : -100;
}

// fetched_ keeps its 101 rows between frames. A busy answer (-100) is ignored; a failure (100)
// sets the failed flag only when a cache exists and its ignore flag is clear.
void GAMESTEAM_CRanking::FetchRows() {
  QZSTEAM_CRankingReader* reader = GetReader();
  if (reader == nullptr) return;
  fetched_.resize(kDownloadedEntriesMax);
  RankingReadSummary summary;
  const int answer = reader->Fetch(fetched_.data(), kDownloadedEntriesMax, &summary);
  if (answer == 0) {
    AddFetchedRows(fetched_.data(), kDownloadedEntriesMax, summary);
  } else if (answer == 100 && cache_ != nullptr && (cache_->flags & kCacheIgnoreFailures) == 0) {
    cache_->flags |= kCacheReadFailed;
  }
}

void GAMESTEAM_CRanking::AddFetchedRows(const leaderboard::RankingRow* rows, int count,
                                        const RankingReadSummary& summary) {
  using namespace leaderboard_ranking;
  RankingRowCache& c = EnsureCache();
  const BoardKey key = (summary.board & 0xFFFF) | (summary.friends != 0 ? kBoardKeyFriends : 0);
  // A summary with a nonzero reserved word is dropped before anything changes, although the cache
  // has already been created by then.
  if (summary.reserved != 0) return;
  // Rows of another board or list kind are discarded entirely before the merge.
  if (!BoardKeysMatch(c.cachedKey, key)) {
    c.flags &= ~(kCacheRowsValid | kCacheIgnoreFailures);
    c.entryCount = 0;
    c.ownPosition = 0;
    c.cachedKey &= ~kBoardKeyMatchMask;
    c.rows.clear();
  }
  c.cachedKey = (c.cachedKey & ~kBoardKeyMatchMask) | key;
  c.flags |= kCacheRowsValid;
  c.entryCount = static_cast<int32_t>(std::min<uint32_t>(summary.count, INT32_MAX));
  // A zero own rank leaves the earlier own position in place.
  if (summary.ownRank != 0)
    c.ownPosition = static_cast<int32_t>(std::min<uint32_t>(summary.ownRank, INT32_MAX));
  const size_t held = c.rows.size();  // sorted by rank: what was there before this merge
  for (int i = 0; i < std::clamp(count, 0, kDownloadedEntriesMax); ++i) {
    const leaderboard::RankingRow& in = rows[i];
    // Ranks count from 1: an empty row has 0, and a rank below that has no position.
    if (in.globalRank <= 0) continue;
    RankingCacheRow probe;
    probe.globalRank = in.globalRank;
    const auto old = c.rows.begin() + static_cast<std::ptrdiff_t>(held);
    // Only the rows held before this merge are sorted, so they are searched by bisection. Rows
    // added in this pass are checked linearly, so a rank repeated within one download is kept
    // once.
    if (std::binary_search(c.rows.begin(), old, probe, RankLess)) continue;
    if (std::any_of(old, c.rows.end(),
                    [&](const RankingCacheRow& r) { return r.globalRank == in.globalRank; }))
      continue;
    RankingCacheRow& row = c.rows.emplace_back();
    CopyRowName(row.name, in.name, sizeof in.name);
    row.userId = in.userId;
    row.block.userId = in.userId;
    row.block.contentHandle = in.contentHandle;
    std::memcpy(row.block.reserved, in.reservedBytes, sizeof row.block.reserved);
    row.globalRank = in.globalRank;
    // Position is rank minus 1 for global lists; friends lists renumber it below.
    row.position = in.globalRank - 1;
    BoardValues(summary.board & 0xFFFF, in, row);
    row.score = in.score.ToInt();
  }
  std::stable_sort(c.rows.begin(), c.rows.end(), RankLess);
  if ((key & kBoardKeyFriends) != 0) {
    // A friends list numbers its rows by index in rank order, and its count is the number of rows
    // held rather than the board's total.
    for (size_t i = 0; i < c.rows.size(); ++i) c.rows[i].position = static_cast<int32_t>(i);
    c.entryCount = static_cast<int32_t>(c.rows.size());
  }
}

const RankingCacheRow& GAMESTEAM_CRanking::FindRowByPosition(int32_t position, BoardKey key) {
  if (cache_ != nullptr && BoardKeysMatch(cache_->cachedKey, key))
    for (const RankingCacheRow& row : cache_->rows)
      if (row.position == position) return row;
  // The returned reference points at zeroRow_ and is overwritten by the next miss.
  zeroRow_ = RankingCacheRow{};
  return zeroRow_;
}

// Comparing all 32 bytes is enough because CopyRowName zero-fills the tail. The position found is
// the row's index in rank order plus 1.
int GAMESTEAM_CRanking::LocateRowByName(const RankingCacheRow& row) {
  RankingRowCache& c = EnsureCache();
  c.ownPosition = 0;
  for (size_t i = 0; i < c.rows.size(); ++i)
    if (std::memcmp(c.rows[i].name, row.name, sizeof row.name) == 0) {
      c.ownPosition = static_cast<int32_t>(i) + 1;
      break;
    }
  return 0;
}

// A friends list is read whole, so a read is needed only when it is not held, and `out` is left
// untouched. A global list not held is read around the position.
bool GAMESTEAM_CRanking::PlanRequest(RankingRange& out, int32_t position, BoardKey key) const {
  const bool held = cache_ != nullptr && BoardKeysMatch(cache_->cachedKey, key) &&
                    BoardKeysMatch(cache_->requestedKey, key);
  if ((key & kBoardKeyFriends) != 0) return !held;
  if (held) return FindWindow(cache_->rows, GetEntryCount(key), position, out);
  out = leaderboard_ranking::PageAround(position);
  return true;
}

// An empty board needs no read. A position no row holds gets a fresh page around it.
bool GAMESTEAM_CRanking::FindWindow(const std::vector<RankingCacheRow>& rows, int32_t entryCount,
                                    int32_t position, RankingRange& out) {
  if (entryCount == 0) return false;
  const int64_t p = position;
  const auto at =
      std::find_if(rows.begin(), rows.end(), [&](const RankingCacheRow& r) { return r.position == p; });
  if (at == rows.end()) {
    out = leaderboard_ranking::PageAround(position);
    return true;
  }
  const std::ptrdiff_t index = at - rows.begin();
  const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(rows.size());
  // The run of consecutive positions through p, at most 20 each way.
  int64_t lo = p, hi = p;
  for (int j = 1; j <= 20 && index - j >= 0 && rows[static_cast<size_t>(index - j)].position == p - j; ++j)
    lo = p - j;
  for (int j = 1; j <= 20 && index + j < size && rows[static_cast<size_t>(index + j)].position == p + j; ++j)
    hi = p + j;
  // lowEdge means the run reaches position 0, highEdge the board's last entry. The side with fewer
  // rows is extended while it has under 20. For example, rows at positions 40 to 60 with p = 50 on
  // a board of 1000 give below = above = 10, so the read is kAfter with {61, 30}.
  const int64_t below = p - lo, above = hi - p;
  const bool lowEdge = lo <= 0, highEdge = hi >= int64_t{entryCount} - 1;
  enum { kNone, kAfter, kBefore } read = kNone;
  if (lowEdge && highEdge) {
    read = kNone;
  } else if (!lowEdge && !highEdge) {
    if (below >= above)
      read = above < 20 ? kAfter : kNone;
    else
      read = below < 20 ? kBefore : kNone;
  } else if (lowEdge) {
    read = below >= above && above < 20 ? kAfter : kNone;
  } else {
    read = below <= above && below < 20 ? kBefore : kNone;
  }
  if (read == kAfter) out = {static_cast<int32_t>(hi + 1), 30};
  if (read == kBefore) out = {static_cast<int32_t>(std::max<int64_t>(1, lo - 29)), 30};
  return read != kNone;
}

void GAMESTEAM_CRanking::TrimRows(int32_t position, BoardKey key) {
  if (cache_ == nullptr || (key & kBoardKeyFriends) != 0) return;
  if (!BoardKeysMatch(cache_->cachedKey, key) || !BoardKeysMatch(cache_->requestedKey, key)) return;
  // 64-bit bounds keep position plus 100 from overflowing. Position 250 keeps positions 150 to
  // 350; position 40 keeps 0 to 140.
  const int64_t low = position < 100 ? 0 : int64_t{position} - 100;
  const int64_t high = int64_t{position} + 100;
  std::erase_if(cache_->rows,
                [&](const RankingCacheRow& r) { return r.position < low || r.position > high; });
}

GAMESTEAM_CRanking* GetRanking() { return GetContextObject(&OnlineObjects::ranking); }
