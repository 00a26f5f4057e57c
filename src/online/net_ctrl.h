// The net-battle control state of one online context: the local user, the battle and session
// blocks and the receive log (NetCtrl), and the per-frame signals with the update that drains the
// received messages, polls the session server and turns each outcome into a signal bit
// (NetCtrlSignal).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>

#include "online/net_dispatch.h"
#include "online/net_records.h"
#include "online/player_card.h"

class GAME_CNetworkServer;

enum NetInfoState : uint32_t {
  kNetInfoNone = 0,
  kNetInfoOrdered = 1,   // OrderGetUserInfoEx accepted
  kNetInfoReceived = 2,  // StoreUserInfo
};

// The local user.
struct NetCtrlCardInfo {
  uint32_t infoState = kNetInfoNone;
  uint64_t userId = 0;
  char name[40] = {};
  uint16_t country = 0;  // two letters, the first in the low byte; 0 when unknown
  uint16_t secondWord = 0;
  PlayerCardStore card;
  // The last five rank-match opponents' names, kept round-robin: a rank search puts their lobbies
  // behind the others'.
  static constexpr int kRecentOpponents = 5;
  uint16_t recentIndex = 0;  // the entry the next name goes into
  char recentOpponents[kRecentOpponents][32] = {};

  void Reset() {
    infoState = kNetInfoNone;
    userId = 0;
    std::fill(std::begin(name), std::end(name), '\0');
    country = secondWord = 0;
    recentIndex = 0;
    card.Clear();
  }
  // Copies at most 31 characters of the name into the entry at the ring index (zero-filled) and
  // moves the index on.
  void AddRecentOpponent(const char* opponent);
  // 1 when the first 31 characters of the name equal one of the five entries.
  int IsRecentOpponent(const char* opponent) const;
};

// Battle roles of GetBattleRole.
enum NetBattleRole : int {
  NETCTRL_BTLROLE_NONE = -1,
  NETCTRL_BTLROLE_BATTLER_1P = 1,
  NETCTRL_BTLROLE_BATTLER_2P = 2,
  NETCTRL_BTLROLE_SPECTATOR = 3,
};

class NetCtrl {
 public:
  NetCtrl();
  NetCtrl(const NetCtrl&) = delete;
  NetCtrl& operator=(const NetCtrl&) = delete;

  // An empty receive log, when the online layer starts.
  void CreateReceiveLog() { dispatcher.ClearLog(); }

  int IsHost() const;
  int IsGuest() const;
  int IsInSession() const { return session.phase != kNetPhaseNone ? 1 : 0; }
  int IsRankRoom() const { return session.room.roomFlags & 1; }
  int HasBattlers() const;
  int IsBattleStarted() const;
  int GetBattleRole() const;

  // Without a local member nothing (0); the host closes the room, a guest leaves it. The order's
  // answer otherwise.
  int CloseSession();
  // The room ends (EndRoom), then the battle block and the server's own states are reset.
  void ResetSession();
  // Completions of the session server's operations (the update runs them).
  void StoreUserInfo();
  void OnSessionJoined();
  // A close or a leave done, a create or a join (from a search or an invitation) that failed: the
  // room ends (EndRoom).
  void OnSessionEnded();
  // The session block, the other members' cards and the host's waits on the room (the hold, the
  // step wait, the seatless hold, a given-up match).
  void ResetSessionBlock();
  // A room's state lives from BeginRoom to EndRoom, and each covers all of it, so that nothing of
  // one room (a member record a late leave never cleared, a joined signal, a kick) reaches the
  // next, whatever the order of closes, leaves, searches, creates and joins. BeginRoom runs as the
  // session server accepts an order that makes or joins a room (a rank search reads the joined
  // signal before its create is done); EndRoom runs whatever ends the room: a close or a leave
  // done, a create or a join that failed, a reset that cuts any of them short (a close is then
  // finished as its poll finishes it: the tickets end and the card is saved). Both clear the
  // session block and the members' cards, the session server's member records, its pending, ban
  // and stranger lists and its members' ticket sessions (ClearRoomRecords), the joined signal,
  // the names last seen and every resend slot. BeginRoom also resets the battle block (a new
  // room's join answer carries the room's own settings and select) and clears the kicked, dropped
  // and host-lost marks, which say why the last room ended until the next one begins; it marks the
  // new room active (no battle runs in it yet).
  void BeginRoom();
  void EndRoom();

