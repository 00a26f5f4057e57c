// The peer messages of a room: the 4-byte header, one typed record per layout, the one size
// table, and for every type a builder and a validating decoder. Fields are written and read one
// by one, little-endian; a message that fails its size, count or range checks is refused whole
// with the reason, never half read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <variant>

#include "online/net_records.h"

// On the wire colour is 30 and 31 and style 33 and 34, whatever numbering the select screen
// keeps for itself; scenes call the named senders, never a number.
enum NetMsgType : uint16_t {
  kNetMsgPeerStatus = 1,
  kNetMsgRoomState = 2,
  kNetMsgRoomStateSelect = 3,
  kNetMsgRoomStateBattle = 5,
  kNetMsgRoomStateRunning = 6,
  kNetMsgBattlerAlive = 7,
  kNetMsgPassSeat = 9,
  kNetMsgBattleReady = 10,
  kNetMsgRoomMessage = 11,
  kNetMsgSideEntry = 12,
  kNetMsgKick = 13,
  kNetMsgSetupSelect = 14,
  kNetMsgSetupStage = 16,
  kNetMsgSetupBattle = 17,
  kNetMsgSetupAck = 18,
  kNetMsgSetupStep = 19,
  kNetMsgSelectCursor = 20,
  kNetMsgSelectName = 21,
  kNetMsgSelectDecide = 22,
  kNetMsgSelectState = 23,
  kNetMsgStageCursorEx = 27,
  kNetMsgStageDecideEx = 28,
  kNetMsgStageSettingsEx = 29,
  kNetMsgColorCursor = 30,
  kNetMsgColorDecide = 31,
  kNetMsgColorState = 32,
  kNetMsgStyleCursor = 33,
  kNetMsgStyleDecide = 34,
  kNetMsgStyleState = 35,
  kNetMsgStageCursor = 36,
  kNetMsgStageDecide = 37,
  kNetMsgStageSettings = 38,
  kNetMsgDisconnectCount = 39,
  kNetMsgInputTagRequest = 40,
  kNetMsgInputTag = 41,
  kNetMsgBattleGo = 42,
  kNetMsgStepReport4 = 43,
  kNetMsgStepRequest4 = 44,
  kNetMsgInputFrames = 45,
  kNetMsgInputFramesPair = 46,
  kNetMsgInputRequest = 47,
  kNetMsgSpectatorInputRequest = 48,
  kNetMsgLeaveBattle = 49,
  kNetMsgLeaveBattleAck = 50,
  kNetMsgBackToRoom = 51,
  kNetMsgSpectatorBattlerInfo = 52,
  kNetMsgSpectatorBattlerAck = 53,
  kNetMsgVoice = 0xFF01,
};

inline constexpr int kNetMsgLastType = 53;       // the layer's types are 1 to 53
inline constexpr size_t kNetMsgHeaderBytes = 4;  // u16 size (header included), u16 type
inline constexpr size_t kNetMsgMaxBytes = 1198;  // what one packet carries after its u16 prefix
inline constexpr int kNetMaxInputFrames = 20;    // records of one InputFrames
inline constexpr int kNetMaxInputFramePairs = 40;
inline constexpr uint32_t kNetMaxVoiceBytes = 1024;

// The header as senders write it: one u32, type x 65536 + size.
constexpr uint32_t NetMsgHeaderWord(uint16_t type, uint16_t size) {
  return static_cast<uint32_t>(type) << 16 | size;
}

// ---- One record per layout (types sharing a layout share the record) ----

struct NetMsgMemberTable {
  NetPeerPublic pub[kNetMaxPeers];
  NetPeerStatus status[kNetMaxPeers];
};

