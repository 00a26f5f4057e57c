// Fuzz target: the player room's screen over room states other players wrote. Bytes give a
// series of room states (a member count, which of the six slots are present, and per present
// member its seat, ready bits, wins, non-wins, preset message index and name) between moves of
// the row cursor. Whatever the states say, the cursor stays on a drawn row after a move, the
// selected member is a present slot (or 0 with none selected), the rows close up from y 170 in
// steps of 30, an empty slot keeps no message, the counts draw as three digits of 0-9, and each
// row's name is at most 8 bytes and "...", never split inside a double-byte character.
//
// Input: bytes until the end, each an operation: bit 0 set, a room state follows (member count
// u8, present mask u8, then per present slot: side u8, ready u8, wins u16, non-wins u16, preset
// i8, a length and the name bytes); else bit 1 picks down (set) or up.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/lib_debug.h"
#include "app/lib_sjis.h"
#include "fuzz_byte_reader.h"
#include "netmode/menu_snapshots.h"
#include "netmode/net_seq_player_room_menu.h"

namespace {

using fuzz_support::ByteReader;
using fuzz_support::Check;
using Menu = CSteamNetSeqPlayerRoomMenu;

void ReadRoom(ByteReader& in, LobbyDetails& d) {
  d = LobbyDetails{};
  std::strcpy(d.roomName, "ROOM");
  d.memberCount = in.U8();
  const uint8_t present = in.U8();
  for (int slot = 0; slot < Menu::kSlots; ++slot) {
    if ((present & (1 << slot)) == 0) continue;
    LobbyMemberRow& m = d.members[slot];
    m.present = 1;
    m.side = static_cast<int8_t>(in.U8());
    m.readyBits = in.U8();
    m.wins = in.U16();
    m.nonWins = in.U16();
    m.presetMessage = static_cast<int8_t>(in.U8());
    const size_t length = std::min<size_t>(in.U8(), sizeof m.name - 1);
    for (size_t b = 0; b < length; ++b) m.name[b] = static_cast<char>(in.U8());
  }
}

void CheckScreen(const Menu& menu, const LobbyDetails& d) {
  int present = 0;
  for (int slot = 0; slot < Menu::kSlots; ++slot) {
    const bool here = d.members[slot].present != 0;
    Check(menu.RowY(slot) == (here ? Menu::kFirstRowY + Menu::kRowStep * present : -1));
    if (here) ++present;
    if (!here) Check(menu.cachedMessage[slot] == -1 && menu.rows[slot].selected == 0);
    for (int32_t digit : Menu::CountDigits(d.members[slot].wins)) Check(digit >= 0 && digit <= 9);
    const std::string shown = MemberRowName(d.members[slot].name);
    const std::string kept = shown.size() > 8 ? shown.substr(0, shown.size() - 3) : shown;
    Check(kept.size() <= 8);
    size_t at = 0;
    while (at < kept.size()) at += IsSjisDoubleByteAt(kept, at) ? 2 : 1;
    Check(at == kept.size());
  }
  Check(menu.rowCount == present);
  const int32_t selected = menu.SelectedMember();
  Check(selected >= 0 && selected < Menu::kSlots);
  if (menu.rows[selected].selected != 0) Check(d.members[selected].present != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The screen's debug lines (a line per empty slot) are not findings: 800 MB of them in a
  // ten-minute run.
  vt::SetDebugQuiet(true);
  ByteReader in{data, size};
  Menu menu;
  LobbyDetails d;
  menu.UseRoom(d);
  while (in.at < in.size) {
    const uint8_t op = in.U8();
    if ((op & 1) != 0) {
      ReadRoom(in, d);
      menu.UseRoom(d);
    } else {
      menu.Navigate((op & 2) != 0 ? 2 : 8);
      Check(menu.cursor >= 0 && menu.cursor < std::max(menu.rowCount, 1));
    }
    menu.UpdateRowStates();
    CheckScreen(menu, d);
  }
  return 0;
}