  // Room actions (room_membership.cpp): 1 when the message was queued, else 0.
  int SendPassSeat();
  int SendBattleReady(int cancel);
  int SendRoomMessage(int preset);
  // Host: kicks a connected member other than itself while not both sides are ready.
  int KickMember(int index);
  // Host: a connected member other than itself is told that the room dropped it (Kick with the
  // drop's reason) and removed, whatever the sides' readiness; it may join again.
  void DropMember(int index);
  // Host: the room state to every connected member but itself, by the host's step.
  void BroadcastRoomState();
  // Guest: applies a member table that CheckRoomTable passed; `hostAddress` becomes the host's.
  void ApplyPeerTable(const NetPeerPublic* pub, const NetPeerStatus* status, const NetAddress& hostAddress);
  // A message from `sender` is a sign of life from the members at its address.
  void MarkPeerHeard(const NetMsgSender& sender);
  // Host, at the start of every frame: a preset message travels in one room state only.
  void ClearPresetMessages();

  // Input exchange (input_exchange.cpp).
  // The record of `player` (0 or 1) for the battle frame, its sync mark stripped; zeros beyond the
  // history. Side 1 raises its sync flag on a marked side-0 record in the first half of a window.
  void GetFrameInput(NetInputRecord* out, int player);
  // Host only: relays each player's frames to the other battler while the battlers do not reach
  // each other, and feeds the seatless members a batch of pairs every 10 battle frames (or when
  // `force` is set).
  void SendInputUpdates(int force);
  // Select, stage and match steps (select_sync.cpp, match_steps.cpp).
  // Battlers' choices, all to the host (the host's own come back through the loopback). Cursors
  // answer the post (1 queued, 0 dropped or no host); decisions go through resend slot 6 (1).
  int SendSelectCursor(int side, int character);
  int SendSelectDecide(int side, int character);
  int SendColorCursor(int side, int colour);
  int SendColorDecide(int side, int colour);
  int SendStyleCursor(int side, int phase, int style);
  int SendStyleDecide(int side, int style);
  int SendStageCursor(int stage);
  int SendStageDecide(int stage);
  // 1 when the side's record has phase 1.
  int IsSelectDone(int side) const;
  // Host: the setups of character select (seeds drawn), stage select and the battle, repeated
  // through the members' resend slots until acknowledged. 0 when the local member is no host.
  int BroadcastSelectSetup();
  int BroadcastStageSetup();
  int BroadcastBattleSetup();
  // 1 when the local member took `step`: the host once every guest but late watchers is there, a
  // guest once the host asked for it.
  int SyncStep(int step);
  // Host: a member asked for `step` and still short of it after kNetStepWaitFrames of waiting is
  // left behind (LeftBehind): dropped in a rank room; in a player room the battlers' match is given
  // up, or the member without a seat is set aside.
  void DropStepLaggards(int step);
  struct StepWait {
    uint16_t step = 0;       // the step waited for, 0 none
    uint32_t since = 0;      // the control frame the wait began
    uint32_t lastFrame = 0;  // the last frame it was asked for
  };
  StepWait stepWait;
  // Host: the frames of the current battle's road (from its select setup on) in which the host
  // could not take a step only because members without a seat had not taken it, by step (2, 3, 4
  // and the start barrier's 7), and which members they were. Each frame counts once.
  struct SeatlessHold {
    static constexpr int kSteps = 4;
    static int Slot(int step);  // 0 to 3 for steps 2, 3, 4 and 7, else -1
    static int StepOfSlot(int slot);
    uint32_t lastFrame = 0;        // the control frame counted last
    bool counted = false;          // lastFrame holds a frame
    uint16_t frames[kSteps] = {};  // held frames by step
    uint8_t members[kSteps] = {};  // bit i: member index i held that step
    uint32_t Total() const;
  };
  SeatlessHold seatlessHold;
  // Host: the members (bit i: member index i), members without a seat that held the battlers past
  // their bound, become late watchers of the battle under way (they are set aside).
  void MakeLateWatchers(uint8_t members);
  // Host of a player room: a battler did not follow the road (late at a step, at the start barrier,
  // or silent before the battle). The match is given up for every member alike (message 32, back
  // to the room) and the battler stays a member: the flag, read by the battle sequence, stays set
  // until the host returns to the room, and the session flags lose the battle's start at once, so
  // that the guests learn it from the next room state.
  void GiveUpMatch();
  bool matchGivenUp = false;
  // Host: a member that does not follow the road: in a player room a member without a seat is set
  // aside and a battler's match is given up; in a rank match the member is dropped.
  void LeftBehind(int member);
  // Host: it stands on a battle's road before the battle runs (steps 2, 3, 4 and 6); the guests'
  // view of a host that left the room for a battle is NetSessionView::HostLeftRoom.
  bool HostBeforeBattle() const;
  // 1 when the local step is 4 already or SyncStep(4) succeeds.
  int SyncStageStep();
  // Host: BattleGo to every guest but late watchers; 1 (0 when not the host).
  int SendBattleGo();
  // The battle is over: the last battlers kept, the host at step 8, the room inactive.
  void FinishBattle();
  void SetHostFinished();
  // Host: the win counters and the seat rotation by the room's rule; `winnerSide` < 0 a draw.
  void UpdateSeatsAfterBattle(int winnerSide);
  // Back to the room: the host at step 9, a guest asks for it through resend slot 6.
  void ReturnToRoom();
  // Room screens: with two or more members, all at step 1, empty seats are filled.
  void AllMembersAtStep1();
  void MarkReadyForNext();
  // The room's hold on its next battle, on the host between battles (room_hold.cpp).
  // Each room frame: the last battlers' names to every late watcher that lacks them.
  void SendSpectatorBattlerInfo();
  // 0 on the host while a late watcher lacks a connected last battler's acknowledgement.
  int AllSpectatorsInformed() const;
  // Who holds the next battle's start, and since when (control frames). Cleared with the session
  // block and when a battle starts.
  struct RoomHold {
    // Bit i: member i is a late watcher the host has been asking for the last battlers'
    // acknowledgement in every room frame since watcherAskedSince[i].
    uint8_t watchersAsked = 0;
    uint32_t watcherAskedSince[kNetMaxPeers] = {};
    // Both battlers' presses have waited for the room since pressesWaitSince, without a break.
    bool pressesWait = false;
    uint32_t pressesWaitSince = 0;
  };
  RoomHold roomHold;
  // Something keeps the room from starting the next battle: a member is away from the room's
  // step, or a late watcher lacks the last battlers.
  bool RoomHoldsStart() const;
  // A battler's ready press (or its withdrawal): applied at once, or kept while the room holds.
  void TakeReadyPress(NetPeer& battler, bool ready);
  // The battler's side becomes ready (or not); with both sides ready the battle starts.
  void SetSideReady(NetPeer& battler, bool ready);
  // Each room frame: a late watcher asked kNetWatcherAckFrames without acknowledging the last
  // battlers is dropped; kNetPressesWaitFrames after both battlers' presses began to wait, every member
  // without a seat that still holds them is dropped; once nothing holds the start, the kept
  // presses are applied.
  void UpdateRoomHold();
  // Player cards and battle-start orders (player_card.cpp).
  PlayerCardStore* GetPlayerCardStore() { return &cardInfo.card; }
  // The local user's descriptor: id, name cut to 31 characters, the rest zero.
  void MakeCardDescriptor(PlayerCardDescriptor& destination) const;
  // -100 while working, 0 once the local card is loaded (valid, rebuilt empty, or failed to read).
  int LoadPlayerCard();
  // Advances the local read: 0 (state 3 or 5), 100 (4), 101 (6) or -100.
  int PollPlayerCardRead();
  int OrderSetBattleStarted();
  int OrderRankRoomStart();
  int OrderBattleStateReset();

