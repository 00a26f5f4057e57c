// The lobby screens' snapshots and the ranking page service (see menu_snapshots.h).
#include "netmode/menu_snapshots.h"

#include <algorithm>
#include <cstring>

#include "netmode/player_stats.h"
#include "netmode/rank_record.h"
#include "online/net_ctrl.h"
#include "online/network_server.h"
#include "online/player_card.h"
#include "platform/path_translate.h"

namespace menu_snapshots {
namespace {

// A member's ping word: 0xFFFF is the "not measured" of a reset record.
int32_t MemberPing(const NetPeer& peer) { return peer.status.ping == 0xFFFF ? -1 : peer.status.ping; }

// The index is checked against the peer count before memberCards is indexed, so an out-of-range
// member simply counts as having no card.
bool CardUsable(NetCtrl& ctrl, int index) {
  return index >= 0 && index < kNetMaxPeers && ctrl.memberCards[index].HasValidCard();
}

// The do-nothing cache that g_cache points to by default; SetRankingService(nullptr) points
// g_cache back here, so g_cache is never null.
RankingPageCache g_noCache;
RankingPageCache* g_cache = &g_noCache;
RankingPageState g_page;

}  // namespace
}  // namespace menu_snapshots

// Each band is tested in order against its upper bound: 45 gives 3, 119 gives 1, 120 gives 0, and
// a negative ping such as the -1 from MemberPing gives -1.
int32_t PingBars(int32_t p) {
  if (p < 0) return -1;
  if (p < 30) return 4;
  if (p < 60) return 3;
  if (p < 90) return 2;
  if (p < 120) return 1;
  return 0;
}

// Only the bits in 0x3000 count, so 0x3000 and 0 both fall to the default of 2.
int32_t RotationIndex(uint16_t flags) {
  switch (flags & 0x3000) {
    case 0x2000:
      return 0;
    case 0x1000:
      return 1;
    default:
      return 2;
  }
}

// 0x100 is tested first, so flags holding both bits (0x300) give 1.
int32_t PolicyIndex(uint16_t flags) {
  if (flags & 0x100) return 1;
  if (flags & 0x200) return 2;
  return 0;
}

// The output is zeroed first, so the bytes past the kept text are the terminator and the zero
// fill; capping maxBytes at outSize - 1 always leaves at least one zero byte at the end.
size_t CopyBoundedName(char* out, size_t outSize, const char* source, size_t maxBytes) {
  std::memset(out, 0, outSize);
  if (source == nullptr) return 0;
  maxBytes = std::min(maxBytes, outSize - 1);
  size_t at = 0;
  while (at < maxBytes && source[at] != '\0') {
    if (vt::platform::IsSjisLeadByte(static_cast<unsigned char>(source[at]))) {
      // A double-byte character is kept whole or not at all.
      if (at + 1 >= maxBytes || source[at + 1] == '\0') break;
      // For example, with maxBytes 19 and a lead byte at index 18, the pair does not fit, so the
      // loop stops and 18 bytes are kept.
      at += 2;
    } else {
      at += 1;
    }
  }
  // Only the measured prefix is copied; the source is never read past `at`, so it need not be
  // terminated.
  std::memcpy(out, source, at);
  return at;
}

// ---- Room list ----

