// The start-up sequence (user information, the ticket self-check, the cloud check, the player card
// and a left-over disconnect record) and the two invitation sequences.
#include "netmode/net_seq_init.h"

#include "app/save_data.h"
#include "battle/battle_records.h"
#include "netmode/player_stats.h"
#include "netmode/steam_network_manager.h"
#include "online/net_ctrl.h"
#include "online/network_server.h"
#include "online/networker.h"
#include "online/player_card.h"
#include "online/storage_transfer.h"
#include "online/ticket_manager.h"
#include "platform/online/online_context.h"

namespace net_seq_init {
namespace {

// Message ids of the start-up and the invitation.
enum : int {
  kMsgConnecting = 1,
  kMsgReadingCard = 2,
  kMsgCreatingCard = 3,
  kMsgJoining = 6,
  kMsgFailed = 15,
  kMsgServerBusy = 17,  // the user information failed with server error code 9
  kMsgJoinFailed = 23,
  kMsgReady = 38,
  kMsgAskCreate = 42,
  kMsgConfirmCreate = 44,
  kMsgNotMarked = 45,
  kMsgAskGiveUp = 46,
  kMsgCardError = 58,
};

// The answers of CGameMenu_Network's create set.
enum : int32_t { kAnswerGiveUp = 1, kAnswerCreate = 2 };

bool Closed(const SteamNetworkManager& m) { return m.MessageClosed(); }
bool SaidNo(const SteamNetworkManager& m) { return m.messageWindow.declined != 0; }

// A question step of the card machine: its message on entry, then true once the player closed it.
bool Answered(SteamNetworkManager& m, bool entry, int id, int kind) {
  if (entry) {
    m.ShowNetMessage(id, kind);
    return false;
  }
  return m.MessageClosed();
}

// Hands the local card to user storage as "DCARD.UMS" under a fresh descriptor: the request's
// answer (100 or more: refused).
int WriteLocalCard(NetCtrl& ctrl, GAMESTEAM_COnlineStorageTransfer& transfer) {
  PlayerCardStore& store = ctrl.cardInfo.card;
  ctrl.MakeCardDescriptor(store.descriptor());
  store.UpdateSums();
  return transfer.Write(g_MainSide, store.descriptor(), store.card().bytes, kPlayerCardBytes, kStorageCard);
}

// The poll of that write: -100 running, 0 written, 100 failed. A poll that finds no write of the
// card (-1: the request was never taken) counts as failed, so that nothing goes on as if the card
// were stored.
int PollLocalCardWrite(NetCtrl& ctrl, GAMESTEAM_COnlineStorageTransfer& transfer) {
  const int r = transfer.GetUserManagedStorage()->Poll(ctrl.cardInfo.card.card().bytes);
  return r == -1 ? 100 : r;
}

bool CloudEnabledForAccount() {
  vt::online::OnlineContext* context = vt::online::CurrentContext();
  return context != nullptr && context->platform().cloud().cloudEnabledForAccount();
}

bool PlatformLogOnPending() {
  vt::online::OnlineContext* context = vt::online::CurrentContext();
  return context != nullptr && context->platform().identity().logOnPending();
}

// Why the platform is not logged on, in the player's words; "" while it is (the failure is then
// the service's answer to an order, which has no words of its own).
std::string PlatformLogOnProblem() {
  vt::online::OnlineContext* context = vt::online::CurrentContext();
  if (context == nullptr) return "The online system did not start.";
  const vt::online::Identity& identity = context->platform().identity();
  return identity.loggedOn() ? std::string() : identity.logOnProblem();
}

}  // namespace
}  // namespace net_seq_init

// ---- Init ----------------------------------------------------------------------------------------

void CSteamNetSeqInit::Start(CInformationWindow*) {
  state = 1;
  result = 0;
  outcome = 0;
  cardStep = kCardRead;
  cardStepSeen = 0;
  userInfoDone = 0;
  timeout = kWaitFrames;
  if (NetCtrlSignal* signal = GetNetCtrlSignal()) signal->storageKind = g_MainSide;
  LogNetSeqStart("CSteamNetSeqInit");
  GetSteamNetworkManager().ShowNetMessage(net_seq_init::kMsgConnecting, kNetMessageWait);
}

void CSteamNetSeqInit::Fail(int messageId) {
  // The message's own text says only that it failed; the platform's reason goes beside it.
  GetSteamNetworkManager().ShowNetMessage(messageId, kNetMessageOk, net_seq_init::PlatformLogOnProblem());
  state = 14;
}

