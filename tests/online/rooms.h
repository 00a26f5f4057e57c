// Rooms made through the session server by members of the Peers harness: a host orders user
// information and a room, guests search, ping and join, all through the orders and polls the
// online screens use, one frame at a time.
#pragma once

#include <cstring>
#include <functional>
#include <string>

#include "online/net_ctrl.h"
#include "online/networker.h"
#include "online/session_server.h"
#include "peers.h"
#include "platform/online/world.h"

namespace online_rooms {

using online_peers::Peers;

inline GAMESTEAM_CNetworkServer& ServerOf(Peers& peers, int member) {
  peers.enter(member);
  return static_cast<GAMESTEAM_CNetworkServer&>(*GetContextNetworkServer());
}

// Frames until `done` (checked after each frame, in no member's context) or `maxFrames`.
inline bool RunUntil(Peers& peers, const std::function<bool()>& done, int maxFrames,
                     const std::function<void(int member)>& scene = {}) {
  for (int f = 0; f < maxFrames; ++f) {
    if (done()) return true;
    peers.frame(scene);
  }
  return done();
}

// User information of every member, stored by the control update.
inline bool FetchUserInfo(Peers& peers) {
  for (int i = 0; i < peers.size(); ++i) {
    peers.enter(i);
    GetContextNetworkServer()->OrderGetUserInfoEx();
  }
  return RunUntil(
      peers,
      [&] {
        for (int i = 0; i < peers.size(); ++i) {
          peers.enter(i);
          if (GetNetCtrl()->cardInfo.infoState != kNetInfoReceived) return false;
        }
        return true;
      },
      30);
}

struct RoomPlan {
  const char* name = "ROOM";
  uint16_t flags = 0x2 | 0x2000;  // a player room, "LOSER SWITCHES"
  uint16_t version = 256;
  uint8_t maxMembers = 6;
  uint8_t privateSlots = 1;
  uint8_t rounds = 2;
  uint8_t roundTime = 2;
  uint16_t area = 0;
  uint16_t areaFilter = 0;
  int32_t psr = 0;  // rank rooms: the host's rank points and the range of players it takes
  int32_t psrMin = 0;
  int32_t psrMax = 10000000;
};

inline int OrderRoom(Peers& peers, int host, const RoomPlan& plan) {
  GAMESTEAM_CNetworkServer& server = ServerOf(peers, host);
  GAME_RoomParams& p = server.roomParams;
  p = GAME_RoomParams{};
  p.playerId = GetNetCtrl()->cardInfo.userId;
  std::strncpy(p.name, plan.name, sizeof p.name - 1);
  p.roomFlags = plan.flags;
  p.gameVersion = plan.version;
  p.maxMembers = plan.maxMembers;
  p.privateSlots = plan.privateSlots;
  p.rounds = plan.rounds;
  p.roundTime = plan.roundTime;
  p.playerArea = plan.area;
  p.searchAreaFilter = plan.areaFilter;
  p.playerPsr = plan.psr;
  p.searchPsrMin = plan.psrMin;
  p.searchPsrMax = plan.psrMax;
  return server.OrderCreateSessionEx();
}

inline bool Hosting(Peers& peers, int host) { return ServerOf(peers, host).HostState() == kHostHosting; }

struct SearchPlan {
  uint16_t version = 256;
  uint8_t rounds = 2;
  uint8_t roundTime = 2;
  uint8_t matchType = 1;
  uint16_t area = 0;
  uint16_t areaRestriction = 0;
  int32_t psr = 0;  // rank searches: the own rank points and the range looked for
  int32_t psrLower = 0;
  int32_t psrUpper = 10000000;
};

inline int OrderSearch(Peers& peers, int member, const SearchPlan& plan) {
  GAMESTEAM_CNetworkServer& server = ServerOf(peers, member);
  GAME_SearchRequest& q = server.searchRequest;
  q = GAME_SearchRequest{};
  q.gameVersion = plan.version;
  q.ownPsr = plan.psr;
  q.psrLower = plan.psrLower;
  q.psrUpper = plan.psrUpper;
  q.rounds = plan.rounds;
  q.roundTime = plan.roundTime;
  q.matchType = plan.matchType;
  q.playerArea = plan.area;
  q.areaRestriction = plan.areaRestriction;
  return server.OrderSearchSession(q);
}

// Runs frames until the member's search poll delivered (the search state is back to 0).
inline bool SearchDone(Peers& peers, int member, int maxFrames = 120) {
  return RunUntil(
      peers, [&] { return ServerOf(peers, member).SearchState() == 0; }, maxFrames);
}

struct JoinPlan {
  uint8_t resultIndex = 0;
  uint8_t privateWish = 0;
  uint8_t spectatorWish = 0;
  uint16_t version = 256;
};

inline int OrderJoin(Peers& peers, int member, const JoinPlan& plan = {}) {
  GAMESTEAM_CNetworkServer& server = ServerOf(peers, member);
  NetCtrl* ctrl = GetNetCtrl();
  server.PrepareJoinData(ctrl->cardInfo);
  GAME_ConnectBlock& c = server.connect;
  c.resultIndex = plan.resultIndex;
  c.privateWish = plan.privateWish;
  c.spectatorWish = plan.spectatorWish;
  c.protocolVersion = plan.version;
  server.errorCode = 0;
  const int r = server.OrderConnectSession(c);
  if (r == 0) ctrl->session.phase = kNetPhaseOrdered;
  return r;
}

inline uint8_t JoinState(Peers& peers, int member) { return ServerOf(peers, member).JoinState(); }

// Search once and join result 0; true once the member's join state is 7.
inline bool SearchAndJoin(Peers& peers, int member, const SearchPlan& search = {}, const JoinPlan& join = {},
                          int maxFrames = 600) {
  // On the service the host's lobby data may still be on its way when the first search runs (a
  // loaded machine): a search that finds nothing is made again a few times.
  for (int attempt = 0;; ++attempt) {
    if (OrderSearch(peers, member, search) != 0 || !SearchDone(peers, member)) return false;
    if (ServerOf(peers, member).validResults > 0) break;
    if (attempt == 4) return false;
    RunUntil(
        peers, [] { return false; }, 30);
  }
  if (OrderJoin(peers, member, join) != 0) return false;
  return RunUntil(
      peers, [&] { return JoinState(peers, member) == kJoinJoined; }, maxFrames);
}

// The host invites `member` through the invitation overlay (they become friends first); the
// invitee's networker takes the invitation and the member orders its join, into a private slot.
// True once the join is ordered.
inline bool OrderInvitedJoin(Peers& peers, vt::online::test::World& world, int host, int member) {
  world.makeFriends(peers.platform(host), peers.platform(member));
  ServerOf(peers, host).ShowInviteOverlay();
  if (!world.chooseInvitee(peers.platform(host), peers.id(member))) return false;
  if (!RunUntil(
          peers,
          [&] {
            peers.enter(member);
            return GetContextNetworker()->GetJoinState(0) == kJoinStateInvited;
          },
          120))
    return false;
  GAMESTEAM_CNetworkServer& server = ServerOf(peers, member);
  NetCtrl* ctrl = GetNetCtrl();
  server.PrepareJoinData(ctrl->cardInfo);
  if (server.OrderConnectInvitedEx() != 0) return false;
  GetContextNetworker()->ClearJoinState(0);
  return true;
}

// As OrderInvitedJoin; true once the member's join state is 7.
inline bool JoinInvited(Peers& peers, vt::online::test::World& world, int host, int member,
                        int maxFrames = 600) {
  return OrderInvitedJoin(peers, world, host, member) &&
         RunUntil(
             peers, [&] { return JoinState(peers, member) == kJoinJoined; }, maxFrames);
}

// A packet as the networker frames it: the u16 length, then the message.
template <class Body>
inline std::vector<uint8_t> ServerPacket(uint16_t type, const Body& body) {
  std::vector<uint8_t> bytes(2 + 1048);
  const size_t n = BuildNetServerMessage(type, body, std::span<uint8_t>(bytes).subspan(2));
  bytes[0] = static_cast<uint8_t>(n);
  bytes[1] = static_cast<uint8_t>(n >> 8);
  bytes.resize(2 + n);
  return bytes;
}

inline uint64_t TableDigest(Peers& peers, int member) {
  peers.enter(member);
  return MemberTableDigest(GetNetCtrl()->session);
}

inline bool TablesAgree(Peers& peers, int host, std::initializer_list<int> guests) {
  const uint64_t want = TableDigest(peers, host);
  for (int g : guests)
    if (TableDigest(peers, g) != want) return false;
  return true;
}

}  // namespace online_rooms