  NetCtrlCardInfo cardInfo;
  NetBattleData battle;
  NetSession session;
  PlayerCardStore memberCards[kNetMaxPeers];  // by member index
  NetMsgDispatcher dispatcher;                // and its receive log of the last 64 messages
};

// Signal word 0.
enum NetCtrlSignal0 : uint32_t {
  kNetSig0UserInfoDone = 0x100,
  kNetSig0UserInfoFailed = 0x200,
  kNetSig0CreateDone = 0x400,
  kNetSig0CreateFailed = 0x800,
  kNetSig0CloseDone = 0x1000,
  kNetSig0CloseFailed = 0x2000,
  kNetSig0SearchDone = 0x4000,
  kNetSig0SearchFailed = 0x8000,
  kNetSig0ConnectDone = 0x10000,
  kNetSig0ConnectFailed = 0x20000,  // also a failed leave: there is no leave-failed bit
  kNetSig0InvitedDone = 0x40000,
  kNetSig0InvitedFailed = 0x80000,
  kNetSig0LeaveDone = 0x100000,
  kNetSig0MemberStateDone = 0x1000000,
  kNetSig0MemberStateFailed = 0x2000000,
  kNetSig0KickDone = 0x4000000,
  kNetSig0KickFailed = 0x8000000,
  kNetSig0MemberSilentDropped = 0x10000000,  // host: a member stayed silent and was dropped
  kNetSig0HostSilentLeft = 0x20000000,       // guest: the host was lost (silent, or gone) and the room left
  kNetSig0RoomStateChanged = 0x40000000,     // the host broadcasts the room state this frame
  kNetSig0BattleStartedDone = 0x80000000,
};

