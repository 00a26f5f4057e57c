// The net-battle control records: what the members of a room agree on (members, seats, room
// settings, battle settings and seeds, both sides' select records, the input history). The
// records that travel inside peer messages keep their wire size; their bytes are written and read
// field by field (net_messages.h), never copied as a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

inline constexpr int kNetMaxPeers = 6;
inline constexpr int8_t kNetNotQueued = -1;  // a queue position of 255: not waiting for a seat
inline constexpr int kNetSides = 2;
inline constexpr uint32_t kNetInputFrames = 360000;

// Where a message goes or came from: the platform user id and the channel (1000 for all peer
// traffic). User id 0 and the loopback form (0x7F000001 in the low word, 0 in the high word)
// stand for the local member.
struct NetAddress {
  uint64_t userId = 0;
  uint32_t channel = 0;
  uint32_t reserved = 0;
};
static_assert(sizeof(NetAddress) == 16);
inline constexpr size_t kNetAddressBytes = 16;  // the address in front of every queue entry

inline constexpr uint64_t kNetLoopbackUserId = 0x7F000001u;
inline constexpr uint32_t kNetChannel = 1000;

inline bool IsLocalNetAddress(const NetAddress& a) { return a.userId == 0 || a.userId == kNetLoopbackUserId; }
// Members are told apart by user id and channel; the reserved word takes no part.
inline bool SameNetAddress(const NetAddress& a, const NetAddress& b) {
  return a.userId == b.userId && a.channel == b.channel;
}

// A member's public part, sent in every member table.
struct NetPeerPublic {
  uint64_t userId = 0;
  char name[32] = {};
  uint8_t nameExtra[8] = {};  // the 8 bytes after the name in the member's information
  uint8_t hasValidCard = 0;
  uint8_t unused49 = 0;
  uint8_t memberOption = 0;
  uint8_t zero51 = 0;
  uint8_t unused52 = 0;
  // Steam id of the member (u64), content handle of its shared card (u64), 8 bytes nothing reads;
  // unaligned on the wire, so kept as bytes.
  uint8_t cardReference[24] = {};
  uint8_t hasCardReference = 0;
  uint8_t unused78[2] = {};
};
static_assert(sizeof(NetPeerPublic) == 80);

// Member flags of NetPeerStatus::flags.
enum NetPeerFlag : uint16_t {
  kNetPeerSide1 = 0x1,
  kNetPeerHost = 0x2,
  kNetPeerGuest = 0x4,
  kNetPeerPrivateSlot = 0x8,
  kNetPeerBattler = 0x10,
  kNetPeerWatchOnly = 0x20,
  kNetPeerLateWatcher = 0x40,
  kNetPeerStatusMirror = 0x80,
  // A battler's ready press the host keeps while the room holds the next battle's start (a member
  // is away, a late watcher lacks the last battlers); applied when the hold ends. The rooms show it
  // as the ready mark.
  kNetPeerReadyHeld = 0x100,
  kNetPeerReadyForNext = 0x1000,
};

// A member's status part, sent in every member table.
struct NetPeerStatus {
  uint16_t step = 0;
  uint16_t flags = 0;
  uint16_t wins = 0;
  uint16_t nonWins = 0;  // losses and draws
  uint16_t ping = 0xFFFF;
  uint8_t disconnectCount = 0;
  uint8_t presetMessage = 255;
};
static_assert(sizeof(NetPeerStatus) == 12);

struct NetRoomSettings {
  char roomName[20] = {};
  uint16_t roomFlags = 0;
  uint16_t protocolVersion = 0;  // 256
  uint8_t unused24 = 0;
  uint8_t unused25 = 0;
  uint8_t maxMembers = 0;
  uint8_t privateSlots = 0;
  uint8_t maxWatchMembers = 0;
  uint8_t rounds = 0;
  uint8_t roundTime = 0;
  uint8_t rttFilter = 0;
};
static_assert(sizeof(NetRoomSettings) == 32);

struct NetBattleSettings {
  uint8_t stageDecided = 0;
  uint8_t unused1 = 0;
  uint16_t stage = 0;
  uint16_t stageExtra = 0;
  uint16_t unused6 = 0;
  uint32_t seed1 = 0;
  uint32_t seed2 = 0;
};
static_assert(sizeof(NetBattleSettings) == 16);

