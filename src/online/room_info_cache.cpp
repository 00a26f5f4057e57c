// Room snapshots and the room event ring.
#include "online/room_info_cache.h"

#include <cstring>

#include "online/net_ctrl.h"
#include "online/network_server.h"
#include "online/online_objects.h"
#include "online/session_server.h"

namespace room_info_cache {
namespace {

// A text into a fixed field: bounded, terminated, the rest zero.
template <size_t N>
void CopyText(char (&out)[N], const char* text, size_t capacity) {
  // Zeroing the whole field first terminates the text and clears whatever the field held. At most
  // min(capacity, N - 1) bytes are copied, stopping early at a NUL: with N 32 and capacity 32, 31
  // bytes at most. A null text leaves the field empty.
  std::memset(out, 0, N);
  if (text != nullptr) std::memcpy(out, text, strnlen(text, std::min(capacity, N - 1)));
}

// Bit 0x2000 wins over 0x1000; with neither set the type is 2.
int32_t RotationType(uint16_t flags) {
  if ((flags & 0x2000) != 0) return 0;
  if ((flags & 0x1000) != 0) return 1;
  return 2;
}

// Bit 0x100 wins over 0x200; with neither set the level is 0.
int32_t PolicyLevel(uint16_t flags) {
  if ((flags & 0x100) != 0) return 1;
  if ((flags & 0x200) != 0) return 2;
  return 0;
}

void OwnRoom(RoomInfo& out) {
  NetCtrl* ctrl = GetNetCtrl();
  // Without a controller, or in phase none, the record keeps the zeroes GetRoomInfo wrote, so
  // valid stays 0.
  if (ctrl == nullptr || ctrl->session.phase == kNetPhaseNone) return;
  const NetSession& s = ctrl->session;
  CopyText(out.name, s.room.roomName, sizeof s.room.roomName);
  out.memberLimit = s.room.maxMembers;
  out.privateLimit = s.room.privateSlots;
  out.watchLimit = s.room.maxWatchMembers;
  out.memberCount = s.word.memberCount;
  out.privateCount = s.word.privateMemberCount;
  out.watchCount = s.word.watchMemberCount;
  out.rounds = s.room.rounds;
  out.roundTime = s.room.roundTime;
  out.rotationType = RotationType(s.room.roomFlags);
  out.policyLevel = PolicyLevel(s.room.roomFlags);
  out.valid = 1;
  out.versionWord = s.local != nullptr ? s.local->index : 0;
  out.pingClass = 0;
  // One connected peer off step 1 is enough to withhold every member's battleSide and readyMask
  // below.
  bool allAtStep1 = true;
  for (const NetPeer& p : s.peers)
    if (p.IsConnected() && p.status.step != 1) allAtStep1 = false;
  const bool informed = ctrl->AllSpectatorsInformed() != 0;
  GAME_CNetworkServer* server = GetContextNetworkServer();
  // Every row up to six is filled, connected or not; one and present are set to 1 for each.
  for (int i = 0; i < kNetMaxPeers && i < 6; ++i) {
    const NetPeer& p = s.peers[i];
    RoomMemberInfo& m = out.members[i];
    m.card.userId = p.pub.userId;
    CopyText(m.card.name, p.pub.name, sizeof p.pub.name);
    if (server != nullptr) server->FillCardDescriptor(m.card.contentHandle, p.pub);
    const uint16_t flags = p.status.flags;
    m.kind = !p.IsConnected() ? 0 : (flags & kNetPeerWatchOnly) != 0 ? 2 : 1;
    m.one = 1;
    m.present = 1;
    m.wins = static_cast<int16_t>(p.status.wins);
    m.nonWins = static_cast<int16_t>(p.status.nonWins);
    m.statusMirror = (flags & kNetPeerStatusMirror) != 0 ? 1 : 0;
    // 0xFFFF is taken as no measurement and becomes -1 rather than a class.
    m.pingClass = p.status.ping == 0xFFFF ? -1 : PingClass(p.status.ping);
    if ((flags & kNetPeerBattler) != 0 && informed && allAtStep1) {
      const int side = flags & kNetPeerSide1;
      m.battleSide = side + 1;
      // Side 0 reads bit 4 of the session flags and the other side bit 8; an unset bit leaves 0.
      m.readyMask = (side != 0 ? 8 : 4) & s.word.sessionFlags;
    }
    m.stepFlag = p.status.step != 1 ? 1 : 0;
    m.presetMessage = static_cast<int8_t>(p.status.presetMessage);
    m.readyBit = (flags & kNetPeerReadyForNext) != 0 ? 1 : 0;
  }
}

void FoundRoom(int n, RoomInfo& out) {
  GAME_CNetworkServer* server = GetContextNetworkServer();
  // An index at or past the server's node count gives no node, as does a missing server.
  const GAME_SearchResultNode* node = server != nullptr && n < server->SearchResultNodeCount()
                                          ? server->GetSearchResult(n)
                                          : nullptr;
  // An absent or invalid node leaves the zeroed record, valid 0.
  if (node == nullptr || node->IsValid() == 0) return;
  out.valid = 1;
  CopyText(out.name, node->GetName(), sizeof out.name);
  const uint16_t flags = node->GetFlags();
  out.memberLimit = node->GetMemberMax();
  out.memberCount = node->GetMemberCount();
  out.privateLimit = node->GetPrivateMax();
  out.privateCount = node->GetPrivateNow();
  out.rounds = node->GetRounds();
  out.roundTime = node->GetRoundTime();
  out.rotationType = RotationType(flags);
  out.policyLevel = PolicyLevel(flags);
  out.pingClass = PingClass(node->GetPing());
  // Only the first memberCount rows, capped at six, are marked; watch fields stay 0 for a found
  // room.
  for (int i = 0; i < out.memberCount && i < 6; ++i) out.members[i].one = 1;
  RoomMemberInfo& host = out.members[0];
  CopyText(host.card.name, node->GetHostName(), sizeof host.card.name);
  host.card.userId = node->GetPlayerId();
  host.present = 1;
  host.nonWins = (flags & 0x4000) != 0 ? 1 : 0;  // the room's incomplete flag
}

}  // namespace
}  // namespace room_info_cache

