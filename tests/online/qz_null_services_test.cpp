// The NULL friend list and title-managed storage, and the ranking value's conversion.
#include "online/qz_null_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "online/ranking_value.h"

namespace {

// Start returns 0 and restarts the count, so both rounds see the same pattern: polls 1 to 179 give
// -100 and every poll from 180 to 400 gives 0.
TEST(QZTitleManagedStorageNULL, PollIsBusyFor179CallsAfterStart) {
  QZ_CTitleManagedStorageNULL storage;
  for (int round = 0; round < 2; ++round) {  // Start begins the count again
    EXPECT_EQ(storage.Start(), 0);
    for (int i = 1; i <= 179; ++i) ASSERT_EQ(storage.Poll(), -100) << "round " << round << " poll " << i;
    for (int i = 180; i <= 400; ++i) ASSERT_EQ(storage.Poll(), 0) << "round " << round << " poll " << i;
  }
  // Once the polls have finished, IsBusy reports 0.
  EXPECT_EQ(storage.IsBusy(), 0);
}

TEST(QZFriendListNULL, IsReadyAfterRefresh) {
  QZ_CFriendList* list = GetFriendList();
  ASSERT_NE(list, nullptr);
  // Each call hands back the same pointer.
  EXPECT_EQ(list, GetFriendList());  // created once
  list->Refresh();
  EXPECT_EQ(list->IsReady(), 1);
  EXPECT_EQ(list->Operation2(), 0);
  EXPECT_EQ(list->Operation3(), 0);
}

// Writes d into the union member that the tag selects; for a tag other than the four number tags
// no member is written, so the value is left as default-constructed.
RankingValue Tagged(uint8_t tag, double d) {
  RankingValue v;
  v.tag = tag;
  if (tag == RankingValue::kDouble) v.value.d = d;
  if (tag == RankingValue::kFloat) v.value.f = static_cast<float>(d);
  if (tag == RankingValue::kInt || tag == RankingValue::kInt2) v.value.i = static_cast<int32_t>(d);
  return v;
}

// In the table, fractions truncate toward zero (12.75 gives 12, -0.9 gives 0), NaN and both
// infinities give 0, and finite values past the int32 range saturate, so 3e9 and 2147483647.9 give
// kMax while -2147483648.9 gives kMin.
TEST(RankingValue, ToIntTruncatesAndSaturates) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    uint8_t tag;
    double value;
    int32_t expect;
  } cases[] = {
      {0, 0, 0},
      {1, 12.75, 12},
      {1, -12.75, -12},
      {2, 7.5, 7},
      {3, -42, -42},
      {4, 123456, 123456},
      {5, 0, 0},
      {255, 0, 0},
      {1, -0.9, 0},
      {2, -0.9, 0},
      {1, kNaN, 0},
      {2, kNaN, 0},
      {1, kInf, 0},
      {1, -kInf, 0},
      {2, kInf, 0},
      {2, -kInf, 0},
      {1, 3e9, kMax},
      {1, -3e9, kMin},
      {2, 3e9, kMax},
      {2, -3e9, kMin},
      {1, 2147483647.9, kMax},
      {1, -2147483648.9, kMin},
      {1, 2147483646.5, 2147483646},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Tagged(c.tag, c.value).ToInt(), c.expect) << "tag " << int{c.tag} << " value " << c.value;
  }
  // A tag of no number gives 0 whatever the bytes behind it.
  RankingValue v;
  v.tag = 5;
  v.value.i = 99;
  EXPECT_EQ(v.ToInt(), 0);
}

}  // namespace
