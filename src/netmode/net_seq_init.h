// The online mode's start-up and invitation sequences: Init (user information, the ticket, the
// cloud and the player card), Invite (joining the room of an accepted invitation) and
// InviteBreak (leaving what runs to follow an invitation).
//
// For now they are stand-ins with the interface the network menu uses: `Reset`, `Start`,
// `Update`, `End`, the done values of net_seq_base.h, and the outcome words below.
// - Init reports in `outcome`: 1 ready (a logged-on platform), 2 give up (message 15 shown and
//   acknowledged: no platform logged on).
// - Invite reports in `result`: 2 back to the player-match top (no room is joined yet).
// - InviteBreak reports in `result`: 1 on to Invite (a held session is left first).
#pragma once

#include "netmode/net_seq_base.h"

// Reset and Start are the stand-ins' (Start logs the class); its own step below.
class CSteamNetSeqInit : public NetSeqStandIn {
 public:
  CSteamNetSeqInit() : NetSeqStandIn("CSteamNetSeqInit", net_seq::kInitDone, 2, false, true) {}
  void Update();
};

class CSteamNetSeqInvite : public NetSeqStandIn {
 public:
  CSteamNetSeqInvite() : NetSeqStandIn("CSteamNetSeqInvite", net_seq::kInviteDone, 2, false) {}
};

class CSteamNetSeqInviteBreak : public NetSeqStandIn {
 public:
  CSteamNetSeqInviteBreak() : NetSeqStandIn("CSteamNetSeqInviteBreak", net_seq::kInviteBreakDone, 1, true) {}
};
