// A room's membership, seats and room state: the check that every member table from the host
// passes before a guest keeps any of it, the room messages' handlers, and the room's part of the
// control update (keep-alives, the room-state broadcast, the table of a joined room). The
// membership and seat operations are NetSession's, the room actions NetCtrl's and the
// keep-alives NetCtrlSignal's; all of them are defined in room_membership.cpp.
#pragma once

#include <cstdint>
#include <span>

#include "online/net_messages.h"
#include "online/net_records.h"

class NetCtrl;

// Which check a member table failed (kOk: none). The checks run in this order.
enum class NetRoomTableCheck : uint8_t {
  kOk,
  kTooManyMembers,     // member count above 6
  kNameUnterminated,   // a name without its NUL within the 32 bytes
  kZeroUserId,         // a connected record (flags non-zero) without a user id
  kDuplicateUserId,    // two connected records with one user id
  kCountMismatch,      // the member count is not the number of connected records
  kNoHost,             // no record with the host flag
  kTwoHosts,           // more than one
  kHostNotSender,      // the host record's user id is not the sender's
  kTwoBattlersOnSide,  // two battler records on one side
  kNoLocalUser,        // the local user is not a member
  kLocalIsHost,        // the table makes the local user its host
  kBadMaxMembers,      // settings: maximum members outside 2 to 6
  kBadPrivateSlots,    // settings: private slots not below the maximum
  kBadRounds,          // settings: rounds outside 1 to 3
  kBadRoundTime,       // settings: round time outside 0 to 4
  kBadVersion,         // settings: protocol version word not 256
  kCount
};
const char* NetRoomTableCheckName(NetRoomTableCheck check);

inline constexpr uint16_t kNetProtocolVersion = 256;
// The session server's error code when a guest leaves a room whose table failed its check.
inline constexpr uint32_t kNetErrorBadRoomTable = 7;

// Checks a member table from the host before anything of it is kept: `settings` when the message
// carries the room settings (the join answer does, room states do not), the session word, the
// table, the user id of the sender and of the local user. Select records and battle settings
// are not looked at here.
NetRoomTableCheck CheckRoomTable(const NetRoomSettings* settings, const NetSessionWord& word,
                                 const NetMsgMemberTable& table, uint64_t senderUserId, uint64_t localUserId);

// The member table of a session as the host sends it: every record's public and status parts.
NetMsgMemberTable MemberTableOf(const NetSession& session);

// Guest: a member table that failed `check` makes the guest leave the room with error code 7.
void RefuseRoomTable(NetRoomTableCheck check);

// The handlers of types 1, 2, 3, 5, 6, 7, 9, 10, 11, 12 and 13 in the control's dispatcher.
void InstallRoomHandlers(NetCtrl& ctrl);

// The member loses its seat and its side, and a ready press the host kept for it (the seats'
// pointers are the caller's).
void UnseatMember(NetPeer& p);

// The seam of a joined room: the connect block's table, checked with its room settings, applied
// with the host at `host`.
void ApplyJoinedPeerTable(const NetAddress& host);