bool CSteamNetSeqInit::TimedOut() {
  if (--timeout >= 0) return false;
  Fail();
  return true;
}

void CSteamNetSeqInit::Update() {
  SteamNetworkManager& manager = GetSteamNetworkManager();
  NetCtrl* ctrl = GetNetCtrl();
  NetCtrlSignal* signal = GetNetCtrlSignal();
  GAME_CNetworkServer* server = GetContextNetworkServer();
  GAMESTEAM_COnlineStorageTransfer* transfer = GetOnlineStorageTransfer();
  SteamNetworkTicketManager* tickets = server != nullptr ? server->GetTicketManager() : nullptr;
  // Without an online context nothing below can run: the first step that needs it fails.
  const bool online = ctrl != nullptr && signal != nullptr && server != nullptr && transfer != nullptr;
  switch (state) {
    case 1: {
      const int32_t open = manager.messageWindow.openState;
      if (open == CPauseMenu_Default::kStart || open == CPauseMenu_Default::kOpening) break;
      if (!online) {
        Fail();
        break;
      }
      ctrl->cardInfo.infoState = kNetInfoNone;
      ctrl->cardInfo.Reset();
      ctrl->battle.Reset();
      ctrl->session.Reset();
      // The user-information block's second word carries the main side.
      server->userInfo.secondWord = g_MainSide;
      if (server->OrderGetUserInfoEx() == 0) {
        state = 2;
      } else if (net_seq_init::PlatformLogOnPending()) {
        // A game started to join a lobby comes here on its first frames, possibly before the
        // platform's log-on in the background has ended: the order is made again each frame
        // until it has, within the start-up's wait.
        TimedOut();
      } else {
        Fail();
      }
      break;
    }
    case 2:
      if ((signal->signal[0] & kNetSig0UserInfoDone) != 0) {
        userInfoDone = 1;
        state = 3;
      } else if ((signal->signal[0] & kNetSig0UserInfoFailed) != 0) {
        Fail(server->errorCode == 9 ? net_seq_init::kMsgServerBusy : net_seq_init::kMsgFailed);
      }
      break;
    case 3:
      // The self-check: the user's own ticket checked by the user's own verifier.
      if (tickets == nullptr) {
        Fail();
        break;
      }
      tickets->End(1, NetAddress{});
      timeout = kWaitFrames;
      state = 4;
      break;
    case 4:
      if (tickets->IsResponseReceived() != 0) {
        tickets->Begin(1);
        timeout = kWaitFrames;
        state = 5;
      } else {
        TimedOut();
      }
      break;
    case 5:
      if (tickets->IsResponseReceived() != 0) {
        if (tickets->IsValidated() != 0) {
          tickets->End(1, NetAddress{});
          state = 6;
        } else {
          Fail();
        }
      } else {
        TimedOut();
      }
      break;
    case 6:
      if (transfer->flagWord != 0) {
        state = 8;
      } else {
        timeout = kWaitFrames;
        state = 7;
      }
      break;
    case 7:
      state = 8;
      break;
    case 8:
      signal->cardSharingOn = net_seq_init::CloudEnabledForAccount() ? 1 : 0;
      if (signal->cardSharingOn != 0) {
        state = 10;
      } else {
        // No cloud for this account: the online mode goes on without a card.
        if (QZSTEAM_CNetworker* networker = GetContextNetworker()) {
          networker->ownCardHandle = -1;
          networker->ownCardHandlePending = true;
        }
        manager.ShowNetMessage(net_seq_init::kMsgReady, kNetMessageOk);
        state = 9;
      }
      break;
    case 9:
      if (net_seq_init::Closed(manager)) {
        outcome = 1;
        state = 15;
      }
      break;
    case 10:
      StepCard();
      if (state != 10) break;
      if (cardStep == kCardDone) {
        state = 11;
        transfer->readState = kTransferIdle;
        transfer->writeState = kTransferIdle;
        transfer->removalState = kTransferIdle;
      } else if (cardStep == kCardGivenUp) {
        manager.CloseNetMessage();
        outcome = 3;
        state = 15;
      }
      break;
    case 11: {
      // A disconnect record is left when a rank match was started and not finished.
      const int r = transfer->PollDownload();
      if (r == -100) break;
      if (r == -1) {
        transfer->ReadDisconnectCount(g_MainSide, PlayerCardDescriptor{}, false);
        break;
      }
      if (transfer->disconnectCount > 0) {
        state = 12;
      } else {
        manager.ShowNetMessage(net_seq_init::kMsgReady, kNetMessageOk);
        state = 9;
      }
      break;
    }
    case 12:
      if (result != 12) {
        result = 12;
        // Saturates at kDisconnectCountLimit: a counter at the limit is never wrapped to 0.
        if (uint8_t* stats = GetCardStats(ctrl->cardInfo.card))
          AddDisconnectCount(PlayerStatsBlock(stats, kPlayerStatsBytes), transfer->disconnectCount);
        if (net_seq_init::WriteLocalCard(*ctrl, *transfer) >= 100) {
          Fail();
          break;
        }
        timeout = kWaitFrames;
        break;
      }
      if (TimedOut()) break;
      if (const int r = net_seq_init::PollLocalCardWrite(*ctrl, *transfer); r != -100) {
        if (r < 100)
          state = 13;
        else
          Fail();
      }
      break;
    case 13:
      // Removes "DISCONNECT.UMS" (a write of size 0).
      if (signal->WriteDisconnectRecord(1) == 1) {
        manager.ShowNetMessage(net_seq_init::kMsgReady, kNetMessageOk);
        state = 9;
      }
      break;
    case 14:
      if (net_seq_init::Closed(manager)) {
        manager.messageBlock = 0;
        outcome = 2;
        state = net_seq::kInitDone;
        manager.CloseNetMessage();
      }
      break;
    case 15:
      if (net_seq_init::Closed(manager)) state = net_seq::kInitDone;
      break;
    default:
      break;
  }
}

