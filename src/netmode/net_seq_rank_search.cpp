// The rank match search.
#include "netmode/net_seq_rank_search.h"

#include "Dxtools/Text/fnt_font.h"
#include "app/input/app_joystick.h"
#include "battle/battle_records.h"
#include "netmode/player_stats.h"
#include "netmode/steam_network_manager.h"
#include "online/net_ctrl.h"
#include "online/network_server.h"
#include "online/online_random.h"

namespace net_seq_rank_search {
namespace {
constexpr int kMsgSearching = 8;
constexpr int kMsgCancelling = 9;
constexpr int kMsgFound = 14;
constexpr int kMsgFailed = 20;
constexpr int kRunGate = SteamNetworkManager::kStandbyRunGate;
constexpr int kStopRequest = SteamNetworkManager::kStandbyStopRequest;
constexpr int kPauseRequest = SteamNetworkManager::kStandbyPauseRequest;

constexpr const char* kTextsEnglish[4] = {"Matching...", "Matching", "Matching.", "Matching.."};
constexpr const char* kTextsJapanese[4] = {"マッチング中", "マッチング中・", "マッチング中・・",
                                           "マッチング中・・・"};

RankSearchLocal LocalValues() {
  RankSearchLocal local;
  if (const NetCtrl* ctrl = GetNetCtrl()) {
    local.userId = ctrl->cardInfo.userId;
    local.area = ctrl->cardInfo.country;
  }
  local.mainSide = g_MainSide;
  local.incompleter = IsIncompleter(GetLocalCardStats());
  return local;
}

uint32_t SignalWord0() {
  const NetCtrlSignal* signal = GetNetCtrlSignal();
  return signal != nullptr ? signal->signal[0] : 0;
}
}  // namespace
}  // namespace net_seq_rank_search

using namespace net_seq_rank_search;

std::mt19937 CSteamNetSeqRankSearch::MakeRandom(uint32_t draw, uint64_t userId) {
  std::seed_seq seed{draw, static_cast<uint32_t>(userId), static_cast<uint32_t>(userId >> 32)};
  return std::mt19937(seed);
}

bool CSteamNetSeqRankSearch::InStandby() {
  const SteamNetworkManager& m = GetSteamNetworkManager();
  return m.standbySearchActive != 0 || m.roomWaitActive != 0;
}

void CSteamNetSeqRankSearch::Reset() {
  state = 0;
  result = 0;
  phase = kPhaseSearch;
  criteria = {};
  frames = 0;
  step = 0;
}

void CSteamNetSeqRankSearch::Start(CInformationWindow*) {
  LogNetSeqStart("CSteamNetSeqRankSearch");
  state = kCreate;
  result = 0;
  phase = kPhaseSearch;
  // "ANYONE" searches at the widest level from the start and never counts its searches down.
  widening = g_RankSearchSettings.rankPointRange == kRankRangeAnyone ? 3 : 0;
  choice = {};
  searchesLeft = waitLeft = 0;
  joined = error = cancel = found = 0;
  criteria = {};
  frames = 0;
  minSearches = 1;
  maxSearches = 3;
  minWait = 500;
  maxWait = 700;
  maxWidening = 3;
  criteria.ownPoints = LocalRankPoints(GetLocalCardStats());
  const NetCtrl* ctrl = GetNetCtrl();
  random = MakeRandom(DrawRandom32(), ctrl != nullptr ? ctrl->cardInfo.userId : 0);
  if (!InStandby()) GetSteamNetworkManager().ShowNetMessage(kMsgSearching, kNetMessageWait);
  textIndex = 0;
  textCount = 4;
  textPeriod = 120;
  const bool english = vt::text::MessageLanguageIsEnglish();
  for (int i = 0; i < 4; ++i) texts[i] = english ? kTextsEnglish[i] : kTextsJapanese[i];
  holdFrames = 60;
}

