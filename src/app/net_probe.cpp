// The network probe.
#include "app/net_probe.h"

#include <cstring>
#include <string>

#include "app/lib_debug.h"
#include "app/run_report.h"
#include "netmode/dev_session_orders.h"
#include "online/net_ctrl.h"
#include "online/session_server.h"
#include "platform/online/online_context.h"
#include "scene/online_mode_manager.h"

namespace {

// Set by SetNetProbe; kNone keeps the probe out of both installation and the per-frame work.
NetProbeRole g_role = NetProbeRole::kNone;
long g_runFrames = 0;
ScriptedOnlineModeManager g_manager;

// The probe's steps in order: the host goes from user info to ordering and waiting on a room, the
// guest from user info through search, ping and join, and both end in the room; only the guest
// then leaves, and kDone is the end for both.
enum class Step {
  kUserInfo,
  kWaitUserInfo,
  kOrderRoom,
  kWaitRoom,
  kSearch,
  kWaitSearch,
  kPing,
  kJoin,
  kWaitJoin,
  kInRoom,
  kLeaving,
  kDone
};

struct ProbeState {
  // stepFrame is the probe frame at which the current step was entered, so frame minus stepFrame
  // counts the frames spent in that step.
  Step step = Step::kUserInfo;
  uint32_t frame = 0;
  uint32_t stepFrame = 0;
  // lastSearch is the frame of the last search order that succeeded; a failed order does not move
  // it.
  uint32_t lastSearch = 0;
  bool searched = false;
  bool pingReported = false;  // a report line of the guest in the room gave its ping to the host
};
ProbeState g_probe;

// A report goes out on probe frames 0, 61, 122 and so on.
constexpr uint32_t kReportEvery = 61;
constexpr uint32_t kSearchEvery = 60;
// The ping step gives up waiting and joins after 600 frames in the step.
constexpr uint32_t kPingFrames = 600;
// With a run limit of 3600 frames, for example, the guest starts leaving at probe frame 3480.
constexpr long kLeaveBeforeEnd = 120;

// Every change of step goes through here, so the step's start frame is never stale.
void Go(Step step) {
  g_probe.step = step;
  g_probe.stepFrame = g_probe.frame;
}

int ConnectedMembers(const NetSession& s) {
  int n = 0;
  for (const NetPeer& p : s.peers) n += p.IsConnected() ? 1 : 0;
  return n;
}

void ReportState(GAMESTEAM_CNetworkServer& server) {
  const NetCtrl* ctrl = GetNetCtrl();
  const NetSession& s = ctrl->session;
  // Without a local member both side and index are reported as -1.
  const int side = s.local != nullptr ? s.local->GetSide() : -1;
  const int index = s.local != nullptr ? s.local->index : -1;
  const int ping = server.LastHostPing();
  // The flag is only set here, on report frames, so in a run without an end the guest leaves at
  // the earliest on the first report frame after it has joined and has a ping.
  if (g_role == NetProbeRole::kGuest && server.JoinState() == kJoinJoined && ping >= 0)
    g_probe.pingReported = true;
  DebugPrint("net-probe: host %d join %d member %d side %d ping %d members %d\n", server.HostState(),
             server.JoinState(), index, side, ping, ConnectedMembers(s));
  vt::e2e::Report(
      "net_probe",
      {vt::e2e::ReportField::Text("role", g_role == NetProbeRole::kHost ? "host" : "guest"),
       vt::e2e::ReportField::Num("host_state", server.HostState()),
       vt::e2e::ReportField::Num("join_state", server.JoinState()),
       vt::e2e::ReportField::Num("member", index), vt::e2e::ReportField::Num("side", side),
       vt::e2e::ReportField::Num("ping", ping), vt::e2e::ReportField::Num("members", ConnectedMembers(s)),
       vt::e2e::ReportField::Hex("digest", MemberTableDigest(s))});
}

}  // namespace

void OrderProbeRoom(GAME_CNetworkServer& server, const char* name, uint8_t rounds, uint8_t roundTime) {
  DevRoomRequest room;
  room.name = name;
  room.privateSlots = 1;
  room.rounds = rounds;
  room.roundTime = roundTime;
  // OrderDevRoom answers 0 when the order went out; only that is logged here, and the result of
  // the creation arrives later through the signal word.
  const int r = OrderDevRoom(server, *GetNetCtrl(), room);
  DebugPrint(r == 0 ? "CreateSessionInit Success\n" : "CreateSessionInit Failed\n");
}

void ReportProbeRoom(uint64_t lobby) {
  DebugPrint("net-probe: room %llu\n", static_cast<unsigned long long>(lobby));
  vt::e2e::Report("net_room", {vt::e2e::ReportField::Text("lobby", std::to_string(lobby))});
}

NetProbeRole ParseNetProbeRole(std::string_view text) {
  if (text == "host") return NetProbeRole::kHost;
  if (text == "guest") return NetProbeRole::kGuest;
  return NetProbeRole::kNone;
}