// Signal word 1.
enum NetCtrlSignal1 : uint32_t {
  kNetSig1BattleStartedFailed = 0x1,
  kNetSig1BattleResetDone = 0x2,
  kNetSig1BattleResetFailed = 0x4,
  kNetSig1RankStartDone = 0x8,
  kNetSig1RankStartFailed = 0x10,
  kNetSig1PendingFlagDone = 0x20,
  kNetSig1PendingFlagFailed = 0x40,
  NETCTRL_SGNL_RECEIVE_KICKED = 0x10000000,  // the host's kick arrived in an active room; leaving ordered
  kNetSig1Reserved = 0x20000000,             // tested, never raised
  kNetSig1ReceiveDropped = 0x40000000,       // the room dropped the local member; leaving ordered
};

enum NetCatchUpMode : uint32_t {
  kNetCatchUpOff = 0,
  kNetCatchUpCaughtUp = 1,
  kNetCatchUpCatchingUp = 2,
};

// Input exchange (input_exchange.cpp): what one member's exchange did, so that a match run can
// show where members went apart.
enum class NetExchangeEvent : uint8_t {
  kStall,       // a battle frame waited for missing input
  kLeadChange,  // the lead agreement added a frame of lead
};
struct NetExchangeLog {
  uint32_t inputSent = 0;      // InputFrames and InputFramesPair messages queued
  uint32_t inputAccepted = 0;  // InputFrames and InputFramesPair messages stored
  uint32_t inputDropped = 0;   // input messages of another exchange or outside the window
  uint32_t requestsSent = 0;   // InputRequest and SpectatorInputRequest messages queued
  uint32_t stalls = 0;         // display frames on which the battle frame did not run
  uint32_t leadChanges = 0;
  // Sees every stall and lead change: the event, the battle frame, the lead frames after it.
  std::function<void(NetExchangeEvent event, uint32_t battleFrame, uint8_t leadFrames)> observer;
};

class NetCtrlSignal {
 public:
  // The update of every frame while the online mode runs; always 1.
  int NetCtrlUpdate();
  // The local user has created a room and hosts it.
  void OnSessionCreated();
  // Step 6 (room_membership.cpp): silence time-outs, the periodic room state and status.
  void HostKeepAlive();
  void GuestKeepAlive();
  // Guest: the host is lost, silent past its bound or gone from the service without closing its
  // room: the room is left (once: not while a leave is under way), signal word 0 has
  // kNetSig0HostSilentLeft this frame, and the host-lost word says why the room ended.
  void LeaveLostHost();
  int TestReservedSignal() const { return (signal[1] & kNetSig1Reserved) != 0 ? 1 : 0; }
  // Arms the storage transfer's three disconnect-record requests again, so that the next battle
  // start of the same room reads, writes and later removes the record anew.
  void RearmBattleStartTransfer();

