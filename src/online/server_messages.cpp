// The session server's messages: size table, field layouts, decoder and builder.
#include "online/server_messages.h"

#include <array>
#include <type_traits>
#include <utility>

#include "online/net_send_queue.h"

namespace {

// `R` is NetX for reading and const NetX for writing.
#define VT_SERVER_FIELDS(Type)                          \
  template <class IO, class R>                          \
  requires std::is_same_v<std::remove_const_t<R>, Type> \
  void Fields(IO& io, R& r)

// Reading and writing share this one function, so the order of the `io` calls is the wire order
// both ways and the two directions cannot drift apart.
VT_SERVER_FIELDS(NetRoomSettings) {
  io(r.roomName);
  io(r.roomFlags);
  io(r.protocolVersion);
  io(r.unused24);
  io(r.unused25);
  io(r.maxMembers);
  io(r.privateSlots);
  io(r.maxWatchMembers);
  io(r.rounds);
  io(r.roundTime);
  io(r.rttFilter);
}
// The fields here add up to 92 bytes; with the header that makes the row's 96. A field added or
// resized without changing the row makes every message of this type fail the exact-size check.
VT_SERVER_FIELDS(NetMsgJoinRequest) {
  io(r.reserved4);
  io(r.userId);
  io(r.name);
  io(r.nameExtra);
  io(r.cardValid);
  io(r.joinFlags);
  io(r.reserved60);
  io(r.protocolVersion);
  io(r.extraWord);
  io(r.reserved66);
  io(r.platformId);
  io(r.cardHandle);
  io(r.memberByte);
  io(r.reserved89);
  io(r.cardFlag);
  io(r.reserved92);
}
VT_SERVER_FIELDS(NetMsgJoinRefused) { io(r.reason); }
VT_SERVER_FIELDS(NetMsgJoinAccepted) {
  Fields(io, r.room);
  NetRecordFields(io, r.word);
  NetRecordFields(io, r.table);
  NetRecordFields(io, r.settings);
  io(r.seed3);
  // Both select records follow in side order, with the same record layout the room messages use.
  for (auto& s : r.select) NetRecordFields(io, s);
  // The reserved tail: read past and not kept, written as zeros.
  uint8_t tail[12] = {};
  io(tail);
}
VT_SERVER_FIELDS(NetMsgServerEmpty) {
  (void)io;
  (void)r;
}
VT_SERVER_FIELDS(NetMsgPingTime) {
  io(r.reserved4);
  io(r.time);
}
VT_SERVER_FIELDS(NetMsgStartAuth) {
  io(r.toSelf);
  io(r.reserved5);
}
VT_SERVER_FIELDS(NetMsgServerIdentity) {
  io(r.reserved4);
  io(r.id);
  io(r.secure);
  io(r.toSelf);
  io(r.reserved18);
}
// The length is checked before a ticket byte is read or written.
VT_SERVER_FIELDS(NetMsgTicket) {
  io(r.length);
  if (r.length > kNetTicketBytes) return io.Fail();
  // The whole 1024-byte array always crosses the wire, whatever `length` says; `length` only marks
  // how many of those bytes are the ticket.
  io(r.bytes);
  io(r.reserved1032);
  io(r.toSelf);
  io(r.reserved1041);
}
VT_SERVER_FIELDS(NetMsgTicketVerdict) {
  io(r.ok);
  io(r.toSelf);
  io(r.reserved6);
  io(r.callerResult);
  io(r.rawResult);
}
VT_SERVER_FIELDS(NetMsgEndAuth) { io(r.id); }
#undef VT_SERVER_FIELDS

// Finds T's index among the variant's alternatives with a fold over every index, so
// NetMsgJoinAccepted gives 2. The static_assert stops the build when a row names a type the
// variant does not hold.
template <class T>
constexpr int LayoutOf() {
  constexpr auto index = []<size_t... I>(std::index_sequence<I...>) {
    int found = -1;
    ((std::is_same_v<T, std::variant_alternative_t<I, NetServerMsgBody>> ? found = static_cast<int>(I) : 0),
     ...);
    return found;
  }
  (std::make_index_sequence<std::variant_size_v<NetServerMsgBody>>{});
  static_assert(index >= 0);
  return index;
}

// A layout of -1 matches no variant index, so a default row can never pass the builder's layout
// check.
struct ServerRow {
  uint16_t size = 0;
  int layout = -1;
};
template <class T>
constexpr ServerRow Row(uint16_t size) {
  return {size, LayoutOf<T>()};
}

// The table is indexed by type minus 55 and must follow the enum's order. For example, type 60
// gives index 5, which is the 16-byte ping time.
constexpr std::array<ServerRow, kNetServerMsgLast - kNetServerMsgFirst + 1> kRows = {
    Row<NetMsgJoinRequest>(96),     // 55
    Row<NetMsgJoinRefused>(6),      // 56
    Row<NetMsgJoinAccepted>(696),   // 57
    Row<NetMsgServerEmpty>(4),      // 58
    Row<NetMsgServerEmpty>(4),      // 59
    Row<NetMsgPingTime>(16),        // 60
    Row<NetMsgPingTime>(16),        // 61
    Row<NetMsgStartAuth>(6),        // 62
    Row<NetMsgServerIdentity>(24),  // 63
    Row<NetMsgTicket>(1048),        // 64
    Row<NetMsgTicketVerdict>(16),   // 65
    Row<NetMsgEndAuth>(12),         // 66
};

// Computed at compile time; with these rows it is the ticket's 1048 bytes.
constexpr uint16_t kLargestRow = [] {
  uint16_t largest = 0;
  for (const ServerRow& r : kRows) largest = r.size > largest ? r.size : largest;
  return largest;
}();
static_assert(kLargestRow <= kNetMsgMaxBytes, "a server message is larger than one packet can carry");

// Types outside 55 to 66 get null, and every public function treats null as unknown.
const ServerRow* RowOf(uint16_t type) {
  if (type < kNetServerMsgFirst || type > kNetServerMsgLast) return nullptr;
  return &kRows[type - kNetServerMsgFirst];
}

}  // namespace