void SetNetProbe(NetProbeRole role, long runFrames) {
  g_role = role;
  g_runFrames = runFrames;
  // Resetting the state starts the steps again from user info with the frame count at 0.
  g_probe = ProbeState{};
}

NetProbeRole GetNetProbeRole() { return g_role; }

void InstallNetProbe() {
  if (g_role == NetProbeRole::kNone) return;
  g_manager.active = true;
  // This replaces whichever manager was set before, so the probe's manager holds the online mode
  // on.
  SetOnlineModeManager(&g_manager);
}

void NetProbeFrame() {
  if (g_role == NetProbeRole::kNone || vt::online::CurrentContext() == nullptr) return;
  auto* server = dynamic_cast<GAMESTEAM_CNetworkServer*>(GetContextNetworkServer());
  NetCtrlSignal* signal = GetNetCtrlSignal();
  // On frames that return early the probe frame does not advance, so all step timing counts only
  // frames with a context, a server of this type and a signal.
  if (server == nullptr || signal == nullptr) return;
  // The signal word is read once, so every step on this frame sees the same flags.
  const uint32_t sig0 = signal->signal[0];
  const uint32_t inStep = g_probe.frame - g_probe.stepFrame;
  switch (g_probe.step) {
    case Step::kUserInfo:
      if (vt::online::CurrentContext()->platform().identity().loggedOn() && server->OrderGetUserInfoEx() == 0)
        Go(Step::kWaitUserInfo);
      break;
    case Step::kWaitUserInfo:
      if (GetNetCtrl()->cardInfo.infoState == kNetInfoReceived)
        Go(g_role == NetProbeRole::kHost ? Step::kOrderRoom : Step::kSearch);
      break;
    case Step::kOrderRoom:
      OrderProbeRoom(*server, "PROBE", 2, 2);
      Go(Step::kWaitRoom);
      break;
    case Step::kWaitRoom:
      if (sig0 & kNetSig0CreateDone) {
        DebugPrint("CreateSessionWait Success\n");
        ReportProbeRoom(server->CreateObj().lobby);
        Go(Step::kInRoom);
      } else if (sig0 & kNetSig0CreateFailed) {
        DebugPrint("CreateSessionWait Failed\n");
        Go(Step::kDone);
      }
      break;
    case Step::kSearch:
      // The first search goes out at once; after that a new order waits until 60 frames have
      // passed since the last successful one, so a failed wait does not set off a flood of
      // searches.
      if (!g_probe.searched || g_probe.frame - g_probe.lastSearch >= kSearchEvery) {
        if (OrderDevSearch(*server, *GetNetCtrl(), 2, 2) == 0) {
          g_probe.searched = true;
          g_probe.lastSearch = g_probe.frame;
          Go(Step::kWaitSearch);
        }
      }
      break;
    case Step::kWaitSearch:
      if (sig0 & kNetSig0SearchDone) {
        DebugPrint("SearchSessionWait Success: %d rooms\n", server->validResults);
        // No rooms found, or pings that could not be started, send the guest back to searching.
        if (server->validResults > 0 && server->StartPingsAll() == 0)
          Go(Step::kPing);
        else
          Go(Step::kSearch);
      } else if (sig0 & kNetSig0SearchFailed) {
        Go(Step::kSearch);
      }
      break;
    case Step::kPing:
      // Until every result has its ping, or long enough.
      if (server->UpdatePings() == 0 || inStep > kPingFrames) Go(Step::kJoin);
      break;
    case Step::kJoin:
      // The guest always joins result 0; a refused order returns it to the search.
      if (OrderDevJoin(*server, *GetNetCtrl(), 0) == 0) {
        DebugPrint("SearchSessionConnectRequest Success\n");
        Go(Step::kWaitJoin);
      } else {
        Go(Step::kSearch);
      }
      break;
    case Step::kWaitJoin:
      if (sig0 & kNetSig0ConnectDone) {
        Go(Step::kInRoom);
      } else if (sig0 & kNetSig0ConnectFailed) {
        DebugPrint("# Failed [SearchSessionConnectWait] : %x\n", server->errorCode);
        Go(Step::kSearch);
      }
      break;
    case Step::kInRoom:
      // The guest's ping to the host is refreshed by its keep-alive; the guest leaves before the
      // run ends, or, in a run without an end, once it has reported a ping to the host.
      if (g_role == NetProbeRole::kGuest &&
          (g_runFrames > 0 ? static_cast<long>(g_probe.frame) >= g_runFrames - kLeaveBeforeEnd
                           : g_probe.pingReported)) {
        if (GetNetCtrl()->CloseSession() == 0) Go(Step::kLeaving);
      }
      break;
    case Step::kLeaving:
      // A failed connection also counts as having left the room.
      if (sig0 & (kNetSig0LeaveDone | kNetSig0ConnectFailed)) {
        DebugPrint("net-probe: left the room\n");
        Go(Step::kDone);
      }
      break;
    case Step::kDone:
      break;
  }
  if (g_probe.frame % kReportEvery == 0) ReportState(*server);
  ++g_probe.frame;
}
