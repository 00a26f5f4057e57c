// The player match top screen.
#include "netmode/net_seq_player_top.h"

#include "netmode/player_room_settings.h"

CSteamNetSeqPlayerTopMenu::CSteamNetSeqPlayerTopMenu()
    : NetLobbyListMenu("PLAYER MATCH", {{{"QUICK MATCH", "STEAM_NET_PLAYER_QUICK SEARCH"},
                                         {"CUSTOM MATCH", "STEAM_NET_PLAYER_CUSTOM SEARCH"},
                                         {"CREATE ROOM", "STEAM_NET_PLAYER_CREATE ROOM"},
                                         {"RETURN", "STEAM_NET_RETURN_NET_MENU"}}}) {}

// A quick search asks for any room, whatever the custom search menu last stored.
void CSteamNetSeqPlayerTop::ClearSearchConditions() { g_PlayerSearchFilter = PlayerSearchFilter{}; }