  // Input exchange (input_exchange.cpp).
  // Starts an exchange with a new session tag; the same tag as the one in use changes nothing.
  void ResetInputHistory(uint8_t tag);
  // The per-battle-frame decision: asks for missing input and sets `stalled` (and
  // `inputSuppressed` when a battler lacks its opponent's frame).
  void CheckRemoteInput();
  // Records the local battler's input for its next frame and sends it; 1 when recorded.
  int SendLocalInput(int side, uint32_t buttons, uint32_t extra);
  NetExchangeLog exchangeLog;
  // Select, stage and match steps (match_steps.cpp).
  // As SyncStep(7); a guest also passes once BattleGo arrived.
  int SyncGoStep();
  // Host, each frame of the start barrier: after 900 frames every member short of step 7 is
  // kicked, again on every call.
  void TickGoWait();
  // The disconnect count (clamped to 0-5) at the battle start: step request 6; a guest sends it
  // to the host through resend slot 6. 0 without a local member.
  int ReportDisconnectCount(int count);
  // The battle sequence's battle start, once a frame: in a player room the battle start's orders
  // and disconnect record first (UpdateBattleStart); then, in a session, a BattleGo of the last
  // battle forgotten, the disconnect count reported and a new input exchange started. 1 in the
  // frame it is done, else 0.
  int StartBattleExchange();
  // When the room screen takes over again: step requests of 9 cleared, the host at step 1, the
  // room active, slot 6 idle, the battle-start transfer and the server's battle state re-armed.
  // The kicked and dropped words are kept until the next room begins (NetCtrl::BeginRoom).
  void ResetForRoom();
  // Player cards and disconnect records (player_card.cpp).
  // Every frame: each connected member's card, read once per member (same user id and name).
  void SyncPeerCards();
  // The battle start's orders and disconnect record: 1 when finished, 0 while working.
  int UpdateBattleStart();
  // Removes the disconnect record of the battle: 0 on the call that hands the removal over (or is
  // refused), 1 on every later call.
  int WriteDisconnectRecord(int rankRoom);
  // Session-server operations as 0 (done bit), 100 (failed bit), -1 (idle) or -100 (running).
  int PollSetBattleStarted();
  int PollRankRoomStart();
  int PollBattleStateReset();
  // The count the last battle start read and raised (0 to 5), which the battle start reports.
  uint32_t DisconnectCountAtStart() const;
  // Closing or leaving a room: the local card (when it holds one) goes to user storage and an
  // upload is pending.
  void SaveCardOnLeave();
  // The pending upload: hands the card over until taken, then its poll (-100 while running).
  int UploadLocalCard();
  // The local card's shared-content handle, -1 when none.
  int64_t LocalCardHandle() const;

  // The battle-running word, which the online-mode manager reads and writes as its input mode:
  // while it is set the scenes' input poll runs the input exchange.
  int32_t InputMode() const { return static_cast<int32_t>(battleRunning); }
  void SetInputMode(int32_t mode) { battleRunning = static_cast<uint32_t>(mode); }

  uint32_t signal[2] = {};  // cleared at the start of every update
  // Why the local member's room ended without its host closing it: kicked (the host's KICK),
  // dropped (the room's bounds; it may join again) or hostLost (the host went silent or away). Kept
  // until the next room begins, so that whichever screen finds the room gone tells the same.
  uint32_t kicked = 0;
  uint32_t dropped = 0;
  uint32_t hostLost = 0;
  uint32_t frameCounter = 0;
  uint32_t inputSuppressed = 0;
  uint32_t stalled = 0;
  uint32_t startWaitFrames = 0;
  char peerNames[kNetMaxPeers][32] = {};
  uint32_t catchUpMode = kNetCatchUpOff;
  uint8_t selectSetupSeen = 0;
  uint8_t cardUploadPending = 0;
  uint8_t cardSharingOn = 0;
  uint8_t storageKind = 0;
  uint8_t cardWriteTaken = 0;  // the pending upload's write was handed over
  // Set when a member-state poll reports a newcomer in the own room, until the room ends; a rank
  // search reads it while its lobby is open (it may not be stepped in the frame of the bit).
  uint8_t memberJoined = 0;
  uint32_t battleRunning = 0;
  uint32_t battleGoReceived = 0;
  // Member tables from the host that failed their check, by NetRoomTableCheck (room_membership.h).
  uint32_t refusedRoomTables[24] = {};
};

// The current context's objects, made on first use (nullptr without a context).
NetCtrl* GetNetCtrl();
NetCtrlSignal* GetNetCtrlSignal();
