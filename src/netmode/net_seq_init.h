// The online mode's start-up and invitation sequences. None has a screen of its own: they talk to
// the player through the online-mode manager's message window.
// - Init (scene state 0) fetches the local user's information, checks the user's own ticket,
//   asks whether the account may use cloud storage, reads the player card "DCARD.UMS" (offering
//   to make one) and charges a left-over disconnect record "DISCONNECT.UMS" to the card. It
//   reports in `outcome`: 1 the online mode goes on, 2 a failure (message 15 or 17 acknowledged),
//   3 the player gave up on the card. 2 and 3 send the scene back to the main menu.
// - Invite (scene state 1) joins the lobby of an accepted invitation; `result` 1 on to the
//   player room, 2 back to the player-match top (the join request forgotten).
// - InviteBreak (scene state 2) leaves the room the player is in when an invitation is accepted
//   inside the network menu; `result` 1 on to Invite.
#pragma once

#include <cstdint>

#include "netmode/net_seq_base.h"

class CSteamNetSeqInit : public CSteamNetSeqBase {
 public:
  // Every wait but those on the message window ends after this many frames.
  static constexpr int32_t kWaitFrames = 3000;

  // Player-card steps (`cardStep`).
  enum CardStep : int32_t {
    kCardRead = 1,
    kCardCreate = 2,
    kCardMarkMade = 3,
    kCardAskCreate = 4,  // no card, or one failing its checks
    kCardConfirmCreate = 6,
    kCardNotMarked = 7,  // a card was read but this configuration never made one
    kCardAskGiveUp = 8,
    kCardError = 9,
    kCardDone = 10,
    kCardGivenUp = 11,
  };

  void Reset() override {
    state = 0;
    outcome = 0;
    step = 0;
  }
  void Start(CInformationWindow* window);
  void Update();

  int32_t outcome = 0;
  int32_t cardStep = kCardRead;
  int32_t cardStepSeen = 0;  // the step that ran last frame: a step's entry runs once
  int32_t userInfoDone = 0;
  int32_t timeout = kWaitFrames;

 private:
  void StepCard();
  // Message 15 (or another failure message) and the wait for its OK.
  void Fail(int messageId = 15);
  // Counts one frame of a wait down; true (and the failure shown) once it has run out.
  bool TimedOut();
};

// The shared idle state of Invite and InviteBreak.
class NetSeqInviteBase : public CSteamNetSeqBase {
 public:
  void Reset() override {
    state = 0;
    result = 0;
    step = 0;
  }

 protected:
  ~NetSeqInviteBase() = default;
  // State 1, no result yet, the start written to the logs.
  void Arm(const char* name) {
    state = 1;
    result = 0;
    LogNetSeqStart(name);
  }
};

class CSteamNetSeqInvite : public NetSeqInviteBase {
 public:
  void Start(CInformationWindow* window);
  void Update();
};

// Has no start of its own in the state machine's terms: Start only arms state 1.
class CSteamNetSeqInviteBreak : public NetSeqInviteBase {
 public:
  void Start(CInformationWindow* window);
  void Update();
};
