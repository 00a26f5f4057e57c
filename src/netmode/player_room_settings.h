// The room creation screen's choices, read by the room creation when the room is made.
#pragma once

#include <cstdint>

struct PlayerRoomSettings {
  int32_t capacity = 0;      // players the room holds, 2-6
  int32_t privateSlots = 0;  // slots kept for invited players, at most capacity - 1
  int32_t roundsToWin = 0;   // 1-3
  int32_t timerSpeed = 0;    // 1 slow, 2 normal, 3 fast, 4 fastest
  int32_t rotationType = 0;  // 0 "LOSER SWITCHES", 1 "WINNER SWITCHES", 2 "RANDOM"
  int32_t playerSkill = 0;   // 0 anyone, 1 beginners, 2 pros
  int32_t latency = 0;       // minimum connection bars asked of guests, 0 anyone
};

extern PlayerRoomSettings g_PlayerRoomSettings;

// The custom search screen's conditions (all zero: none, as QUICK MATCH leaves them).
struct PlayerSearchFilter {
  int32_t roundsToWin = 0;    // 0 any, 1-3
  int32_t timerSpeed = 0;     // 0 any, 1-4
  int32_t playerSkill = 0;    // 0 any, 1 beginners, 2 pros
  int32_t latencyFilter = 0;  // 0 any, 1 "ONLY UNLIMITED"
};

extern PlayerSearchFilter g_PlayerSearchFilter;