void CSteamNetSeqRankSearch::Update() {
  bool cancelPressed = false;
  if (!InStandby() && g_AppJoystick != nullptr) {
    int direction = 0;
    uint32_t pressed = 0, held = 0;
    g_AppJoystick->GetMenuInput(g_MainSide & 3, &direction, &pressed, &held, 0);
    cancelPressed = (pressed & 2) != 0;
  }
  Step(cancelPressed);
}

void CSteamNetSeqRankSearch::Pause() {
  phase = kPhasePause;
  waitLeft = minWait + Draw31() % (maxWait - minWait + 1);
}

// The criteria of the current widening level, before every lobby order.
void CSteamNetSeqRankSearch::Refresh() {
  criteria = ComputeCriteria(criteria.ownPoints, g_RankSearchSettings, widening);
}

// Somebody joined the own lobby or the own join went through.
void CSteamNetSeqRankSearch::Reached() {
  SteamNetworkManager& m = GetSteamNetworkManager();
  state = kFinish;
  result = kFoundRoom;
  if (InStandby())
    m.ShowNetMessage(kMsgFound, kNetMessageWait);
  else
    m.CloseNetMessage();
}

void CSteamNetSeqRankSearch::Hosting() {
  SteamNetworkManager& m = GetSteamNetworkManager();
  if (joined != 0) {
    Reached();
    return;
  }
  if (cancel != 0) {
    state = kClose;
    if (!InStandby()) m.ShowNetMessage(kMsgCancelling, kNetMessageWait);
    return;
  }
  if (searchesLeft <= 0) {
    // Nothing at this level: close the lobby and open it again wider.
    ++widening;
    state = kClose;
    return;
  }
  GAME_CNetworkServer* server = GetContextNetworkServer();
  const uint32_t w = SignalWord0();
  switch (phase) {
    case kPhaseSearch:
      Refresh();
      if (server != nullptr && SearchLobbies(*server, criteria, LocalValues()) != 0) {
        phase = kPhaseWaitSearch;
      } else {
        error = 1;
        state = kClose;
      }
      break;
    case kPhaseWaitSearch:
      if ((w & kNetSig0SearchDone) != 0) {
        const NetCtrl* ctrl = GetNetCtrl();
        if (server == nullptr || ctrl == nullptr || server->validResults <= 0) {
          Pause();
        } else if (RankCandidates(*server, criteria, ctrl->cardInfo, server->validResults, choice) != 0) {
          phase = kPhaseWaitPings;
        } else if (choice.chosen >= 0) {
          found = 1;
          state = kClose;
        } else {
          Pause();
        }
      } else if ((w & kNetSig0SearchFailed) != 0) {
        error = 1;
        state = kClose;
      }
      break;
    case kPhaseWaitPings:
      if (server == nullptr || PickByPing(*server, criteria, choice) == 0) break;
      if (choice.chosen >= 0) {
        found = 1;
        state = kClose;
      } else {
        Pause();
      }
      break;
    case kPhasePause:
      if (--waitLeft < 0) {
        if (widening < maxWidening) --searchesLeft;
        phase = kPhaseSearch;
      }
      break;
    default:
      break;
  }
}

