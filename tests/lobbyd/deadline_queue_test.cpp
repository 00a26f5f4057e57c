// The service's deadline queue against a model: connections with deadlines given in every order,
// moved earlier and later, brought forward and removed, on a clock that advances in ticks as the
// service's does. Each deadline fires once, on the first tick at or after its time, in time order
// (ties in the order given); a removed one never fires.
#include "lobbyd/deadline_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <vector>

namespace vt::lobbyd {
namespace {

struct Fired {
  DeadlineQueue::Key key;
  int64_t at;  // the clock when it came out
};

// Advances the clock by `step` from `start` to `end`, taking out what is due at each tick.
std::vector<Fired> RunClock(DeadlineQueue& q, int64_t start, int64_t end, int64_t step) {
  std::vector<Fired> fired;
  for (int64_t now = start; now <= end; now += step)
    while (const std::optional<DeadlineQueue::Key> key = q.popDue(now)) fired.push_back({*key, now});
  return fired;
}

// What the queue must do, written the plain way: every key's last deadline, with the order it was
// given in, and the keys removed.
struct Model {
  std::map<DeadlineQueue::Key, std::pair<int64_t, uint64_t>> live;
  uint64_t order = 0;
  void schedule(DeadlineQueue::Key k, int64_t at) { live[k] = {at, order++}; }
  void bringForward(DeadlineQueue::Key k, int64_t at) {
    auto it = live.find(k);
    if (it == live.end() || it->second.first > at) schedule(k, at);
  }
  void cancel(DeadlineQueue::Key k) { live.erase(k); }
  // The firing expected on a clock of ticks `step` apart from `start`: the first tick at or after
  // each deadline, in deadline order, ties in the order given.
  std::vector<Fired> expected(int64_t start, int64_t step) const {
    std::vector<std::pair<std::pair<int64_t, uint64_t>, DeadlineQueue::Key>> all;
    for (const auto& [k, v] : live) all.push_back({v, k});
    std::sort(all.begin(), all.end());
    std::vector<Fired> out;
    for (const auto& [v, k] : all) {
      const int64_t at = v.first <= start ? start : start + (v.first - start + step - 1) / step * step;
      out.push_back({k, at});
    }
    // Within one tick the queue gives them in deadline order; across ticks the tick decides.
    std::stable_sort(out.begin(), out.end(), [](const Fired& a, const Fired& b) { return a.at < b.at; });
    return out;
  }
};

void ExpectSame(const std::vector<Fired>& got, const std::vector<Fired>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].key, want[i].key) << "firing " << i;
    EXPECT_EQ(got[i].at, want[i].at) << "key " << got[i].key;
  }
}

TEST(DeadlineQueue, EveryOrderOfSixDeadlinesFiresEachOnceOnItsTick) {
  // Two deadlines share a time, one lies between ticks, one is already due at the first tick.
  const std::vector<int64_t> deadlines = {0, 250, 250, 310, 1000, 99};
  std::vector<size_t> order(deadlines.size());
  std::iota(order.begin(), order.end(), 0);
  int permutations = 0;
  do {
    DeadlineQueue q;
    Model m;
    for (size_t i : order) {
      q.schedule(100 + i, deadlines[i]);
      m.schedule(100 + i, deadlines[i]);
    }
    ExpectSame(RunClock(q, 0, 1200, 100), m.expected(0, 100));
    EXPECT_TRUE(q.empty());
    ++permutations;
  } while (std::next_permutation(order.begin(), order.end()) && !HasFailure());
  EXPECT_EQ(permutations, 720);
}

// Many connections, as the service holds them: each gets a deadline, and a share of them are
// moved later (heard from), moved earlier (began to close), brought forward (a presence to look
// at) or removed (closed) before the clock runs; some of those changes land on keys removed or
// never given. A seed per row.
struct ManyRow {
  uint32_t seed;
  int keys;
  int64_t spread;  // deadlines fall in [0, spread)
  int64_t step;    // the tick
};

class DeadlineQueueMany : public ::testing::TestWithParam<ManyRow> {};

