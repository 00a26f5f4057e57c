// The online layer's seams and their do-nothing defaults.
#include "online/online_seams.h"

#include <iterator>

#include "online/leaderboard.h"
#include "online/match_steps.h"
#include "online/net_ctrl.h"
#include "online/room_membership.h"
#include "online/voice_chat.h"

namespace {
// Starts with every seam empty; InstallOnlineSeams fills it.
OnlineSeams g_seams;

// A row holds the member's name as text, who fills it, and a captureless lambda, usable as the
// plain function pointer, that reports whether that member is currently set.
#define VT_SEAM_ROW(member, filler)                                                   \
  OnlineSeamRow {                                                                     \
#member, filler, [](const OnlineSeams& s) { return static_cast<bool>(s.member); } \
  }

constexpr const char* kRooms = "Session server and rooms (issue 37)";
constexpr const char* kMatch = "Online match I (issue 38)";
constexpr const char* kServices = "Online services (issue 39)";

// The size check below compares the member count with the row count, so each seam needs exactly
// one row here.
const OnlineSeamRow kRows[] = {
    VT_SEAM_ROW(hostKeepAlive, kRooms),        VT_SEAM_ROW(guestKeepAlive, kRooms),
    VT_SEAM_ROW(applyPeerTable, kRooms),       VT_SEAM_ROW(broadcastRoomState, kRooms),
    VT_SEAM_ROW(promoteStep, kMatch),          VT_SEAM_ROW(syncCards, kMatch),
    VT_SEAM_ROW(uploadCard, kMatch),           VT_SEAM_ROW(stepLeaderboards, kServices),
    VT_SEAM_ROW(stepVoice, kServices),         VT_SEAM_ROW(offerVoice, kServices),
    VT_SEAM_ROW(initLeaderboards, kServices),  VT_SEAM_ROW(broadcastSelectSetup, kMatch),
    VT_SEAM_ROW(lateWatcherPending, kMatch),   VT_SEAM_ROW(localCardHandle, kMatch),
    VT_SEAM_ROW(saveCardOnLeave, kMatch),      VT_SEAM_ROW(voiceRecording, kServices),
    VT_SEAM_ROW(refreshVoicePeers, kServices), VT_SEAM_ROW(validChoice, kMatch),
    VT_SEAM_ROW(validStage, kMatch),
};
#undef VT_SEAM_ROW
// A seam added to OnlineSeams without its row here fails to build.
static_assert(sizeof(OnlineSeams) == std::size(kRows) * sizeof(std::function<void()>));
}  // namespace

OnlineSeams& GetOnlineSeams() { return g_seams; }

void InstallOnlineSeams() {
  OnlineSeams& s = g_seams;
  // Each lambda looks up its object when called, not when installed, so the one table serves
  // whichever context is current.
  s.hostKeepAlive = [] { GetNetCtrlSignal()->HostKeepAlive(); };
  s.guestKeepAlive = [] { GetNetCtrlSignal()->GuestKeepAlive(); };
  s.applyPeerTable = ApplyJoinedPeerTable;
  s.broadcastRoomState = [] { GetNetCtrl()->BroadcastRoomState(); };
  s.promoteStep = PromoteStepRequest;
  s.syncCards = [] { GetNetCtrlSignal()->SyncPeerCards(); };
  // Passes the upload's result on unchanged, including -100 while busy.
  s.uploadCard = [] { return GetNetCtrlSignal()->UploadLocalCard(); };
  s.stepLeaderboards = StepLeaderboards;
  s.stepVoice = UpdateVoiceChat;
  s.offerVoice = OfferVoiceMessage;
  s.initLeaderboards = InitLeaderboards;
  s.broadcastSelectSetup = [] { GetNetCtrl()->BroadcastSelectSetup(); };
  // Pending exactly while AllSpectatorsInformed answers 0.
  s.lateWatcherPending = [] { return GetNetCtrl()->AllSpectatorsInformed() == 0; };
  s.localCardHandle = [] { return GetNetCtrlSignal()->LocalCardHandle(); };
  s.saveCardOnLeave = [] { GetNetCtrlSignal()->SaveCardOnLeave(); };
  // True starts recording; false stops voice chat.
  s.voiceRecording = [](bool start) { start ? StartVoiceChat() : StopVoiceChat(); };
  s.refreshVoicePeers = RefreshVoicePeers;
  // The scenes install their lists' checks with their views, before the online start-up: they
  // stay. Without them every choice passes.
  if (!s.validChoice) s.validChoice = [](int, int, int) { return true; };
  if (!s.validStage) s.validStage = [](int) { return true; };
}

// The span views a static array, so it stays valid for the whole run.
std::span<const OnlineSeamRow> OnlineSeamTable() { return kRows; }
