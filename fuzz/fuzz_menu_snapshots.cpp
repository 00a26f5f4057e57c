// Fuzz target: the lobby screens' snapshots over forged lobby data. The room list's nodes answer
// with whatever another host wrote (names that fill their fields without a terminator, any flags,
// counts and pings); the session block holds a forged room, session word, member records, card
// store states and local/battler pointers. Every text of the rows must end within its bound on a
// character boundary with zeros after it, every banded value stays in its band, free members give
// zero rows, and a row finds card statistics only through a store holding a usable card.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz_byte_reader.h"
#include "netmode/menu_snapshots.h"
#include "online/net_ctrl.h"
#include "online/network_server.h"
#include "online/player_card.h"
#include "platform/path_translate.h"

namespace fuzz_menu_snapshots {
namespace {

using fuzz_support::Check;
using Reader = fuzz_support::ByteReader;

// A field of `size` bytes holding at most `bound` bytes of text, no split character, zeros after.
void CheckName(const char* field, size_t size, size_t bound) {
  size_t len = 0;
  while (len < size && field[len] != '\0') ++len;
  Check(len <= bound);
  for (size_t i = len; i < size; ++i) Check(field[i] == '\0');
  for (size_t i = 0; i < len; ++i)
    if (vt::platform::IsSjisLeadByte(static_cast<unsigned char>(field[i]))) {
      Check(i + 1 < len);
      ++i;
    }
}

// A node whose texts live in heap buffers of the sizes the platform's nodes have, unterminated,
// so that a read past the bound is caught.
class ForgedNode : public GAME_SearchResultNode {
 public:
  ForgedNode() : name_(new char[20]), host_(new char[40]) {}
  uint32_t IsValid() const override { return valid; }
  const char* GetName() const override { return name_.get(); }
  const char* GetHostName() const override { return host_.get(); }
  uint16_t GetFlags() const override { return flags; }
  int16_t GetRttFilter() const override { return rtt; }
  uint8_t GetMemberMax() const override { return memberMax; }
  uint8_t GetMemberCount() const override { return members; }
  int32_t GetPing() const override { return ping; }
  void Fill(Reader& in) {
    in.Bytes(name_.get(), 20);
    in.Bytes(host_.get(), 40);
    valid = in.U32();
    flags = in.U16();
    rtt = static_cast<int16_t>(in.U16());
    memberMax = in.U8();
    members = in.U8();
    ping = static_cast<int32_t>(in.U32());
  }

 private:
  std::unique_ptr<char[]> name_, host_;
  uint32_t valid = 0;
  uint16_t flags = 0;
  int16_t rtt = 0;
  uint8_t memberMax = 0, members = 0;
  int32_t ping = -1;
};

class ForgedServer : public GAME_CNetworkServer {
 public:
  std::unique_ptr<GAME_SearchResultNode> NewSearchResultNode() override {
    return std::make_unique<ForgedNode>();
  }
};

template <class T>
bool AllZero(const T& value) {
  const auto* b = reinterpret_cast<const unsigned char*>(&value);
  for (size_t i = 0; i < sizeof value; ++i)
    if (b[i] != 0) return false;
  return true;
}

NetPeer* PickPeer(NetSession& s, uint8_t pick) { return pick < kNetMaxPeers ? &s.peers[pick] : nullptr; }

}  // namespace
}  // namespace fuzz_menu_snapshots

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_menu_snapshots;
  Reader in{data, size};

  // The room list.
  static ForgedServer server;
  if (server.SearchResultNodeCount() == 0) server.FillSearchResultList();
  for (int i = 0; i < kSearchResultNodes; ++i) static_cast<ForgedNode*>(server.GetSearchResult(i))->Fill(in);
  server.validResults = static_cast<int32_t>(in.U32());
  RoomListSnapshot list;
  SnapshotRoomList(server, list);
  Check(list.count >= 0 && list.count <= kRoomListRows);
  for (int i = 0; i < kRoomListRows; ++i) {
    const RoomListRow& r = list.rows[i];
    if (i >= list.count) {
      Check(AllZero(r));
      continue;
    }
    CheckName(r.roomName, sizeof r.roomName, kRoomNameMax);
    CheckName(r.hostName, sizeof r.hostName, kHostNameMax);
    Check(r.pingBars >= -1 && r.pingBars <= 4);
    Check(r.rotation >= 0 && r.rotation <= 2);
    Check(r.policy >= 0 && r.policy <= 2);
    Check(r.rttFilter >= 0 && r.rttFilter <= 0xFFFF);
  }

  // The session block.
  static NetCtrl* ctrl = new NetCtrl;
  NetSession& s = ctrl->session;
  s.phase = in.U8() & 3;
  in.Bytes(&s.room, sizeof s.room);
  in.Bytes(&s.word, sizeof s.word);
  for (NetPeer& p : s.peers) {
    p.state = in.U16();
    in.Bytes(&p.pub, sizeof p.pub);
    in.Bytes(&p.status, sizeof p.status);
    p.spectatorAcks = in.U8();
  }
  s.local = PickPeer(s, in.U8());
  s.host = PickPeer(s, in.U8());
  for (int i = 0; i < kNetSides; ++i) s.lastBattler[i] = PickPeer(s, in.U8());
  for (PlayerCardStore& store : ctrl->memberCards) store.state = in.U8() % 8;
  const bool filter = in.U8() & 1;

  LobbyDetails d;
  LobbyMemberRow before[kNetMaxPeers];
  std::memcpy(before, d.members, sizeof before);
  SnapshotLobbyDetails(*ctrl, d, filter);
  CheckName(d.roomName, sizeof d.roomName, kRoomNameMax);
  if (s.phase == kNetPhaseNone) {
    Check(std::memcmp(before, d.members, sizeof before) == 0);
  } else {
    for (int i = 0; i < kNetMaxPeers; ++i) {
      const LobbyMemberRow& r = d.members[i];
      if (!s.peers[i].IsConnected()) {
        Check(AllZero(r));
        continue;
      }
      CheckName(r.name, sizeof r.name, kMemberNameMax);
      Check(r.side >= 0 && r.side <= 2);
      Check(r.side == 2 ? r.readyBits == 0 : (r.readyBits & ~(4 | 8)) == 0);
      Check(r.pingBars >= -1 && r.pingBars <= 4);
      const bool usable = ctrl->memberCards[i].HasValidCard();
      Check(r.cardPresent == (usable ? 1 : 0));
      Check((MemberCardStats(*ctrl, r.cardStore) != nullptr) == usable);
    }
  }

  MatchMemberRow rows[2];
  SnapshotRoomMembers(*ctrl, rows);
  Check(rows[0].pingBars == rows[1].pingBars);
  for (const MatchMemberRow& r : rows) {
    CheckName(r.name, sizeof r.name, kMemberNameMax);
    Check(r.side >= -1 && r.side <= 1);
    Check(r.self == 0 || r.self == 1);
  }
  return 0;
}
