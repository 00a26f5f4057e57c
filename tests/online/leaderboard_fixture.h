// What the leaderboard tests share: server times around a week and a month boundary, the test
// boards (an accumulating board, a weekly and a monthly pair) on both sides, and upload requests
// made of {board, score} pairs.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "online/leaderboard.h"

namespace leaderboard_fixture {

inline constexpr uint32_t kJan7 = 1767744000;   // 2026-01-07 00:00 UTC, an even week
inline constexpr uint32_t kJan14 = 1768348800;  // a week later, an odd week
inline constexpr uint32_t kFeb4 = 1770163200;   // the next month

// The test rows of the board table, and the names the service must know.
inline constexpr uint32_t kAccBoard = 96, kWeekBoard = 97, kMonthBoard = 98;
inline constexpr const char* kTestBoardNames[] = {"ACC", "WEEK_ODD", "WEEK_EVEN", "MONTH_ODD", "MONTH_EVEN"};

inline void InstallTestRows(LeaderboardState& s) {
  s.InstallTestRow(kAccBoard, "ACC", "", 0);
  s.InstallTestRow(kWeekBoard, "WEEK_ODD", "WEEK_EVEN", kBoardWeeklyPair);
  s.InstallTestRow(kMonthBoard, "MONTH_ODD", "MONTH_EVEN", kBoardMonthlyPair);
}

inline ScoreUploadRequest Entries(std::initializer_list<std::pair<uint32_t, int64_t>> entries) {
  ScoreUploadRequest r;
  for (const auto& [board, score] : entries) {
    r.boards[r.count].board = board;
    r.entries[r.count++].score = score;
  }
  return r;
}

}  // namespace leaderboard_fixture
