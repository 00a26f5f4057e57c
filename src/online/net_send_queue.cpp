// The peer-message queues of the current online context.
#include "online/net_send_queue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/lib_debug.h"
#include "online/net_messages.h"
#include "online/online_objects.h"
#include "online/online_random.h"

void NetByteBuffer::Allocate(uint32_t bytes) {
  // Zeroed bytes; any earlier block is freed when the pointer is replaced, and failure throws.
  data.reset(static_cast<uint8_t*>(std::calloc(bytes, 1)));
  if (data == nullptr) throw std::bad_alloc();
  capacity = bytes;
  fill = read = 0;
}

void NetByteBuffer::FreeBytes::operator()(uint8_t* p) const { std::free(p); }

void NetByteBuffer::Free() {
  data.reset();
  capacity = fill = read = 0;
}

bool NetByteBuffer::Append(const NetAddress& to, std::span<const uint8_t> message) {
  // An entry that does not fit leaves the buffer untouched and reports false.
  if (!Fits(kNetAddressBytes + message.size())) return false;
  uint8_t* at = data.get() + fill;
  // The address as its wire form, little-endian field by field.
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(to.userId >> (8 * i));
  for (int i = 0; i < 4; ++i) at[8 + i] = static_cast<uint8_t>(to.channel >> (8 * i));
  for (int i = 0; i < 4; ++i) at[12 + i] = static_cast<uint8_t>(to.reserved >> (8 * i));
  if (!message.empty()) std::memcpy(at + kNetAddressBytes, message.data(), message.size());
  // fill moves past the whole entry, which is where the next Append writes.
  fill += static_cast<uint32_t>(kNetAddressBytes + message.size());
  return true;
}

bool ReadNetQueueEntry(std::span<const uint8_t> bytes, NetQueueEntry& out) {
  // At least the address and the 2-byte size at the front of the message header are needed.
  if (bytes.size() < kNetAddressBytes + 2) return false;
  // The size is little-endian: bytes 0x20 then 0x00 give 32.
  const size_t size = bytes[16] | bytes[17] << 8;
  // A size below the header or beyond the bytes after the address rejects the entry.
  if (size < kNetMsgHeaderBytes || size > bytes.size() - kNetAddressBytes) return false;
  auto le = [&](size_t at, int count) {
    uint64_t v = 0;
    for (int i = 0; i < count; ++i) v |= static_cast<uint64_t>(bytes[at + static_cast<size_t>(i)]) << (8 * i);
    return v;
  };
  out.address = {le(0, 8), static_cast<uint32_t>(le(8, 4)), static_cast<uint32_t>(le(12, 4))};
  // The message views the caller's bytes and is valid only while they are.
  out.message = bytes.subspan(kNetAddressBytes, size);
  return true;
}

NetSendQueue* GetNetSendQueue() { return GetContextObject(&OnlineObjects::sendQueue); }

void InitNetQueues(NetSendQueue& queue, uint32_t bytes, uint32_t slotCount, uint32_t slotBytes) {
  queue.send.Allocate(bytes);
  queue.receive.Allocate(bytes);
  queue.delay.clear();
  queue.delayCount = 0;
  queue.delayCurrent = 0;
  queue.slotSize = slotBytes;
  queue.slotCount = slotCount;
  queue.slots.clear();
  queue.slots.resize(slotCount);
  // Every slot gets its own buffer of slotBytes; SetResendSlot copies at most slotSize into it.
  for (NetResendSlot& slot : queue.slots) slot.buffer = std::make_unique<uint8_t[]>(slotBytes);
}

namespace {

void CountLoss(NetSendQueue& queue, NetQueueLoss why) { ++queue.losses[static_cast<size_t>(why)]; }

// Where an entry goes: the send buffer, or with the random-buffer flag a delay buffer drawn at
// random (the test mode; it needs at least one delay buffer).
NetByteBuffer& TargetBuffer(NetSendQueue& queue) {
  // The checks keep the drawn index inside the delay vector; without delay buffers everything goes
  // to send.
  if (queue.randomBuffer != 0 && queue.delayCount > 0 && queue.delay.size() >= queue.delayCount)
    return queue.delay[static_cast<uint32_t>(DrawRandom31()) % queue.delayCount];
  return queue.send;
}

// One draw per call, whether the test mode is on or not: the draws keep every member's random
// stream in step with the messages it sends.
bool TestModeDrops(NetSendQueue& queue) {
  // r runs from 0 to 99: dropPercent 0 never drops, 100 always drops, and 25 drops when r is 0 to
  // 24.
  const uint32_t r = static_cast<uint32_t>(DrawRandom31()) % 100;
  if (r >= queue.dropPercent) return false;
  CountLoss(queue, NetQueueLoss::kTestModeDrop);
  return true;
}

}  // namespace

