// Ping stamps, samples, the delay-level table and the ping list.
#include "directnet/net_ping.h"

#include <algorithm>

namespace net {

namespace {

// The delay table: two identical rows; -1 ends a row.
constexpr int32_t kDelayTable[2][20] = {
    {-65535, 1400,  2800,  4200,  5600,  7000,  8400,  9800,  11200, 12600,
     14000,  15400, 16800, 18200, 19600, 21000, 22400, 23800, 25200, -1},
    {-65535, 1400,  2800,  4200,  5600,  7000,  8400,  9800,  11200, 12600,
     14000,  15400, 16800, 18200, 19600, 21000, 22400, 23800, 25200, -1},
};

// Turns ping send and reply times into round trips in 10-microsecond units (nanoseconds divided by
// kNsPer10us) and gathers them two ways. PingTracker stamps each outgoing ping and matches a reply
// against its stamp. The resulting round trip goes either into PingSamples for the ping test or
// into NetPingList for the per-second overlay. ComputePingResult averages the samples, derives the
// margin and maps it to a level through the delay table. NetPingList needs Reset before Pulse;
// each Pulse or Advance closes a one-second entry, and Add always writes into the current one.
constexpr int64_t kNsPer10us = 10'000;

}  // namespace

void PingTracker::Reset() {
  sent_ = {};
  next_ = 0;
}

PingPayload PingTracker::MakePing(int32_t index, uint64_t nowNs) {
  // A new ping of the test's index replaces an earlier one of it still waiting.
  if (index != 0) {
    for (Sent& s : sent_) {
      if (s.live && s.index == index) s.live = false;
    }
  }
  // The stamp takes the next ring slot even if that slot still waits, so a stamp unanswered after
  // 16 more pings is lost; index 0 skips the replacement above, so several pulse pings can wait at
  // once.
  sent_[static_cast<size_t>(next_)] = {true, index, nowNs};
  next_ = (next_ + 1) % kKept;
  PingPayload p;
  p.index = index;
  p.timer = {kTimerModeCounter, 0, nowNs};
  return p;
}

int64_t PingTracker::CountReply(const PingPayload& reply, uint64_t nowNs) {
  if (reply.timer.mode != kTimerModeCounter) return -1;
  for (Sent& s : sent_) {
    if (!s.live || s.index != reply.index || s.stamp != reply.timer.start) continue;
    // The slot is spent before the time check, so a matching reply with a stamp later than now
    // still uses it up. Example: sent at 1,000,000,000 ns and answered at 1,045,000,000 ns gives
    // 45,000,000 / 10,000 = 4500 (45 ms).
    s.live = false;
    if (nowNs < s.stamp) return -1;
    const uint64_t rtt = (nowNs - s.stamp) / kNsPer10us;
    return rtt <= static_cast<uint64_t>(kMaxRoundTrip10us) ? static_cast<int64_t>(rtt) : -1;
  }
  return -1;
}

bool PingSamples::Store(int32_t index, int64_t roundTrip) {
  if (index < 1 || index > 10 || roundTrip < 0 || roundTrip > kMaxRoundTrip10us) return false;
  int32_t& s = samples_[static_cast<size_t>(index - 1)];
  // A second sample for the same index is refused, so a repeated series keeps the first round trip
  // of each index.
  if (s != -1) return false;
  s = static_cast<int32_t>(roundTrip);
  return true;
}

int PingSamples::Present() const {
  return static_cast<int>(std::count_if(samples_.begin(), samples_.end(), [](int32_t s) { return s >= 0; }));
}

int32_t DelayLevelForMargin(int64_t margin, uint32_t rowSelector) {
  const int32_t* row = kDelayTable[rowSelector < 2 ? rowSelector : 0];
  for (int32_t i = 0; i < 20 && row[i] != -1; ++i) {
    // Margins from ComputePingResult are never negative, so row[0] never matches. Example: a
    // margin of 3000 passes 1400 and 2800 and stops below 4200, giving level 3. A margin of 25,200
    // or more reaches the -1 and falls through to 0.
    if (margin < row[i]) return i;
  }
  return 0;
}

PingTestResult ComputePingResult(const std::array<int32_t, 10>& samples, uint32_t rowSelector) {
  PingTestResult r;
  uint64_t sum = 0;
  uint64_t count = 0;
  for (int32_t s : samples) {
    if (s < 0) continue;
    sum += static_cast<uint64_t>(s);
    ++count;
  }
  if (count == 0) return r;
  const uint64_t half = sum / count / 2;
  // Example: ten samples of 5000 give a sum of 50,000 and a half of 2500, a multiple of 10, so the
  // margin is 3250 and the level 3. A half of 2503 is first raised to 2504, giving a margin of
  // 3255.
  const uint64_t margin = (half % 10 != 0 ? half + 1 : half) * 13 / 10;
  // Samples are at most 10 s each: the sum of ten, the half and the margin fit 32 bits.
  r.sum = static_cast<int32_t>(sum);
  r.half = static_cast<int32_t>(half);
  r.margin = static_cast<int32_t>(margin);
  r.level = DelayLevelForMargin(static_cast<int64_t>(margin), rowSelector);
  r.ok = r.level != 0;
  return r;
}

bool IsAcceptablePingResult(int32_t level, int32_t margin) {
  return level >= 1 && level <= 18 && margin >= 0 && margin <= 25199;
}

void NetPingList::Reset(uint64_t nowNs) {
  entries_ = {};
  current_ = 0;
  completed_ = 0;
  pulseAtNs_ = nowNs + kPulseNs;
}

bool NetPingList::Pulse(uint64_t nowNs) {
  if (nowNs < pulseAtNs_) return false;
  // The next deadline counts from now, not from the one just passed, so a late call shifts the
  // schedule, and a gap of several seconds advances only one entry.
  pulseAtNs_ = nowNs + kPulseNs;
  Advance();
  return true;
}

void NetPingList::Advance() {
  current_ = (current_ + 1) % kEntries;
  completed_ = std::min(completed_ + 1, kMaxCompleted);
  // The slot becoming current is cleared here, so Add never mixes in the round trips of the entry
  // six seconds older.
  entries_[static_cast<size_t>(current_)] = Entry{};
}

void NetPingList::Add(int64_t roundTrip) {
  if (roundTrip < 0 || roundTrip > kMaxRoundTrip10us) return;
  Entry& e = entries_[static_cast<size_t>(current_)];
  const auto rtt = static_cast<int32_t>(roundTrip);
  ++e.samples;
  e.sum += rtt;
  if (e.minimum < 0 || rtt < e.minimum) e.minimum = rtt;
  e.maximum = std::max(e.maximum, rtt);
}

int32_t NetPingList::OverlayValue(int place) const {
  if (place < 0 || place >= completed_ || place >= kMaxCompleted) return kNotYet;
  // Place 0 is the entry just before current; with current at 2, place 1 reads slot 0. Example: a
  // sum of 9000 over 2 samples gives 9000 × 100 / 2 / 10,000 = 45 ms.
  const Entry& e = entries_[static_cast<size_t>((current_ - place - 1 + kEntries) % kEntries)];
  if (e.samples == 0) return kSilent;
  // sum x 100 / samples / 10,000: the 10-microsecond sum in milliseconds.
  return static_cast<int32_t>(e.sum * 100 / e.samples / 10'000);
}

}  // namespace net