// 7, 40, 42, 43, 44, 49, 50, 51: nothing after the header.
struct NetMsgEmpty {};
// 13: why a member is taken out of the room. Only the host's KICK keeps the user out; a member the
// room dropped (its link or its game stopped, it did not follow a step, it held the room) may join
// again, and is told so.
enum NetKickReason : uint8_t {
  kNetKickByHost = 0,
  kNetKickDropped = 1,
};
// 13: the header alone is the host's kick, as every game has sent it; a drop adds its reason
// record (the reason and 3 reserved bytes). The kick itself goes out in its old form.
struct NetMsgKick {
  uint8_t reason = kNetKickByHost;
  uint8_t reserved[3] = {};
};
// 1
struct NetMsgPeerStatus {
  uint8_t statusFlags = 0;  // 0x10 back in the room, 0x04 / 0x08 heard the opponent, 0x01 mirrored
  uint8_t reserved = 0;
  uint16_t ping = 0;
};
// 2
struct NetMsgRoomState {
  NetSessionWord word;
  NetMsgMemberTable table;
};
// 3, 16
struct NetMsgRoomStateSelect {
  NetSessionWord word;
  NetMsgMemberTable table;
  NetSelectRecord select[kNetSides];
};
// 5, 6, 17
struct NetMsgRoomStateBattle {
  NetSessionWord word;
  NetMsgMemberTable table;
  NetBattleSettings settings;
  uint32_t seed3 = 0;
  NetSelectRecord select[kNetSides];
  uint8_t reserved[4] = {};
};
// 14
struct NetMsgSetupSelect {
  NetSessionWord word;
  NetMsgMemberTable table;
  NetBattleSettings settings;
  uint32_t seed3 = 0;
  uint8_t reserved[4] = {};
};
// A side and one value byte: 9 (value reserved), 10 (cancel), 30 and 31 (colour), 34 (style).
struct NetMsgSideValue {
  uint8_t side = 0;
  uint8_t value = 0;
};
// One value byte and a reserved byte: 11 (preset message), 12 (cancel), 39 (disconnect count).
struct NetMsgByteValue {
  uint8_t value = 0;
  uint8_t reserved = 0;
};
// One u16: 18 and 19 (step), 36 and 37 (stage).
struct NetMsgWordValue {
  uint16_t value = 0;
};
// 20
struct NetMsgSelectCursor {
  uint8_t side = 0;
  uint8_t character = 0;
  uint8_t phase = 0;
  uint8_t afterStyle = 0;
};
// 21
struct NetMsgSelectName {
  uint8_t side = 0;
  uint8_t reserved[3] = {};
  uint8_t name16[16] = {};
  uint8_t name8[8] = {};
};
// 22
struct NetMsgSelectDecide {
  uint8_t side = 0;
  uint8_t character = 0;
  uint8_t style = 0;
  uint8_t phase = 0;
  uint8_t afterStyle = 0;
  uint8_t reserved = 0;
};
// 23, 32, 35
struct NetMsgSelectState {
  NetSelectRecord select[kNetSides];
  uint8_t side = 0;
  uint8_t reserved[3] = {};
};
// 27, 28
struct NetMsgStageEx {
  uint16_t stage = 0;
  uint16_t stageExtra = 0;
};
// 29, 38
struct NetMsgStageSettings {
  NetBattleSettings settings;
  uint32_t seed3 = 0;
};
// 33
struct NetMsgStyleCursor {
  uint8_t side = 0;
  uint8_t style = 0;
  uint8_t phase = 0;
  uint8_t reserved = 0;
};
// 41
struct NetMsgInputTag {
  uint16_t sessionTag = 0;
  uint8_t lateJoinParams[6] = {};
  uint32_t lateJoinValue = 0;
};
// 45: records newest first.
struct NetMsgInputFrames {
  uint32_t count = 0;
  uint8_t sessionTag = 0;
  uint8_t player = 0;
  uint8_t n = 0;
  uint8_t reserved = 0;
  NetInputRecord records[kNetMaxInputFrames];
};
// 46: pairs (player 0, player 1) newest first.
struct NetMsgInputFramesPair {
  uint32_t count = 0;
  uint8_t sessionTag = 0;
  uint8_t kind = 0;  // 0 periodic, 1 answer complete, 2 answer partial
  uint8_t n = 0;
  uint8_t reserved = 0;
  NetInputRecord records[kNetMaxInputFramePairs][kNetSides];
};
// 47
struct NetMsgInputRequest {
  uint32_t frame = 0;
  uint16_t player = 0;
  uint8_t sessionTag = 0;
  uint8_t reserved = 0;
};
// 48
struct NetMsgSpectatorInputRequest {
  uint32_t frame = 0;
  uint8_t sessionTag = 0;
  uint8_t reserved[3] = {};
};
// 52
struct NetMsgSpectatorBattlerInfo {
  char name[32] = {};
  uint8_t nameExtra[8] = {};
  uint8_t memberIndex = 0;
  uint8_t reserved = 0;
};
// 53
struct NetMsgSpectatorBattlerAck {
  char name[32] = {};
  uint8_t nameExtra[8] = {};
};

