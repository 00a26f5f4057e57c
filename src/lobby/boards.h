// Leaderboard rules over a Store: the built-in boards, keep-best and force-update uploads with
// ranks, and the three kinds of download. Ranks are 1-based; a tie goes to whoever reached the
// score first.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lobby/store.h"

namespace vt::lobby {

// "ARCADE_SCORE_POINT", "RANK_MATCH_POINT" and "TEST"; 0 for any other name (clients never
// create boards).
BoardHandle FindBoard(std::string_view name);
// The built-in board's name; null for any other handle.
const char* FindBoardName(BoardHandle board);

// Boards made by tests on top of the built-in three (the simulated world's addBoard, the service's
// test-mode `board add`), numbered after them. The rules below take their handles beside the
// built-in ones when given the list.
inline constexpr int kMaxTestBoards = 64;
class TestBoards {
 public:
  // The board's handle (an existing one for a name already added); 0 for an empty name, a name of
  // a built-in board, or past kMaxTestBoards.
  BoardHandle add(std::string_view name);
  // A built-in board or an added one; 0 for any other name.
  BoardHandle find(std::string_view name) const;
  bool has(BoardHandle board) const;
  // An added board (not one of the built-in three).
  bool added(BoardHandle board) const { return has(board) && FindBoardName(board) == nullptr; }

 private:
  std::vector<std::string> names_;
};

struct UploadOutcome {
  bool success = false;
  int32_t score = 0;
  bool changed = false;
  int32_t newRank = 0;
  int32_t previousRank = 0;  // 0 when there was no entry
};

// Always the caller's own entry. KeepBest changes nothing (details included) unless the score is
// better; ForceUpdate replaces score and details. Fails for an unknown board or over 64 details.
// `added`: boards tests added, taken beside the built-in ones.
UploadOutcome UploadScore(Store& store, BoardHandle board, UserId user, UploadMethod method, int32_t score,
                          std::span<const int32_t> details, const TestBoards* added = nullptr);

struct DownloadOutcome {
  bool success = false;
  int32_t total = 0;
  std::vector<BoardEntry> entries;  // persona names are filled by the caller
};

// Global: ranks start..end (start clamped to 1; end < start gives none). AroundUser: the
// caller's rank + start .. + end, clamped; none without an own entry. Friends: the caller and the
// given friends in rank order, range ignored. At most 1000 entries.
DownloadOutcome DownloadScores(Store& store, BoardHandle board, UserId caller, DownloadKind kind,
                               int32_t start, int32_t end, std::span<const UserId> friends,
                               const TestBoards* added = nullptr);

// Attaches shared content to the caller's own entry: NotFound without one.
Result AttachUgc(Store& store, BoardHandle board, UserId user, UgcHandle ugc, const TestBoards* added = nullptr);

}  // namespace vt::lobby
