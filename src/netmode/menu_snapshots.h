// The lobby screens' flat snapshots: the room list of the last search, the current room's header
// and member rows, the two players of a starting match, and pages of the rank-match leaderboard.
// The screens draw these rows and never read the session server, the net-battle layer or the
// ranking cache themselves.
//
// Every text in these rows comes from other players (room names, host and member names, ranking
// names): each is copied with a bound, cut on a Shift-JIS character boundary, terminated and
// zero-filled. Member rows name the member's card store by index; the statistics block is looked
// up through it when asked for, so a row never keeps a pointer into a card that may go away.
#pragma once

#include <cstddef>
#include <cstdint>

class GAME_CNetworkServer;
class NetCtrl;
struct PlayerCard;

// ---- Helpers ----

// Bars of a ping in milliseconds: -1 not measured (negative), 4 below 30, 3 below 60, 2 below 90,
// 1 below 120, 0 from 120.
int32_t PingBars(int32_t pingMs);
// 0 for rotation 0x2000, 1 for 0x1000, 2 for anything else (0x3000 and 0).
int32_t RotationIndex(uint16_t roomFlags);
// 1 for flag 0x100, else 2 for 0x200, else 0.
int32_t PolicyIndex(uint16_t roomFlags);
// Copies at most `maxBytes` bytes of `source` (which need not be terminated past them) into
// `out[outSize]`, never splitting a double-byte character; the rest of `out` is zero. maxBytes
// must be below outSize. Returns the bytes kept. A null source gives an empty text.
size_t CopyBoundedName(char* out, size_t outSize, const char* source, size_t maxBytes);

inline constexpr size_t kRoomNameMax = 19;
inline constexpr size_t kHostNameMax = 39;
inline constexpr size_t kMemberNameMax = 31;
inline constexpr size_t kRankingNameMax = 39;

// ---- Room list ----

struct RoomListRow {
  int32_t valid = 0;
  int32_t used = 0;
  int32_t incompleter = 0;  // room flag 0x4000
  int32_t members = 0;
  int32_t privateUsed = 0;
  int32_t memberLimit = 0;
  int32_t privateLimit = 0;
  int32_t rounds = 0;
  int32_t roundTime = 0;
  int32_t rotation = 0;
  int32_t flag400Clear = 0;
  int32_t policy = 0;
  int32_t rttFilter = 0;  // the node's filter as unsigned 16 bits
  int32_t pingBars = 0;
  char roomName[40] = {};
  char hostName[40] = {};
};
static_assert(sizeof(RoomListRow) == 136);

inline constexpr int kRoomListRows = 20;

struct RoomListSnapshot {
  int32_t count = 0;
  RoomListRow rows[kRoomListRows];
};

// The count (the server's valid results, up to 20) and all 20 rows; rows past the count are zero.
void SnapshotRoomList(GAME_CNetworkServer& server, RoomListSnapshot& out);

// ---- The current room ----

struct LobbyMemberRow {
  char name[40] = {};
  int32_t present = 0;
  int32_t wins = 0;
  int32_t nonWins = 0;
  int32_t pingBars = 0;
  int32_t zero = 0;
  int32_t cardPresent = 0;
  int32_t side = 0;  // 0 or 1 for a battler shown on its side, else 2
  int32_t readyBits = 0;
  int32_t notAtRoomStep = 0;
  int32_t readyForNext = 0;
  int32_t presetMessage = 0;
  int32_t hasCardReference = 0;
  // The card store that holds the member's statistics: member index + 1, 0 none (so that an
  // empty row stays all zeros). Look the block up with MemberCardStats; it is null unless that
  // store holds a usable card at the time of asking.
  int32_t cardStore = 0;
};

struct LobbyDetails {
  char roomName[40] = {};
  int32_t memberCount = 0;
  int32_t maxMembers = 0;
  int32_t privateMembers = 0;
  int32_t privateSlots = 0;
  int32_t rounds = 0;
  int32_t roundTime = 0;
  int32_t rotation = 0;
  int32_t zero = 0;
  int32_t policy = 0;
  int32_t rttFilter = 0;
  int32_t localIndex = 0;
  LobbyMemberRow members[6];
};

// The header and the six member rows from the session block. Without a session only the header
// is cleared; the member rows stay as they were (their card lookups still go through the stores).
// With `sideFilter` a battler is shown on its side only while every connected member is at step 1
// and every watcher has been told both battlers.
void SnapshotLobbyDetails(NetCtrl& ctrl, LobbyDetails& out, bool sideFilter);

