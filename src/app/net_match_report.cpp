// The online match's report lines.
#include "app/net_match_report.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/lib_debug.h"
#include "app/net_probe.h"
#include "app/run_report.h"
#include "netmode/steam_network_manager.h"
#include "online/input_exchange.h"
#include "online/net_ctrl.h"
#include "online/networker.h"
#include "online/peer_waits.h"
#include "online/session_server.h"
#include "platform/online/online_context.h"
#include "platform/online/overlay/overlay_host.h"
#include "scene/online_mode_manager.h"
#include "scene/scene_frame.h"

namespace {

using vt::e2e::ReportField;

// ---- The exchange's figures of a battle ----
// Each battle of a net match ends with two report lines: `net_stats` (battle frames, stalled
// frames, lead frames reached, lead changes, input requests) and `net_times`, the moments this
// game wrote each of its own input records and first received each of its opponent's. The
// round trip is measured from these stamps rather than from request to answer: requests go out
// only while a frame is missing, so a smooth battle would give almost no samples, while every
// battle frame has a record each way. Both games of a measured run share one machine, and so one
// CLOCK_MONOTONIC: the peer's arrival stamp of frame f less this game's write stamp of f is the
// one-way time of that frame's record (from the frame that made it to the frame that took it in,
// the send queue and the receiving frame's wait included), and the two ways' sum the round trip.
// Stamps are kept in microseconds for the exchange's whole history, allocated once per run; the
// lines are written once per battle, never per frame.
class ExchangeFigures {
 public:
  // At the match's start: the counters the battle's figures are counted from.
  void BeginBattle(uint32_t battle) {
    if (written_.empty()) {
      written_.assign(kNetInputFrames, kNone);
      arrived_.assign(kNetInputFrames, kNone);
    }
    battle_ = battle;
    const NetCtrlSignal* signal = GetNetCtrlSignal();
    if (signal == nullptr) return;
    start_ = signal->exchangeLog;
    start_.observer = nullptr;
  }
  void Known(NetInputKnown how, int player, uint32_t first, uint32_t end) {
    const NetCtrl* ctrl = GetNetCtrl();
    if (written_.empty() || ctrl == nullptr || ctrl->session.local == nullptr) return;
    if (ctrl->battle.sessionTag != tag_) Restart(ctrl->battle.sessionTag);
    const int local = ctrl->session.local->GetSide();
    std::vector<int64_t>& stamps = how == NetInputKnown::kWritten ? written_ : arrived_;
    if (local < 0 || (how == NetInputKnown::kWritten) != (player == local)) return;
    const int64_t now = NowUs() - base_;
    for (uint32_t f = first; f < end; ++f)
      if (stamps[f] == kNone) stamps[f] = now;
    used_ = std::max(used_, end);
  }
  // The battle's two lines; nothing outside a battle that ran.
  void Report() {
    const NetCtrl* ctrl = GetNetCtrl();
    const NetCtrlSignal* signal = GetNetCtrlSignal();
    if (ctrl == nullptr || signal == nullptr || ctrl->session.local == nullptr ||
        ctrl->battle.battleFrame == 0)
      return;
    const NetExchangeLog& log = signal->exchangeLog;
    using vt::e2e::ReportField;
    vt::e2e::Report("net_stats", {ReportField::Num("net_battle", battle_),
                                  ReportField::Num("side", ctrl->session.local->GetSide()),
                                  ReportField::Num("battle_frames", ctrl->battle.battleFrame),
                                  ReportField::Num("stalls", log.stalls - start_.stalls),
                                  ReportField::Num("lead", ctrl->battle.leadFrames),
                                  ReportField::Num("lead_changes", log.leadChanges - start_.leadChanges),
                                  ReportField::Num("requests", log.requestsSent - start_.requestsSent)});
    if (written_.empty()) return;
    vt::e2e::Report("net_times", {ReportField::Num("net_battle", battle_), ReportField::Num("base_us", base_),
                                  ReportField::Text("written", Stamps(written_)),
                                  ReportField::Text("arrived", Stamps(arrived_))});
  }

