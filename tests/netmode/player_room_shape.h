// A player room built by hand in the current context's session, for the player room's tests.
#pragma once

#include <cstring>
#include <vector>

#include "net_seq_room_fixture.h"
#include "online/net_ctrl.h"

namespace player_room_shape {

// Members in slots 0 .. members - 1, the host in slot 0; the local member is the host or slot 1.
// A seated local member takes side 0 and the next other member side 1; otherwise the first two
// other members hold the seats.
struct RoomShape {
  bool host = true;
  bool seated = true;
  int members = 3;
};

inline void BuildShape(NetCtrl& ctrl, const RoomShape& shape) {
  NetSession& s = ctrl.session;
  s.Reset();
  s.phase = kNetPhaseConnected;
  s.room.roomFlags = 0x2 | 0x2000;
  std::strcpy(s.room.roomName, "VT ROOM 1");
  s.room.maxMembers = 6;
  const int local = shape.host ? 0 : 1;
  std::vector<int> seats;
  if (shape.seated) seats.push_back(local);
  for (int i = 0; i < shape.members && seats.size() < 2; ++i)
    if (i != local) seats.push_back(i);
  const char* names[6] = {"Host", "Bea", "Cid", "Dee", "Eve", "Fay"};
  for (int i = 0; i < shape.members; ++i) {
    uint16_t flags = i == 0 ? kNetPeerHost : kNetPeerGuest;
    for (size_t side = 0; side < seats.size(); ++side)
      if (seats[side] == i) flags |= static_cast<uint16_t>(kNetPeerBattler | side);
    net_seq_room::SeatMember(s, i, flags, names[i], 2000 + i);
    s.peers[i].status.step = 1;
    s.peers[i].address = {2000u + i, kNetChannel, 0};
  }
  for (size_t side = 0; side < seats.size(); ++side) s.battler[side] = &s.peers[seats[side]];
  s.word.memberCount = static_cast<uint8_t>(shape.members);
  s.local = &s.peers[local];
  s.host = &s.peers[0];
}

}  // namespace player_room_shape
