// The TCP control channel's bytes: hello, builders, framing and the send buffer.
#include "directnet/net_control_codec.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "directnet/net_scrambler.h"
#include "directnet/net_wire.h"

namespace net {

namespace {

// Offsets inside the 116-byte hello block.
constexpr size_t kBlockBytes = kHelloBlockWords * 4;
// Each slot's width is the gap to the next offset and matches its HelloTexts array: 37-12=25 for
// text, 17 for name and for text2, 104-71=33 for comment. The three record words fill 104..116,
// which is the block's end (29 words × 4). The first 12 bytes are the acceptance word at 0 and two
// reserved words.
constexpr size_t kBlockText = 12;
constexpr size_t kBlockName = 37;
constexpr size_t kBlockText2 = 54;
constexpr size_t kBlockComment = 71;
constexpr size_t kBlockRecord = 104;
// Offsets inside the hello message.
constexpr size_t kHelloSeed = 4;
// The message lays out as the code at 0, the seed at 4, the checksum at 8, the 116-byte block at
// 12..128, then the extension, mode and match-id words, and the seven vs-data words at 140..168.
// The total is kHelloSize.
constexpr size_t kHelloChecksum = 8;
constexpr size_t kHelloBlock = 12;
constexpr size_t kHelloExtension = 128;
constexpr size_t kHelloMode = 132;
constexpr size_t kHelloMatchId = 136;
constexpr size_t kHelloVsData = 140;

// The chat head is the code word plus a length word. The longest chat is therefore 8 + 256 = 264
// bytes, which is the longest message the receive buffer must hold.
constexpr size_t kChatMax = 256;
constexpr size_t kChatHead = 8;

// Writes the seven int32 words in struct order, 28 bytes from `at`. GetVsData reads them back at
// the same offsets.
void PutVsData(std::span<uint8_t> b, size_t at, const CMatchingMatiukeVSData& d) {
  const int32_t w[7] = {d.selection[0], d.selection[1], d.selection[2], d.wins,
                        d.reserved,     d.stage,        d.stageCopy};
  for (size_t i = 0; i < 7; ++i) wire::PutI32(b, at + 4 * i, w[i]);
}

CMatchingMatiukeVSData GetVsData(std::span<const uint8_t> b, size_t at) {
  CMatchingMatiukeVSData d;
  for (size_t i = 0; i < 3; ++i) d.selection[i] = wire::GetI32(b, at + 4 * i);
  d.wins = wire::GetI32(b, at + 12);
  d.reserved = wire::GetI32(b, at + 16);
  d.stage = wire::GetI32(b, at + 20);
  d.stageCopy = wire::GetI32(b, at + 24);
  return d;
}

// A text slot of the block, as a span of chars.
std::span<const char> BlockText(const std::array<uint8_t, kBlockBytes>& block, size_t at, size_t size) {
  // A view into the block, not a copy. It is only valid while `block` lives.
  return {reinterpret_cast<const char*>(block.data()) + at, size};
}

// `slot` is the sizeof of the HelloTexts array, which equals the gap between block offsets.
// CopyHelloText therefore writes at most slot-1 characters and zero-fills the rest, so every block
// slot ends in a NUL.
void PutBlockText(std::array<uint8_t, kBlockBytes>& block, size_t at, std::span<const char> text,
                  size_t slot) {
  CopyHelloText(std::span<char>(reinterpret_cast<char*>(block.data()) + at, slot), text);
}

}  // namespace

// An empty slot is left untouched. Otherwise at most slot-1 bytes are copied, stopping early at
// the first NUL in `text`. For example, a 20-byte text with no NUL goes into a 17-byte slot as 16
// characters followed by a NUL, while "abc" copies 3 bytes and zeroes bytes 3..16.
void CopyHelloText(std::span<char> slot, std::span<const char> text) {
  if (slot.empty()) return;
  const size_t limit = std::min(slot.size() - 1, text.size());
  size_t n = 0;
  while (n < limit && text[n] != '\0') ++n;
  std::memcpy(slot.data(), text.data(), n);
  // Zeroing the whole tail, not just one terminator, keeps stale bytes out of the block and out of
  // the caller's struct.
  std::fill(slot.begin() + static_cast<std::ptrdiff_t>(n), slot.end(), '\0');
}

// The block starts zeroed, which is what leaves the two reserved words at 4..11 at 0.
std::array<uint8_t, kHelloSize> BuildHello(const HelloContent& own, uint32_t seed) {
  std::array<uint8_t, kBlockBytes> block{};
  // The acceptance word is 1. Read literally the sender would write 0 and the receiver refuse
  // 0, so that no hello could ever be accepted: an accepting sender writes 1, the receiver
  // refuses only 0, and the two reserved words stay 0.
  wire::PutI32(block, 0, 1);
  PutBlockText(block, kBlockText, own.texts.text, sizeof own.texts.text);
  PutBlockText(block, kBlockName, own.texts.name, sizeof own.texts.name);
  PutBlockText(block, kBlockText2, own.texts.text2, sizeof own.texts.text2);
  PutBlockText(block, kBlockComment, own.texts.comment, sizeof own.texts.comment);
  wire::PutI32(block, kBlockRecord, own.record.wins);
  wire::PutI32(block, kBlockRecord + 4, own.record.losses);
  wire::PutI32(block, kBlockRecord + 8, own.record.fourth);

  // BuildHello passes an extension word of 1, so a receiver of these hellos checks the mode word
  // and match id.
  return BuildHelloFromBlock(block, seed, 1, own.modeWord, own.matchId, own.vsData);
}

// The plain block is read as 29 u32 words and scrambled in place by an encoder seeded with `seed`.
// The seed and the encoder's resulting checksum are sent in clear ahead of the scrambled words.
std::array<uint8_t, kHelloSize> BuildHelloFromBlock(std::span<const uint8_t, kHelloBlockWords * 4> plainBlock,
                                                    uint32_t seed, int32_t extension, int32_t modeWord,
                                                    int32_t matchId, const CMatchingMatiukeVSData& vsData) {
  std::array<uint32_t, kHelloBlockWords> words{};
  for (size_t i = 0; i < words.size(); ++i) words[i] = wire::GetU32(plainBlock, 4 * i);
  CRandEncodeDataProtect encoder;
  // ReceiveHello starts its decoder from the same seed and the sent checksum. It treats any
  // checksum other than 0 after decoding as damage, so the seed, the checksum and the word order
  // must match on both sides.
  encoder.Init(seed, 0);
  encoder.EncodeBlock(words);

  std::array<uint8_t, kHelloSize> out{};
  wire::PutI32(out, 0, kCodeHello);
  wire::PutU32(out, kHelloSeed, seed);
  wire::PutU32(out, kHelloChecksum, encoder.Checksum());
  for (size_t i = 0; i < words.size(); ++i) wire::PutU32(out, kHelloBlock + 4 * i, words[i]);
  wire::PutI32(out, kHelloExtension, extension);
  wire::PutI32(out, kHelloMode, modeWord);
  wire::PutI32(out, kHelloMatchId, matchId);
  PutVsData(out, kHelloVsData, vsData);
  return out;
}

HelloReceived ReceiveHello(std::span<const uint8_t> message, int32_t ownModeWord, int32_t ownMatchId) {
  HelloReceived r;
  // A wrong length leaves every field at its default, whose verdict is kHelloVerdictDamaged.
  if (message.size() != kHelloSize) return r;  // verdict 6
  const uint32_t seed = wire::GetU32(message, kHelloSeed);
  const uint32_t checksum = wire::GetU32(message, kHelloChecksum);
  // Only an extension word of exactly 1 counts. Any other value skips the mode check and leaves
  // modeWord, matchId and vsData at their defaults.
  r.extension = wire::GetI32(message, kHelloExtension) == 1;
  if (r.extension) {
    r.modeWord = wire::GetI32(message, kHelloMode);
    r.matchId = wire::GetI32(message, kHelloMatchId);
    r.vsData = GetVsData(message, kHelloVsData);
    // Match ids are compared only once the modes are equal and the peer's is 1, so both sides are
    // in mode 1. For example, own mode 1 with id 5 against peer mode 1 with id 7 gives verdict 9,
    // while two mode-0 hellos with different ids pass.
    if (r.modeWord != ownModeWord || (r.modeWord == 1 && r.matchId != ownMatchId)) {
      r.verdict = kHelloVerdictMismatch;
      return r;
    }
  }
  std::array<uint32_t, kHelloBlockWords> words{};
  for (size_t i = 0; i < words.size(); ++i) words[i] = wire::GetU32(message, kHelloBlock + 4 * i);
  CRandDecodeDataProtect decoder;
  decoder.Init(seed, checksum);
  decoder.DecodeBlock(words);
  if (decoder.Checksum() != 0) {
    r.verdict = kHelloVerdictDamaged;
    return r;
  }
  // The decoded words are turned back into bytes so that the same block offsets the sender used
  // apply here.
  std::array<uint8_t, kBlockBytes> block{};
  for (size_t i = 0; i < words.size(); ++i) wire::PutU32(block, 4 * i, words[i]);
  if (wire::GetI32(block, 0) == 0) {
    r.verdict = kHelloVerdictRefused;
    return r;
  }
  // The peer's texts need not be terminated: each copy stops at its slot.
  CopyHelloText(r.texts.text, BlockText(block, kBlockText, kBlockName - kBlockText));
  // Each source span reaches to the next slot's offset, so its width equals the destination
  // array's size. A 17-byte name with no NUL arrives as 16 characters plus a terminator.
  CopyHelloText(r.texts.name, BlockText(block, kBlockName, kBlockText2 - kBlockName));
  CopyHelloText(r.texts.text2, BlockText(block, kBlockText2, kBlockComment - kBlockText2));
  CopyHelloText(r.texts.comment, BlockText(block, kBlockComment, kBlockRecord - kBlockComment));
  r.record = {wire::GetI32(block, kBlockRecord), wire::GetI32(block, kBlockRecord + 4),
              wire::GetI32(block, kBlockRecord + 8)};
  // Only this path fills texts and record. Every earlier return leaves them empty.
  r.verdict = kHelloVerdictAccepted;
  return r;
}

// ---- Builders ----

namespace {

// A message of its code and the int32 words after it.
template <size_t N>
std::array<uint8_t, N> WordsMessage(int32_t code, std::initializer_list<int32_t> words) {
  // The message starts zeroed. Callers choose N as 4 bytes for the code plus 4 for each word they
  // pass, since the loop writes one word per element without checking N.
  std::array<uint8_t, N> out{};
  wire::PutI32(out, 0, code);
  size_t at = 4;
  for (const int32_t w : words) {
    wire::PutI32(out, at, w);
    at += 4;
  }
  return out;
}

}  // namespace

std::array<uint8_t, 4> BuildCodeMessage(int32_t code) { return WordsMessage<4>(code, {}); }

std::array<uint8_t, 8> BuildCodeValueMessage(int32_t code, int32_t value) {
  return WordsMessage<8>(code, {value});
}

std::array<uint8_t, 28> BuildMatchRulesMessage(const MatchRulesMessage& rules) {
  // The cast keeps each u32's 32-bit pattern so PutI32 writes it unchanged. The size is 4 + 6 × 4
  // = 28.
  const auto w = [](uint32_t v) { return static_cast<int32_t>(v); };
  return WordsMessage<28>(kCodeMatchRules, {w(rules.stamp), w(rules.versusWinCount), w(rules.timeSpeed),
                                            w(rules.damageLevel), w(rules.rowSelector), w(rules.zero)});
}

// Six bytes: the code, then the port as 16 bits at 4, which is where Next reads it back with
// GetU16.
std::array<uint8_t, 6> BuildUdpPortMessage(uint16_t port) {
  std::array<uint8_t, 6> out{};
  wire::PutI32(out, 0, kCodeUdpPort);
  wire::PutU16(out, 4, port);
  return out;
}

std::array<uint8_t, 60> BuildPingResultMessage(const PingResultMessage& result) {
  // The size is 4 + 4 × 4 + 10 × 4 = 60. The four summary words end at 20, where the ten samples
  // begin.
  auto out = WordsMessage<60>(kCodePingResult, {result.sum, result.half, result.margin, result.level});
  for (size_t i = 0; i < 10; ++i) wire::PutI32(out, 20 + 4 * i, result.samples[i]);
  return out;
}

// Twelve bytes: the code, then the side and the step, matching what Next checks for code 28.
std::array<uint8_t, 12> BuildBarrierStepMessage(int32_t side, int32_t step) {
  return WordsMessage<12>(kCodeBarrierStep, {side, step});
}

std::vector<uint8_t> BuildChatMessage(std::string_view text) {
  // The text is sent without a terminator and its length travels in the head. For example, a
  // 300-byte text becomes a 264-byte message with length 256, and an empty text gives an 8-byte
  // message.
  const size_t n = std::min(text.size(), kChatMax);
  std::vector<uint8_t> out(kChatHead + n);
  wire::PutI32(out, 0, kCodeChat);
  wire::PutI32(out, 4, static_cast<int32_t>(n));
  std::memcpy(out.data() + kChatHead, text.data(), n);
  return out;
}

// Codes 16, 17 and 27 get their own kinds. The listed codes, and everything outside 1..31 (chat
// and 32..35 included), give kNone. Every other code from 1 to 31, such as 31 (disconnect), gives
// kPlain.
ControlSendKind SendKindForCode(int32_t code) {
  switch (code) {
    case kCodeMatchRules:
      return ControlSendKind::kRules;
    case kCodeUdpPort:
      return ControlSendKind::kPort;
    case kCodeReady:
      return ControlSendKind::kCounted;
    case kCodeVersion:
    case kCodeHello:
    // The verdict codes 6..10 and the unnamed 29 and 30 are also given size 0 by
    // ControlMessageSize, so a peer may not send them.
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case kCodePingResult:
    case kCodeBarrierStep:
    case 29:
    case 30:
      return ControlSendKind::kNone;
    default:
      return code >= 1 && code <= 31 ? ControlSendKind::kPlain : ControlSendKind::kNone;
  }
}

// ---- Receiving ----

const char* ControlProtocolErrorText(ControlProtocolError error) {
  switch (error) {
    case ControlProtocolError::kNone:
      return "none";
    case ControlProtocolError::kUnknownCode:
      return "unknown code";
    case ControlProtocolError::kVerdictCode:
      return "a hello verdict code from the peer";
    case ControlProtocolError::kChatLength:
      return "chat length outside 0..256";
    case ControlProtocolError::kBarrierSide:
      return "barrier step for a side other than the peer's";
    case ControlProtocolError::kBarrierQueueFull:
      return "barrier queue full";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

// Sizes count the code word. Named codes without a body, and any other code in 1..35 such as 1,
// 15, 27 or 35, are a bare 4-byte code. Code 0, 6..10, 29, 30, negative codes and codes above 35
// give 0, which Next refuses.
size_t ControlMessageSize(int32_t code) {
  switch (code) {
    case kCodeVersion:
      return 8;
    case kCodeHello:
      return kHelloSize;
    case kCodeMatchRules:
      return 28;
    case kCodeUdpPort:
      return 6;
    case kCodePingResult:
      return 60;
    case kCodeBarrierStep:
      return 12;
    case kCodeChat:
      return kChatHead;
    case kCodeKeepAlive:
    case kCodeKeepAliveAnswer:
      return 8;
    case 0:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 29:
    case 30:
      return 0;
    default:
      return code >= 1 && code <= 35 ? 4 : 0;
  }
}

// Reset clears a sticky protocol error but keeps the side set by SetOwnSide.
void ControlReceiveBuffer::Reset() {
  begin_ = end_ = 0;
  failed_ = ControlProtocolError::kNone;
}

// Moves the unread bytes to the front so the returned room is one contiguous tail. For example,
// begin 100 and end 150 become 0 and 50, leaving 4046 bytes. This move invalidates the `bytes`
// span of any message taken earlier.
std::span<uint8_t> ControlReceiveBuffer::FreeSpace() {
  if (begin_ > 0) {
    std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  return std::span<uint8_t>(buf_).subspan(end_);
}

// The clamp keeps an overstated count from moving end_ past the array.
void ControlReceiveBuffer::Commit(size_t count) { end_ = std::min(kCapacity, end_ + count); }

// Returns how many bytes fit. The caller must keep and retry any bytes beyond that, since they are
// not stored.
size_t ControlReceiveBuffer::Append(std::span<const uint8_t> bytes) {
  const std::span<uint8_t> room = FreeSpace();
  const size_t n = std::min(room.size(), bytes.size());
  std::memcpy(room.data(), bytes.data(), n);
  Commit(n);
  return n;
}

ControlReceiveBuffer::Result ControlReceiveBuffer::Next(ControlMessage* out, ControlProtocolError* error) {
  // Records the error so that it sticks, and reports it through `error` when the pointer is given.
  const auto fail = [&](ControlProtocolError why) {
    failed_ = why;
    if (error) *error = why;
    return Result::kProtocolError;
  };
  if (failed_ != ControlProtocolError::kNone) return fail(failed_);
  const std::span<const uint8_t> data(buf_.data() + begin_, end_ - begin_);
  // Nothing is consumed until a whole message is present, so a partial message simply waits for
  // more bytes.
  if (data.size() < 4) return Result::kNeedMore;
  const int32_t code = wire::GetI32(data, 0);
  size_t size = ControlMessageSize(code);
  // Size 0 means the code may not be sent. Codes 6..10 are reported as verdict codes and the rest
  // as unknown.
  if (size == 0) {
    return fail(code >= 6 && code <= 10 ? ControlProtocolError::kVerdictCode
                                        : ControlProtocolError::kUnknownCode);
  }
  if (data.size() < size) return Result::kNeedMore;
  ControlMessage m;
  m.code = code;
  switch (code) {
    case kCodeVersion:
    case kCodeKeepAlive:
    case kCodeKeepAliveAnswer:
      m.value = wire::GetI32(data, 4);
      break;
    case kCodeUdpPort:
      m.value = wire::GetU16(data, 4);
      break;
    case kCodeChat: {
      // The length is checked as soon as the 8-byte head is here. The full size then becomes 8 +
      // length, so a length of 10 needs 18 bytes. With fewer, the call returns kNeedMore and
      // rereads the head next time.
      m.value = wire::GetI32(data, 4);
      if (m.value < 0 || m.value > static_cast<int32_t>(kChatMax))
        return fail(ControlProtocolError::kChatLength);
      size += static_cast<size_t>(m.value);
      if (data.size() < size) return Result::kNeedMore;
      break;
    }
    case kCodeMatchRules:
      m.rules = {wire::GetU32(data, 4),  wire::GetU32(data, 8),  wire::GetU32(data, 12),
                 wire::GetU32(data, 16), wire::GetU32(data, 20), wire::GetU32(data, 24)};
      break;
    case kCodePingResult:
      m.ping.sum = wire::GetI32(data, 4);
      m.ping.half = wire::GetI32(data, 8);
      m.ping.margin = wire::GetI32(data, 12);
      m.ping.level = wire::GetI32(data, 16);
      for (size_t i = 0; i < 10; ++i) m.ping.samples[i] = wire::GetI32(data, 20 + 4 * i);
      break;
    case kCodeBarrierStep:
      m.side = wire::GetI32(data, 4);
      m.step = wire::GetI32(data, 8);
      // The side indexes a queue: only the peer's side is accepted.
      if ((ownSide_ != 0 && ownSide_ != 1) || m.side != 1 - ownSide_)
        return fail(ControlProtocolError::kBarrierSide);
      break;
    default:
      break;
  }
  // The span points into buf_ and stays valid until FreeSpace or Append next moves or overwrites
  // the data.
  m.bytes = data.first(size);
  begin_ += size;
  if (begin_ == end_) begin_ = end_ = 0;  // the bytes stay in place until the next FreeSpace
  *out = m;
  return Result::kMessage;
}

void StartBarrierQueues::Clear() { queues_ = {}; }

// A fixed ring per side. The new step goes at (head + count) % 32, so head 30 with count 3 writes
// slot 1.
bool StartBarrierQueues::Push(int32_t side, int32_t step) {
  if (side != 0 && side != 1) return false;
  Queue& q = queues_[static_cast<size_t>(side)];
  if (q.count >= kMaxWaiting) return false;
  q.steps[static_cast<size_t>((q.head + q.count) % kMaxWaiting)] = step;
  ++q.count;
  return true;
}

int StartBarrierQueues::Waiting(int32_t side) const {
  return side == 0 || side == 1 ? queues_[static_cast<size_t>(side)].count : 0;
}

// An empty queue on either side makes the answer false.
bool StartBarrierQueues::BothHeadsAre(int32_t step) const {
  for (const Queue& q : queues_) {
    if (q.count == 0 || q.steps[static_cast<size_t>(q.head)] != step) return false;
  }
  return true;
}

// An empty queue is skipped, so if only one side holds steps, only that side loses its head.
void StartBarrierQueues::PopBoth() {
  for (Queue& q : queues_) {
    if (q.count == 0) continue;
    q.head = (q.head + 1) % kMaxWaiting;
    --q.count;
  }
}

// ---- Sending ----

int ControlSendBuffer::Send(std::span<const uint8_t> message, SendFn send, void* context) {
  // Only unsent bytes count toward the limit. For example, 65530 waiting plus an 8-byte message
  // exceeds 65536 and fails with nothing queued.
  if (Pending() + message.size() > kLimit) return kSendFailed;
  // Drops the already-sent prefix before appending, so pending_ holds only unsent bytes and sent_
  // restarts at 0.
  if (sent_ > 0) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(sent_));
    sent_ = 0;
  }
  // The whole message is queued at once, and a partial send resumes at sent_. A later message is
  // therefore only ever sent after every byte of the one before it.
  pending_.insert(pending_.end(), message.begin(), message.end());
  return Flush(send, context);
}

int ControlSendBuffer::Flush(SendFn send, void* context) {
  while (sent_ < pending_.size()) {
    const long n = send(context, pending_.data() + sent_, pending_.size() - sent_);
    if (n < 0) return kSendFailed;
    if (n == 0) return 0;  // the socket would block: the rest waits
    // The clamp keeps a send function that reports more than it was offered from pushing sent_
    // past the data.
    sent_ += std::min(static_cast<size_t>(n), pending_.size() - sent_);
  }
  Clear();
  return 0;
}

void ControlSendBuffer::Clear() {
  pending_.clear();
  sent_ = 0;
}

}  // namespace net