void SnapshotRoomList(GAME_CNetworkServer& server, RoomListSnapshot& out) {
  // Resetting the whole snapshot makes every row past the count all zeros.
  out = RoomListSnapshot{};
  // validResults is clamped to 0..20 before the loop, so the count never exceeds the 20 rows.
  const int count = std::clamp(static_cast<int>(server.validResults), 0, kRoomListRows);
  out.count = count;
  for (int i = 0; i < count; ++i) {
    const GAME_SearchResultNode* node = server.GetSearchResult(i);
    // A missing node leaves its row all zeros, yet it still counts in `count`.
    if (node == nullptr) continue;
    RoomListRow& r = out.rows[i];
    const uint16_t flags = node->GetFlags();
    r.valid = node->IsValid() != 0 ? 1 : 0;
    r.used = 1;
    r.incompleter = (flags & 0x4000) ? 1 : 0;
    r.members = node->GetMemberCount();
    r.privateUsed = node->GetPrivateNow();
    r.memberLimit = node->GetMemberMax();
    r.privateLimit = node->GetPrivateMax();
    r.rounds = node->GetRounds();
    r.roundTime = node->GetRoundTime();
    r.rotation = RotationIndex(flags);
    // The value is inverted: 1 when bit 0x400 is clear.
    r.flag400Clear = (flags & 0x400) ? 0 : 1;
    r.policy = PolicyIndex(flags);
    r.rttFilter = static_cast<uint16_t>(node->GetRttFilter());
    r.pingBars = PingBars(node->GetPing());
    CopyBoundedName(r.roomName, sizeof r.roomName, node->GetName(), kRoomNameMax);
    CopyBoundedName(r.hostName, sizeof r.hostName, node->GetHostName(), kHostNameMax);
  }
}

// ---- The current room ----

void SnapshotLobbyDetails(NetCtrl& ctrl, LobbyDetails& out, bool sideFilter) {
  // The header first; without a session the member rows are left alone.
  std::memset(out.roomName, 0, sizeof out.roomName);
  // Only the header fields are cleared here; the member rows are reset one by one below, and only
  // once a session exists.
  out.memberCount = out.maxMembers = out.privateMembers = out.privateSlots = 0;
  out.rounds = out.roundTime = out.rotation = out.zero = out.policy = out.rttFilter = out.localIndex = 0;
  const NetSession& s = ctrl.session;
  // Without a session the function returns here, leaving the member rows as they were.
  if (s.phase == kNetPhaseNone) return;

  CopyBoundedName(out.roomName, sizeof out.roomName, s.room.roomName, kRoomNameMax);
  out.memberCount = s.word.memberCount;
  out.maxMembers = s.room.maxMembers;
  out.privateMembers = s.word.privateMemberCount;
  out.privateSlots = s.room.privateSlots;
  out.rounds = s.room.rounds;
  out.roundTime = s.room.roundTime;
  out.rotation = RotationIndex(s.room.roomFlags);
  out.policy = PolicyIndex(s.room.roomFlags);
  out.rttFilter = s.room.rttFilter;
  out.localIndex = s.local != nullptr ? s.local->index : 0;

  // Sides start out shown; with the filter, a single connected member away from step 1, or a
  // watcher not yet told both battlers, hides every side.
  bool showSides = true;
  if (sideFilter) {
    for (const NetPeer& p : s.peers)
      if (p.IsConnected() && p.status.step != 1) showSides = false;
    if (ctrl.AllSpectatorsInformed() == 0) showSides = false;
  }

  for (int i = 0; i < kNetMaxPeers; ++i) {
    const NetPeer& p = s.peers[i];
    LobbyMemberRow& r = out.members[i];
    r = LobbyMemberRow{};
    if (!p.IsConnected()) continue;
    CopyBoundedName(r.name, sizeof r.name, p.pub.name, kMemberNameMax);
    r.present = 1;
    r.wins = p.status.wins;
    r.nonWins = p.status.nonWins;
    r.pingBars = PingBars(menu_snapshots::MemberPing(p));
    r.cardPresent = menu_snapshots::CardUsable(ctrl, i) ? 1 : 0;
    const int side = p.GetSide();
    // A battler whose side is hidden, and any member with no side, shows side 2 and keeps
    // readyBits 0 unless the held-ready case below sets it.
    if (side >= 0 && showSides) {
      r.side = side;
      r.readyBits = s.word.sessionFlags & (side == 0 ? 4 : 8);
    } else {
      r.side = 2;
    }
    // A press the host keeps while the room holds the start (the sides are hidden then) shows as
    // the ready mark: the player sees that it counted.
    if (side >= 0 && (p.status.flags & kNetPeerReadyHeld) != 0) r.readyBits = side == 0 ? 4 : 8;
    r.notAtRoomStep = p.status.step != 1 ? 1 : 0;
    r.readyForNext = (p.status.flags & kNetPeerReadyForNext) ? 1 : 0;
    r.presetMessage = static_cast<int8_t>(p.status.presetMessage);
    r.hasCardReference = static_cast<int8_t>(p.pub.hasCardReference);
    // Stored as index + 1, so that 0 can stand for no store, matching the default of an empty row.
    r.cardStore = i + 1;
  }
}

