// The UDP key-data channel's bytes and bookkeeping: the datagram codec of types 0 to 6, the
// send and receive rings with the resend request, the key lists, and the source filter of the
// peer's address and port.
//
// Socket-free and lock-free: the peer object holds these under its own locks (the rings and the
// resend request under the UDP lock, the key lists under the key-data lock) and passes the
// clock as nanoseconds of the steady clock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace net {

// Datagram types.
enum : int32_t {
  kKeyTypeFrame = 0,
  kKeyTypeResendRequest = 1,
  kKeyTypeResentFrame = 2,
  kKeyTypeFrameNotYet = 3,
  kKeyTypeProbe = 4,
  kKeyTypePing = 5,
  kKeyTypePingReply = 6,
};

// Frame kinds.
enum : int32_t {
  kKeyKindRecords = 1,
  kKeyKindEnd = 2,
};

constexpr size_t kKeyDatagramMax = 1024;
constexpr size_t kKeyDatagramHead = 8;  // sender side, type
constexpr size_t kKeyFrameHead = 20;    // frame, kind, size, side, n
constexpr size_t kKeyRecordSize = 24;
constexpr int32_t kKeyFrameMaxRecords = 41;  // 8 + 20 + 24 x 41 = 1012 bytes
constexpr uint32_t kKeyRecordEndFlag = 0x80000000u;

struct KeyRecord {
  int32_t input[4] = {};
  int32_t zero = 0;
  int32_t flags = 0;  // kKeyRecordEndFlag: end of input
  bool operator==(const KeyRecord&) const = default;
};

// The sender's millisecond timer as a ping carries it. Mode 0 is the high-resolution counter,
// whose stamps here are nanoseconds of the steady clock.
struct MsTimerStamp {
  int32_t mode = 0;
  int32_t word = 0;
  uint64_t start = 0;
};
constexpr int32_t kTimerModeCounter = 0;

// Types 5 and 6: the ping index, a word nothing sets (0) and the sender's timer.
struct PingPayload {
  int32_t index = 0;
  int32_t unused = 0;
  MsTimerStamp timer;
};

struct KeyDatagram {
  int32_t side = 0;
  int32_t type = 0;
  int32_t frame = 0;  // types 0 to 3
  int32_t kind = 0;   // types 0 and 2
  int32_t count = 0;  // types 0 and 2
  std::array<KeyRecord, kKeyFrameMaxRecords> records{};
  PingPayload ping;  // types 5 and 6
};

enum class KeyDatagramError {
  kNone,
  kType,       // not 0 to 6
  kSize,       // not the type's exact size
  kSide,       // a side word other than the peer's
  kKind,       // a frame's kind not 1 or 2
  kCount,      // n outside 0..41, or kind 2 with n other than 1
  kFrameSize,  // the frame's size word other than 24 n + 8
  kEndRecord,  // kind 2 without the end flag
};
const char* KeyDatagramErrorText(KeyDatagramError error);

// Checks a datagram whole before anything of it is kept: types 0 and 2 exactly 28 + 24 n bytes
// with size = 24 n + 8, kind 1 or 2 (kind 2: n = 1 and the end flag), n <= 41 and both side
// words the peer's; types 1, 3 and 4 exactly 12 bytes; 5 and 6 exactly 32.
KeyDatagramError DecodeKeyDatagram(std::span<const uint8_t> bytes, int32_t peerSide, KeyDatagram* out);

// Builders. A frame of more than 41 records cannot be sent: the result is empty.
std::vector<uint8_t> BuildKeyFrameDatagram(int32_t side, int32_t type, int32_t frame, int32_t kind,
                                           std::span<const KeyRecord> records);
// Types 1 and 3.
std::array<uint8_t, 12> BuildFrameNumberDatagram(int32_t side, int32_t type, int32_t frame);
std::array<uint8_t, 12> BuildProbeDatagram(int32_t side);
// Types 5 and 6.
std::array<uint8_t, 32> BuildPingDatagram(int32_t side, int32_t type, const PingPayload& payload);

// ---- Rings ----

// 100 slots of frames around a base frame: offsets -50..49 are inside the window. Frame numbers
// are the peer's: offsets are taken in 64 bits.
class KeyDataRing {
 public:
  static constexpr int kSlots = 100;
  static constexpr int64_t kWindowLow = -50;
  static constexpr int64_t kWindowHigh = 49;
  static constexpr size_t kSlotBytes = 1024;