// One side's select record.
struct NetSelectRecord {
  uint8_t characterDecided = 0;
  uint8_t character = 0;  // cursor position
  uint8_t reserved2[2] = {};
  uint8_t name16[16] = {};  // written only by SelectName
  uint8_t name8[8] = {};
  uint8_t style = 0;
  uint8_t afterStyle = 0;  // byte 7 of a SelectCursor, byte 8 of a SelectDecide
  uint8_t phase = 0;
  uint8_t colour = 0;
  uint8_t colourDecided = 0;
  uint8_t styleDecided = 0;
  uint8_t reserved34[2] = {};
};
static_assert(sizeof(NetSelectRecord) == 36);

// The session word, sent in every room-state message.
struct NetSessionWord {
  uint8_t memberCount = 0;
  uint8_t privateMemberCount = 0;
  uint8_t watchMemberCount = 0;
  uint8_t sessionFlags = 0;
};
static_assert(sizeof(NetSessionWord) == 4);

// Session flags of NetSessionWord::sessionFlags.
enum NetSessionFlag : uint8_t {
  kNetSessionSide0Entry = 0x1,
  kNetSessionSide1Entry = 0x2,
  kNetSessionSide0Ready = 0x4,
  kNetSessionSide1Ready = 0x8,
  kNetSessionBattleStarted = 0x10,
  kNetSessionSide0Direct = 0x20,
  kNetSessionSide1Direct = 0x40,
};
// Both battlers are ready.
constexpr uint8_t kNetSessionBothReady = kNetSessionSide0Ready | kNetSessionSide1Ready;
// The ready bit of a side.
constexpr uint8_t SessionReadyBit(int side) {
  return side != 0 ? kNetSessionSide1Ready : kNetSessionSide0Ready;
}
// Session flags of a battle under way: its started bit, or both battlers ready.
constexpr bool SessionBattleStarted(uint8_t flags) {
  return (flags & kNetSessionBattleStarted) != 0 || (flags & kNetSessionBothReady) == kNetSessionBothReady;
}

struct NetInputRecord {
  uint32_t buttons = 0;  // 0x8000 is the sync mark
  uint32_t extra = 0;
};
static_assert(sizeof(NetInputRecord) == 8);
// The history's block is obtained zeroed, never built record by record: all-zero bytes must be
// the empty record, and a plain aggregate's objects begin with the storage that holds them.
static_assert(std::is_aggregate_v<NetInputRecord> && std::is_trivially_copyable_v<NetInputRecord>);

// Both players' input histories, [player][frame], kNetSides x kNetInputFrames records in one
// block. The block is made when a battle first writes a record: the members who never battle (a
// room's watchers, every member before the first battle) go without it, and reading a history
// that has none gives the empty record. The block comes zeroed from the allocator, which usually
// maps a block this large afresh: its pages stay the kernel's shared zero page until a battle
// writes them, so the frames no battle reaches cost neither memory nor time.
class NetInputHistory {
 public:
  static constexpr size_t size() { return static_cast<size_t>(kNetSides) * kNetInputFrames; }
  NetInputRecord operator[](size_t i) const { return records_ != nullptr ? records_[i] : NetInputRecord{}; }
  // The block for writing, made on first need.
  NetInputRecord* Writable();
  // Every record back to the empty record.
  void Clear();

 private:
  struct FreeBlock {
    void operator()(NetInputRecord* block) const;
  };
  std::unique_ptr<NetInputRecord[], FreeBlock> records_;
};

struct NetPeer {
  uint16_t index = 0;
  uint16_t state = 0;  // 2 connected, 0 free
  NetPeerPublic pub;
  NetPeerStatus status;
  // Host-local link fields, never sent.
  uint16_t silenceFrames = 0;
  uint8_t stepRequest = 0;
  int8_t queuePosition = -1;  // -1 (the byte 255): not queued
  uint8_t opponentReachable = 0;
  uint8_t spectatorAcks = 0;
  NetAddress address;

  bool IsConnected() const { return state == 2; }
  // The side bit when the battler flag is set, else -1.
  int GetSide() const;
  // Clears the record; ping 0xFFFF, preset message 255. The index stays.
  void Reset();
  void ClearLink();
};

struct PlayerCardStore;

enum NetSessionPhase : uint32_t {
  kNetPhaseNone = 0,
  kNetPhaseOrdered = 1,
  kNetPhaseConnected = 2,
  kNetPhaseClosing = 3,
};

