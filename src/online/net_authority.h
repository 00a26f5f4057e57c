// Who may send which peer message to whom: one row per type names the receiver roles that may
// act on it and the sender class accepted, and one function judges a decoded message against a
// view of the room. Handlers never check their sender themselves.
#pragma once

#include <cstdint>

#include "online/net_messages.h"
#include "online/net_records.h"

// The room as the sender rules see it: member indices (-1 none) and the members' addresses.
struct NetSessionView {
  int local = -1;
  int host = -1;
  int battler[kNetSides] = {-1, -1};
  bool connected[kNetMaxPeers] = {};
  NetAddress address[kNetMaxPeers];
  // Each member's step and flags as the local status table holds them, and the local member's
  // step request: what the state conditions of the table's rows look at.
  uint16_t step[kNetMaxPeers] = {};
  uint16_t flags[kNetMaxPeers] = {};
  uint8_t stepRequest = 0;
  // The session flags, and on a guest whether it is on a battle's road (NetSession::onBattleRoad).
  uint8_t sessionFlags = 0;
  bool onBattleRoad = false;
  // Host: the step of the setup waiting in each member's resend slot (0 none), the only step
  // that member may acknowledge.
  uint16_t setupSent[kNetMaxPeers] = {};

  // The battlers of the exchange the local history holds: the seated ones once a battle started,
  // the last battle's from its end (the seats may already be turned for the next) to the next
  // start, while seatless members still catch up on it.
  int exchangeBattler[kNetSides] = {-1, -1};

  bool IsBattler(int member) const { return member >= 0 && (member == battler[0] || member == battler[1]); }
  bool FightsExchange(int member) const {
    return member >= 0 && (member == exchangeBattler[0] || member == exchangeBattler[1]);
  }
  // The host has left the room for a battle: both battlers were ready and it has not returned to
  // the room, or it stands at a step from character select to the battle.
  bool HostLeftRoom() const;
};
NetSessionView ViewOfSession(const NetSession& session);

// Receiver roles, as a mask in the table's rows.
enum NetReceiverRole : uint8_t {
  kNetReceiverNone = 0,
  kNetReceiverHost = 1,
  kNetReceiverBattlerGuest = 2,
  kNetReceiverSeatlessGuest = 4,
  kNetReceiverGuest = kNetReceiverBattlerGuest | kNetReceiverSeatlessGuest,
  kNetReceiverAny = kNetReceiverHost | kNetReceiverGuest,
};
NetReceiverRole ReceiverRoleOf(const NetSessionView& view);

enum class NetSenderRule : uint8_t {
  kNone,                      // not a type of this layer
  kHost,                      // the host's address; the loopback when the local member hosts
  kNamedSideBattler,          // the battler of the side the message names (the loopback when local)
  kEitherBattler,             // a battler (the loopback when the local member is one)
  kSide0Battler,              // the side-0 battler
  kOppositeBattler,           // the battler facing the local battler
  kPlayerBattlerOrHost,       // the battler of the message's player, or the host
  kBattlerOrHost,             // a battler or the host
  kConnectedGuest,            // a connected member other than the host, never the loopback
  kConnectedGuestOrLoopback,  // as above, or the loopback
  kSeatlessMember,            // a member not fighting the held exchange, other than the host
};

// A condition on the room's state that a message must meet besides its sender class; a message
// failing it is dropped as kWrongState. Rows without one take the message in any state.
enum class NetStateRule : uint8_t {
  kAny,
  // Select and stage synchronisation, match steps.
  kHostAtStep2,         // the local host is in character select (the decisions)
  kHostAtStep3,         // the local host is in stage select (the stage messages)
  kHostPreparing,       // the local host is in stage select or battle preparation; no late watcher
  kSetupOfSenderStep,   // the acknowledged step is that of the setup sent to the sender
  kBothAtStep4,         // the sender stands at battle preparation, the local host there or at 6
  kSenderLeavesBattle,  // the sender leaves a battle it is in, or one the host already gave up
  kRoomStateNotStale,   // no plain room state from before the ready while the guest is set out
  kSenderLateWatcher,   // the sender joined during the battle
  kLocalAtStep4,        // the local guest waits at the start barrier
  kLocalLateWatcher,    // the local member joined during the battle (the input tag too)
};

struct NetAuthorityRow {
  uint8_t receivers = kNetReceiverNone;
  NetSenderRule sender = NetSenderRule::kNone;
  NetStateRule state = NetStateRule::kAny;
};
NetAuthorityRow NetAuthorityRowOf(uint16_t type);

// A message's sender: its address, and the member it is (the local member for the loopback and
// id 0; -1 for an address that no other connected member has).
struct NetMsgSender {
  NetAddress address;
  int member = -1;
  bool loopback = false;
};
NetMsgSender ResolveNetSender(const NetSessionView& view, const NetAddress& from);

// kAccepted, kWrongReceiver or kWrongSender for a decoded message of the layer's types.
NetMsgVerdict CheckNetAuthority(const NetSessionView& view, const NetMsgSender& sender,
                                const NetMessage& message);

// PeerStatus bits 0x04 and 0x08 count only from the side-0 and the side-1 battler; the others
// are cleared.
uint8_t AcceptedPeerStatusFlags(const NetSessionView& view, const NetMsgSender& sender, uint8_t flags);
