// Round-trip measurement to up to 20 peers: five pings in turn per peer (message 60, answered by
// 61 with the send time echoed); the ping is the mean of the four smallest samples.
//
// Times come from the game's timer (QZWin_HQTimer over the clock every timer reads): on a
// simulated world the test makes the world's clock that clock, so pings measure the simulated
// link; on the real service they measure real time.
#pragma once

#include <array>
#include <cstdint>

class QZ_Timer;

class GAMESTEAM_QoSListner {
 public:
  static constexpr int kEntries = 20;
  static constexpr int kPings = 5;
  // An unanswered ping is sent again with a new time after this many frames, so one lost
  // packet costs a second instead of the whole measurement; a reply to the older time is then
  // ignored. A measurement still incomplete this many frames after AddPeer ends without a ping
  // and frees its entry. Both counts are ours: without them one lost packet kept an entry
  // measuring until the next Reset.
  static constexpr uint32_t kResendFrames = 60;
  static constexpr uint32_t kGiveUpFrames = 600;

  // `timer` supplies the send and receive times (microseconds); the game's own by default.
  explicit GAMESTEAM_QoSListner(QZ_Timer* timer = nullptr);
  virtual ~GAMESTEAM_QoSListner() = default;

  // Clears all 20 entries.
  void Reset();
  // Starts measuring `id` at `frame`: nothing while an active entry measures it, or when all 20
  // are active; otherwise the first entry that is not active (a completed one counts as free) is
  // cleared and taken.
  void AddPeer(uint64_t id, uint32_t frame);
  // Sends the due pings (message 60 to {id, channel 1000}), completes entries with five replies
  // and gives up the overdue ones. Returns the entries still measuring.
  int Update(uint32_t frame);
  // A reply (message 61) from `sender` echoing `echoedTime`: a sample when it echoes the ping that
  // entry is waiting for; anything else (unknown sender, older or repeated time) is ignored.
  void OnPingReply(uint64_t sender, uint64_t echoedTime);
  // (sum of the five samples - the largest) / 4 in milliseconds for a completed measurement of
  // `id`; -1 when there is none.
  int GetPing(uint64_t id) const;
  // True while an active entry measures `id`: the only peers whose 61 the server passes on.
  bool IsMeasuring(uint64_t id) const;
  // True while any entry measures.
  bool Measuring() const;

 private:
  struct Entry {
    uint64_t peer = 0;
    uint64_t sendTimes[kPings] = {};  // microseconds; 0 not yet sent
    uint64_t samples[kPings] = {};    // milliseconds
    uint32_t replies = 0;             // also the number of the ping in flight
    uint32_t active = 0;
    uint32_t complete = 0;
    uint32_t addedFrame = 0;
    uint32_t sentFrame = 0;  // when the ping in flight went out
  };
  Entry* ActiveEntryOf(uint64_t id);
  uint64_t Now();

  QZ_Timer* timer_;
  std::array<Entry, kEntries> entries_{};
};