int PostNetMessage(std::span<const uint8_t> message, const NetAddress& to) {
  NetSendQueue* queue = GetNetSendQueue();
  if (queue == nullptr) return 0;
  // A test-mode drop still returns 1, so the sender acts as if the message went out.
  if (TestModeDrops(*queue)) return 1;
  const uint16_t size = NetMsgSize(message);
  if (size < kNetMsgHeaderBytes || size > message.size()) {
    CountLoss(*queue, NetQueueLoss::kBadMessage);
    return 0;
  }
  // Only the size the header states is queued, not any bytes past it.
  if (!TargetBuffer(*queue).Append(to, message.first(size))) {
    CountLoss(*queue, NetQueueLoss::kSendBufferFull);
    return 0;
  }
  return 1;
}

int SetResendSlot(int slot, std::span<const uint8_t> message, const NetAddress& to) {
  NetSendQueue* queue = GetNetSendQueue();
  if (queue == nullptr || slot < 0 || static_cast<size_t>(slot) >= queue->slots.size()) return 0;
  const uint16_t size = NetMsgSize(message);
  // The size comes from the message's own header; one that does not fit the slot would be
  // written past it.
  if (size < kNetMsgHeaderBytes || size > queue->slotSize || size > message.size()) {
    CountLoss(*queue, NetQueueLoss::kSlotTooLarge);
    DebugPrint("resend slot %d: a message of %u bytes does not fit its %u bytes; not armed\n", slot, size,
               queue->slotSize);
    return 0;
  }
  NetResendSlot& s = queue->slots[static_cast<size_t>(slot)];
  s.period = kNetResendPeriod;
  // With countdown 0, the next TickResendSlots sends the message at once.
  s.countdown = 0;
  s.frames = 0;
  s.address = to;
  std::memcpy(s.buffer.get(), message.data(), size);
  return 1;
}

void DisarmResendSlot(int slot) {
  NetSendQueue* queue = GetNetSendQueue();
  if (queue == nullptr || slot < 0 || static_cast<size_t>(slot) >= queue->slots.size()) return;
  // A period of 0 stops the resends; the buffer and address stay in the slot.
  queue->slots[static_cast<size_t>(slot)].period = 0;
}

void DisarmAllResendSlots() {
  NetSendQueue* queue = GetNetSendQueue();
  if (queue == nullptr) return;
  for (NetResendSlot& s : queue->slots) s.period = 0;
}

void TickResendSlots() {
  NetSendQueue* queue = GetNetSendQueue();
  if (queue == nullptr) return;
  for (NetResendSlot& s : queue->slots) {
    if (s.period <= 0) continue;
    // With period 30, a send reloads countdown to 30 and the decrement below leaves 29; 29 more
    // ticks bring it to 0, so sends are 30 ticks apart.
    if (s.countdown <= 0) {
      if (!TestModeDrops(*queue)) {
        const std::span<const uint8_t> message(s.buffer.get(), queue->slotSize);
        // The header size is read from the slot's copy; SetResendSlot only armed sizes within
        // slotSize.
        if (!TargetBuffer(*queue).Append(s.address, message.first(NetMsgSize(message))))
          CountLoss(*queue, NetQueueLoss::kSendBufferFull);
      }
      // Reloaded after a test-mode drop too, so a dropped resend waits a full period.
      s.countdown = s.period;
    }
    --s.countdown;
    ++s.frames;
  }
}

int ResetNetSendQueue() {
  NetSendQueue* queue = GetNetSendQueue();
  if (queue == nullptr) return 1;
  queue->send.Rewind();
  // Each call rewinds one delay buffer in turn, so an entry in delay buffer k waits until the
  // rotation comes back to k, at most delayCount calls.
  if (queue->delayCount > 0 && queue->delay.size() >= queue->delayCount) {
    queue->delay[queue->delayCurrent].Rewind();
    queue->delayCurrent = (queue->delayCurrent + 1) % queue->delayCount;
  }
  return 1;
}

void FreeNetQueues() {
  NetSendQueue* queue = GetNetSendQueue();
  if (queue == nullptr) return;
  queue->send.Free();
  queue->receive.Free();
  // Clearing the slots releases their buffers; InitNetQueues must run again before the queues are
  // used.
  queue->slots.clear();
  queue->slotCount = 0;
  queue->delay.clear();
  queue->delayCount = 0;
  queue->delayCurrent = 0;
}
