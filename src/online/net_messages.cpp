// The peer messages' size table, field layouts, decoders and builders.
#include "online/net_messages.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

namespace {

// The field streams live in the header, shared with the session server's messages.
using FieldReader = NetFieldReader;
using FieldWriter = NetFieldWriter;

// `R` is NetX for reading and const NetX for writing.
#define VT_NET_FIELDS(Type)                             \
  template <class IO, class R>                          \
  requires std::is_same_v<std::remove_const_t<R>, Type> \
  void Fields(IO& io, R& r)

// Each Fields body serves both directions: a NetFieldReader fills the record and a NetFieldWriter
// emits it. The order of the io calls is therefore the wire order for reading and writing alike,
// and moving a line changes the format on both sides at once.
VT_NET_FIELDS(NetSessionWord) {
  io(r.memberCount);
  io(r.privateMemberCount);
  io(r.watchMemberCount);
  io(r.sessionFlags);
}
// Reserved and unused members are walked like any other field, so every later field keeps its byte
// offset in the message.
VT_NET_FIELDS(NetPeerPublic) {
  io(r.userId);
  io(r.name);
  io(r.nameExtra);
  io(r.hasValidCard);
  io(r.unused49);
  io(r.memberOption);
  io(r.zero51);
  io(r.unused52);
  io(r.cardReference);
  io(r.hasCardReference);
  io(r.unused78);
}
VT_NET_FIELDS(NetPeerStatus) {
  io(r.step);
  io(r.flags);
  io(r.wins);
  io(r.nonWins);
  io(r.ping);
  io(r.disconnectCount);
  io(r.presetMessage);
}
VT_NET_FIELDS(NetBattleSettings) {
  io(r.stageDecided);
  io(r.unused1);
  io(r.stage);
  io(r.stageExtra);
  io(r.unused6);
  io(r.seed1);
  io(r.seed2);
}
VT_NET_FIELDS(NetSelectRecord) {
  io(r.characterDecided);
  io(r.character);
  io(r.reserved2);
  io(r.name16);
  io(r.name8);
  io(r.style);
  io(r.afterStyle);
  io(r.phase);
  io(r.colour);
  io(r.colourDecided);
  io(r.styleDecided);
  io(r.reserved34);
}
VT_NET_FIELDS(NetInputRecord) {
  io(r.buttons);
  io(r.extra);
}
// All public records come first, then all status records; the two arrays are not interleaved
// member by member.
VT_NET_FIELDS(NetMsgMemberTable) {
  for (auto& p : r.pub) Fields(io, p);
  for (auto& s : r.status) Fields(io, s);
}
// The streams' own array operator reads or writes each element as a scalar field, so arrays of
// records need this helper to run Fields per element. The non-const overload serves reading and
// the const one serves writing.
template <class IO, class T, size_t N>
void RecordArray(IO& io, T (&a)[N]) {
  for (auto& v : a) Fields(io, v);
}
template <class IO, class T, size_t N>
void RecordArray(IO& io, const T (&a)[N]) {
  for (const auto& v : a) Fields(io, v);
}

// Nothing follows the header, so these types are exactly 4 bytes.
VT_NET_FIELDS(NetMsgEmpty) {
  (void)io;
  (void)r;
}
// The reason record is read when the message has it and written only for a drop: the host's kick
// keeps the bytes every game sends for it.
VT_NET_FIELDS(NetMsgKick) {
  // When reading a 4-byte message the stream is already at its end, so the reason keeps its
  // default, kNetKickByHost. When writing, the host's kick emits nothing and stays 4 bytes. A drop
  // adds the reason and 3 reserved bytes, for 8 bytes in all, matching the row {4, 4, 1}.
  if constexpr (std::is_same_v<IO, FieldReader>) {
    if (io.AtEnd()) return;
  } else if (r.reason == kNetKickByHost) {
    return;
  }
  io(r.reason);
  io(r.reserved);
}
// 1 + 1 + 2 bytes after the header give the row's 8 bytes.
VT_NET_FIELDS(NetMsgPeerStatus) {
  io(r.statusFlags);
  io(r.reserved);
  io(r.ping);
}
VT_NET_FIELDS(NetMsgRoomState) {
  Fields(io, r.word);
  Fields(io, r.table);
}
VT_NET_FIELDS(NetMsgRoomStateSelect) {
  Fields(io, r.word);
  Fields(io, r.table);
  RecordArray(io, r.select);
}
VT_NET_FIELDS(NetMsgRoomStateBattle) {
  Fields(io, r.word);
  Fields(io, r.table);
  Fields(io, r.settings);
  io(r.seed3);
  RecordArray(io, r.select);
  io(r.reserved);
}
VT_NET_FIELDS(NetMsgSetupSelect) {
  Fields(io, r.word);
  Fields(io, r.table);
  Fields(io, r.settings);
  io(r.seed3);
  io(r.reserved);
}
VT_NET_FIELDS(NetMsgSideValue) {
  io(r.side);
  io(r.value);
}
VT_NET_FIELDS(NetMsgByteValue) {
  io(r.value);
  io(r.reserved);
}
VT_NET_FIELDS(NetMsgWordValue) { io(r.value); }
VT_NET_FIELDS(NetMsgSelectCursor) {
  io(r.side);
  io(r.character);
  io(r.phase);
  io(r.afterStyle);
}
VT_NET_FIELDS(NetMsgSelectName) {
  io(r.side);
  io(r.reserved);
  io(r.name16);
  io(r.name8);
}
VT_NET_FIELDS(NetMsgSelectDecide) {
  io(r.side);
  io(r.character);
  io(r.style);
  io(r.phase);
  io(r.afterStyle);
  io(r.reserved);
}
VT_NET_FIELDS(NetMsgSelectState) {
  RecordArray(io, r.select);
  io(r.side);
  io(r.reserved);
}
VT_NET_FIELDS(NetMsgStageEx) {
  io(r.stage);
  io(r.stageExtra);
}
VT_NET_FIELDS(NetMsgStageSettings) {
  Fields(io, r.settings);
  io(r.seed3);
}
VT_NET_FIELDS(NetMsgStyleCursor) {
  io(r.side);
  io(r.style);
  io(r.phase);
  io(r.reserved);
}
VT_NET_FIELDS(NetMsgInputTag) {
  io(r.sessionTag);
  io(r.lateJoinParams);
  io(r.lateJoinValue);
}
// The counted records: the count byte is checked before any record is read or written.
VT_NET_FIELDS(NetMsgInputFrames) {
  // The fixed part is 4 + 1 + 1 + 1 + 1 bytes plus the header, giving the row's 12. Each record
  // adds 8 bytes, so n = 3 makes 36. Records past n are left untouched. If the size passed its
  // check but n claims more records than it holds, the reader runs past the end, fails, and the
  // decode reports kBadCount.
  io(r.count);
  io(r.sessionTag);
  io(r.player);
  io(r.n);
  io(r.reserved);
  if (r.n > kNetMaxInputFrames) return io.Fail();
  for (int i = 0; i < r.n; ++i) Fields(io, r.records[i]);
}
// Each pair is two 8-byte records (player 0, then player 1), hence the row's 16 bytes per record.
// With the 12-byte base and at most 40 pairs, the message reaches 652 bytes.
VT_NET_FIELDS(NetMsgInputFramesPair) {
  io(r.count);
  io(r.sessionTag);
  io(r.kind);
  io(r.n);
  io(r.reserved);
  if (r.n > kNetMaxInputFramePairs) return io.Fail();
  for (int i = 0; i < r.n; ++i) RecordArray(io, r.records[i]);
}
VT_NET_FIELDS(NetMsgInputRequest) {
  io(r.frame);
  io(r.player);
  io(r.sessionTag);
  io(r.reserved);
}
VT_NET_FIELDS(NetMsgSpectatorInputRequest) {
  io(r.frame);
  io(r.sessionTag);
  io(r.reserved);
}
// 32 + 8 + 1 + 1 bytes plus the header give the row's 46; the ack without its last two bytes gives
// 44.
VT_NET_FIELDS(NetMsgSpectatorBattlerInfo) {
  io(r.name);
  io(r.nameExtra);
  io(r.memberIndex);
  io(r.reserved);
}
VT_NET_FIELDS(NetMsgSpectatorBattlerAck) {
  io(r.name);
  io(r.nameExtra);
}
#undef VT_NET_FIELDS

}  // namespace

