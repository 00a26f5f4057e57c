// The installed select view and after-match sequence (the offline defaults until the online wiring
// installs its own), and the battle role the select view reports.
#include "scene/online_match.h"

#include "app/input/net_input_link.h"

namespace {
OfflineNetSelectView g_offlineSelectView;
NetSelectView* g_netSelectView = &g_offlineSelectView;
}  // namespace

int NetSelectView::GetBattleRole() const { return GetNetInputLink().GetBattleRole(); }

NetSelectView& GetNetSelectView() { return *g_netSelectView; }
void SetNetSelectView(NetSelectView* ctrl) {
  g_netSelectView = ctrl != nullptr ? ctrl : &g_offlineSelectView;
}

namespace {
CSteamNetSeqMatchResult g_offlineMatchResult;
CSteamNetSeqMatchResult* g_matchResult = &g_offlineMatchResult;
}  // namespace

CSteamNetSeqMatchResult& GetNetMatchResultSeq() { return *g_matchResult; }
void SetNetMatchResultSeq(CSteamNetSeqMatchResult* seq) {
  g_matchResult = seq != nullptr ? seq : &g_offlineMatchResult;
}
