// Leaderboard uploads and downloads.
#include "lobby/boards.h"

#include <algorithm>
#include <array>

namespace vt::lobby {

namespace {
// The built-in boards in handle order: index i has the handle MakeId(Leaderboard, i + 1), so
// "RANK_MATCH_POINT" has low part 2 and added test boards start at 4.
constexpr std::array<std::string_view, 3> kBoards = {"ARCADE_SCORE_POINT", "RANK_MATCH_POINT", "TEST"};

// A board past the built-in three passes only through `added`. Without that list, only a valid
// leaderboard id whose low part is at most kBoards.size() passes.
bool IsBoard(BoardHandle board, const TestBoards* added) {
  if (added != nullptr && added->added(board)) return true;
  return isValid(board, IdKind::Leaderboard) && (board & kIdLowMask) <= kBoards.size();
}

// The persona name is left empty here.
BoardEntry ToEntry(const StoredEntry& e, int32_t rank) {
  return BoardEntry{e.user, rank, e.score, e.details, e.ugc, {}};
}
}  // namespace

// Handles are numbered from 1, so the 0 returned for an unknown name never names a built-in board.
BoardHandle FindBoard(std::string_view name) {
  for (size_t i = 0; i < kBoards.size(); ++i)
    if (kBoards[i] == name) return MakeId(IdKind::Leaderboard, i + 1);
  return 0;
}

const char* FindBoardName(BoardHandle board) {
  if (!isValid(board, IdKind::Leaderboard)) return nullptr;
  const uint64_t low = board & kIdLowMask;
  // The inverse of FindBoard. A low part of 0, or one above 3 (every added board), gives null, and
  // TestBoards::added relies on that null.
  return low >= 1 && low <= kBoards.size() ? kBoards[low - 1].data() : nullptr;
}

BoardHandle TestBoards::add(std::string_view name) {
  // A built-in name is refused before the lookup, so an added board never shadows one. A repeated
  // name returns its handle before the size check, so it does not use up kMaxTestBoards.
  if (name.empty() || FindBoard(name) != 0) return 0;
  if (BoardHandle board = find(name)) return board;
  if (names_.size() >= static_cast<size_t>(kMaxTestBoards)) return 0;
  names_.emplace_back(name);
  // The new board is numbered 3 plus its 1-based place in names_, so the first add gives low part
  // 4.
  return MakeId(IdKind::Leaderboard, kBoards.size() + names_.size());
}

BoardHandle TestBoards::find(std::string_view name) const {
  if (BoardHandle board = FindBoard(name)) return board;
  for (size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) return MakeId(IdKind::Leaderboard, kBoards.size() + i + 1);
  return 0;
}

bool TestBoards::has(BoardHandle board) const {
  // Any valid leaderboard handle up to the last added number passes, built-in handles included.
  return isValid(board, IdKind::Leaderboard) && (board & kIdLowMask) <= kBoards.size() + names_.size();
}

UploadOutcome UploadScore(Store& store, BoardHandle board, UserId user, UploadMethod method, int32_t score,
                          std::span<const int32_t> details, const TestBoards* added) {
  UploadOutcome out;
  out.score = score;
  // On this failure only `score` is set, and the store is not touched.
  if (!IsBoard(board, added) || details.size() > static_cast<size_t>(limits::kBoardDetails)) return out;
  out.success = true;
  // The rank is read before the write, so it is the old standing, or 0 without an entry.
  out.previousRank = store.rankOf(board, user);
  std::optional<StoredEntry> old = store.entry(board, user);
  // Only a strictly higher score counts as better. Under KeepBest an equal score keeps the old
  // entry, its details and its seq.
  const bool better = !old || score > old->score;
  if (method == UploadMethod::KeepBest && !better) {
    out.newRank = out.previousRank;
    return out;
  }
  // Starting from the old entry keeps its attached ugc across a ForceUpdate.
  StoredEntry e = old.value_or(StoredEntry{});
  e.user = user;
  e.details.assign(details.begin(), details.end());
  // seq advances only when the score changes. A ForceUpdate from 500 to 500 replaces the details
  // but keeps the entry's place among ties.
  out.changed = !old || old->score != score;
  if (out.changed) {
    e.score = score;
    e.seq = store.nextSeq();
  }
  store.putEntry(board, e);
  out.newRank = store.rankOf(board, user);
  return out;
}

DownloadOutcome DownloadScores(Store& store, BoardHandle board, UserId caller, DownloadKind kind,
                               int32_t start, int32_t end, std::span<const UserId> friends,
                               const TestBoards* added) {
  DownloadOutcome out;
  if (!IsBoard(board, added)) return out;
  out.success = true;
  // The total is the whole board's count, whatever range is returned.
  out.total = store.entryCount(board);
  int64_t first = 0, last = -1;
  switch (kind) {
    case DownloadKind::Global:
      first = std::max<int64_t>(start, 1);
      last = end;
      break;
    case DownloadKind::AroundUser: {
      const int32_t rank = store.rankOf(board, caller);
      if (rank == 0) return out;  // no position
      // 64-bit sums cannot overflow. For example, with the caller at rank 5, start -3 and end 2
      // give ranks 2..7; at rank 2 the first rank clamps to 1.
      first = std::max<int64_t>(int64_t{rank} + start, 1);
      last = int64_t{rank} + end;
      break;
    }
    case DownloadKind::Friends: {
      std::vector<std::pair<int32_t, StoredEntry>> ranked;
      std::vector<UserId> users(friends.begin(), friends.end());
      users.push_back(caller);
      std::sort(users.begin(), users.end());
      // The caller is added and duplicates are removed, so each user appears once even when the
      // list names the caller or repeats a friend.
      users.erase(std::unique(users.begin(), users.end()), users.end());
      for (UserId u : users)
        if (std::optional<StoredEntry> e = store.entry(board, u))
          ranked.emplace_back(store.rankOf(board, u), *e);
      // The ranks come from the store, so entries carry their real board ranks, not their places
      // in the friends list.
      std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& [rank, e] : ranked) {
        if (out.entries.size() >= static_cast<size_t>(limits::kDownloadEntries)) break;
        out.entries.push_back(ToEntry(e, rank));
      }
      return out;
    }
  }
  // Clamps to the board's size: ranks 1..100 on a 40-entry board give 1..40. A start past the
  // total leaves last < first and returns no entries.
  last = std::min<int64_t>(last, out.total);
  if (last < first) return out;
  // For example, first 1 and last 5000 are capped to limits::kDownloadEntries entries.
  const int64_t count = std::min<int64_t>(last - first + 1, limits::kDownloadEntries);
  int32_t rank = static_cast<int32_t>(first);
  for (const StoredEntry& e : store.entriesByRank(board, rank, static_cast<int32_t>(count)))
    out.entries.push_back(ToEntry(e, rank++));
  return out;
}

Result AttachUgc(Store& store, BoardHandle board, UserId user, UgcHandle ugc, const TestBoards* added) {
  if (!IsBoard(board, added)) return Result::InvalidParam;
  std::optional<StoredEntry> e = store.entry(board, user);
  // Content can only attach to an existing entry; none is created.
  if (!e) return Result::NotFound;
  e->ugc = ugc;
  // The whole entry is written back, so its score and seq stay as they were.
  store.putEntry(board, *e);
  return Result::Ok;
}

}  // namespace vt::lobby