// These non-template overloads make the anonymous-namespace Fields of the shared records callable
// from other translation units that declare only NetRecordFields.
#define VT_NET_SHARED_FIELDS(Type)                                     \
  void NetRecordFields(NetFieldReader& io, Type& r) { Fields(io, r); } \
  void NetRecordFields(NetFieldWriter& io, const Type& r) { Fields(io, r); }
VT_NET_SHARED_FIELDS(NetSessionWord)
VT_NET_SHARED_FIELDS(NetMsgMemberTable)
VT_NET_SHARED_FIELDS(NetBattleSettings)
VT_NET_SHARED_FIELDS(NetSelectRecord)
#undef VT_NET_SHARED_FIELDS

namespace {

// ---- The size table ----

template <class T, class V>
struct VariantIndex;
// This yields the position of T among the variant's alternatives, the first one if T repeats, or
// -1 when T is absent. kLayout turns that position into the layout index that a row stores and
// that BuildNetMessage compares with body.index().
template <class T, class... Ts>
struct VariantIndex<T, std::variant<Ts...>> {
  static constexpr int value = [] {
    constexpr bool same[] = {std::is_same_v<T, Ts>...};
    for (int i = 0; i < static_cast<int>(sizeof...(Ts)); ++i)
      if (same[i]) return i;
    return -1;
  }();
};
template <class T>
constexpr int kLayout = VariantIndex<T, NetMsgBody>::value;

// A default row has size 0 and layout -1, which RowOf treats as a type without a layout.
struct TypeRow {
  NetMsgSizeRule size;
  int layout = -1;
};

// This builds a fixed-size rule: perRecord is 0, so only this exact size is allowed.
template <class T>
constexpr TypeRow Row(uint16_t size) {
  return {{size, 0, 0}, kLayout<T>};
}

// Sizes for the types that no operation sends (12, 19, 21, 27, 28, 40, 43, 44, 49) are ours: the
// smallest message that holds the fields their handlers read.
constexpr std::array<TypeRow, kNetMsgLastType + 1> kTypeRows = [] {
  // Slots not assigned below stay default and are decoded as kUnknown; among them are 4, 8, 15 and
  // 24 to 26.
  std::array<TypeRow, kNetMsgLastType + 1> t{};
  t[1] = Row<NetMsgPeerStatus>(8);
  t[2] = Row<NetMsgRoomState>(560);
  t[3] = Row<NetMsgRoomStateSelect>(632);
  t[5] = Row<NetMsgRoomStateBattle>(656);
  t[6] = Row<NetMsgRoomStateBattle>(656);
  t[7] = Row<NetMsgEmpty>(4);
  t[9] = Row<NetMsgSideValue>(6);
  t[10] = Row<NetMsgSideValue>(6);
  t[11] = Row<NetMsgByteValue>(6);
  t[12] = Row<NetMsgByteValue>(6);
  // A kick is either 4 bytes (the header alone) or 8 bytes (header plus one 4-byte reason record);
  // nothing else is allowed.
  t[13] = {{4, 4, 1}, kLayout<NetMsgKick>};  // the header, and a drop's reason record
  t[14] = Row<NetMsgSetupSelect>(584);
  t[16] = Row<NetMsgRoomStateSelect>(632);
  t[17] = Row<NetMsgRoomStateBattle>(656);
  t[18] = Row<NetMsgWordValue>(6);
  t[19] = Row<NetMsgWordValue>(6);
  t[20] = Row<NetMsgSelectCursor>(8);
  t[21] = Row<NetMsgSelectName>(32);
  t[22] = Row<NetMsgSelectDecide>(10);
  t[23] = Row<NetMsgSelectState>(80);
  t[27] = Row<NetMsgStageEx>(8);
  t[28] = Row<NetMsgStageEx>(8);
  t[29] = Row<NetMsgStageSettings>(24);
  t[30] = Row<NetMsgSideValue>(6);
  t[31] = Row<NetMsgSideValue>(6);
  t[32] = Row<NetMsgSelectState>(80);
  t[33] = Row<NetMsgStyleCursor>(8);
  t[34] = Row<NetMsgSideValue>(6);
  t[35] = Row<NetMsgSelectState>(80);
  t[36] = Row<NetMsgWordValue>(6);
  t[37] = Row<NetMsgWordValue>(6);
  t[38] = Row<NetMsgStageSettings>(24);
  t[39] = Row<NetMsgByteValue>(6);
  t[40] = Row<NetMsgEmpty>(4);
  t[41] = Row<NetMsgInputTag>(16);
  t[42] = Row<NetMsgEmpty>(4);
  t[43] = Row<NetMsgEmpty>(4);
  t[44] = Row<NetMsgEmpty>(4);
  // The size is 12 + 8n with n at most 20, so from 12 up to 172 bytes.
  t[45] = {{12, 8, kNetMaxInputFrames}, kLayout<NetMsgInputFrames>};
  t[46] = {{12, 16, kNetMaxInputFramePairs}, kLayout<NetMsgInputFramesPair>};
  t[47] = Row<NetMsgInputRequest>(12);
  t[48] = Row<NetMsgSpectatorInputRequest>(12);
  t[49] = Row<NetMsgEmpty>(4);
  t[50] = Row<NetMsgEmpty>(4);
  t[51] = Row<NetMsgEmpty>(4);
  t[52] = Row<NetMsgSpectatorBattlerInfo>(46);
  t[53] = Row<NetMsgSpectatorBattlerAck>(44);
  return t;
}();

// Every message must fit one packet after its u16 length prefix, and the send staging.
constexpr bool AllRowsFit() {
  // The voice check uses 8 header and length bytes plus at most 1024 payload bytes, so 1032 must
  // fit within kNetMsgMaxBytes (1198).
  for (const TypeRow& r : kTypeRows)
    if (r.size.Largest() > kNetMsgMaxBytes) return false;
  return kNetMaxVoiceBytes + 8 <= kNetMsgMaxBytes;
}
static_assert(AllRowsFit(), "a message type is larger than one packet can carry");

const TypeRow* RowOf(uint16_t type) {
  // Type 0 and types above 53 are refused before kTypeRows is indexed, so the array is never read
  // out of range.
  if (type == 0 || type > kNetMsgLastType) return nullptr;
  const TypeRow& r = kTypeRows[type];
  return r.layout < 0 ? nullptr : &r;
}

// ---- Decoding ----

bool IsSide(uint8_t v) { return v <= 1; }

// The ranges the handlers index with. Only the disconnect count is mended rather than refused.
NetMsgVerdict CheckRanges(NetMessage& m) {
  // Each get_if matches on the body's alternative, so one check covers every type that shares that
  // layout. The type is consulted only where one layout serves types with different ranges.
  const uint16_t t = m.type;
  NetMsgBody& b = m.body;
  if (auto* p = std::get_if<NetMsgSideValue>(&b))
    return IsSide(p->side) ? NetMsgVerdict::kAccepted : NetMsgVerdict::kBadSide;
  if (auto* p = std::get_if<NetMsgSelectCursor>(&b))
    return IsSide(p->side) ? NetMsgVerdict::kAccepted : NetMsgVerdict::kBadSide;
  if (auto* p = std::get_if<NetMsgSelectName>(&b))
    return IsSide(p->side) ? NetMsgVerdict::kAccepted : NetMsgVerdict::kBadSide;
  if (auto* p = std::get_if<NetMsgSelectDecide>(&b))
    return IsSide(p->side) ? NetMsgVerdict::kAccepted : NetMsgVerdict::kBadSide;
  if (auto* p = std::get_if<NetMsgSelectState>(&b))
    return IsSide(p->side) ? NetMsgVerdict::kAccepted : NetMsgVerdict::kBadSide;
  if (auto* p = std::get_if<NetMsgStyleCursor>(&b))
    return IsSide(p->side) ? NetMsgVerdict::kAccepted : NetMsgVerdict::kBadSide;
  if (auto* p = std::get_if<NetMsgInputFrames>(&b))
    return IsSide(p->player) ? NetMsgVerdict::kAccepted : NetMsgVerdict::kBadPlayer;
  if (auto* p = std::get_if<NetMsgInputRequest>(&b))
    return p->player <= 1 ? NetMsgVerdict::kAccepted : NetMsgVerdict::kBadPlayer;
  if (auto* p = std::get_if<NetMsgInputFramesPair>(&b))
    return p->kind <= 2 ? NetMsgVerdict::kAccepted : NetMsgVerdict::kBadKind;
  // The reason record comes only with a drop: the host's kick is the header alone.
  if (auto* p = std::get_if<NetMsgKick>(&b))
    return m.size == kNetMsgHeaderBytes || p->reason == kNetKickDropped ? NetMsgVerdict::kAccepted
                                                                        : NetMsgVerdict::kBadKind;
  if (auto* p = std::get_if<NetMsgSpectatorBattlerInfo>(&b))
    return p->memberIndex < kNetMaxPeers ? NetMsgVerdict::kAccepted : NetMsgVerdict::kBadIndex;
  if (auto* p = std::get_if<NetMsgByteValue>(&b)) {
    // The preset indexes the room screens' thirteen texts; 255 is "none".
    if (t == kNetMsgRoomMessage && p->value > 12 && p->value != 255) return NetMsgVerdict::kBadPreset;
    // This changes the decoded body rather than refusing it: a count of 9 arrives at the handler
    // as 5.
    if (t == kNetMsgDisconnectCount) p->value = std::min<uint8_t>(p->value, 5);
    return NetMsgVerdict::kAccepted;
  }
  if (auto* p = std::get_if<NetMsgWordValue>(&b)) {
    // Setup steps are character select, stage select and battle preparation.
    if ((t == kNetMsgSetupAck || t == kNetMsgSetupStep) && (p->value < 2 || p->value > 4))
      return NetMsgVerdict::kBadStep;
    return NetMsgVerdict::kAccepted;
  }
  return NetMsgVerdict::kAccepted;
}

}  // namespace

