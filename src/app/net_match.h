// The net match: a headless driver of an online player match for end-to-end runs, until the
// online mode's screens are built. With `--net-match create` the game creates a player room
// through the session server's orders and reports `net_room` with its lobby id; a game started
// with `--net-match join` and `+connect_lobby <id>` joins that room (a `+connect_lobby` alone is
// the network menu's: it starts the online mode and joins through its invitation sequence). Both then hold
// the online mode on through a manager of their own and run the room, character select, VS screen, battle and
// winner demo with the match steps of NetMatchStandIn: the network menu scene is the room, the winner demo's
// after-match sequence hands the match back to it.
#pragma once

#include <cstdint>
#include <string_view>

// kInvite creates the room as kCreate does and opens the platform's invite panel over it; kInvited
// waits for an invitation accepted in the platform's incoming panel and joins its lobby.
enum class NetMatchRole { kNone, kCreate, kJoin, kInvite, kInvited };

// "create", "invite", "invited", or "join" when the command line named a lobby (`connectLobby`
// nonzero); kNone for anything else.
NetMatchRole ParseNetMatchRole(std::string_view text, int64_t connectLobby);
// Called at start-up before the online wiring.
void SetNetMatch(NetMatchRole role);
NetMatchRole GetNetMatchRole();
// Installs the match's manager, network menu and after-match sequence when a role is set (the
// online wiring calls it).
void InstallNetMatch();
// The net match's scenes, whoever made the room: the manager, the network menu as the room and
// the winner demo's after-match sequence (InstallNetMatch installs them when a role is set).
void InstallNetMatchScenes();
// From the title screens into the room, through the main menu's reset (the driver's way in once
// the room is made or joined).
void EnterNetMatchRoom();
// One frame of the driver, after the control update.
void NetMatchFrame();
