// The dispatch of received peer messages: each entry of the incoming queue (the sender's 16-byte
// address, then the message) goes through its type's decoder and the authority table to its
// type's handler slot; what the layer does not handle goes on to the session server. The receive
// log keeps the last 64 dispatched messages; refused messages are counted by reason, not logged.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "online/net_authority.h"
#include "online/net_messages.h"
#include "online/net_records.h"

struct NetReceiveLogEntry {
  uint32_t frame = 0;  // the control layer's frame counter at dispatch
  uint16_t size = 0;
  uint16_t type = 0;
  uint8_t from[12] = {};  // the first 12 bytes of the sender's address: user id and channel
};

class NetReceiveLog {
 public:
  static constexpr int kEntries = 64;
  void Add(uint32_t frame, uint16_t size, uint16_t type, const NetAddress& from);
  int Count() const { return count_; }
  // 0 is the oldest entry kept, Count() - 1 the newest.
  const NetReceiveLogEntry& At(int i) const;

 private:
  std::array<NetReceiveLogEntry, kEntries> entries_{};
  int cursor_ = 0;  // the entry the next message fills
  int count_ = 0;
};

using NetMsgHandler = std::function<void(const NetMessage& message, const NetMsgSender& sender)>;

struct NetDispatchCounters {
  std::array<uint32_t, static_cast<size_t>(NetMsgVerdict::kCount)> verdicts{};  // by verdict
  uint32_t noHandler = 0;     // accepted for a type whose slot is still empty
  uint32_t drainStopped = 0;  // an entry below 4 bytes or past the fill ended a drain

  uint32_t operator[](NetMsgVerdict v) const { return verdicts[static_cast<size_t>(v)]; }
};

class NetMsgDispatcher {
 public:
  // Seams that later work fills (empty: nothing happens).
  // The step promotion of RoomStateRunning, InputFrames and InputFramesPair, before their handler.
  std::function<void(uint16_t type, const NetMsgSender& sender)> promoteStep;
  // The session server's HandleMessage: every type the layer does not handle but voice.
  std::function<void(std::span<const uint8_t> message, const NetAddress& from)> handleServerMessage;
  // Resets the silence frames of the members at the sender's address, for every message logged.
  std::function<void(const NetMsgSender& sender)> markHeard;

  // Sees every message with its verdict, drops included (a dispatch log for tracing and tests).
  std::function<void(uint32_t frame, const NetMsgSender& sender, uint16_t type, uint16_t size, NetMsgVerdict v)>
      onDispatched;

  void SetHandler(uint16_t type, NetMsgHandler handler);

  // Dispatches the entries of `queue` (its fill) in order. The drain stops at an entry whose
  // message is below 4 bytes or reaches past the fill. Returns the number of entries read.
  int Drain(std::span<const uint8_t> queue, const NetSession& session, uint32_t frame);
  // One message from `from`.
  NetMsgVerdict Dispatch(std::span<const uint8_t> message, const NetAddress& from, const NetSession& session,
                         uint32_t frame);

  const NetReceiveLog& log() const { return log_; }
  void ClearLog() { log_ = NetReceiveLog{}; }
  const NetDispatchCounters& counters() const { return counters_; }

 private:
  std::array<NetMsgHandler, kNetMsgLastType + 1> handlers_;
  NetReceiveLog log_;
  NetDispatchCounters counters_;
};