NetMsgSizeRule NetMsgSizeOf(uint16_t type) {
  const TypeRow* r = RowOf(type);
  return r != nullptr ? r->size : NetMsgSizeRule{};
}

// Worked cases. Type 45 with size 36 gives an extra of 24 bytes, which is 3 records of 8, so it is
// allowed. Size 37 leaves a remainder and is refused. A type without a row has size 0 and is
// always refused.
bool NetMsgSizeAllowed(uint16_t type, size_t size) {
  const NetMsgSizeRule r = NetMsgSizeOf(type);
  if (r.size == 0 || size < r.size) return false;
  if (r.perRecord == 0) return size == r.size;
  const size_t extra = size - r.size;
  return extra % r.perRecord == 0 && extra / r.perRecord <= r.maxRecords;
}

int NetMsgLayoutIndex(uint16_t type) {
  const TypeRow* r = RowOf(type);
  return r != nullptr ? r->layout : -1;
}

// Both header fields are little-endian u16 values. The caller must guarantee at least 4 bytes,
// since nothing here checks the span's length.
uint16_t NetMsgSize(std::span<const uint8_t> message) {
  return static_cast<uint16_t>(message[0] | message[1] << 8);
}
uint16_t NetMsgTypeOf(std::span<const uint8_t> message) {
  return static_cast<uint16_t>(message[2] | message[3] << 8);
}

