// Character and stage select between the members of a room: the battlers' senders, the host's
// setups with their resend slots, the host's decide-once handlers and the guests' answers. The
// host owns the truth; a guest checks every choice it takes against the loaded lists before a
// scene can read it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "online/net_messages.h"
#include "online/net_records.h"
#include "online/net_send_queue.h"

class NetCtrl;
struct NetMsgSender;

// The session server's error code when a guest leaves a room whose host sent a character, colour,
// style or stage outside the loaded lists.
inline constexpr uint32_t kNetErrorBadChoice = 8;
// The resend slot of a guest's requests to the host.
inline constexpr int kNetHostSlot = 6;

// Builds a message and posts it once: the post's answer, 0 when it cannot be built.
template <class Body>
int PostNetBody(uint16_t type, const Body& body, const NetAddress& to) {
  std::array<uint8_t, kNetMsgMaxBytes> bytes;
  const size_t n = BuildNetMessage(type, body, bytes);
  return n != 0 ? PostNetMessage(std::span<const uint8_t>(bytes.data(), n), to) : 0;
}
// Builds a message into resend slot `slot`: SetResendSlot's answer, 0 when it cannot be built.
template <class Body>
int ArmNetBody(int slot, uint16_t type, const Body& body, const NetAddress& to) {
  std::array<uint8_t, kNetMsgMaxBytes> bytes;
  const size_t n = BuildNetMessage(type, body, bytes);
  return n != 0 ? SetResendSlot(slot, std::span<const uint8_t>(bytes.data(), n), to) : 0;
}

// Whether the scenes' lists hold every character, colour and style of both records / the stage.
bool SelectChoicesValid(const NetSelectRecord (&select)[kNetSides]);
bool StageChoiceValid(const NetBattleSettings& settings);
// Guest: the host sent a choice outside the lists; leaves the room with kNetErrorBadChoice.
void RefuseHostChoice();

// The handlers of types 14, 16 to 23 and 27 to 38 in the control's dispatcher.
void InstallSelectHandlers(NetCtrl& ctrl);

// Shared with the room handlers.
// The host's room state in full: session word, member table, battle settings, seed 3 and both
// select records (the battle setup and the room states of steps 3 to 7 carry it).
NetMsgRoomStateBattle FullRoomState(const NetCtrl& ctrl);
// A handler of the control layer and the type whose slot it fills.
struct NetCtrlHandlerRow {
  uint16_t type;
  void (*handler)(NetCtrl& ctrl, const NetMessage& message, const NetMsgSender& sender);
};
void InstallNetCtrlHandlers(NetCtrl& ctrl, std::span<const NetCtrlHandlerRow> rows);
// Guest: checks a member table from the host (the sender's user id) and applies it with its
// session word, the host at `hostAddress`; a table that fails makes the guest leave (false).
bool TakeHostTable(NetCtrl& ctrl, uint64_t senderUserId, const NetSessionWord& word,
                   const NetMsgMemberTable& table, const NetAddress& hostAddress);
// Guest: leaves the room (unless a leave is under way) and leaves `errorCode` for the screens.
void LeaveRoomWithError(uint32_t errorCode);