 private:
  static constexpr int64_t kNone = -1;
  static int64_t NowUs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
  }
  // A new exchange (its tag) starts the stamps again, from its own base.
  void Restart(uint8_t tag) {
    std::fill(written_.begin(), written_.begin() + used_, kNone);
    std::fill(arrived_.begin(), arrived_.begin() + used_, kNone);
    used_ = 0;
    tag_ = tag;
    base_ = NowUs();
  }
  // Frame by frame from frame 0, comma-separated microseconds after the base; empty for a frame
  // not stamped.
  std::string Stamps(const std::vector<int64_t>& stamps) const {
    std::string out;
    out.reserve(used_ * 8);
    for (uint32_t f = 0; f < used_; ++f) {
      if (f > 0) out += ',';
      if (stamps[f] != kNone) out += std::to_string(stamps[f]);
    }
    return out;
  }

  std::vector<int64_t> written_, arrived_;
  uint32_t used_ = 0;
  uint8_t tag_ = 0;
  int64_t base_ = 0;
  uint32_t battle_ = 0;
  NetExchangeLog start_;
};

ExchangeFigures g_figures;

// ---- The receive side's drops ----
// `net_drops`: what this game refused of what it received since it started, by the rule that
// refused it, summed over the three places that check a packet (the networker's framing and
// budgets, the dispatch's decoders and authority table, the session server's join handshake).
// Written at the end of every battle (`at` "battle", with its number) and when the room ends
// (`at` "room"; a room the game is still in when it quits ends with the run), so a run can tell
// which rule stopped a forged message.
void ReportDrops(const char* at, uint32_t battle) {
  const QZSTEAM_CNetworker* networker = GetContextNetworker();
  const NetCtrl* ctrl = GetNetCtrl();
  const auto* server = dynamic_cast<const GAMESTEAM_CNetworkServer*>(GetContextNetworkServer());
  if (networker == nullptr || ctrl == nullptr || server == nullptr) return;
  auto loss = [&](std::initializer_list<NetReceiveLoss> whys) {
    uint32_t n = 0;
    for (NetReceiveLoss why : whys) n += networker->Losses(why);
    return n;
  };
  const NetDispatchCounters& d = ctrl->dispatcher.counters();
  auto verdicts = [&](NetMsgVerdict first, NetMsgVerdict last) {
    uint32_t n = 0;
    for (int v = static_cast<int>(first); v <= static_cast<int>(last); ++v)
      n += d[static_cast<NetMsgVerdict>(v)];
    return n;
  };
  using L = NetReceiveLoss;
  using V = NetMsgVerdict;
  using S = ServerMsgDrop;
  const uint32_t framing = loss({L::kOversize, L::kTooLong, L::kShort, L::kBadPrefix, L::kBadHeaderSize}) +
                           d[V::kBadHeader] + d.drainStopped;
  const uint32_t size =
      verdicts(V::kBadSize, V::kBadCount) + loss({L::kBadVoice}) + server->Drops(S::kUndecodable);
  const uint32_t range = verdicts(V::kBadSide, V::kBadKind);
  const uint32_t sender = loss({L::kLocalSender}) + d[V::kWrongSender] + d[V::kWrongReceiver] +
                          server->Drops(S::kWrongSender) + server->Drops(S::kJoinIdentity);
  const uint32_t state = d[V::kWrongState] + server->Drops(S::kWrongState);
  const uint32_t budget = loss({L::kSenderBudget, L::kNonMemberBudget, L::kReceiveFull});
  vt::e2e::Report("net_drops", {ReportField::Text("at", at), ReportField::Num("net_battle", battle),
                                ReportField::Num("framing", framing), ReportField::Num("size", size),
                                ReportField::Num("range", range), ReportField::Num("sender", sender),
                                ReportField::Num("state", state), ReportField::Num("budget", budget),
                                ReportField::Num("non_member_join", server->Drops(S::kNonMember)),
                                ReportField::Num("private_not_invited", server->PrivateSeatsNotInvited())});
}