struct MatchMemberRow {
  char name[40] = {};
  int32_t self = 0;
  int32_t side = -1;
  int32_t readyBits = 0;
  int32_t pingBars = 0;  // member 1's ping on both rows
  int32_t statusMirror = 0;
  int32_t memberOption = 0;
  int32_t cardPresent = 0;
  int32_t cardStore = 0;  // as in LobbyMemberRow
  int32_t hasCardReference = 0;
};

void SnapshotRoomMembers(NetCtrl& ctrl, MatchMemberRow (&rows)[2]);

// The statistics block of the card store a row names (its cardStore); null for 0, a value outside
// 1..6, or a store not in state 3 or 5.
uint8_t* MemberCardStats(NetCtrl& ctrl, int32_t cardStore);
// The card of the store a row names, on the same terms.
const PlayerCard* MemberCard(NetCtrl& ctrl, int32_t cardStore);
// A rank match's two records filled from the room's match rows: each battler's side gets the
// card its row names, and a side without a usable card plays on the defaults.
void FillRankRecordsFromRoomMembers(NetCtrl& ctrl);
// 1 when the local player's card store holds a usable card (state 3 or 5).
int IsLocalCardValid(NetCtrl& ctrl);

// Zero the create request (room parameters) and the search request before a screen fills them.
void ClearCreateRequest(GAME_CNetworkServer& server);
void ClearSearchRequest(GAME_CNetworkServer& server);

// ---- Ranking pages ----

// One cached leaderboard row as the page service reads it.
struct RankingPageRow {
  int32_t globalRank = 0;  // 0: no row at that position
  char name[64] = {};      // as the cache holds it; the display row keeps at most 39 bytes
  int32_t value1 = 0;
  uint64_t score = 0;
  int32_t value2 = 0;
  int64_t reserved = 0;
  uint64_t userId = 0;  // whose statistics the board opens
};

// What the page service asks of the ranking row cache. The default answers as a cache that never
// read anything: nothing is valid, no row exists, no request is issued.
class RankingPageCache {
 public:
  virtual ~RankingPageCache() = default;
  // Per frame: take in what the leaderboard reader delivered.
  virtual void FetchRows() {}
  // The failed flag of the last read.
  virtual bool Failed() { return false; }
  // A restarted board: failed flag cleared, failures not recorded, count and own position 0,
  // not valid, rows dropped.
  virtual void Restart() {}
  // The friend list refreshed and ready.
  virtual bool FriendsReady() { return false; }
  // Friends board: find the local user's row by name (no read is issued).
  virtual void LocateOwnRowByName() {}
  // Global board: empty the cache and read the rows around the local user; 0 when issued.
  virtual int RequestAroundUser(uint16_t /*board*/) { return 100; }
  // The rows around `position` (0-based), trimmed and planned by the cache; read when needed.
  virtual void RequestPage(uint16_t /*board*/, int /*position*/, bool /*friends*/) {}
  // Entries of the cached board, -1 while not valid.
  virtual int EntryCount() { return -1; }
  // The local user's 1-based position on the cached board, 0 unknown or not valid.
  virtual int OwnPosition() { return 0; }
  // The row at 0-based `position`; false when there is none.
  virtual bool FindRow(int /*position*/, RankingPageRow& /*out*/) { return false; }
};

enum RankingPageStatus : int32_t {
  kRankingPageNoRows = 0,
  kRankingPageEmpty = 1,
  kRankingPageRows = 2,
  kRankingPageLocating = 3,
  kRankingPageNotOnBoard = 4,
  kRankingPageLocated = 5,
  kRankingPageFailed = 6,
};

inline constexpr uint16_t kRankMatchBoard = 2;

struct RankingPageState {
  int32_t position = 0;  // rank - 1
  int32_t friends = 0;
  uint16_t board = kRankMatchBoard;
  int32_t locate = 0;  // set by the board screen to find the local user's row
  int32_t status = kRankingPageNoRows;
};

struct RankingDisplayRow {
  char name[40] = {};
  int32_t value1 = 0;
  uint32_t score = 0;
  int32_t value1Again = 0;
  uint32_t scoreAgain = 0;
  float scoreF = 0;
  float value2F = 0;
  int32_t detail = 0;
  int32_t zero[2] = {};
  int32_t details[5] = {};
  char text[32] = {};
};

// The page service's cache: the do-nothing one until a cache is set (nullptr: back to it).
RankingPageCache& GetRankingService();
void SetRankingService(RankingPageCache* cache);
RankingPageState& GetRankingPageState();

void RequestRankingPage(int position, bool friends, bool restart);
void UpdateRankingPage();
int GetOwnRankingIndex();
int GetRankingEntryCount();
// 0 when the cache has no row at `position`; else the row is filled and 1.
int GetRankingRow(int position, RankingDisplayRow& out);