uint16_t NetServerMsgSizeOf(uint16_t type) {
  const ServerRow* r = RowOf(type);
  return r != nullptr ? r->size : 0;
}

int NetServerMsgLayoutIndex(uint16_t type) {
  const ServerRow* r = RowOf(type);
  return r != nullptr ? r->layout : -1;
}

// The checks run cheapest first: header and length, known type, exact size, then the fields.
// Decoding goes into a local `m`, so `out` is untouched on any refusal.
NetMsgVerdict DecodeNetServerMessage(std::span<const uint8_t> message, NetServerMessage& out) {
  if (message.size() < kNetMsgHeaderBytes || NetMsgSize(message) != message.size())
    return NetMsgVerdict::kBadHeader;
  const uint16_t type = NetMsgTypeOf(message);
  const ServerRow* row = RowOf(type);
  if (row == nullptr) return NetMsgVerdict::kUnknown;
  if (message.size() != row->size) return NetMsgVerdict::kBadSize;
  NetServerMessage m;
  m.type = type;
  // With the size exact, a layout that fails to read can only be a ticket length above 1024.
  if (!ReadNetLayout(message, static_cast<size_t>(row->layout), m.body,
                     [](NetFieldReader& io, auto& record) { Fields(io, record); }))
    return NetMsgVerdict::kBadCount;
  out = std::move(m);
  return NetMsgVerdict::kAccepted;
}

size_t BuildNetServerMessage(const NetServerMessage& message, std::span<uint8_t> out) {
  const ServerRow* row = RowOf(message.type);
  // A body of the wrong kind is refused here, for example type 58 carrying a NetMsgPingTime.
  if (row == nullptr || static_cast<int>(message.body.index()) != row->layout) return 0;
  if (out.size() < row->size) return 0;
  NetFieldWriter writer(out);
  std::visit([&](const auto& body) { Fields(writer, body); }, message.body);
  // A field function that writes more or fewer bytes than its row lists is caught here, not sent.
  if (!writer.ok() || writer.pos() != row->size) return 0;
  const uint32_t header = NetMsgHeaderWord(message.type, row->size);
  // The header word goes in last, low byte first, over the first header bytes.
  for (size_t i = 0; i < kNetMsgHeaderBytes; ++i) out[i] = static_cast<uint8_t>(header >> (8 * i));
  return row->size;
}

int PostNetServerMessage(const NetServerMessage& message, const NetAddress& to) {
  // The buffer is sized from the table, so any row fits. It is zeroed before the build.
  std::array<uint8_t, kLargestRow> bytes{};
  const size_t size = BuildNetServerMessage(message, bytes);
  if (size == 0) return 0;
  return PostNetMessage(std::span<const uint8_t>(bytes.data(), size), to);
}
