// Fuzz target: the room list over search results other players wrote. Bytes give up to 20 rooms
// (name bytes, flags, member and private counts and limits, rounds, round time, connection
// requirement, ping) and a valid-result count that may exceed the nodes; the list is taken and
// then moved through by a series of presses, with the list retaken at a new count between them
// (a new search). Whatever the rooms say, the cursor stays within the six rows and the rooms
// listed, the scroll within the list, the chosen slot names a listed room (-1 with none), and
// each row's name is at most 8 bytes and "...", never split inside a double-byte character.
//
// Input: valid count (u8), then per room: flags (u16), eight bytes of counts and limits, rtt
// (i16), ping (i32), a length and the name; then presses (one byte each: bit 0 down or up, bit 1
// a new count from the next byte) until the bytes end.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "app/lib_sjis.h"
#include "netmode/menu_snapshots.h"
#include "netmode/net_seq_player_search.h"
#include "online/network_server.h"

namespace {

struct Reader {
  std::span<const uint8_t> bytes;
  size_t at = 0;
  bool more() const { return at < bytes.size(); }
  uint8_t byte() { return more() ? bytes[at++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(byte() | byte() << 8); }
  uint32_t u32() { return static_cast<uint32_t>(u16()) | static_cast<uint32_t>(u16()) << 16; }
};

class ForgedRoom : public GAME_SearchResultNode {
 public:
  uint32_t IsValid() const override { return 1; }
  const char* GetName() const override { return name; }
  uint16_t GetFlags() const override { return flags; }
  uint8_t GetMemberMax() const override { return counts[0]; }
  uint8_t GetMemberCount() const override { return counts[1]; }
  uint8_t GetPrivateMax() const override { return counts[2]; }
  uint8_t GetPrivateNow() const override { return counts[3]; }
  uint8_t GetRounds() const override { return counts[4]; }
  uint8_t GetRoundTime() const override { return counts[5]; }
  int16_t GetRttFilter() const override { return rtt; }
  int32_t GetPing() const override { return ping; }
  // The node's name as a peer sent it: not always terminated within what is read of it.
  char name[64] = {};
  uint16_t flags = 0;
  uint8_t counts[8] = {};
  int16_t rtt = 0;
  int32_t ping = -1;
};

class ForgedServer : public GAME_CNetworkServer {
 public:
  ForgedServer() { FillSearchResultList(); }
  std::unique_ptr<GAME_SearchResultNode> NewSearchResultNode() override {
    return std::make_unique<ForgedRoom>();
  }
};

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckList(const CSteamNetSeqPlayerSearchMenu& menu) {
  const int count = menu.count;
  Check(count >= 0 && count <= kRoomListRows);
  Check(menu.cursor >= 0 &&
        menu.cursor < std::max(1, std::min(count, CSteamNetSeqPlayerSearchMenu::kVisibleRows)));
  Check(menu.scroll >= 0 && menu.scroll <= std::max(0, count - CSteamNetSeqPlayerSearchMenu::kVisibleRows));
  const int slot = menu.SelectedSlot();
  Check(count == 0 ? slot == -1 : slot >= 0 && slot < count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{std::span<const uint8_t>(data, size)};
  ForgedServer server;
  server.validResults = static_cast<int8_t>(in.byte());
  for (int i = 0; i < kSearchResultNodes && in.more(); ++i) {
    auto& room = *static_cast<ForgedRoom*>(server.GetSearchResult(i));
    room.flags = in.u16();
    for (uint8_t& c : room.counts) c = in.byte();
    room.rtt = static_cast<int16_t>(in.u16());
    room.ping = static_cast<int32_t>(in.u32());
    const size_t length = std::min<size_t>(in.byte(), sizeof room.name);
    for (size_t b = 0; b < length; ++b) room.name[b] = static_cast<char>(in.byte());
  }
  CSteamNetSeqPlayerSearchMenu menu;
  RoomListSnapshot list;
  SnapshotRoomList(server, list);
  menu.UseRoomList(list);
  CheckList(menu);
  for (int r = 0; r < list.count; ++r) {
    const std::string shown = RoomRowName(list.rows[r].roomName);
    Check(shown.size() <= 11);
    // The kept part ends on a character boundary.
    const std::string kept =
        shown.size() > 8 && shown.ends_with("...") ? shown.substr(0, shown.size() - 3) : shown;
    size_t at = 0;
    while (at < kept.size()) at += IsSjisDoubleByteAt(kept, at) ? 2 : 1;
    Check(at == kept.size());
  }
  while (in.more()) {
    const uint8_t press = in.byte();
    if ((press & 2) != 0) {
      server.validResults = static_cast<int8_t>(in.byte());
      SnapshotRoomList(server, list);
      menu.UseRoomList(list);
    } else {
      menu.Navigate((press & 1) != 0 ? 2 : 8);
    }
    CheckList(menu);
  }
  return 0;
}
