// Fuzz target: the bytes a read of "score_cache.dat" brought, into the score cache image the way
// the writer takes them (ScoreCacheFileJob::ReadBytes, then ScoreCacheImage::Decode). Anything but
// exactly 9224 bytes is refused and leaves the image as it was; a whole file is taken as written
// for the board rows, rows past the board table come out zero, and encoding the image gives the
// file back with those rows zeroed.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "online/leaderboard.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr size_t kRowOffset = 8, kRowBytes = 72;

// An image no file can be mistaken for: every word set.
ScoreCacheImage Marked() {
  ScoreCacheImage image;
  image.weeklyReset = 0xA5A5A5A5u;
  image.monthlyReset = 0x5A5A5A5Au;
  for (ScoreCacheRow& row : image.rows) {
    row.score = -1;
    for (int64_t& d : row.details) d = -2;
  }
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::array<uint8_t, kScoreCacheBytes> before, after;
  ScoreCacheImage image = Marked();
  Marked().Encode(before);
  const bool held = image.Decode(std::span<const uint8_t>(data, size));
  image.Encode(after);
  if (size != kScoreCacheBytes) {
    Check(!held);
    Check(after == before);
    return 0;
  }
  Check(held);
  const size_t kept = kRowOffset + kRowBytes * kLeaderboardRows;
  Check(std::memcmp(after.data(), data, kept) == 0);
  for (size_t i = kept; i < after.size(); ++i) Check(after[i] == 0);
  for (size_t b = kLeaderboardRows; b < kScoreCacheRows; ++b) {
    Check(image.rows[b].score == 0);
    for (int64_t d : image.rows[b].details) Check(d == 0);
  }
  return 0;
}