void CSteamNetSeqRankSearch::Step(bool cancelPressed) {
  SteamNetworkManager& m = GetSteamNetworkManager();
  const bool standby = InStandby();
  int32_t* context = m.standbyContext;
  // The standby search waits for the first training battle.
  if (standby && context[kRunGate] == 0) return;
  ++frames;
  const uint32_t w = SignalWord0();
  // The joined signal belongs to the own lobby: it begins clear with the create order and ends
  // with the close. Until the close is ordered, the lobby takes joiners.
  if (state == kWaitCreate || state == kHosting || state == kClose) {
    const NetCtrlSignal* signal = GetNetCtrlSignal();
    if (signal != nullptr && signal->memberJoined != 0) {
      joined = 1;
    } else if (state != kClose && !standby && frames % textPeriod == 0) {
      textIndex = (frames / textPeriod) % textCount;
      m.ShowNetText(texts[textIndex]);
    }
  }
  if (cancel == 0) {
    if (!standby)
      cancel = cancelPressed ? 1 : 0;
    else
      cancel = context[kStopRequest] != 0 || context[kPauseRequest] != 0 ? 1 : 0;
  }
  GAME_CNetworkServer* server = GetContextNetworkServer();
  switch (state) {
    case kCreate:
      if (standby) {
        if (context[kStopRequest] != 0) {
          context[kRunGate] = context[kStopRequest] = 0;
          state = kDone;  // outcome 0: the manager does not act on it
          return;
        }
        if (context[kPauseRequest] != 0) {
          // Waits here until the next training battle starts.
          context[kRunGate] = context[kPauseRequest] = 0;
          return;
        }
        cancel = 0;
      }
      Refresh();
      if (server != nullptr) server->errorCode = 0;
      // What the search saw of its last lobby's joiners is that lobby's: each lobby starts with none.
      joined = 0;
      state = server != nullptr && CreateLobby(*server, criteria, LocalValues()) != 0 ? kWaitCreate : kError;
      break;
    case kWaitCreate:
      if ((w & kNetSig0CreateDone) != 0) {
        searchesLeft = minSearches + Draw31() % (maxSearches - minSearches + 1);
        if (Draw31() % 2 != 0)
          Pause();
        else
          phase = kPhaseSearch;
        found = 0;
        state = kHosting;
      } else if ((w & kNetSig0CreateFailed) != 0) {
        state = kError;
      }
      break;
    case kHosting:
      Hosting();
      break;
    case kClose:
      // A player admitted after the search decided to close its lobby (to widen, or to join one it
      // found) is met rather than sent away, unless the player cancels.
      if (joined != 0 && cancel == 0) {
        Reached();
        break;
      }
      if (server != nullptr && server->OrderCloseSessionEx() == 0) {
        state = kWaitClose;
      } else {
        error = 1;
        state = kError;
      }
      break;
    case kWaitClose:
      if ((w & kNetSig0CloseFailed) != 0) error = 1;
      if ((w & (kNetSig0CloseDone | kNetSig0CloseFailed)) != 0) state = error != 0 ? kError : kAfterClose;
      break;
    case kAfterClose: {
      // The closing host uploads its player card first.
      const NetCtrlSignal* signal = GetNetCtrlSignal();
      if (signal != nullptr && signal->cardUploadPending != 0) break;
      if (cancel != 0) {
        if (standby) {
          state = kCreate;  // where the stop or pause request is acted on
        } else {
          state = kFinish;
          result = kCancelled;
          m.CloseNetMessage();
        }
      } else {
        state = found != 0 ? kJoin : kCreate;
      }
      break;
    }
    case kJoin: {
      const NetCtrl* ctrl = GetNetCtrl();
      if (server != nullptr && ctrl != nullptr &&
          JoinLobby(*server, ctrl->cardInfo, g_MainSide, choice.chosen) != 0) {
        state = kWaitJoin;
      } else {
        error = 1;
        state = kError;
      }
      break;
    }
    case kWaitJoin:
      if ((w & kNetSig0ConnectDone) != 0) {
        Reached();
      } else if ((w & kNetSig0ConnectFailed) != 0) {
        // Not an error: the lobby may have filled or closed meanwhile; host again.
        found = 0;
        state = kCreate;
      }
      break;
    case kError:
      if (standby) {
        error = 0;
        state = kCreate;
      } else {
        m.ShowNetMessage(kMsgFailed, kNetMessageOk);
        state = kErrorMessage;
      }
      break;
    case kErrorMessage:
      if (m.MessageClosed()) {
        m.messageBlock = 0;
        state = kDone;
        result = kFailed;
      }
      break;
    case kFinish:
      if (standby) {
        if (holdFrames > 0) --holdFrames;
        // Closed each frame until it is (a closed window is not opened again to be closed).
        if (holdFrames == 0 && !m.MessageClosed()) m.CloseNetMessage();
      }
      if (m.MessageClosed()) state = kDone;
      break;
    default:
      break;
  }
}
