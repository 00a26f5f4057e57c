// The rank match top screen.
#include "netmode/net_seq_rank_top.h"

#include "netmode/rank_search_settings.h"

CSteamNetSeqRankTopMenu::CSteamNetSeqRankTopMenu()
    : NetLobbyListMenu("RANK MATCH", {{{"QUICK MATCH", "STEAM_NET_RANK_QUICK SEARCH"},
                                       {"CUSTOM MATCH", "STEAM_NET_RANK_CUSTOM SEARCH"},
                                       {"PLAYER INFO", "STEAM_NET_RANK_PLAYER INFO"},
                                       {"RETURN", "STEAM_NET_RETURN_NET_MENU"}}}) {}

// A quick search never inherits what an earlier custom search set.
void CSteamNetSeqRankTop::ClearSearchConditions() { g_RankSearchSettings = RankSearchSettings{}; }
