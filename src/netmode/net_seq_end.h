// Leaving the online mode: every lobby the session server holds is dropped and the room ends, the
// join-request state and the stalled word are cleared, the server's states are cleared, and the
// sequence waits until the message window has closed (the player acknowledged the last message).
// The manager arms it and, once it reports its done value, goes back to the main menu.
#pragma once

#include "netmode/net_seq_base.h"

class CSteamNetSeqEnd : public CSteamNetSeqBase {
 public:
  // States.
  static constexpr int kDropLobbies = 1;
  static constexpr int kClearStates = 2;
  static constexpr int kWaitMessage = 3;

  // Arms the sequence: state 1, result 0, step 0.
  void Reset() override;
  void Update();
};
