// The outgoing and incoming peer-message queues of one online context. Game code never sends
// directly: it appends a message with its address to the send buffer (PostNetMessage) or arms a
// resend slot; after the scene the networker drains the send buffer, and before it reads the
// waiting packets into the receive buffer, which the net-battle control update drains.
//
// A queue entry is the 16-byte NetAddress immediately followed by the message; the message's own
// header (u16 size, u16 type) gives its length.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "online/net_records.h"

// A growable-once byte buffer: allocated by InitNetQueues, rewound every frame.
struct NetByteBuffer {
  struct FreeBytes {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t[], FreeBytes> data;
  uint32_t capacity = 0;
  uint32_t fill = 0;
  uint32_t read = 0;

  void Allocate(uint32_t bytes);
  void Free();
  void Rewind() { fill = read = 0; }
  bool Fits(size_t bytes) const { return data != nullptr && fill + bytes <= capacity; }
  // Appends the address and the message when both fit; false (nothing written) otherwise.
  bool Append(const NetAddress& to, std::span<const uint8_t> message);
};

// One entry of a queue buffer: the address and the message (its header's size).
struct NetQueueEntry {
  NetAddress address;
  std::span<const uint8_t> message;
};
// The entry at the start of `bytes` (a buffer from its read position to its fill). False when
// the header's size is below 4 or the message runs past the bytes: the rest cannot be read.
bool ReadNetQueueEntry(std::span<const uint8_t> bytes, NetQueueEntry& out);

struct NetResendSlot {
  int32_t period = 0;  // frames between sends; 0 = idle
  int32_t countdown = 0;
  int32_t frames = 0;  // frames since armed
  NetAddress address;
  std::unique_ptr<uint8_t[]> buffer;  // slotSize bytes
};

inline constexpr uint32_t kNetQueueBytes = 262144;  // send and receive buffers
inline constexpr uint32_t kNetResendSlots = 7;      // 0-5 to the member of that index, 6 guest to host
inline constexpr uint32_t kNetResendSlotBytes = 1024;
inline constexpr int32_t kNetResendPeriod = 10;

// Why a message or packet was lost; every loss is counted.
enum class NetQueueLoss : uint8_t {
  kSendBufferFull,   // PostNetMessage or a slot tick found no room
  kLocalCopyFull,    // Send: a message to the local member did not fit the receive buffer
  kSlotTooLarge,     // SetResendSlot: a message over the slot size
  kSendRefused,      // the platform refused a send
  kStagingTooLarge,  // a queued message larger than the send staging area takes
  kTestModeDrop,     // the loss test mode dropped it (by design)
  kBadMessage,       // a message whose header size is below 4 or beyond its bytes
  kCount,
};

struct NetSendQueue {
  NetByteBuffer send;
  NetByteBuffer receive;
  std::vector<NetResendSlot> slots;
  uint32_t slotSize = 0;
  uint32_t slotCount = 0;
  // The loss and delay test mode: delay buffers (none in the game), the current one, the
  // random-buffer flag and the drop percentage.
  std::vector<NetByteBuffer> delay;
  uint32_t delayCount = 0;
  uint32_t delayCurrent = 0;
  uint32_t randomBuffer = 0;
  uint32_t dropPercent = 0;

  std::array<uint32_t, static_cast<size_t>(NetQueueLoss::kCount)> losses{};
  uint32_t Losses(NetQueueLoss why) const { return losses[static_cast<size_t>(why)]; }
};

// The current context's queue, made zeroed on first use (nullptr without a context).
NetSendQueue* GetNetSendQueue();
// What the network start-up gives the queue: both buffers of `bytes`, no delay buffers, and
// `slotCount` resend slots of `slotBytes` each.
void InitNetQueues(NetSendQueue& queue, uint32_t bytes, uint32_t slotCount, uint32_t slotBytes);

// Appends one entry to the send buffer: 1 when appended or dropped by the test mode, 0 when the
// buffer lacks room (counted). Draws one DrawRandom31 per call, test mode or not.
int PostNetMessage(std::span<const uint8_t> message, const NetAddress& to);
// Arms a slot: period 10, countdown 0, frames 0, the address and the message copied. A message
// larger than the slot is refused (0, logged and counted) and the slot keeps what it had.
int SetResendSlot(int slot, std::span<const uint8_t> message, const NetAddress& to);
void DisarmResendSlot(int slot);
void DisarmAllResendSlots();
// Once a frame before Send: every armed slot that is due goes into the send buffer.
void TickResendSlots();
// After Send: the send buffer (and the current delay buffer, advancing to the next) rewound; 1.
int ResetNetSendQueue();
// Frees every buffer of the current context's queue.
void FreeNetQueues();