// The session block. The members' card stores come with the card store.
struct NetSession {
  uint32_t phase = kNetPhaseNone;
  NetRoomSettings room;
  NetSessionWord word;
  NetPeer peers[kNetMaxPeers];
  NetPeer* local = nullptr;
  NetPeer* host = nullptr;
  NetPeer* battler[kNetSides] = {};
  NetPeer* lastBattler[kNetSides] = {};
  // Guest: it took the host's select setup and is on a battle's road, until it returns to the
  // room. Room states from before the ready can only be stale then.
  bool onBattleRoad = false;

  NetSession() { Reset(); }
  NetSession(const NetSession&) = delete;
  NetSession& operator=(const NetSession&) = delete;
  // Phase 0, room settings and session word zero, every member reset with its index, all
  // pointers null.
  void Reset();
  // The battler of the side facing the local member; null without a local member or when it
  // has no side.
  NetPeer* GetOpponentPeer() const;
  // The side-ready bit of a side (0x8 for a non-zero side, else 0x4) as the session flags hold it.
  int TestSideFlag(int side) const;
  // The side's battler is ready, or its press is kept while the room holds the start.
  bool SideReadyShown(int side) const;
  // The member holds one of the two seats of the next (or the running) battle.
  bool IsBattler(const NetPeer* p) const { return p != nullptr && (battler[0] == p || battler[1] == p); }

  // Membership and seats, on the host (room_membership.cpp).
  // Adds a member: `nameAndExtra` is the 32-byte name and the 8 bytes after it, `cardReference`
  // 24 bytes (read when hasCardReference is 1). The member index, or -1 when every record is
  // taken or the user id is 0 (nothing changes; the session server refuses the join with
  // reason 2).
  int AddPeer(const void* nameAndExtra, uint32_t userIdLow, uint32_t userIdHigh, uint8_t hasValidCard,
              bool privateSlot, bool watchOnly, const NetAddress* address, const void* cardReference,
              bool joinedDuringBattle, uint8_t memberOption, uint8_t hasCardReference);
  // Removes the member of `index`; a free record or an index outside 0-5 changes nothing.
  // Returns the index.
  int RemovePeer(int index);
  // Closes the gaps of the seat queue, keeping its order; watch-only and free records leave it.
  void RenumberQueue();
  // Empty seats go to the queued members at position 1 (side 0 first).
  void FillSeatsFromQueue();
  // Queue positions 0 and 1 take the seats, on sides drawn at random / kept (see the source).
  void AssignSidesRandom();
  void AssignSidesKeep();

  // The owner's member cards by index (NetCtrl::memberCards), cleared with a record's member.
  PlayerCardStore* memberCards = nullptr;
};

// The battle block with the input history of both players (made by the first battle, then kept).
struct NetBattleData {
  NetBattleSettings settings;
  uint32_t seed3 = 0;
  NetSelectRecord select[kNetSides];
  NetInputHistory history;
  uint32_t receivedCount[kNetSides] = {};
  uint8_t sessionTag = 0;
  uint16_t requestsSinceReceipt = 0;
  uint8_t requestWait[kNetSides] = {};
  uint16_t stallFrames = 0;
  uint32_t battleFrame = 0;
  uint8_t leadFrames = 0;
  uint8_t syncFlag = 0;
  uint8_t windowCount = 0;
  uint8_t stalledWindowCount = 0;
  uint8_t lateJoinParams[6] = {};
  uint32_t lateJoinValue = 0;

  NetBattleData();
  // A player's records for writing (the block is made on first need; reads go through history[]).
  NetInputRecord* History(int player) {
    return history.Writable() + static_cast<size_t>(player) * kNetInputFrames;
  }
  // Zeroes the whole block, then the default cursor characters 12 and 14, stage 0 and session
  // tag 255 (no exchange started).
  void Reset();
  // Every record of both players' histories back to the empty record.
  void ClearHistory();

 private:
  struct NoHistory {};
  explicit NetBattleData(NoHistory) {}
  // Every field but the history as Reset leaves it.
  void ResetFields();
};

// Copies a NUL-terminated string into a 32-byte name field: at most 31 characters, the rest
// zero-filled, byte 31 always 0.
void CopyName32(char* destination, const char* source);
