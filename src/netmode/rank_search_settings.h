// The player's rank-search settings: written by the custom settings screen (and all cleared by
// QUICK MATCH), read by the rank search when it builds its criteria.
#pragma once

#include <cstdint>

struct RankSearchSettings {
  int32_t area = 0;             // 0 any region, 1 same region
  int32_t rankPointRange = 0;   // 0 anyone, 1 about the same, 2 higher
  int32_t connection = 0;       // 0 anyone, 1-4 at least that many ping bars
  int32_t completion = 0;       // 0 anyone, 1 only players with a high completion rate
  int32_t trainingStandby = 0;  // 0 off, 1 search in the background while training
};

extern RankSearchSettings g_RankSearchSettings;
