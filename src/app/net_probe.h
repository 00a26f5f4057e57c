// The network probe: a headless driver of the session server for end-to-end runs. It holds the
// online mode on through the manager and runs the same orders and polls the online screens use:
// the host creates a player room (and reports its lobby), the guest searches until it finds one, pings the
// results and joins the first. Both write a report line every 61 frames; the guest leaves near the end of the
// run, or, when the run has no end, once it has reported its ping to the host (and logs
// "net-probe: left the room" when it is out).
#pragma once

#include <cstdint>
#include <string_view>

class GAME_CNetworkServer;

enum class NetProbeRole { kNone, kHost, kGuest };

// Orders a player room named `name` ("LOSER SWITCHES", six members, one private slot, the
// rounds to win and the round time given) for the local user, as the room creation screen fills
// its request.
void OrderProbeRoom(GAME_CNetworkServer& server, const char* name, uint8_t rounds, uint8_t roundTime);
// Logs and reports ("net_room") the lobby of a room that was made, for the tests that send
// another game there.
void ReportProbeRoom(uint64_t lobby);

// "host" or "guest"; kNone for anything else.
NetProbeRole ParseNetProbeRole(std::string_view text);
// Called at start-up before the online wiring: the probe's role and the run's frame limit (0 none:
// the guest leaves once it has reported its ping to the host; else 120 frames before the limit).
void SetNetProbe(NetProbeRole role, long runFrames);
NetProbeRole GetNetProbeRole();
// Installs the probe's manager when a role is set (the online wiring calls it).
void InstallNetProbe();
// One frame of the probe, after the control update.
void NetProbeFrame();
