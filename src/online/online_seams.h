// The places where the online layer calls work that later parts of the game fill: one table,
// installed once at start-up (InstallOnlineSeams, from InitOnlineSystem) for the game and the
// tests alike. Every seam has a do-nothing default; the table names who fills each one.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "online/net_records.h"

struct NetMsgSender;

struct OnlineSeams {
  // Net-battle control update, step 6: the keep-alive of the host and of a guest.
  std::function<void()> hostKeepAlive;
  std::function<void()> guestKeepAlive;
  // Joining a room: the member table of the connect block, with the host at `host`.
  std::function<void(const NetAddress& host)> applyPeerTable;
  // Step 10: the host broadcasts the room state when it changed this frame.
  std::function<void()> broadcastRoomState;
  // Dispatch: the step promotion of messages 6, 45 and 46, before their handler.
  std::function<void(uint16_t type, const NetMsgSender& sender)> promoteStep;
  // Step 11: the members' player cards.
  std::function<void()> syncCards;
  // Step 12: hands the local card to the user-storage upload; -100 while busy.
  std::function<int()> uploadCard;
  // The networker's receive: the leaderboard reader's and writer's per-frame steps.
  std::function<void()> stepLeaderboards;
  // The networker's receive: voice chat's per-frame step, after the leaderboards'.
  std::function<void()> stepVoice;
  // The networker's receive: offers a voice message (0xFF01, already checked) and its sender;
  // true when taken.
  std::function<bool(uint64_t from, std::span<const uint8_t> message)> offerVoice;
  // Network start-up, step 7: the leaderboard reader and writer and the ranking start-up.
  std::function<void()> initLeaderboards;
  // Both sides ready in a room: the host's select setup broadcast.
  std::function<void()> broadcastSelectSetup;
  // The host holds readiness while a late watcher still lacks a battler's information.
  std::function<bool()> lateWatcherPending;
  // The local player card's shared-content handle (-1 none) that a room advertises.
  std::function<int64_t()> localCardHandle;
  // Closing or leaving a room: the local player card goes to user storage.
  std::function<void()> saveCardOnLeave;
  // Creating or joining a lobby starts voice recording, leaving it stops voice chat.
  std::function<void(bool start)> voiceRecording;
  // The session server's update: the connected members other than the local one go to voice chat.
  std::function<void()> refreshVoicePeers;
  // Whether the scenes' loaded lists hold a character with that colour and style / a stage; a
  // guest leaves a room whose host sends anything else.
  std::function<bool(int character, int colour, int style)> validChoice;
  std::function<bool(int stage)> validStage;
};

// The installed seams (process-wide: the same code serves every context).
OnlineSeams& GetOnlineSeams();
// Installs every seam: the default of each row of OnlineSeamTable.
void InstallOnlineSeams();

struct OnlineSeamRow {
  const char* name;
  const char* filledBy;  // the work that fills it
  bool (*installed)(const OnlineSeams&);
};
std::span<const OnlineSeamRow> OnlineSeamTable();