void CSteamNetSeqInit::StepCard() {
  SteamNetworkManager& manager = GetSteamNetworkManager();
  NetCtrl& ctrl = *GetNetCtrl();
  GAMESTEAM_COnlineStorageTransfer& transfer = *GetOnlineStorageTransfer();
  PlayerCardStore& store = ctrl.cardInfo.card;
  const bool entry = cardStep != cardStepSeen;
  cardStepSeen = cardStep;
  switch (cardStep) {
    case kCardRead:
      if (entry) {
        store.ClearDescriptor();
        ctrl.LoadPlayerCard();
        timeout = kWaitFrames;
        manager.ShowNetMessage(net_seq_init::kMsgReadingCard, kNetMessageWait);
        break;
      }
      if (--timeout < 0) {
        cardStep = kCardError;
        break;
      }
      switch (ctrl.PollPlayerCardRead()) {
        case -100:
          break;
        case 100:
          // No card, or one failing its checks: offer to make one.
          cardStep = kCardAskCreate;
          break;
        case 0: {
          cardStep = g_GameData != nullptr && g_GameData->NetNoticeSeen != 0 ? kCardMarkMade : kCardNotMarked;
          if (QZSTEAM_CNetworker* networker = GetContextNetworker()) {
            networker->ownCardHandle =
                static_cast<int64_t>(transfer.GetUserManagedStorage()->lastSharedHandle);
            networker->ownCardHandlePending = true;
          }
          break;
        }
        default:
          // The service failed or timed out: the card it holds may well be fine, so nothing is
          // offered and nothing is written.
          Fail();
          break;
      }
      break;
    case kCardCreate:
      if (entry) {
        store.card().Reset();
        store.state = kCardCopied;
        const PlayerStatsBlock stats = PlayerCardStats(store.card());
        SetStatsU32(stats, kStatsRatingX100, 150000);
        SetStatsU32(stats, kStatsDeviationX100, 35000);
        if (net_seq_init::WriteLocalCard(ctrl, transfer) >= 100) cardStep = kCardError;
        timeout = kWaitFrames;
        break;
      }
      if (--timeout < 0) {
        cardStep = kCardError;
        break;
      }
      if (const int r = net_seq_init::PollLocalCardWrite(ctrl, transfer); r != -100)
        cardStep = r < 100 ? kCardMarkMade : kCardError;
      break;
    case kCardMarkMade:
      if (entry) {
        // NetNoticeSeen is the configuration's player-card-made flag.
        if (g_GameData != nullptr) {
          g_GameData->NetNoticeSeen = 1;
          SaveGameData();
        }
        break;
      }
      cardStep = kCardDone;
      break;
    case kCardAskCreate:
      if (net_seq_init::Answered(manager, entry, net_seq_init::kMsgAskCreate, kNetMessageYesNo))
        cardStep = net_seq_init::SaidNo(manager) ? kCardAskGiveUp : kCardCreate;
      break;
    case kCardConfirmCreate:
      if (!net_seq_init::Answered(manager, entry, net_seq_init::kMsgConfirmCreate, kNetMessageYesNo)) break;
      if (net_seq_init::SaidNo(manager)) {
        cardStep = kCardRead;
      } else {
        manager.ShowNetMessage(net_seq_init::kMsgCreatingCard, kNetMessageWait);
        cardStep = kCardCreate;
      }
      break;
    case kCardNotMarked:
      if (net_seq_init::Answered(manager, entry, net_seq_init::kMsgNotMarked, kNetMessageCreate)) {
        const int32_t answer = manager.messageWindow.resultValue;
        cardStep = answer == net_seq_init::kAnswerGiveUp   ? kCardAskGiveUp
                   : answer == net_seq_init::kAnswerCreate ? kCardConfirmCreate
                                                           : kCardMarkMade;
      }
      break;
    case kCardAskGiveUp:
      if (net_seq_init::Answered(manager, entry, net_seq_init::kMsgAskGiveUp, kNetMessageYesNo))
        cardStep = net_seq_init::SaidNo(manager) ? kCardRead : kCardGivenUp;
      break;
    case kCardError:
      if (net_seq_init::Answered(manager, entry, net_seq_init::kMsgCardError, kNetMessageOk))
        cardStep = kCardGivenUp;
      break;
    default:
      break;
  }
}