using NetMsgBody =
    std::variant<NetMsgEmpty, NetMsgPeerStatus, NetMsgRoomState, NetMsgRoomStateSelect, NetMsgRoomStateBattle,
                 NetMsgSetupSelect, NetMsgSideValue, NetMsgByteValue, NetMsgWordValue, NetMsgSelectCursor,
                 NetMsgSelectName, NetMsgSelectDecide, NetMsgSelectState, NetMsgStageEx, NetMsgStageSettings,
                 NetMsgStyleCursor, NetMsgInputTag, NetMsgInputFrames, NetMsgInputFramesPair,
                 NetMsgInputRequest, NetMsgSpectatorInputRequest, NetMsgSpectatorBattlerInfo,
                 NetMsgSpectatorBattlerAck, NetMsgKick>;

// A decoded message of the layer's types.
struct NetMessage {
  uint16_t type = 0;
  uint16_t size = 0;
  NetMsgBody body;
};

// What became of a message. Everything from kBadHeader on is a drop.
enum class NetMsgVerdict : uint8_t {
  kAccepted,   // a type 1 to 53 with its record
  kVoice,      // 0xFF01 within its rule (logged, not handled here)
  kServer,     // 55 to 66: the session server's, passed on undecoded
  kUnknown,    // no layout (4, 8, 15, 24 to 26, 54, above 66): passed on, counted
  kBadHeader,  // fewer than 4 bytes, or the header's size is not the byte count
  kBadSize,    // a size the type's row does not allow
  kBadCount,   // 45's or 46's n beyond its maximum or not matching the size; a voice length
  kBadSide,
  kBadPlayer,
  kBadIndex,
  kBadPreset,
  kBadStep,
  kBadKind,        // 46's kind, 13's reason
  kWrongReceiver,  // the local member's role may not act on this type
  kWrongSender,    // the sender is not of the class the type's row accepts
  kWrongState,     // the room's state does not meet the condition of the type's row
  kCount
};
inline bool IsNetMsgDrop(NetMsgVerdict v) { return v >= NetMsgVerdict::kBadHeader; }
const char* NetMsgVerdictName(NetMsgVerdict v);

// The size rule of a type: exact `size` when `perRecord` is 0, else size + perRecord x n with n at
// most `maxRecords`. A zero size means the layer has no layout for the type.
struct NetMsgSizeRule {
  uint16_t size = 0;
  uint8_t perRecord = 0;
  uint8_t maxRecords = 0;
  constexpr uint16_t Largest() const { return static_cast<uint16_t>(size + perRecord * maxRecords); }
};
NetMsgSizeRule NetMsgSizeOf(uint16_t type);
// True when `size` is a size the type's row allows (the voice rule needs the length field, so
// 0xFF01 is checked by CheckNetVoiceMessage).
bool NetMsgSizeAllowed(uint16_t type, size_t size);

// The header's size and type of a message of at least 4 bytes.
uint16_t NetMsgSize(std::span<const uint8_t> message);
uint16_t NetMsgTypeOf(std::span<const uint8_t> message);

// One message (the whole of `message`: the header's size must be its length) through its type's
// decoder. For kAccepted `out` holds the record; the disconnect count of 39 is clamped to 5.
NetMsgVerdict DecodeNetMessage(std::span<const uint8_t> message, NetMessage& out);
// 0xFF01: u32 n at +4, at most 1024, and n + 8 equal to the size.
NetMsgVerdict CheckNetVoiceMessage(std::span<const uint8_t> message);

// Writes `message` (type and body; the size follows from the body) into `out`. Returns the bytes
// written, 0 when the body is not the type's layout, n is beyond its maximum, or `out` is short.
size_t BuildNetMessage(const NetMessage& message, std::span<uint8_t> out);
template <class Body>
size_t BuildNetMessage(uint16_t type, const Body& body, std::span<uint8_t> out) {
  return BuildNetMessage(NetMessage{type, 0, NetMsgBody{body}}, out);
}

