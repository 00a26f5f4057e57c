// Fuzz target: bytes as the lobbies a search found (each with its member count, its owner and the
// key/value pairs its host wrote) through TakeLobbyMatchList, the nodes' Fill and the keep rule,
// as the search poll runs them. Whatever a host wrote, every name stays within its field and ends
// on a character boundary, a room's owner is the platform's, the member count is the one the
// platform gave, and no node past the kept rooms looks valid.
//
// Input: a searcher's area (u16), then lobbies until the bytes end: a flags byte (bit 0: "ownerID"
// names the owner truly, first of the pairs; bit 1: the lobby is closed, owner 0), the member count
// (i16), a pair count, then each pair: a key selector (below 25 a table key followed by the key's
// text, 25 "name", 26 "ownerID", else the key's text alone), a length and the key's text, a
// length and the value.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "../tests/online/fake_lobbies.h"
#include "app/lib_sjis.h"
#include "online/lobby_keys.h"
#include "online/search_results.h"

namespace {

using vt::online::LobbyId;
using vt::online::UserId;

using online_fakes::FakeLobbies;
using online_fakes::PlatformNodesServer;
using FoundLobby = FakeLobbies::Lobby;

struct Reader {
  std::span<const uint8_t> bytes;
  size_t at = 0;
  bool more() const { return at < bytes.size(); }
  uint8_t byte() { return more() ? bytes[at++] : 0; }
  std::string text() {
    const size_t length = byte();  // read before what is left is measured
    const size_t n = std::min<size_t>(length, bytes.size() - at);
    std::string s(reinterpret_cast<const char*>(bytes.data() + at), n);
    at += n;
    return s;
  }
};

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// `field` holds at most `maxBytes` of `source` and does not end inside a double-byte character.
void CheckCut(const char* field, size_t fieldBytes, size_t maxBytes, const std::string& source) {
  const size_t n = strnlen(field, fieldBytes);
  Check(n < fieldBytes && n <= maxBytes);
  Check(source.compare(0, n, field, n) == 0);
  Check(ClassifySjisPosition(source, n) != 2);
}

// The last value of a key the table matches to `index` (the first table key it begins with).
std::string LastValueOf(const FoundLobby& l, int index, bool& present) {
  std::string value;
  present = false;
  for (size_t i = 0; i < l.data.size() && i < static_cast<size_t>(vt::lobby::limits::kLobbyKeys); ++i) {
    int matched = -1;
    for (int k = 0; k < kLobbyKeyCount && matched < 0; ++k)
      if (std::string_view(l.data[i].first).starts_with(kLobbyKeyNames[k])) matched = k;
    if (matched == index) {
      value = l.data[i].second;
      present = true;
    }
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{{data, size}};
  GAME_SearchRequest request;
  request.playerArea = static_cast<uint16_t>(in.byte() | in.byte() << 8);

  FakeLobbies lobbies;
  vt::online::LobbyMatchList found;
  found.result = vt::online::Result::Ok;
  for (uint64_t n = 1; in.more() && n <= 60; ++n) {
    const LobbyId id = vt::lobby::MakeId(vt::lobby::IdKind::Lobby, n);
    FoundLobby& l = lobbies.lobbies[id];
    const uint8_t flags = in.byte();
    l.owner = (flags & 2) != 0 ? 0 : vt::lobby::MakeId(vt::lobby::IdKind::User, n);
    l.members = static_cast<int16_t>(in.byte() | in.byte() << 8);
    if ((flags & 1) != 0) l.data.emplace_back("ownerID", std::to_string(l.owner));
    const int pairs = in.byte();
    for (int p = 0; p < pairs && in.more(); ++p) {
      const uint8_t selector = in.byte();
      std::string key = in.text();
      if (selector < kLobbyKeyCount) key = kLobbyKeyNames[selector] + key;
      if (selector == kLobbyKeyCount) key = "name";
      if (selector == kLobbyKeyCount + 1) key = "ownerID";
      l.data.emplace_back(std::move(key), in.text());
    }
    found.lobbies.push_back(
        {.lobby = id, .owner = l.owner, .memberCount = l.members, .memberLimit = 0, .data = {}});
  }

  QZSTEAM_SearchResult results[kSearchResultSlots];
  const int count = TakeLobbyMatchList(found, lobbies, results);
  Check(count >= 0 && count <= kSearchResultSlots);
  for (int i = 0; i < count; ++i) {
    const FoundLobby& l = lobbies.lobbies.at(results[i].lobby);
    Check(results[i].owner != 0 && results[i].owner == l.owner);
    // The claim names the owner (leading zeros are still its number).
    int64_t claimed = 0;
    Check(ParseLobbyDecimal(lobbies.data(results[i].lobby, "ownerID"), 0, INT64_MAX, claimed) &&
          static_cast<uint64_t>(claimed) == l.owner);
    CheckCut(results[i].name, sizeof results[i].name, 19, lobbies.data(results[i].lobby, "name"));
  }

  PlatformNodesServer server;
  const int kept =
      FillSearchResultNodes(server, std::span(results, static_cast<size_t>(count)), request, lobbies);
  Check(kept >= 0 && kept <= std::min(count, kSearchResultNodes));
  for (int n = 0; n < server.SearchResultNodeCount(); ++n) {
    const auto* node = dynamic_cast<const GAMESTEAM_SearchResultNode*>(server.GetSearchResult(n));
    Check(node != nullptr);
    Check(node->GetPing() == -1 && node->pingPending == 0);
    Check(strnlen(node->GetName(), 20) < 20 && strnlen(node->GetHostName(), 40) < 40);
    if (n >= kept) {
      Check(node->IsValid() == 0 && node->result == nullptr && node->GetName()[0] == '\0' &&
            node->GetFlags() == 0 && node->owner() == 0);
      continue;
    }
    Check(node->IsValid() == 1 && (node->GetFlags() & 1) != 0 && KeepSearchResult(*node, request));
    Check(node->result != nullptr && node->owner() == node->result->owner);
    const FoundLobby& l = lobbies.lobbies.at(node->result->lobby);
    Check(node->GetMemberCount() == std::clamp(l.members, 0, 255));
    CheckCut(node->GetName(), 20, 19, node->result->name);
    bool present = false;
    const std::string host = LastValueOf(l, kKeyHostName, present);
    if (present) CheckCut(node->GetHostName(), 40, kHostNameBytes, host.substr(0, host.find('\0')));
    const std::string max = LastValueOf(l, kKeyMemberMax, present);
    int64_t expected = 0;
    ParseLobbyDecimal(max, 0, 255, expected);
    Check(node->GetMemberMax() == expected);
  }
  return 0;
}