// ---- The battlers held by members without a seat ----
// `net_held`: one line for each step of a battle's road (`step` 2 character select, 3 stage
// select, 4 battle preparation, 7 the start barrier) with the frames of this game's own control
// clock in which it, as the host, could not take the step only because members without a seat
// had not taken it (`frames`), who they were (`by`: member indices with their names, comma-
// separated) and the bound on all of a battle's such frames (`bound`). Only the host waits for
// members, so a guest's frames are 0 (`role` says which it is). Written with a battle's figures
// (`at` "battle") or when a match ends before its battle's end (`at` "match").
void ReportHeld(const char* at, uint32_t battle) {
  const NetCtrl* ctrl = GetNetCtrl();
  if (ctrl == nullptr) return;
  const NetCtrl::SeatlessHold& held = ctrl->seatlessHold;
  for (int slot = 0; slot < NetCtrl::SeatlessHold::kSteps; ++slot) {
    std::string by;
    for (int i = 0; i < kNetMaxPeers; ++i) {
      if ((held.members[slot] & (1u << i)) == 0) continue;
      if (!by.empty()) by += ',';
      by += std::to_string(i);
      const NetPeer& p = ctrl->session.peers[i];
      if (p.IsConnected()) by += ":" + std::string(p.pub.name, strnlen(p.pub.name, sizeof p.pub.name));
    }
    vt::e2e::Report("net_held",
                    {ReportField::Text("at", at), ReportField::Num("net_battle", battle),
                     ReportField::Text("role", ctrl->IsHost() != 0 ? "host" : "guest"),
                     ReportField::Num("step", NetCtrl::SeatlessHold::StepOfSlot(slot)),
                     ReportField::Num("frames", held.frames[slot]),
                     ReportField::Num("bound", kNetSeatlessHoldFrames), ReportField::Text("by", by)});
  }
}

// A rank or player match that the network menu's screens run.
bool MenuMatchRunning() {
  OnlineModeManager& m = GetOnlineModeManager();
  const int32_t mode = m.NetMode();
  return m.IsNetMatchActive() && (mode == kNetModeRankMatch || mode == kNetModePlayerMatch);
}

// A match of the network menu that is running or whose battle ended normally (its winner demo).
bool MenuMatchOn() {
  const int32_t mode = GetOnlineModeManager().NetMode();
  return MenuMatchRunning() || mode == kNetModeRankMatchOver || mode == kNetModePlayerMatchOver;
}

// The figures' moments in a match of the network menu: the select's start begins a battle's
// figures, the winner demo's entry writes them.
void WatchMatch() {
  static int lastScene = -1;
  static bool begun = false;
  static uint32_t battles = 0;
  // A match that ends before its winner demo (given up, or left) still says what held it.
  if (begun && !MenuMatchOn()) {
    ReportHeld("match", battles);
    begun = false;
  }
  if (g_SceneId == lastScene) return;
  lastScene = g_SceneId;
  if (!MenuMatchRunning()) return;
  if (g_SceneId == SCENE_CHARA_SELECT) {
    g_figures.BeginBattle(battles);
    begun = true;
  } else if (g_SceneId == SCENE_WINNER_DEMO && begun) {
    g_figures.Report();
    ReportDrops("battle", battles);
    ReportHeld("battle", battles);
    begun = false;
    ++battles;
  }
}

// The room this game made (`net_room` with its lobby) or was invited into (`join_requested` when
// the invitation was accepted, `net_joined` once in), as the control update's signals tell.
void WatchRoom(vt::online::LobbyId& room) {
  static int lastJoinState = 0;
  auto* server = dynamic_cast<GAMESTEAM_CNetworkServer*>(GetContextNetworkServer());
  const NetCtrlSignal* signal = GetNetCtrlSignal();
  QZSTEAM_CNetworker* networker = GetContextNetworker();
  if (server == nullptr || signal == nullptr || networker == nullptr) return;
  const uint32_t sig0 = signal->signal[0];
  if ((sig0 & kNetSig0CreateDone) != 0) {
    room = server->CreateObj().lobby;
    ReportProbeRoom(room);
  }
  const int joinState = networker->GetJoinState(0);
  if (joinState != lastJoinState && joinState == kJoinStateInvited)
    vt::e2e::Report("join_requested",
                    {ReportField::Text("lobby", std::to_string(networker->InvitedLobby()))});
  lastJoinState = joinState;
  if ((sig0 & kNetSig0InvitedDone) != 0) {
    room = networker->InvitedLobby();
    vt::e2e::Report("net_joined", {ReportField::Text("lobby", std::to_string(room))});
  }
}