// The record that a type's row expects (the variant index), or -1 without a layout.
int NetMsgLayoutIndex(uint16_t type);

// ---- Field streams: one layout description serves reading and writing ----
// Both start after the 4-byte header and move field by field, little-endian; a field past the end
// fails the stream (reads give 0, writes are dropped) and ok() answers false from then on.

class NetFieldReader {
 public:
  explicit NetFieldReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }
  bool AtEnd() const { return pos_ >= bytes_.size(); }
  void Fail() { ok_ = false; }

  void operator()(uint8_t& v) { v = Take(1) ? bytes_[pos_ - 1] : 0; }
  void operator()(char& v) {
    uint8_t u;
    (*this)(u);
    v = static_cast<char>(u);
  }
  void operator()(uint16_t& v) { v = static_cast<uint16_t>(Load(2)); }
  void operator()(uint32_t& v) { v = static_cast<uint32_t>(Load(4)); }
  void operator()(uint64_t& v) { v = Load(8); }
  template <class T, size_t N>
  void operator()(T (&a)[N]) {
    for (T& v : a) (*this)(v);
  }

 private:
  bool Take(size_t n) {
    if (!ok_ || n > bytes_.size() - pos_) {
      ok_ = false;
      return false;
    }
    pos_ += n;
    return true;
  }
  uint64_t Load(size_t n) {
    if (!Take(n)) return 0;
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(bytes_[pos_ - n + i]) << (8 * i);
    return v;
  }
  std::span<const uint8_t> bytes_;
  size_t pos_ = kNetMsgHeaderBytes;
  bool ok_ = true;
};

class NetFieldWriter {
 public:
  explicit NetFieldWriter(std::span<uint8_t> bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }
  void Fail() { ok_ = false; }

  void operator()(const uint8_t& v) { Store(v, 1); }
  void operator()(const char& v) { Store(static_cast<uint8_t>(v), 1); }
  void operator()(const uint16_t& v) { Store(v, 2); }
  void operator()(const uint32_t& v) { Store(v, 4); }
  void operator()(const uint64_t& v) { Store(v, 8); }
  template <class T, size_t N>
  void operator()(const T (&a)[N]) {
    for (const T& v : a) (*this)(v);
  }

 private:
  void Store(uint64_t v, size_t n) {
    if (!ok_ || n > bytes_.size() - pos_) {
      ok_ = false;
      return;
    }
    for (size_t i = 0; i < n; ++i) bytes_[pos_ + i] = static_cast<uint8_t>(v >> (8 * i));
    pos_ += n;
  }
  std::span<uint8_t> bytes_;
  size_t pos_ = kNetMsgHeaderBytes;
  bool ok_ = true;
};

// Reads alternative `layout` of the body variant from the whole message; `fields(reader, record)`
// walks the record's fields. True when it read exactly the message's bytes.
template <class Body, class FieldsOf>
bool ReadNetLayout(std::span<const uint8_t> message, size_t layout, Body& body, FieldsOf&& fields) {
  if (layout >= std::variant_size_v<Body>) return false;
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((I == layout ? (void)body.template emplace<I>() : void()), ...);
  }
  (std::make_index_sequence<std::variant_size_v<Body>>{});
  NetFieldReader reader(message);
  std::visit([&](auto& record) { fields(reader, record); }, body);
  return reader.ok() && reader.pos() == message.size();
}

// The records shared with the session server's messages, on a field stream.
void NetRecordFields(NetFieldReader& io, NetSessionWord& r);
void NetRecordFields(NetFieldWriter& io, const NetSessionWord& r);
void NetRecordFields(NetFieldReader& io, NetMsgMemberTable& r);
void NetRecordFields(NetFieldWriter& io, const NetMsgMemberTable& r);
void NetRecordFields(NetFieldReader& io, NetBattleSettings& r);
void NetRecordFields(NetFieldWriter& io, const NetBattleSettings& r);
void NetRecordFields(NetFieldReader& io, NetSelectRecord& r);
void NetRecordFields(NetFieldWriter& io, const NetSelectRecord& r);