  KeyDataRing();
  void Reset(int64_t base = 0);
  int64_t Base() const { return base_; }
  bool InWindow(int64_t frame) const;
  // false outside the window or for more than a slot's bytes.
  bool Store(int64_t frame, std::span<const uint8_t> bytes);
  // The stored bytes, empty when outside the window or not filled.
  std::span<const uint8_t> Find(int64_t frame) const;
  // The base moves up one; the slot leaving the window is emptied for the frame entering it.
  void Advance();

 private:
  struct Slot {
    bool filled = false;
    uint16_t size = 0;
    std::array<uint8_t, kSlotBytes> bytes{};
  };
  Slot& SlotOf(int64_t frame);
  const Slot& SlotOf(int64_t frame) const;
  std::vector<Slot> slots_;
  int64_t base_ = 0;
  int head_ = 0;
};

// This side's frames: numbered from 0, kept in the send ring for resends.
class KeyDataSender {
 public:
  void Reset();
  int64_t NextFrame() const { return ring_.Base(); }
  // SendKeyDataFrame: the next frame as a type-0 datagram, kept for resends; empty (and nothing
  // kept) for more than 41 records.
  std::vector<uint8_t> BuildNextFrame(int32_t ownSide, int32_t kind, std::span<const KeyRecord> records);

  enum class Answer { kNone, kResend, kNotYet };
  // OnResendRequest: outside the send window no answer; a kept frame is sent again as type 2;
  // a frame not sent yet is answered with type 3. `datagram` receives what to send.
  Answer OnResendRequest(int32_t ownSide, int32_t frame, std::vector<uint8_t>* datagram) const;

 private:
  KeyDataRing ring_;
};

// The peer's frames: stored in the receive ring, handed over in order, missing ones requested.
class KeyDataReceiver {
 public:
  static constexpr uint64_t kGapWaitNs = 1'000'000'000 / 60;      // 1/60 s
  static constexpr uint64_t kNotYetWaitNs = 20'000'000'000 / 60;  // 20/60 s

  void Reset();
  int64_t Base() const { return ring_.Base(); }
  // Types 0 and 2 (decoded). Frames behind the base were handed over already and are dropped,
  // as are frames beyond the window. Every consecutive frame from the base goes to `handedOver`
  // in order (its records appended); returns the number of frames handed over.
  int OnFrame(const KeyDatagram& frame, uint64_t nowNs, std::vector<KeyRecord>* handedOver);
  // Type 3: the peer has not sent the frame yet; ask again in 20/60 s.
  void OnFrameNotYet(uint64_t nowNs);
  // RequestMissingFrame: true with the frame to request (type 1) when the wait ran out; a
  // request whose frame arrived meanwhile is dropped. While a later frame is held the request
  // stays armed and repeats every 20/60 s.
  bool PollResendRequest(uint64_t nowNs, int32_t* frame);
  bool ResendPending() const { return resendPending_; }

 private:
  bool HoldsFrameAfterBase() const;
  KeyDataRing ring_;
  bool resendPending_ = false;
  uint64_t resendAtNs_ = 0;
};

// A side's key list: at most 108 records.
class KeyList {
 public:
  static constexpr int kMax = 108;
  void Clear() { count_ = 0; }
  int Count() const { return count_; }
  std::span<const KeyRecord> Records() const {
    return std::span(records_).first(static_cast<size_t>(count_));
  }
  // All or nothing: false (and nothing appended) when the list would pass 108 records; the
  // peer object then ends the link as the peer's close would.
  bool Append(std::span<const KeyRecord> records);

 private:
  std::array<KeyRecord, kMax> records_{};
  int count_ = 0;
};

// Which sources the key-data receiver takes. The peer's address always; during the reachability
// tests any port of it, and a probe (type 4) moves the peer's port; after the tests the address
// and the port must both match, so no other sender on the peer's address can redirect the data.
class KeyDataSourceFilter {
 public:
  void Set(uint32_t peerAddress, uint16_t peerPort) {
    address_ = peerAddress;
    port_ = peerPort;
  }
  void SetTestsRunning(bool running) { testsRunning_ = running; }
  uint16_t PeerPort() const { return port_; }
  // Addresses and ports in network byte order, as the socket layer gives them. Moves the port
  // for an accepted probe.
  bool Accept(uint32_t address, uint16_t port, int32_t type);

 private:
  uint32_t address_ = 0;
  uint16_t port_ = 0;
  bool testsRunning_ = false;
};

}  // namespace net
