// The session server's peer messages 55 to 66: join request and answers, leave and close
// notices, pings and the ticket exchange. One record per layout, a builder and a validating
// decoder; fields are written and read one by one, little-endian, on the same field streams as
// the room messages (net_messages.h). A message whose header or size is wrong is refused whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "online/net_messages.h"
#include "online/net_records.h"

enum NetServerMsgType : uint16_t {
  kNetMsgJoinRequest = 55,
  kNetMsgJoinRefused = 56,
  kNetMsgJoinAccepted = 57,
  kNetMsgLeaveNotice = 58,
  kNetMsgRoomClosed = 59,
  kNetMsgPing = 60,
  kNetMsgPingReply = 61,
  kNetMsgStartAuth = 62,
  kNetMsgServerIdentity = 63,
  kNetMsgTicket = 64,
  kNetMsgTicketVerdict = 65,
  kNetMsgEndAuth = 66,
};
inline constexpr uint16_t kNetServerMsgFirst = kNetMsgJoinRequest;
inline constexpr uint16_t kNetServerMsgLast = kNetMsgEndAuth;
inline constexpr uint32_t kNetTicketBytes = 1024;

// Join flags of a join request.
enum NetJoinFlag : uint16_t {
  kNetJoinPrivateSeat = 0x1000,
  kNetJoinSpectator = 0x2000,
};

// Reasons of a refusal.
enum NetJoinRefusal : uint16_t {
  kNetRefuseNotHosting = 1,
  kNetRefuseNoSeat = 2,
  kNetRefuseNoInvitedSeat = 3,
  kNetRefuseNoSpectatorSeat = 4,
  // The host kicked this user out of the room: it stays out for the room's life.
  kNetRefuseKicked = 5,
  kNetRefuseVersion = 6,
};

// 55, 96 bytes.
struct NetMsgJoinRequest {
  uint8_t reserved4[4] = {};
  uint64_t userId = 0;
  char name[32] = {};
  uint8_t nameExtra[8] = {};  // the 8 bytes after the name
  uint16_t cardValid = 0;
  uint16_t joinFlags = 0;  // NetJoinFlag
  uint16_t reserved60 = 0;
  uint16_t protocolVersion = 0;  // 256
  uint16_t extraWord = 0;        // the host does not read it
  uint8_t reserved66[6] = {};
  uint64_t platformId = 0;  // the joiner's platform user id
  uint64_t cardHandle = 0;  // ~0: none
  uint8_t memberByte = 0;   // handed to the new member record
  uint8_t reserved89 = 0;
  uint16_t cardFlag = 0;  // sign-extended to 16 bits
  uint8_t reserved92[4] = {};
};
// 56, 6 bytes.
struct NetMsgJoinRefused {
  uint16_t reason = 0;  // NetJoinRefusal
};
// 57, 696 bytes: the host's room as it stands. The 4 + 8 reserved bytes of the tail are written
// as zeros and not kept.
struct NetMsgJoinAccepted {
  NetRoomSettings room;
  NetSessionWord word;
  NetMsgMemberTable table;
  NetBattleSettings settings;
  uint32_t seed3 = 0;
  NetSelectRecord select[kNetSides];
};
// 58 (leave notice) and 59 (room closed): the header alone.
struct NetMsgServerEmpty {};
// 60 (send time) and 61 (the ping's send time echoed), microseconds.
struct NetMsgPingTime {
  uint8_t reserved4[4] = {};
  uint64_t time = 0;
};
// 62, 6 bytes.
struct NetMsgStartAuth {
  uint8_t toSelf = 0;
  uint8_t reserved5 = 0;
};
// 63, 24 bytes. `id` is the sender's user id (there is no game server of its own).
struct NetMsgServerIdentity {
  uint8_t reserved4[4] = {};
  uint64_t id = 0;
  uint8_t secure = 0;
  uint8_t toSelf = 0;
  uint8_t reserved18[6] = {};
};
// 64, 1048 bytes. The first `length` bytes of `bytes` are the ticket.
struct NetMsgTicket {
  uint32_t length = 0;
  uint8_t bytes[kNetTicketBytes] = {};
  uint8_t reserved1032[8] = {};
  uint8_t toSelf = 0;
  uint8_t reserved1041[7] = {};
};
// 65, 16 bytes.
struct NetMsgTicketVerdict {
  uint8_t ok = 0;
  uint8_t toSelf = 0;
  uint8_t reserved6[2] = {};
  uint32_t callerResult = 0;  // the begin result when 1 to 5, else 0
  uint32_t rawResult = 0;     // the begin result as it came
};
// 66, 12 bytes: the sender's id.
struct NetMsgEndAuth {
  uint64_t id = 0;
};

using NetServerMsgBody =
    std::variant<NetMsgJoinRequest, NetMsgJoinRefused, NetMsgJoinAccepted, NetMsgServerEmpty, NetMsgPingTime,
                 NetMsgStartAuth, NetMsgServerIdentity, NetMsgTicket, NetMsgTicketVerdict, NetMsgEndAuth>;

struct NetServerMessage {
  uint16_t type = 0;
  NetServerMsgBody body;
};

// The exact size of a server message type, 0 for any other type.
uint16_t NetServerMsgSizeOf(uint16_t type);
// The record a type's row expects (the variant index), or -1.
int NetServerMsgLayoutIndex(uint16_t type);

// One message (the whole of `message`; the header's size must be its length) of the types 55 to
// 66: kAccepted with the record in `out`; kBadHeader, kBadSize (not the type's exact size) or
// kBadCount (a ticket length above 1024); kUnknown for any other type. `out` changes only when
// accepted.
NetMsgVerdict DecodeNetServerMessage(std::span<const uint8_t> message, NetServerMessage& out);

// Writes the message into `out`: the bytes written, 0 when the body is not the type's layout, a
// ticket length is above 1024 or `out` is short.
size_t BuildNetServerMessage(const NetServerMessage& message, std::span<uint8_t> out);
template <class Body>
size_t BuildNetServerMessage(uint16_t type, const Body& body, std::span<uint8_t> out) {
  return BuildNetServerMessage(NetServerMessage{type, NetServerMsgBody{body}}, out);
}

// Builds the message and appends it to the current context's send buffer: 1 posted, 0 not.
int PostNetServerMessage(const NetServerMessage& message, const NetAddress& to);
template <class Body>
int PostNetServerMessage(uint16_t type, const Body& body, const NetAddress& to) {
  return PostNetServerMessage(NetServerMessage{type, NetServerMsgBody{body}}, to);
}