void SnapshotRoomMembers(NetCtrl& ctrl, MatchMemberRow (&rows)[2]) {
  const NetSession& s = ctrl.session;
  // Both rows show the ping of member 1, as the match screens always have.
  const int32_t bars = PingBars(menu_snapshots::MemberPing(s.peers[1]));
  for (int i = 0; i < 2; ++i) {
    const NetPeer& p = s.peers[i];
    MatchMemberRow& r = rows[i];
    r = MatchMemberRow{};
    CopyBoundedName(r.name, sizeof r.name, p.pub.name, kMemberNameMax);
    // The row is the local player's only when the session's local pointer is this very peer.
    r.self = s.local == &p ? 1 : 0;
    r.side = p.GetSide();
    r.readyBits = s.word.sessionFlags & (r.side == 0 ? 4 : 8);
    r.pingBars = bars;
    r.statusMirror = (p.status.flags & kNetPeerStatusMirror) ? 1 : 0;
    r.memberOption = static_cast<int8_t>(p.pub.memberOption);
    r.cardPresent = menu_snapshots::CardUsable(ctrl, i) ? 1 : 0;
    r.cardStore = i + 1;
    r.hasCardReference = static_cast<int8_t>(p.pub.hasCardReference);
  }
}

uint8_t* MemberCardStats(NetCtrl& ctrl, int32_t cardStore) {
  // cardStore is 1-based; 0 and values past the peer count give null before any store is touched.
  if (cardStore < 1 || cardStore > kNetMaxPeers) return nullptr;
  return GetCardStats(ctrl.memberCards[cardStore - 1]);
}

const PlayerCard* MemberCard(NetCtrl& ctrl, int32_t cardStore) {
  if (cardStore < 1 || cardStore > kNetMaxPeers) return nullptr;
  const PlayerCardStore& store = ctrl.memberCards[cardStore - 1];
  return store.HasValidCard() ? &store.card() : nullptr;
}

void FillRankRecordsFromRoomMembers(NetCtrl& ctrl) {
  MatchMemberRow rows[2];
  SnapshotRoomMembers(ctrl, rows);
  RankFillMember members[2];
  // Each side goes with its row's card, or with null when that store holds no usable card.
  for (int i = 0; i < 2; ++i) members[i] = {rows[i].side, MemberCard(ctrl, rows[i].cardStore)};
  FillRankRecordsFromMembers(members);
}

int IsLocalCardValid(NetCtrl& ctrl) { return ctrl.GetPlayerCardStore()->HasValidCard() ? 1 : 0; }

void ClearCreateRequest(GAME_CNetworkServer& server) { server.roomParams = GAME_RoomParams{}; }
void ClearSearchRequest(GAME_CNetworkServer& server) { server.searchRequest = GAME_SearchRequest{}; }

// ---- Ranking pages ----

RankingPageCache& GetRankingService() { return *menu_snapshots::g_cache; }
void SetRankingService(RankingPageCache* cache) {
  menu_snapshots::g_cache = cache != nullptr ? cache : &menu_snapshots::g_noCache;
}
RankingPageState& GetRankingPageState() { return menu_snapshots::g_page; }

