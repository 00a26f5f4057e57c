// The room creation screen's choices.
#include "netmode/player_room_settings.h"

PlayerRoomSettings g_PlayerRoomSettings;
PlayerSearchFilter g_PlayerSearchFilter;
