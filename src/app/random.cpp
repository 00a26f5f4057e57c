// The subtractive random streams.
#include "app/random.h"

#include <array>
#include <ctime>

#include "battle/battle_hash_stream.h"
#include "platform/clock.h"

namespace {
// The writable streams behind the read-only g_RandStreams reference. Together with g_TableDigest,
// they start zero-filled as statics, so an unseeded stream's digest is 0.
RandStream g_Streams[kRandStreamCount];
// Each stream's table digest (battle_hash_stream.h): a draw changes one entry, a seeding all.
uint64_t g_TableDigest[kRandStreamCount];

// One weight per table slot, 0 through 55. The digest is the sum of each entry's hash times its
// slot's weight, so a change to one entry can be patched in by removing the old term and adding
// the new one.
constexpr const auto& kPowers = kept_digest::kPowers<56>;

uint64_t EntryDigest(int32_t v) { return kept_digest::WordHash(static_cast<uint32_t>(v)); }

// Full recount over all 56 slots, for seeding and restoring, where any entry may change.
uint64_t TableDigest(const RandStream& r) {
  uint64_t sum = 0;
  for (size_t i = 0; i < kPowers.size(); ++i) sum += EntryDigest(r.table[i]) * kPowers[i];
  return sum;
}
}  // namespace

const RandStream (&g_RandStreams)[kRandStreamCount] = g_Streams;
int32_t g_RandLastValue = 0;
int32_t g_RandDrawCount = 0;

namespace {
// INT32_MAX. A negative difference gets it added back, so every entry stays in 0..2147483646.
constexpr int32_t kMbig = 2147483647;
constexpr int32_t kMseed = 161803398;

// All arithmetic is 32-bit and wraps, as the game computes it.
inline int32_t Sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t Add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
}  // namespace

void SeedRandStream(int s, int32_t seed) {
  if (s < 0 || s >= kRandStreamCount) return;
  SeedOwnRandStream(g_Streams[s], seed);
  g_TableDigest[s] = TableDigest(g_Streams[s]);
}

void RestoreRandStream(int s, const RandStream& saved) {
  if (s < 0 || s >= kRandStreamCount) return;
  g_Streams[s] = saved;
  g_TableDigest[s] = TableDigest(saved);
}

uint64_t RandStreamTableDigest(int s) { return s >= 0 && s < kRandStreamCount ? g_TableDigest[s] : 0; }

void SeedOwnRandStream(RandStream& r, int32_t seed) {
  // |INT_MIN| wraps to INT_MIN itself, as the game's 32-bit abs does.
  int32_t absSeed = seed < 0 ? Sub(0, seed) : seed;
  int32_t mj = Sub(kMseed, absSeed);
  r.table[55] = mj;
  int32_t mk = 1;
  for (int i = 1; i <= 54; ++i) {
    // 21 and 55 share no factor, so i = 1..54 lands on each of 1..54 once (i = 1 gives 21, i = 3
    // gives 8), and table[55] is already set.
    int ii = (21 * i) % 55;
    r.table[ii] = mk;
    mk = Sub(mj, mk);
    if (mk < 0) mk = Add(mk, kMbig);
    mj = r.table[ii];
  }
  for (int k = 0; k < 4; ++k) {
    for (int i = 1; i <= 55; ++i) {
      // Each entry loses the entry 31 places on, wrapping within 1..55. For example, i = 1 takes
      // table[32] and i = 25 takes table[1].
      r.table[i] = Sub(r.table[i], r.table[1 + (i + 30) % 55]);
      if (r.table[i] < 0) r.table[i] = Add(r.table[i], kMbig);
    }
  }
  // 0 so that the first draw steps to slot 1.
  r.index = 0;
}

int32_t RandStreamNext(int s) {
  if (s < 0 || s >= kRandStreamCount) return 0;
  RandStream& r = g_Streams[s];
  // The entry the draw writes (its index step below).
  const int32_t index = r.index >= 55 || r.index < 0 ? 1 : r.index + 1;
  const int32_t was = r.table[index];
  const int32_t v = OwnRandStreamNext(r);
  // Unsigned wrap-around makes the subtraction exact, so the kept digest equals a full recount.
  g_TableDigest[s] += (EntryDigest(v) - EntryDigest(was)) * kPowers[static_cast<size_t>(index)];
  return v;
}

int32_t OwnRandStreamNext(RandStream& r) {
  if (++r.index >= 56 || r.index < 1) r.index = 1;
  // The partner is 21 slots on, wrapping: index 34 pairs with 55 and index 35 with 1.
  int j = r.index <= 34 ? r.index + 21 : r.index - 34;
  int32_t v = Sub(r.table[r.index], r.table[j]);
  if (v < 0) v = Add(v, kMbig);
  r.table[r.index] = v;
  return v;
}

int32_t RandNext() {
  g_RandLastValue = RandStreamNext(kRandCommonStream);
  g_RandDrawCount = Add(g_RandDrawCount, 1);
  return g_RandLastValue;
}

int32_t RandInt(int32_t n) {
  // The draw times n / INT32_MAX, cut toward zero. A draw of 1073741823 with n = 6 gives 2.99999…
  // and so 2. The top draw, 2147483646, still stays below n.
  double v =
      static_cast<double>(RandStreamNext(kRandCommonStream)) * (1.0 / 2147483647.0) * static_cast<double>(n);
  return static_cast<int32_t>(v);
}

double RandFloat() { return static_cast<double>(RandStreamNext(kRandCommonStream)) / 2147483647.0; }

double RandSignedFloat() {
  return static_cast<double>(RandStreamNext(kRandCommonStream)) / 2147483647.0 * 2.0 - 1.0;
}

void SeedRandomGeneratorsFrom(uint32_t seconds) {
  SeedRandStream(kRandCommonStream, static_cast<int32_t>(seconds));
  // The ten draws below go through RandStreamNext, which counts nothing, so the count is set to 10
  // outright. g_RandLastValue ends as stream 9's seed.
  g_RandDrawCount = 10;
  for (int s = 0; s < 10; ++s) {
    g_RandLastValue = RandStreamNext(kRandCommonStream);
    SeedRandStream(s, g_RandLastValue);
  }
}

// The seed is the calendar's seconds, read through the clock: under the frame clock the start-up
// seed is the same on every run.
void SeedRandomGenerators() {
  const vt::platform::LocalTime t = vt::platform::GetClock().LocalNow();
  std::tm c{};
  c.tm_year = t.year - 1900;
  c.tm_mon = t.month - 1;
  c.tm_mday = t.day;
  c.tm_hour = t.hour;
  c.tm_min = t.minute;
  c.tm_sec = t.second;
  // timegm reads the fields as UTC, so the local calendar time turns into seconds with no
  // time-zone shift.
  SeedRandomGeneratorsFrom(static_cast<uint32_t>(timegm(&c)));
}
