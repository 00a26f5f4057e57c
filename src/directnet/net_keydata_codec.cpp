// The UDP key-data channel's codec, rings, key lists and source filter.
#include "directnet/net_keydata_codec.h"

#include <algorithm>
#include <cstring>

#include "directnet/net_wire.h"

namespace net {

namespace {

// A 12-byte datagram holds the side, the type and a frame number. The 32-byte ping datagram holds
// six int32 words followed by a 64-bit start value.
constexpr size_t kFrameNumberDatagram = 12;
constexpr size_t kPingDatagram = 32;

// Offsets of a frame's words after the datagram head.
constexpr size_t kFrameNumber = kKeyDatagramHead;
constexpr size_t kFrameKind = kKeyDatagramHead + 4;
constexpr size_t kFrameSize = kKeyDatagramHead + 8;
constexpr size_t kFrameSide = kKeyDatagramHead + 12;
constexpr size_t kFrameCount = kKeyDatagramHead + 16;
constexpr size_t kFrameRecords = kKeyDatagramHead + kKeyFrameHead;

// A record is six int32 words: four input words, then the zero word at 16 and the flags at 20.
KeyRecord GetRecord(std::span<const uint8_t> b, size_t at) {
  KeyRecord r;
  for (size_t i = 0; i < 4; ++i) r.input[i] = wire::GetI32(b, at + 4 * i);
  r.zero = wire::GetI32(b, at + 16);
  r.flags = wire::GetI32(b, at + 20);
  return r;
}

void PutRecord(std::span<uint8_t> b, size_t at, const KeyRecord& r) {
  for (size_t i = 0; i < 4; ++i) wire::PutI32(b, at + 4 * i, r.input[i]);
  wire::PutI32(b, at + 16, r.zero);
  wire::PutI32(b, at + 20, r.flags);
}

KeyDatagramError DecodeFrame(std::span<const uint8_t> bytes, int32_t peerSide, KeyDatagram* d) {
  // These are only bounds, since the count is not known yet. The exact size is checked once the
  // count is in range.
  if (bytes.size() < kFrameRecords || bytes.size() > kKeyDatagramMax) return KeyDatagramError::kSize;
  d->frame = wire::GetI32(bytes, kFrameNumber);
  d->kind = wire::GetI32(bytes, kFrameKind);
  const int32_t size = wire::GetI32(bytes, kFrameSize);
  const int32_t side = wire::GetI32(bytes, kFrameSide);
  d->count = wire::GetI32(bytes, kFrameCount);
  // The frame repeats the side in its own word. BuildKeyFrameDatagram writes both from the same
  // value, so both must equal the peer's side.
  if (side != peerSide) return KeyDatagramError::kSide;
  if (d->kind != kKeyKindRecords && d->kind != kKeyKindEnd) return KeyDatagramError::kKind;
  // An end frame must carry exactly one record, whose flags are checked below.
  if (d->count < 0 || d->count > kKeyFrameMaxRecords || (d->kind == kKeyKindEnd && d->count != 1))
    return KeyDatagramError::kCount;
  const auto n = static_cast<size_t>(d->count);
  if (bytes.size() != kFrameRecords + kKeyRecordSize * n) return KeyDatagramError::kSize;
  // The size word must equal the record bytes plus 8. BuildKeyFrameDatagram writes exactly this
  // value.
  if (size != static_cast<int32_t>(kKeyRecordSize * n + 8)) return KeyDatagramError::kFrameSize;
  for (size_t i = 0; i < n; ++i) d->records[i] = GetRecord(bytes, kFrameRecords + kKeyRecordSize * i);
  if (d->kind == kKeyKindEnd && (static_cast<uint32_t>(d->records[0].flags) & kKeyRecordEndFlag) == 0)
    return KeyDatagramError::kEndRecord;
  return KeyDatagramError::kNone;
}

// A frame's records from bytes DecodeKeyDatagram accepted (the payload after the head).
void AppendStoredRecords(std::span<const uint8_t> payload, std::vector<KeyRecord>* out) {
  const auto n = static_cast<size_t>(wire::GetI32(payload, kFrameCount - kKeyDatagramHead));
  for (size_t i = 0; i < n; ++i) out->push_back(GetRecord(payload, kKeyFrameHead + kKeyRecordSize * i));
}

}  // namespace

const char* KeyDatagramErrorText(KeyDatagramError error) {
  switch (error) {
    case KeyDatagramError::kNone:
      return "none";
    case KeyDatagramError::kType:
      return "unknown type";
    case KeyDatagramError::kSize:
      return "wrong size for its type";
    case KeyDatagramError::kSide:
      return "side word not the peer's";
    case KeyDatagramError::kKind:
      return "frame kind not 1 or 2";
    case KeyDatagramError::kCount:
      return "record count out of range";
    case KeyDatagramError::kFrameSize:
      return "frame size word disagrees with its count";
    case KeyDatagramError::kEndRecord:
      return "end frame without the end flag";
  }
  return "?";
}

// Decoding goes into a local KeyDatagram and *out is written only on success, so any error leaves
// the caller's datagram as it was.
KeyDatagramError DecodeKeyDatagram(std::span<const uint8_t> bytes, int32_t peerSide, KeyDatagram* out) {
  if (bytes.size() < kKeyDatagramHead) return KeyDatagramError::kSize;
  KeyDatagram d;
  d.side = wire::GetI32(bytes, 0);
  d.type = wire::GetI32(bytes, 4);
  // The range check leaves only the two ping types for the default branch.
  if (d.type < kKeyTypeFrame || d.type > kKeyTypePingReply) return KeyDatagramError::kType;
  switch (d.type) {
    case kKeyTypeFrame:
    case kKeyTypeResentFrame:
      if (d.side != peerSide) return KeyDatagramError::kSide;
      if (const KeyDatagramError e = DecodeFrame(bytes, peerSide, &d); e != KeyDatagramError::kNone) return e;
      break;
    case kKeyTypeResendRequest:
    case kKeyTypeFrameNotYet:
    case kKeyTypeProbe:
      if (bytes.size() != kFrameNumberDatagram) return KeyDatagramError::kSize;
      if (d.side != peerSide) return KeyDatagramError::kSide;
      // A probe carries a zero frame word that is not read. The other two 12-byte types take their
      // frame number from offset 8.
      d.frame = d.type == kKeyTypeProbe ? 0 : wire::GetI32(bytes, 8);
      break;
    default:  // 5 and 6
      if (bytes.size() != kPingDatagram) return KeyDatagramError::kSize;
      if (d.side != peerSide) return KeyDatagramError::kSide;
      d.ping.index = wire::GetI32(bytes, 8);
      d.ping.unused = wire::GetI32(bytes, 12);
      d.ping.timer.mode = wire::GetI32(bytes, 16);
      d.ping.timer.word = wire::GetI32(bytes, 20);
      d.ping.timer.start = wire::GetU64(bytes, 24);
      break;
  }
  *out = d;
  return KeyDatagramError::kNone;
}

std::vector<uint8_t> BuildKeyFrameDatagram(int32_t side, int32_t type, int32_t frame, int32_t kind,
                                           std::span<const KeyRecord> records) {
  // More records than a frame may carry gives an empty vector. Callers treat empty as "nothing
  // built".
  if (records.size() > static_cast<size_t>(kKeyFrameMaxRecords)) return {};
  const size_t n = records.size();
  std::vector<uint8_t> out(kFrameRecords + kKeyRecordSize * n);
  wire::PutI32(out, 0, side);
  wire::PutI32(out, 4, type);
  wire::PutI32(out, kFrameNumber, frame);
  wire::PutI32(out, kFrameKind, kind);
  wire::PutI32(out, kFrameSize, static_cast<int32_t>(kKeyRecordSize * n + 8));
  wire::PutI32(out, kFrameSide, side);
  wire::PutI32(out, kFrameCount, static_cast<int32_t>(n));
  for (size_t i = 0; i < n; ++i) PutRecord(out, kFrameRecords + kKeyRecordSize * i, records[i]);
  return out;
}

std::array<uint8_t, 12> BuildFrameNumberDatagram(int32_t side, int32_t type, int32_t frame) {
  std::array<uint8_t, 12> out{};
  wire::PutI32(out, 0, side);
  wire::PutI32(out, 4, type);
  wire::PutI32(out, 8, frame);
  return out;
}

std::array<uint8_t, 12> BuildProbeDatagram(int32_t side) {
  return BuildFrameNumberDatagram(side, kKeyTypeProbe, 0);
}

std::array<uint8_t, 32> BuildPingDatagram(int32_t side, int32_t type, const PingPayload& payload) {
  std::array<uint8_t, 32> out{};
  wire::PutI32(out, 0, side);
  wire::PutI32(out, 4, type);
  wire::PutI32(out, 8, payload.index);
  wire::PutI32(out, 12, payload.unused);
  wire::PutI32(out, 16, payload.timer.mode);
  wire::PutI32(out, 20, payload.timer.word);
  wire::PutU64(out, 24, payload.timer.start);
  return out;
}

// ---- Rings ----

KeyDataRing::KeyDataRing() : slots_(kSlots) {}

// Clears every slot and restarts the window at `base`, with the head back at slot 0.
void KeyDataRing::Reset(int64_t base) {
  for (Slot& s : slots_) {
    s.filled = false;
    s.size = 0;
  }
  base_ = base;
  head_ = 0;
}

bool KeyDataRing::InWindow(int64_t frame) const {
  // Frame numbers are 32-bit on the wire and the base stays far from the 64-bit limits.
  const int64_t offset = frame - base_;
  return offset >= kWindowLow && offset <= kWindowHigh;
}

KeyDataRing::Slot& KeyDataRing::SlotOf(int64_t frame) {
  // The non-const overload reuses the const index arithmetic.
  return const_cast<Slot&>(static_cast<const KeyDataRing*>(this)->SlotOf(frame));
}

const KeyDataRing::Slot& KeyDataRing::SlotOf(int64_t frame) const {
  // C++ `%` keeps the sign, so a frame below base gives a negative remainder. Adding kSlots and
  // taking `%` again lands it in range. For example, head 0 and frame = base - 1 give -1, which
  // becomes kSlots - 1.
  const int64_t i = ((head_ + (frame - base_)) % kSlots + kSlots) % kSlots;
  return slots_[static_cast<size_t>(i)];
}

// A frame is stored only inside the window and only if it fits a slot. A second store for the same
// frame overwrites the first.
bool KeyDataRing::Store(int64_t frame, std::span<const uint8_t> bytes) {
  if (!InWindow(frame) || bytes.size() > kSlotBytes) return false;
  Slot& s = SlotOf(frame);
  std::memcpy(s.bytes.data(), bytes.data(), bytes.size());
  s.size = static_cast<uint16_t>(bytes.size());
  s.filled = true;
  return true;
}

// Empty means "not held", both outside the window and in an unfilled slot.
std::span<const uint8_t> KeyDataRing::Find(int64_t frame) const {
  if (!InWindow(frame)) return {};
  const Slot& s = SlotOf(frame);
  if (!s.filled) return {};
  return std::span(s.bytes).first(s.size);
}

// Frees the slot of the oldest frame in the window. Head and base then move together, so head -
// base is unchanged and every frame still in the window keeps its slot.
void KeyDataRing::Advance() {
  Slot& leaving = SlotOf(base_ + kWindowLow);
  leaving.filled = false;
  leaving.size = 0;
  head_ = (head_ + 1) % kSlots;
  ++base_;
}

void KeyDataSender::Reset() { ring_.Reset(0); }

// The new frame is numbered by the ring's base, then stored without its head and the base
// advanced. It stays available for resends only while InWindow still covers it. A failed build
// stores nothing and leaves the base as it was.
std::vector<uint8_t> KeyDataSender::BuildNextFrame(int32_t ownSide, int32_t kind,
                                                   std::span<const KeyRecord> records) {
  std::vector<uint8_t> datagram =
      BuildKeyFrameDatagram(ownSide, kKeyTypeFrame, static_cast<int32_t>(ring_.Base()), kind, records);
  if (datagram.empty()) return datagram;
  ring_.Store(ring_.Base(), std::span(datagram).subspan(kKeyDatagramHead));
  ring_.Advance();
  return datagram;
}

KeyDataSender::Answer KeyDataSender::OnResendRequest(int32_t ownSide, int32_t frame,
                                                     std::vector<uint8_t>* datagram) const {
  // A frame outside the window gets no answer at all.
  if (!ring_.InWindow(frame)) return Answer::kNone;
  const std::span<const uint8_t> kept = ring_.Find(frame);
  // A frame in the window but not stored, such as one not yet built, is answered with a not-yet
  // datagram.
  if (kept.empty()) {
    const auto notYet = BuildFrameNumberDatagram(ownSide, kKeyTypeFrameNotYet, frame);
    datagram->assign(notYet.begin(), notYet.end());
    return Answer::kNotYet;
  }
  // The stored payload lacks the head, so one is written in front of it with the resent type.
  datagram->resize(kKeyDatagramHead + kept.size());
  wire::PutI32(*datagram, 0, ownSide);
  wire::PutI32(*datagram, 4, kKeyTypeResentFrame);
  std::memcpy(datagram->data() + kKeyDatagramHead, kept.data(), kept.size());
  return Answer::kResend;
}

void KeyDataReceiver::Reset() {
  ring_.Reset(0);
  resendPending_ = false;
  resendAtNs_ = 0;
}

// Rebuilding the datagram from the decoded fields stores the same payload layout that the sender
// kept. For example, with base 5 and frames 6 and 7 already held, the arrival of 5 hands over 5, 6
// and 7, leaves the base at 8 and returns 3.
int KeyDataReceiver::OnFrame(const KeyDatagram& frame, uint64_t nowNs, std::vector<KeyRecord>* handedOver) {
  // Both types are stored only from the base on: a frame behind it was handed over already.
  if (frame.frame < ring_.Base() || !ring_.InWindow(frame.frame)) return 0;
  const auto bytes = BuildKeyFrameDatagram(frame.side, frame.type, frame.frame, frame.kind,
                                           std::span(frame.records).first(static_cast<size_t>(frame.count)));
  ring_.Store(frame.frame, std::span(bytes).subspan(kKeyDatagramHead));
  if (ring_.Find(ring_.Base()).empty()) {
    // Later arrivals behind the same gap do not push the deadline back. The first one sets it.
    if (!resendPending_) {
      resendPending_ = true;
      resendAtNs_ = nowNs + kGapWaitNs;
    }
    return 0;
  }
  resendPending_ = false;
  int handed = 0;
  // Hands over consecutive frames from the base and stops at the first frame not held.
  for (std::span<const uint8_t> f = ring_.Find(ring_.Base()); !f.empty(); f = ring_.Find(ring_.Base())) {
    AppendStoredRecords(f, handedOver);
    ring_.Advance();
    ++handed;
  }
  // A further gap behind frames already held is asked for at once, as a new gap would be.
  if (HoldsFrameAfterBase()) {
    resendPending_ = true;
    resendAtNs_ = nowNs + kGapWaitNs;
  }
  return handed;
}

// The peer does not have the frame yet, so the next request waits the longer not-yet interval.
void KeyDataReceiver::OnFrameNotYet(uint64_t nowNs) {
  resendPending_ = true;
  resendAtNs_ = nowNs + kNotYetWaitNs;
}

bool KeyDataReceiver::PollResendRequest(uint64_t nowNs, int32_t* frame) {
  if (!resendPending_) return false;
  // The gap is filled, so no request is needed.
  if (!ring_.Find(ring_.Base()).empty()) {
    resendPending_ = false;
    return false;
  }
  if (nowNs < resendAtNs_) return false;
  // While a later frame waits behind the gap the request repeats every 20/60 s: with one
  // request per arrival, a lost request or answer stalled the data when nothing more came.
  resendPending_ = HoldsFrameAfterBase();
  resendAtNs_ = nowNs + kNotYetWaitNs;
  *frame = static_cast<int32_t>(ring_.Base());
  return true;
}

bool KeyDataReceiver::HoldsFrameAfterBase() const {
  // Looks at every frame after the base up to the top of the window.
  for (int64_t f = ring_.Base() + 1; f <= ring_.Base() + KeyDataRing::kWindowHigh; ++f) {
    if (!ring_.Find(f).empty()) return true;
  }
  return false;
}

bool KeyList::Append(std::span<const KeyRecord> records) {
  // The append is all or nothing: records that would pass kMax leave the list unchanged.
  if (records.size() > static_cast<size_t>(kMax - count_)) return false;
  std::copy(records.begin(), records.end(), records_.begin() + count_);
  count_ += static_cast<int>(records.size());
  return true;
}

bool KeyDataSourceFilter::Accept(uint32_t address, uint16_t port, int32_t type) {
  // The address must match in every state.
  if (address != address_) return false;
  if (testsRunning_) {
    // While the tests run, any port from that address passes, and a probe sets the port that is
    // required once the tests stop.
    if (type == kKeyTypeProbe) port_ = port;
    return true;
  }
  return port == port_;
}

}  // namespace net
