// Clients of the lobby service that speak the room's peer messages themselves, so that a test
// can do what no game does: the messages framed as the networker sends them, and a join request
// in the sender's own name.
#pragma once

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "game_processes.h"
#include "online/net_messages.h"
#include "online/room_membership.h"
#include "online/server_messages.h"

namespace vt::online::member_client {

using namespace vt::online::game_processes;

// A message framed as the networker sends it: the u16 length, then the message.
inline std::vector<uint8_t> Framed(std::span<const uint8_t> message) {
  std::vector<uint8_t> bytes(2 + message.size());
  bytes[0] = static_cast<uint8_t>(message.size());
  bytes[1] = static_cast<uint8_t>(message.size() >> 8);
  std::copy(message.begin(), message.end(), bytes.begin() + 2);
  return bytes;
}
template <class Body>
std::vector<uint8_t> ServerPacket(uint16_t type, const Body& body) {
  std::vector<uint8_t> m(1100);
  m.resize(BuildNetServerMessage(type, body, m));
  return Framed(m);
}
inline std::vector<uint8_t> RoomPacket(uint16_t type, const NetMsgBody& body) {
  std::vector<uint8_t> m(kNetMsgMaxBytes);
  m.resize(BuildNetMessage(NetMessage{type, 0, body}, m));
  return Framed(m);
}
// The type of a framed message; 0 when the packet is too short to hold a header.
inline uint16_t PacketType(std::span<const uint8_t> packet) {
  return packet.size() >= 6 ? static_cast<uint16_t>(packet[4] | packet[5] << 8) : 0;
}

// A join request in the sender's own name: its user id as the joiner's and as its platform id.
inline NetMsgJoinRequest OwnJoinRequest(uint64_t self, const char* name, uint16_t flags = 0) {
  NetMsgJoinRequest join;
  join.userId = join.platformId = self;
  join.protocolVersion = kNetProtocolVersion;
  join.cardHandle = ~0ull;
  join.joinFlags = flags;
  std::snprintf(join.name, sizeof join.name, "%s", name);
  return join;
}

// Whether `self` is listed among the lobby's members as the client's mirror has them.
inline bool ListedInLobby(const vt::online::Lobbies& lobbies, vt::online::LobbyId lobby, uint64_t self) {
  for (int32_t i = 0; i < lobbies.memberCount(lobby); ++i)
    if (lobbies.memberByIndex(lobby, i) == self) return true;
  return false;
}

}  // namespace vt::online::member_client