void RequestRankingPage(int position, bool friends, bool restart) {
  RankingPageState& page = GetRankingPageState();
  if (restart) {
    // Restarting drops the cached rows and sets the status to Rows; UpdateRankingPage then moves
    // it on once the cache reports a count.
    GetRankingService().Restart();
    page.status = kRankingPageRows;
  }
  page.position = position;
  page.friends = friends ? 1 : 0;
  // Whatever board was set before, every request reads the rank-match board.
  page.board = kRankMatchBoard;
}

void UpdateRankingPage() {
  RankingPageCache& cache = GetRankingService();
  RankingPageState& page = GetRankingPageState();
  cache.FetchRows();
  // A failed read ends the frame's work at once: the status becomes Failed and no request is made.
  if (cache.Failed()) {
    page.status = kRankingPageFailed;
    return;
  }
  if (page.friends != 0) {
    // The friends board waits until the friend list is ready; until then no row is located or
    // requested.
    if (cache.FriendsReady()) {
      if (page.locate != 0) {
        cache.LocateOwnRowByName();
        page.status = kRankingPageLocating;
        page.locate = 0;
      } else {
        cache.RequestPage(page.board, page.position, true);
      }
    }
  } else if (page.locate != 0) {
    // The locate flag is cleared only once the read is issued (answer 0), so a refused request is
    // tried again on the next frame.
    if (cache.RequestAroundUser(page.board) == 0) {
      page.status = kRankingPageLocating;
      page.locate = 0;
    }
  } else {
    cache.RequestPage(page.board, page.position, false);
  }

  const int n = cache.EntryCount();
  // For example, with status NoRows and 5 entries the status becomes Rows; if a later read holds 0
  // entries it becomes Empty, and a count of -1 sends it back to NoRows.
  switch (page.status) {
    case kRankingPageLocating:
      // Once locating has begun and the cache is valid, the own index settles the result; an
      // unknown position (0) gives index -1 and so NotOnBoard.
      if (page.locate == 0 && n >= 0)
        page.status = GetOwnRankingIndex() >= 0 ? kRankingPageLocated : kRankingPageNotOnBoard;
      break;
    default:
      if (n < 0)
        page.status = kRankingPageNoRows;
      else if (page.status == kRankingPageNoRows)
        page.status = n > 0 ? kRankingPageRows : kRankingPageEmpty;
      else if (page.status == kRankingPageRows && n == 0)
        page.status = kRankingPageEmpty;
      break;
  }
}

int GetOwnRankingIndex() {
  if (GetRankingService().EntryCount() < 0) return -1;
  // Turns the cache's 1-based position into a 0-based index, so an unknown position of 0 gives -1.
  return GetRankingService().OwnPosition() - 1;
}

int GetRankingEntryCount() {
  const int n = GetRankingService().EntryCount();
  // The -1 of a cache that is not valid is reported as 0 entries.
  return n > 0 ? n : 0;
}

int GetRankingRow(int position, RankingDisplayRow& out) {
  out = RankingDisplayRow{};
  RankingPageRow row;
  // A row with global rank 0 counts as no row, just like one the cache does not hold.
  if (!GetRankingService().FindRow(position, row) || row.globalRank == 0) return 0;
  // The row is a local copy, so it can be terminated at its last byte before CopyBoundedName scans
  // it.
  row.name[sizeof row.name - 1] = '\0';
  CopyBoundedName(out.name, sizeof out.name, row.name, kRankingNameMax);
  out.value1 = out.value1Again = row.value1;
  out.score = out.scoreAgain = static_cast<uint32_t>(row.score);
  out.scoreF = static_cast<float>(row.score);
  // value2 is scaled down by 100: for example, 1234 shows as 12.34.
  out.value2F = static_cast<float>(row.value2) / 100.0f;
  // A positive reserved word would name a detail record; the rows the cache fills keep it 0, so
  // only the flag is set and the detail stays empty.
  out.detail = row.reserved > 0 ? 1 : 0;
  return 1;
}
