// The development harness's view of rooms: a flat snapshot of the own room or of a found room
// (GetRoomInfo), and a small ring of room events.
#pragma once

#include <array>
#include <cstdint>

#include "online/leaderboard_ranking.h"
#include "online/player_card.h"

struct RoomMemberInfo {
  PlayerCardDescriptor card;  // the own room's card handle comes from the session server
  int32_t kind = 0;           // 0 not connected, 1 connected, 2 watch-only
  int32_t one = 0;
  int32_t present = 0;
  int32_t wins = 0;
  int32_t nonWins = 0;  // a found room's row 0: the room's incomplete flag
  int32_t statusMirror = 0;
  int32_t pingClass = 0;
  int32_t readyMask = 0;
  int32_t battleSide = 0;  // side + 1 for a seated battler once everyone is at step 1
  int32_t stepFlag = 0;    // 1 when the member is not at step 1
  int32_t presetMessage = 0;
  int32_t readyBit = 0;
};

struct RoomInfo {
  char name[32] = {};
  int32_t memberLimit = 0;
  int32_t memberCount = 0;
  int32_t watchLimit = 0;  // own room only
  int32_t watchCount = 0;
  int32_t privateLimit = 0;
  int32_t privateCount = 0;
  int32_t rotationType = 0;
  int32_t rounds = 0;
  int32_t roundTime = 0;
  int32_t unused[2] = {};
  int32_t policyLevel = 0;
  int32_t pingClass = 0;
  int32_t valid = 0;
  int32_t versionWord = 0;
  int32_t zero[3] = {};
  RoomMemberInfo members[6];
};

// -1 for a negative round trip (not measured), 4 below 30 ms, 3 below 60, 2 below 90, 1 below
// 120, else 0.
int32_t PingClass(int32_t milliseconds);

struct RoomEvent {
  int32_t kind = 0;
  uint32_t id[2] = {};
};

class RankingRoomCache {
 public:
  static constexpr int kSlots = 128;
  static constexpr int32_t kFreeSlot = 66;
  static constexpr int32_t kGapEvent = 21;

  RankingRoomCache() { ClearEvents(); }

  // Writes a gap event when the slot at the write index is free; a full ring drops it.
  void PushEventGap();
  // 0 when the slot at the read index is free; else copies it out, frees it and answers 1.
  int PopEvent(RoomEvent& out);
  void ClearEvents();

  GAMESTEAM_CRanking& ranking() { return ranking_; }

 private:
  std::array<RoomEvent, kSlots> ring_{};
  uint32_t read_ = 0;
  uint32_t write_ = 0;
  GAMESTEAM_CRanking ranking_;
};

// The current context's cache (made on first use; nullptr without a context).
RankingRoomCache* GetRankingRoomCache();
// The session server's member limit (0 without a platform session server).
int32_t GetSessionMemberLimit();
// Index -1 (any negative): the own room; n >= 0: search result n. The record is zeroed first, so
// nothing of an earlier snapshot stays. Returns 0.
int GetRoomInfo(int index, RoomInfo& out);