// The length is a little-endian u32 at bytes 4 to 7. For example, n = 100 requires exactly 108
// bytes.
NetMsgVerdict CheckNetVoiceMessage(std::span<const uint8_t> message) {
  if (message.size() < 8) return NetMsgVerdict::kBadSize;
  const uint32_t n = static_cast<uint32_t>(message[4]) | static_cast<uint32_t>(message[5]) << 8 |
                     static_cast<uint32_t>(message[6]) << 16 | static_cast<uint32_t>(message[7]) << 24;
  if (n > kNetMaxVoiceBytes || n + 8 != message.size()) return NetMsgVerdict::kBadCount;
  return NetMsgVerdict::kVoice;
}

// The order matters. Voice (0xFF01) and the server range 55 to 66 have no rows, so they must be
// sorted out before RowOf, or they would come back as kUnknown.
NetMsgVerdict DecodeNetMessage(std::span<const uint8_t> message, NetMessage& out) {
  if (message.size() < kNetMsgHeaderBytes || NetMsgSize(message) != message.size())
    return NetMsgVerdict::kBadHeader;
  const uint16_t type = NetMsgTypeOf(message);
  if (type == kNetMsgVoice) return CheckNetVoiceMessage(message);
  // The session server's own messages are decoded by the session server.
  if (type >= 55 && type <= 66) return NetMsgVerdict::kServer;
  const TypeRow* row = RowOf(type);
  if (row == nullptr) return NetMsgVerdict::kUnknown;
  if (!NetMsgSizeAllowed(type, message.size())) return NetMsgVerdict::kBadSize;
  // The record is built locally, so `out` keeps its previous contents for every verdict but
  // kAccepted.
  NetMessage m;
  m.type = type;
  m.size = static_cast<uint16_t>(message.size());
  // With the size allowed, a layout that fails to read exactly the message's bytes can only be a
  // count that disagrees with the size (or exceeds its maximum).
  if (!ReadNetLayout(message, static_cast<size_t>(row->layout), m.body,
                     [](NetFieldReader& io, auto& record) { Fields(io, record); }))
    return NetMsgVerdict::kBadCount;
  const NetMsgVerdict v = CheckRanges(m);
  if (v == NetMsgVerdict::kAccepted) out = m;
  return v;
}