// ---- Invite --------------------------------------------------------------------------------------

void CSteamNetSeqInvite::Start(CInformationWindow*) {
  Arm("CSteamNetSeqInvite");
  GetSteamNetworkManager().ShowNetMessage(net_seq_init::kMsgJoining, kNetMessageWait);
}

void CSteamNetSeqInvite::Update() {
  SteamNetworkManager& manager = GetSteamNetworkManager();
  GAME_CNetworkServer* server = GetContextNetworkServer();
  NetCtrl* ctrl = GetNetCtrl();
  switch (state) {
    case 1:
      if (server != nullptr && ctrl != nullptr) {
        server->PrepareJoinData(ctrl->cardInfo);
        if (server->OrderConnectInvitedEx() == 0) {
          state = 2;
          break;
        }
      }
      manager.ShowNetMessage(net_seq_init::kMsgJoinFailed, kNetMessageOk);
      state = 3;
      break;
    case 2: {
      const uint32_t sig0 = GetNetCtrlSignal()->signal[0];
      if ((sig0 & kNetSig0InvitedDone) != 0) {
        result = 1;
        state = 4;
        manager.CloseNetMessage();
      } else if ((sig0 & kNetSig0InvitedFailed) != 0) {
        manager.ShowNetMessage(JoinFailureMessage(server->errorCode), kNetMessageOk);
        state = 3;
      }
      break;
    }
    case 3:
      if (net_seq_init::Closed(manager)) {
        if (QZSTEAM_CNetworker* networker = GetContextNetworker()) networker->ClearJoinState(0);
        result = 2;
        state = 4;
      }
      break;
    case 4:
      if (net_seq_init::Closed(manager)) state = net_seq::kInviteDone;
      break;
    default:
      break;
  }
}

// ---- InviteBreak ---------------------------------------------------------------------------------

void CSteamNetSeqInviteBreak::Start(CInformationWindow*) { Arm("CSteamNetSeqInviteBreak"); }

void CSteamNetSeqInviteBreak::Update() {
  SteamNetworkManager& manager = GetSteamNetworkManager();
  NetCtrl* ctrl = GetNetCtrl();
  switch (state) {
    case 1:
      if (ctrl != nullptr && ctrl->IsInSession() != 0)
        state = ctrl->OrderBattleStateReset() == 0 ? 2 : 3;
      else
        state = 4;
      break;
    case 2:
      if (GetNetCtrlSignal()->PollBattleStateReset() != -100) state = 3;
      break;
    case 3:
      ctrl->CloseSession();
      ctrl->ResetSession();
      state = 4;
      break;
    case 4:
      state = 5;
      break;
    case 5:
      manager.CloseNetMessage();
      state = 6;
      break;
    case 6:
      if (net_seq_init::Closed(manager)) {
        result = 1;
        state = net_seq::kInviteBreakDone;
      }
      break;
    default:
      break;
  }
}
