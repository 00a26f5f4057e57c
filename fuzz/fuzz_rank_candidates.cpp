// Fuzz target: the rank search's choice among lobbies other players wrote. Bytes give the own rank
// points and connection level, the recent opponents, up to 20 found lobbies (rank points as any
// 32-bit number, host name, required connection level, ping) and a series of pending ping counts;
// RankCandidates orders them and PickByPing runs until it decides. Whatever the lobbies say, the
// candidates are distinct results of the search, as many as were found up to ten, the
// arithmetic on the points never overflows (UBSan), and the pick is a candidate whose ping was measured and
// whose bars meet both levels, with no candidate of a lower qualifying ping.
//
// Input: own points (i32), connection (u8), result count (u8), five recent names (a length and
// bytes each), then per lobby: points (i32), required connection (i16), ping (i32), a length and
// the host name; then pending counts (one byte each) until the bytes end.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "../tests/netmode/rank_lobbies.h"
#include "netmode/menu_snapshots.h"
#include "netmode/rank_search_criteria.h"
#include "online/net_ctrl.h"

namespace {

struct Reader {
  std::span<const uint8_t> bytes;
  size_t at = 0;
  bool more() const { return at < bytes.size(); }
  uint8_t byte() { return more() ? bytes[at++] : 0; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
    return v;
  }
  std::string text() {
    const size_t length = byte();
    const size_t n = std::min<size_t>(length, bytes.size() - at);
    std::string s(reinterpret_cast<const char*>(bytes.data() + at), n);
    at += n;
    return s;
  }
};

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{std::span<const uint8_t>(data, size)};
  RankSearchCriteria criteria;
  criteria.ownPoints = static_cast<int32_t>(in.u32());
  criteria.connection = in.byte() % 6;  // one past the menu's choices too
  const int results = in.byte() % (kSearchResultNodes + 2);
  NetCtrlCardInfo me;
  for (int i = 0; i < NetCtrlCardInfo::kRecentOpponents; ++i) me.AddRecentOpponent(in.text().c_str());

  rank_lobbies::FoundLobbiesServer server;
  for (int i = 0; i < std::min(results, kSearchResultNodes); ++i) {
    const int32_t psr = static_cast<int32_t>(in.u32());
    const int16_t rtt = static_cast<int16_t>(in.byte() | in.byte() << 8);
    const int32_t ping = static_cast<int32_t>(in.u32());
    server.set(i, psr, in.text().c_str(), rtt, ping);
  }

  RankLobbyChoice choice;
  const int started = RankCandidates(server, criteria, me, results, choice);
  const int found = std::min(results, kSearchResultNodes);
  Check(choice.count >= 0 && choice.count <= kRankCandidateMax &&
        choice.count == std::min(found, kRankCandidateMax));
  for (int k = 0; k < choice.count; ++k) {
    Check(choice.candidates[k] >= 0 && choice.candidates[k] < found);
    for (int j = 0; j < k; ++j) Check(choice.candidates[j] != choice.candidates[k]);
  }
  if (started == 0) {
    Check(choice.chosen == -1 || (choice.count == 1 && choice.chosen == choice.candidates[0]));
    return 0;
  }
  Check(server.pingStarts == 1 && static_cast<int>(server.pinged.size()) == choice.count);
  int rounds = 0;
  do {
    server.pending = in.byte() % (kRankCandidateMax + 2);
    ++rounds;
  } while (PickByPing(server, criteria, choice) == 0 && rounds < 64);
  if (choice.chosen < 0) return 0;
  const rank_lobbies::FoundLobby& pick = server.lobby(choice.chosen);
  const int32_t bars = PingBars(pick.ping);
  Check(pick.ping >= 0 && pick.ping < 10'000 && bars >= pick.rttFilter && bars >= criteria.connection);
  for (int k = 0; k < choice.count; ++k) {
    const rank_lobbies::FoundLobby& l = server.lobby(choice.candidates[k]);
    const int32_t b = PingBars(l.ping);
    if (l.ping >= 0 && b >= l.rttFilter && b >= criteria.connection) Check(l.ping >= pick.ping);
  }
  return 0;
}
