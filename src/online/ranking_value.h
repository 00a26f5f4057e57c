// A leaderboard value as the ranking services hand it over: a tag, then the value.
#pragma once

#include <cstdint>

struct RankingValue {
  // Tags 3 and 4 both carry a 32-bit integer.
  enum Tag : uint8_t { kNone = 0, kDouble = 1, kFloat = 2, kInt = 3, kInt2 = 4 };
  uint8_t tag = kNone;
  union {
    double d;
    float f;
    int32_t i;
  } value{};

  // Doubles and floats truncate toward zero and saturate to int32 (NaN and the infinities give
  // 0, where a plain conversion would be undefined); integers come as they are; other tags 0.
  int32_t ToInt() const;
};