// The body is written first, from offset 4, because the size is only known afterwards; the header
// then fills bytes 0 to 3. For example, type 9 with 6 bytes gives the header word 0x00090006,
// stored as 06 00 09 00, which is what NetMsgSize and NetMsgTypeOf read back. A return of 0 may
// leave part of the bytes already written in `out`.
size_t BuildNetMessage(const NetMessage& message, std::span<uint8_t> out) {
  const TypeRow* row = RowOf(message.type);
  if (row == nullptr || static_cast<int>(message.body.index()) != row->layout) return 0;
  if (out.size() < kNetMsgHeaderBytes) return 0;
  FieldWriter writer(out);
  std::visit([&](const auto& body) { Fields(writer, body); }, message.body);
  // The writer fails when `out` is too short or when an input count exceeds its maximum; in both
  // cases the build returns 0.
  if (!writer.ok()) return 0;
  const size_t size = writer.pos();
  // The written length is checked against the type's row once more before the header is stamped.
  if (!NetMsgSizeAllowed(message.type, size)) return 0;
  const uint32_t header = NetMsgHeaderWord(message.type, static_cast<uint16_t>(size));
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(header >> (8 * i));
  return size;
}

// The names follow the enumerators' order one for one. The static_assert keeps their count equal
// to kCount, and any value outside the table yields "?".
const char* NetMsgVerdictName(NetMsgVerdict v) {
  static constexpr const char* kNames[] = {"accepted",   "voice",          "server",      "unknown",
                                           "bad header", "bad size",       "bad count",   "bad side",
                                           "bad player", "bad index",      "bad preset",  "bad step",
                                           "bad kind",   "wrong receiver", "wrong sender", "wrong state"};
  static_assert(std::size(kNames) == static_cast<size_t>(NetMsgVerdict::kCount));
  const auto i = static_cast<size_t>(v);
  return i < std::size(kNames) ? kNames[i] : "?";
}