// Each bound is exclusive: 29 ms gives 4, 30 gives 3, 119 gives 1 and 120 gives 0.
int32_t PingClass(int32_t ms) {
  if (ms < 0) return -1;
  if (ms < 30) return 4;
  if (ms < 60) return 3;
  if (ms < 90) return 2;
  if (ms < 120) return 1;
  return 0;
}

void RankingRoomCache::PushEventGap() {
  RoomEvent& slot = ring_[write_];
  // The write slot is still occupied only when the reader is a full lap behind, so the event is
  // dropped rather than overwriting one not yet popped.
  if (slot.kind != kFreeSlot) return;
  slot = {kGapEvent, {0xFFFFFFFFu, 0xFFFFFFFFu}};
  write_ = (write_ + 1) % kSlots;
}

int RankingRoomCache::PopEvent(RoomEvent& out) {
  RoomEvent& slot = ring_[read_];
  if (slot.kind == kFreeSlot) return 0;
  out = slot;
  // Freeing the slot is what lets PushEventGap reuse it on the writer's next lap.
  slot = {kFreeSlot, {0, 0}};
  read_ = (read_ + 1) % kSlots;
  return 1;
}

void RankingRoomCache::ClearEvents() {
  // Both indices restart at slot 0 with every slot free, so the next pop returns 0 until a push.
  ring_.fill({kFreeSlot, {0, 0}});
  read_ = write_ = 0;
}

RankingRoomCache* GetRankingRoomCache() { return GetContextObject(&OnlineObjects::rankingRoomCache); }

int32_t GetSessionMemberLimit() {
  // The cast gives null when the context server is not the platform type, and the limit is then 0.
  const auto* server = dynamic_cast<const GAMESTEAM_CNetworkServer*>(GetContextNetworkServer());
  return server != nullptr ? server->CreateObj().memberLimit : 0;
}

int GetRoomInfo(int index, RoomInfo& out) {
  // Callers tell a filled snapshot from an empty one by valid, since the return is 0 either way.
  out = RoomInfo{};
  if (index < 0) room_info_cache::OwnRoom(out);
  else room_info_cache::FoundRoom(index, out);
  return 0;
}