// The platform's panels: each new message, an invitation shown, and the invite panel's opening
// over the room.
void WatchPanels(vt::online::LobbyId room) {
  static std::string message;
  static vt::online::overlay::Panel panel = vt::online::overlay::Panel::None;
  const vt::online::overlay::OverlayPanels* panels = vt::online::overlay::CurrentOverlay();
  if (panels == nullptr) return;
  const vt::online::overlay::PanelView view = panels->view();
  if (view.message != message) {
    message = view.message;
    if (!message.empty()) {
      DebugPrint("online: panel: %s\n", message.c_str());
      vt::e2e::Report("net_panel", {ReportField::Text("message", message)});
    }
  }
  if (view.panel != panel) {
    panel = view.panel;
    if (panel == vt::online::overlay::Panel::Incoming) {
      DebugPrint("online: an invitation is shown\n");
      vt::e2e::Report("net_invitation",
                      {ReportField::Text("text", view.header.empty() ? "" : view.header[0])});
    } else if (panel == vt::online::overlay::Panel::Invite) {
      vt::e2e::Report("net_invite_panel", {ReportField::Text("lobby", std::to_string(room))});
    }
  }
}

// The room's end: the session this game was in (hosting or joined) is over.
bool g_inRoom = false;
void WatchRoomEnd() {
  const NetCtrl* ctrl = GetNetCtrl();
  if (ctrl == nullptr) return;
  const bool now = ctrl->session.phase != kNetPhaseNone && ctrl->session.local != nullptr;
  if (g_inRoom && !now) ReportDrops("room", 0);
  g_inRoom = now;
}

// `net_departure`: the frame in which this game was told that a member left its room (the host;
// `members_left`), that its room closed (a guest; `rooms_closed`), by the leaving game's notice or
// by the service's lobby, or that its host went away without closing it (a guest; `hosts_lost`,
// by the service's lobby), with the counts since the run began. A run compares the frame its
// message came in with this one, on this game's own clock.
void WatchDepartures() {
  const auto* server = dynamic_cast<const GAMESTEAM_CNetworkServer*>(GetContextNetworkServer());
  if (server == nullptr) return;
  static uint32_t left = 0, closed = 0, lost = 0;
  if (server->MembersLeft() == left && server->RoomsClosed() == closed && server->HostsLost() == lost) return;
  left = server->MembersLeft();
  closed = server->RoomsClosed();
  lost = server->HostsLost();
  vt::e2e::Report("net_departure",
                  {ReportField::Num("members_left", left), ReportField::Num("rooms_closed", closed),
                   ReportField::Num("hosts_lost", lost)});
}

}  // namespace

void InstallNetMatchReport() {
  SetNetInputKnownSink([](NetInputKnown how, int player, uint32_t first, uint32_t end) {
    g_figures.Known(how, player, first, end);
  });
}

void NetMatchReportFrame() {
  vt::online::OnlineContext* context = vt::online::CurrentContext();
  if (context == nullptr || !vt::e2e::RunReportOpen()) return;
  static vt::online::LobbyId room = 0;
  // The probe reports its own room and plays no battle.
  if (GetNetProbeRole() == NetProbeRole::kNone) {
    WatchRoom(room);
    WatchMatch();
    // The news of a departure comes before the room's end it may bring in the same frame.
    WatchDepartures();
    WatchRoomEnd();
  }
  WatchPanels(room);
}

bool TakeNetMatchBattleFrame(NetMatchBattleFrame* out) {
  static uint32_t lastFrame = 0, lastBattle = 0, menuBattles = 0;
  if (vt::online::CurrentContext() == nullptr) return false;
  const NetCtrl* ctrl = GetNetCtrl();
  if (ctrl == nullptr) return false;
  const uint32_t frame = ctrl->battle.battleFrame;
  // A battle is told from the one before by the exchange's frame count starting again.
  if (!MenuMatchRunning()) return false;
  if (frame < lastFrame) ++menuBattles;
  const uint32_t battles = menuBattles;
  out->advanced = (frame != lastFrame || battles != lastBattle) && frame > 0;
  out->battle = battles;
  out->frame = frame - 1;
  lastFrame = frame;
  lastBattle = battles;
  return true;
}

void NetMatchReportEnd() {
  if (g_inRoom && vt::online::CurrentContext() != nullptr && vt::e2e::RunReportOpen()) ReportDrops("room", 0);
  g_inRoom = false;
}
