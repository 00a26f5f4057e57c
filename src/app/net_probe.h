// The network probe: a headless driver of the session server for end-to-end runs. It holds the
// online mode on through the manager and runs the same orders and polls the online screens use:
// the host creates a player room, the guest searches until it finds one, pings the results and
// joins the first. Both write a report line every 61 frames; the guest leaves near the end of the
// run.
#pragma once

#include <string_view>

enum class NetProbeRole { kNone, kHost, kGuest };

// "host" or "guest"; kNone for anything else.
NetProbeRole ParseNetProbeRole(std::string_view text);
// Called at start-up before the online wiring: the probe's role and the run's frame limit (0 none;
// the guest leaves 120 frames before it).
void SetNetProbe(NetProbeRole role, long runFrames);
NetProbeRole GetNetProbeRole();
// Installs the probe's manager when a role is set (the online wiring calls it).
void InstallNetProbe();
// One frame of the probe, after the control update.
void NetProbeFrame();