TEST_P(DeadlineQueueMany, EachFiresOnceAtItsTimeAndRemovedOnesNever) {
  const ManyRow row = GetParam();
  std::mt19937_64 rng(row.seed);
  auto when = [&] { return static_cast<int64_t>(rng() % static_cast<uint64_t>(row.spread)); };
  DeadlineQueue q;
  Model m;
  std::vector<DeadlineQueue::Key> keys;
  for (int i = 0; i < row.keys; ++i) keys.push_back((static_cast<uint64_t>(i) << 2) | (rng() % 3));
  std::shuffle(keys.begin(), keys.end(), rng);
  for (DeadlineQueue::Key k : keys) {
    const int64_t at = when();
    q.schedule(k, at);
    m.schedule(k, at);
  }
  std::vector<DeadlineQueue::Key> removed;
  for (int i = 0; i < row.keys; ++i) {
    // Unknown keys too: a change to a key nobody has makes no deadline, except a schedule.
    const DeadlineQueue::Key k =
        rng() % 8 == 0 ? (uint64_t{1} << 40) + rng() % 64 : keys[rng() % keys.size()];
    const int64_t at = when();
    switch (rng() % 4) {
      case 0:
        q.schedule(k, at);
        m.schedule(k, at);
        break;
      case 1:
        q.bringForward(k, at);
        m.bringForward(k, at);
        break;
      case 2:
        q.cancel(k);
        m.cancel(k);
        removed.push_back(k);
        break;
      case 3:
        EXPECT_EQ(q.deadlineOf(k).has_value(), m.live.count(k) == 1);
        if (m.live.count(k) == 1) {
          EXPECT_EQ(*q.deadlineOf(k), m.live[k].first);
        }
        break;
    }
  }
  ASSERT_EQ(q.size(), m.live.size());
  const std::vector<Fired> fired = RunClock(q, 0, row.spread + row.step, row.step);
  ExpectSame(fired, m.expected(0, row.step));
  for (DeadlineQueue::Key k : removed) {
    if (m.live.count(k) == 0) {
      EXPECT_TRUE(std::none_of(fired.begin(), fired.end(), [&](const Fired& f) { return f.key == k; }));
    }
  }
  EXPECT_TRUE(q.empty());
  EXPECT_FALSE(q.popDue(INT64_MAX).has_value());
}

INSTANTIATE_TEST_SUITE_P(Rows, DeadlineQueueMany,
                         ::testing::Values(ManyRow{1, 10000, 20000000,
                                                   100000},             // 10,000 over 20 s, 100 ms ticks
                                           ManyRow{2, 10000, 1000, 1},  // every tick, many ties
                                           ManyRow{3, 3000, 5, 1},      // almost all ties
                                           ManyRow{4, 1, 10, 3}, ManyRow{5, 64, 64, 7}));

// While the clock runs, handling one deadline gives others: what is given for a time already
// passed fires on the next tick, never on the tick that is being handled, and a deadline moved
// while waiting fires only at its new time.
TEST(DeadlineQueue, DeadlinesGivenWhileTheClockRunsFireAtTheirOwnTicks) {
  DeadlineQueue q;
  q.schedule(1, 100);
  q.schedule(2, 200);
  q.schedule(3, 300);
  std::vector<Fired> fired;
  for (int64_t now = 0; now <= 600; now += 100) {
    std::vector<DeadlineQueue::Key> due;
    while (const std::optional<DeadlineQueue::Key> key = q.popDue(now)) due.push_back(*key);
    for (DeadlineQueue::Key k : due) {
      fired.push_back({k, now});
      if (k == 1) {
        q.bringForward(4, now);  // due at once: the next tick
        q.schedule(3, 500);      // moved later
        q.bringForward(2, 400);  // already earlier: stays
      }
    }
  }
  // Key 4 was due before key 2 on the tick both come out.
  ExpectSame(fired, {{1, 100}, {4, 200}, {2, 200}, {3, 500}});
}

}  // namespace
}  // namespace vt::lobbyd
