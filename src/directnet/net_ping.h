// Round trips of the UDP pings: the stamps of pings sent and not yet answered, the ten samples
// of the ping test, the delay-level table and the result the host sends, and the six one-second
// entries of `NetPingList` that the overlay shows. Times are in 10-microsecond units.
//
// Socket-free and lock-free: the peer object holds the ping list under its own lock.
#pragma once

#include <array>
#include <cstdint>

#include "directnet/net_keydata_codec.h"

namespace net {

// The longest round trip counted: 10 s.
constexpr int64_t kMaxRoundTrip10us = 1'000'000;

// The stamps of pings this side sent and has not yet counted a reply for. A reply counts only
// with this side's timer mode, one such stamp and a round trip of 0 to 10 s; a forged or repeated
// reply counts nothing.
class PingTracker {
 public:
  static constexpr int kKept = 16;  // the oldest stamp gives way

  void Reset();
  // The payload of a ping with `index` sent now (the second word is 0).
  PingPayload MakePing(int32_t index, uint64_t nowNs);
  // The round trip of a reply, or -1 when it does not count.
  int64_t CountReply(const PingPayload& reply, uint64_t nowNs);

 private:
  struct Sent {
    bool live = false;
    int32_t index = 0;
    uint64_t stamp = 0;
  };
  std::array<Sent, kKept> sent_{};
  int next_ = 0;
};

// The ping test's ten samples (-1 while missing).
class PingSamples {
 public:
  PingSamples() { Reset(); }
  void Reset() { samples_.fill(-1); }
  // Index 1 to 10 stores sample index - 1 when it is still missing; other indexes do nothing.
  bool Store(int32_t index, int64_t roundTrip);
  int Present() const;
  const std::array<int32_t, 10>& Samples() const { return samples_; }

 private:
  std::array<int32_t, 10> samples_{};
};

struct PingTestResult {
  bool ok = false;  // false: no sample, or a margin the table has no level for (code 26)
  int32_t sum = 0;
  int32_t half = 0;
  int32_t margin = 0;
  int32_t level = 0;
};

// The delay level of a margin: the index of the first table entry the margin is below, so
// margin / 1400 + 1 for 0 to 25,199; 0 when no entry is above it. Row selectors other than 0
// and 1 (the table's two rows) read row 0: the selector comes from the peer's rules.
int32_t DelayLevelForMargin(int64_t margin, uint32_t rowSelector = 0);

// Average of the present samples, half of it, the margin (half + 1 when half is not a multiple
// of 10, x 13 / 10) and its level. Sums are 64-bit.
PingTestResult ComputePingResult(const std::array<int32_t, 10>& samples, uint32_t rowSelector = 0);

// The client takes a code-25 result only with a level of 1 to 18 and a margin of 0 to 25,199,
// what the host's table can give; anything else fails the ping step with 0x2001A.
bool IsAcceptablePingResult(int32_t level, int32_t margin);

// Six one-second entries of the pulse's round trips.
class NetPingList {
 public:
  static constexpr int kEntries = 6;
  static constexpr int kMaxCompleted = 5;
  static constexpr uint64_t kPulseNs = 1'000'000'000;

  struct Entry {
    int32_t samples = 0;
    int64_t sum = 0;
    int32_t minimum = -1;  // all ones until the first sample
    int32_t maximum = 0;
  };

  // Empty, with the one-second counter started at nowNs.
  void Reset(uint64_t nowNs);
  // True once per elapsed second (restarting the counter): the list has advanced and a ping
  // with index 0 is due.
  bool Pulse(uint64_t nowNs);
  void Advance();
  void Add(int64_t roundTrip);

  int Current() const { return current_; }
  int Completed() const { return completed_; }
  const Entry& At(int index) const { return entries_[static_cast<size_t>(index)]; }

  // What the overlay shows in place i (0 to 2): the average in milliseconds of the completed
  // entry i + 1 places before the current one, kNotYet before it exists, kSilent when it had no
  // answers.
  static constexpr int32_t kNotYet = -1;
  static constexpr int32_t kSilent = -2;
  int32_t OverlayValue(int place) const;

 private:
  std::array<Entry, kEntries> entries_{};
  int current_ = 0;
  int completed_ = 0;
  uint64_t pulseAtNs_ = 0;
};

}  // namespace net
