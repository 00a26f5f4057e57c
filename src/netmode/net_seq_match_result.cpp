// The after-match sequence.
#include "netmode/net_seq_match_result.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "app/lib_debug.h"
#include "app/run_report.h"
#include "app/save_data.h"
#include "battle/round_flow.h"
#include "netmode/menu_snapshots.h"
#include "netmode/rank_match_seams.h"
#include "netmode/rank_record.h"
#include "netmode/steam_network_manager.h"
#include "online/achievements.h"
#include "online/leaderboard_ranking.h"
#include "online/net_ctrl.h"
#include "online/peer_waits.h"
#include "online/player_card.h"
#include "online/storage_transfer.h"
#include "platform/online/online_context.h"
#include "scene/online_mode_manager.h"

// The room's honest road back counts the after-match storage's waits that a member without a seat
// takes after its battle: the grace frames, the disconnect record's removal at its bound and a frame
// for each other step (the after-match test measures the whole).
static_assert(CSteamNetSeqMatchResultOnline::kGraceFrames +
                  CSteamNetSeqMatchResultOnline::kStorageWaitFrames <
              kNetAfterMatchStorageFrames);

namespace after_match {
namespace {

// The online-mode manager's net mode (the game's is the SteamNetworkManager).
int32_t NetMode() { return GetOnlineModeManager().NetMode(); }
bool RankMatchOver() { return NetMode() == kNetModeRankMatchOver; }

// The room a member's match goes back to has ended under it: its host closed it (the session is
// closing) or was lost (the session is gone).
bool RoomGone(const NetCtrl* ctrl) {
  return ctrl == nullptr || ctrl->session.phase == kNetPhaseNone || ctrl->session.phase == kNetPhaseClosing;
}

bool CloudEnabledForAccount() {
  vt::online::OnlineContext* context = vt::online::CurrentContext();
  return context != nullptr && context->platform().cloud().cloudEnabledForAccount();
}

// The service clock's seconds: the time a stamped card carries.
uint64_t ServiceSeconds() {
  vt::online::OnlineContext* context = vt::online::CurrentContext();
  return context != nullptr ? context->platform().utils().serverTime() : 0;
}

// The local member's side when it fights (0 or 1), else -1.
int LocalBattlerSide(const NetCtrl& ctrl) {
  const NetPeer* local = ctrl.session.local;
  if (local == nullptr || (local->status.flags & kNetPeerBattler) == 0) return -1;
  return local->status.flags & 1;
}

void PutU64(uint8_t* at, uint64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// One side's row of the member snapshots: its statistics block (null without a usable card) and
// whether the member has a card reference.
struct SideRow {
  bool found = false;
  uint8_t* block = nullptr;
  int32_t hasCardReference = 0;
};

}  // namespace
}  // namespace after_match

// ---- Storage ------------------------------------------------------------------------------------

int AfterMatchStorage::RemoveDisconnectRecord(int rankMatch) {
  NetCtrlSignal* signal = GetNetCtrlSignal();
  return signal != nullptr ? signal->WriteDisconnectRecord(rankMatch) : 1;
}

int AfterMatchStorage::PollStorage() {
  GAMESTEAM_COnlineStorageTransfer* t = GetOnlineStorageTransfer();
  return t != nullptr ? t->GetUserManagedStorage()->Poll(nullptr) : 100;
}

void AfterMatchStorage::RearmRemoval() {
  if (GAMESTEAM_COnlineStorageTransfer* t = GetOnlineStorageTransfer())
    t->readState = t->writeState = t->removalState = kTransferIdle;
}

int AfterMatchStorage::UploadScore(GAMESTEAM_CRanking& ranking, const ScoreUploadRequest& request) {
  QZSTEAM_CRankingWriter* writer = ranking.GetWriter();
  return writer != nullptr ? writer->Upload(&request) : 100;
}

int AfterMatchStorage::PollScore(GAMESTEAM_CRanking& ranking) {
  QZSTEAM_CRankingWriter* writer = ranking.GetWriter();
  return writer != nullptr ? writer->Poll() : 100;
}

int AfterMatchStorage::WriteLocalCard() {
  NetCtrl* ctrl = GetNetCtrl();
  GAMESTEAM_COnlineStorageTransfer* t = GetOnlineStorageTransfer();
  if (ctrl == nullptr || t == nullptr) return 100;
  PlayerCardStore& store = ctrl->cardInfo.card;
  return t->Write(GetNetCtrlSignal()->storageKind, store.descriptor(), store.card().bytes, kPlayerCardBytes,
                  kStorageCard);
}

int AfterMatchStorage::PollLocalCardWrite() {
  NetCtrl* ctrl = GetNetCtrl();
  GAMESTEAM_COnlineStorageTransfer* t = GetOnlineStorageTransfer();
  if (ctrl == nullptr || t == nullptr) return 100;
  // A poll that finds no write of the card (-1) counts as failed: nothing goes on as if the card
  // were stored.
  const int r = t->GetUserManagedStorage()->Poll(ctrl->cardInfo.card.card().bytes);
  return r == -1 ? 100 : r;
}

// ---- The sequence -------------------------------------------------------------------------------

CSteamNetSeqMatchResultOnline::CSteamNetSeqMatchResultOnline() = default;
CSteamNetSeqMatchResultOnline::~CSteamNetSeqMatchResultOnline() = default;

void CSteamNetSeqMatchResultOnline::SetStorage(AfterMatchStorage* storage) {
  storage_ = storage != nullptr ? storage : &defaultStorage_;
}

void CSteamNetSeqMatchResultOnline::Reset() {
  state = kWatching;
  result = 0;
  resultsStored = 0;
  if (NetCtrl* ctrl = GetNetCtrl()) ctrl->FinishBattle();
  uploadStep = kStepCheckCloud;
  uploadStepSeen = 0;
  if (!ranking) ranking = std::make_unique<GAMESTEAM_CRanking>();
  graceFrames = kGraceFrames;
  uploadAttempts = kStoreAttempts;
  saveAttempts = kStoreAttempts;
  stepWait = 0;
  cardSaveFailed = 0;
  failureShown = 0;
  TallyMatch();
  step = 0;
}

void CSteamNetSeqMatchResultOnline::TallyMatch() {
  TallyMatchWith(GetNetCtrl(), after_match::NetMode(), after_match::CloudEnabledForAccount());
}

void CSteamNetSeqMatchResultOnline::TallyMatchWith(NetCtrl* ctrl, int32_t mode, bool cloudEnabled) {
  // The rows start empty for every match: a match that cannot be tallied shows no numbers rather
  // than the previous match's.
  for (NetMatchResultRow& row : rows_.rows) row = {static_cast<uint32_t>(-1), 0, 0};
  if (ctrl == nullptr) return;
  after_match::SideRow sides[2];
  if (mode == kNetModeRankMatch || mode == kNetModeRankMatchOver) {
    MatchMemberRow rows[2];
    SnapshotRoomMembers(*ctrl, rows);
    for (const MatchMemberRow& r : rows) {
      if (r.side != 0 && r.side != 1) continue;
      sides[r.side] = {true, MemberCardStats(*ctrl, r.cardStore), r.hasCardReference};
    }
    rankMatch = 1;
  } else {
    LobbyDetails details;
    SnapshotLobbyDetails(*ctrl, details, false);
    for (const LobbyMemberRow& r : details.members) {
      if (r.present == 0 || (r.side != 0 && r.side != 1)) continue;
      sides[r.side] = {true, MemberCardStats(*ctrl, r.cardStore), r.hasCardReference};
    }
    rankMatch = 0;
  }
  const int local = after_match::LocalBattlerSide(*ctrl);
  // An opponent who handed a rank match back first has left the lobby, and a winner demo that
  // started late finds only its own player's row: the opponent's side is tallied on an empty
  // block, as a side without a card, and nothing of it is kept (its card is its own to save).
  if (rankMatch != 0 && local >= 0 && sides[local].found) sides[1 - local].found = true;
  if (!sides[0].found || !sides[1].found) return;
  // A side without a usable card works on an empty block, never on the last match's.
  for (int k = 0; k < 2; ++k) {
    if (sides[k].block != nullptr)
      std::memcpy(stats[k], sides[k].block, kPlayerStatsBytes);
    else
      std::memset(stats[k], 0, kPlayerStatsBytes);
  }

  NetMatchSide& side0 = GetNetMatchSide(0);
  NetMatchSide& side1 = GetNetMatchSide(1);
  side0.notWon = g_MatchWinnerSide == 0 ? 0 : 1;
  side1.notWon = g_MatchWinnerSide == 1 ? 0 : 1;

  bool eligible[2] = {true, true};
  if (local >= 0) eligible[local] = sides[local].hasCardReference != 0 && cloudEnabled;

  for (int k = 0; k < 2; ++k) {
    const NetMatchSide& ms = GetNetMatchSide(k);
    const RankRecord& record = GetRankRecord(k);
    MatchTally tally;
    tally.characterIndex = NetCharaIndex(ms.character);
    tally.notWon = ms.notWon;
    tally.tallyA = ms.tallies[0];
    tally.tallyB = ms.tallies[1];
    tally.rankPoints = eligible[k] ? record.points : record.startPoints;
    // Through the card's clamps: a forged rating never wraps the word.
    tally.ratingX100 = static_cast<int32_t>(CardRatingX100(record.rating));
    tally.deviationX100 = static_cast<int32_t>(CardDeviationX100(record.deviation));
    tally.rankClass = static_cast<int16_t>(record.rankClass);
    const PlayerStatsBlock block(stats[k], kPlayerStatsBytes);
    if (eligible[k]) {
      if (rankMatch != 0)
        AddMatchToPlayerStats(block, tally);
      else
        AddPlayerMatchToPlayerStats(block, tally);
      if (sides[k].block != nullptr) std::memcpy(sides[k].block, stats[k], kPlayerStatsBytes);
    }
    NetMatchResultRow& row = rows_.rows[k];
    row.character = static_cast<uint32_t>(tally.characterIndex);
    // In 64 bits: the records hold what the cards said, and a card is not to be trusted.
    const int64_t change = eligible[k] ? int64_t{record.points} - record.startPoints : 0;
    row.pointChange = static_cast<int32_t>(std::clamp<int64_t>(change, INT32_MIN, INT32_MAX));
    row.points = static_cast<uint32_t>(tally.rankPoints);
    // Both machines tally both sides: their reports' rows are the same line for line.
    vt::e2e::Report("net_match_result", {vt::e2e::ReportField::Num("side", k),
                                         vt::e2e::ReportField::Num("character", tally.characterIndex),
                                         vt::e2e::ReportField::Num("change", row.pointChange),
                                         vt::e2e::ReportField::Num("points", row.points),
                                         vt::e2e::ReportField::Num("rating_x100", tally.ratingX100),
                                         vt::e2e::ReportField::Num("deviation_x100", tally.deviationX100)});
  }

  // The local player's achievements from its counts after the match; the queue lets each id
  // through only in the net modes it belongs to (player matches 50, rank matches 51 and 52).
  if (local >= 0) {
    const ConstPlayerStatsBlock own(stats[local], kPlayerStatsBytes);
    if (GetStatsU32(own, kStatsPlayerPlayed) > 0) QueueAchievement(50);
    const uint32_t rankWins = GetStatsU32(own, kStatsRankWon);
    if (rankWins > 0) QueueAchievement(51);
    if (rankWins >= 50) QueueAchievement(52);
  }
}

int CSteamNetSeqMatchResultOnline::CheckAfterMatchConnection() {
  NetCtrl* ctrl = GetNetCtrl();
  NetCtrlSignal* signal = GetNetCtrlSignal();
  SteamNetworkManager& manager = GetSteamNetworkManager();
  const bool rank = after_match::RankMatchOver();
  const uint32_t sig0 = signal != nullptr ? signal->signal[0] : 0;
  const bool noSession = ctrl == nullptr || ctrl->IsInSession() == 0 || ctrl->session.local == nullptr;
  auto battlerLost = [&] {
    for (int side = 0; side < 2; ++side) {
      const NetPeer* b = ctrl->session.battler[side];
      if (b == nullptr || b->state == 0) return true;
    }
    return false;
  };
  int message = 0;
  if (rank) {
    // After a rank match the opponent's seat empties because the opponent handed the match back
    // first and left the lobby. Each game stores its own player's results: one that runs behind
    // (its winner demo started late on a loaded machine) is neither told the opponent left nor
    // kept from storing them, which would also leave its disconnect record to be charged. The
    // silence and the loss of the own session still end the match here.
    if ((sig0 & (kNetSig0HostSilentLeft | kNetSig0MemberSilentDropped)) != 0)
      message = 27;
    else if (noSession)
      message = 28;
  } else {
    if ((sig0 & kNetSig0HostSilentLeft) != 0)
      message = 29;
    else if (noSession)
      message = RoomLostMessage(signal);
    else if (ctrl->HasBattlers() == 0 || battlerLost())
      message = 32;
  }
  if (message == 0) return 0;
  manager.ShowNetMessage(message, kNetMessageOk);
  return 1;
}

void CSteamNetSeqMatchResultOnline::StampCards() {
  NetCtrl* ctrl = GetNetCtrl();
  if (ctrl == nullptr) return;
  NetSession& s = ctrl->session;
  const bool rank = after_match::RankMatchOver();
  const uint64_t now = after_match::ServiceSeconds();
  for (int i = 0; i < kNetMaxPeers; ++i) {
    const NetPeer& peer = s.peers[i];
    if (!peer.IsConnected()) continue;
    PlayerCardStore& store = ctrl->memberCards[i];
    // Only a card that was read is stamped: an empty store's card would otherwise be given a
    // time and, for the local member, copied over the player's own card.
    uint8_t* block = GetCardStats(store);
    if (block == nullptr) continue;
    if (rank && (peer.status.flags & kNetPeerBattler) != 0) {
      // The count comes from the peer: anything past the record's 0-5 is taken as 5.
      const uint32_t reported = std::min<uint32_t>(peer.status.disconnectCount, kDisconnectCountMax);
      AddDisconnectCount(PlayerStatsBlock(block, kPlayerStatsBytes), reported);
    }
    after_match::PutU64(store.card().bytes + 8, now);
    store.UpdateSums();
    // The player's own card takes the stamped copy. The copy compares the time fields only, and a
    // second match stamped within the same second of the service clock would keep the old
    // numbers: the card is then copied as it stands.
    PlayerCardStore& own = ctrl->cardInfo.card;
    if (&peer == s.local && own.HasValidCard() && own.CopyFrom(store) == 0 && !own.ReadInFlight())
      own.card() = store.card();
  }
}

void CSteamNetSeqMatchResultOnline::GoTo(int32_t next) {
  uploadStep = next;
  stepWait = 0;
}

bool CSteamNetSeqMatchResultOnline::WaitedTooLong(const char* what) {
  if (++stepWait <= kStorageWaitFrames) return false;
  DebugPrint("after-match: %s still busy after %d frames, going on\n", what, kStorageWaitFrames);
  return true;
}

TextureHandle* CSteamNetSeqMatchResultOnline::NameTexture(int side) {
  if (side != 0 && side != 1) return nullptr;
  return GetSteamNetworkManager().nameTextures[side];
}

int CSteamNetSeqMatchResultOnline::SaveLocalCard() {
  NetCtrl* ctrl = GetNetCtrl();
  if (ctrl == nullptr) return 0;
  PlayerCardStore& store = ctrl->cardInfo.card;
  store.descriptor() =
      PlayerCardDescriptor::FromUser(ctrl->cardInfo.userId, ctrl->cardInfo.name);  // the rest zero
  store.UpdateSums();
  lastSaveAnswer = storage_->WriteLocalCard();
  return lastSaveAnswer == 0 ? 1 : 0;
}

int CSteamNetSeqMatchResultOnline::PollLocalCardSave() {
  lastSaveAnswer = storage_->PollLocalCardWrite();
  return lastSaveAnswer == -100 ? 0 : 1;
}

void CSteamNetSeqMatchResultOnline::StepStoringMachine() {
  NetCtrl* ctrl = GetNetCtrl();
  NetCtrlSignal* signal = GetNetCtrlSignal();
  SteamNetworkManager& manager = GetSteamNetworkManager();
  const bool rank = after_match::RankMatchOver();
  const int local = ctrl != nullptr ? after_match::LocalBattlerSide(*ctrl) : -1;
  const bool entry = uploadStep != uploadStepSeen;
  uploadStepSeen = uploadStep;
  switch (uploadStep) {
    case kStepCheckCloud:
      if (signal != nullptr && signal->cardSharingOn != 0 && after_match::CloudEnabledForAccount()) {
        GoTo(kStepRemoveRecord);
      } else if (local >= 0) {
        manager.ShowNetMessage(kMsgCloudOff, kNetMessageOk);
        GoTo(kStepCloudOffMessage);
      } else {
        GoTo(kStepDone);
      }
      break;
    case kStepCloudOffMessage:
      if (manager.MessageClosed()) GoTo(kStepDone);
      break;
    case kStepRemoveRecord:
      if (storage_->RemoveDisconnectRecord(rank ? 1 : 0) != 1) {
        if (WaitedTooLong("the disconnect record's removal")) GoTo(rank ? kStepUploadScore : kStepSaveCard);
        break;
      }
      if (rank) {
        --uploadAttempts;
        GoTo(kStepPollRemoval);
      } else {
        GoTo(kStepSaveCard);
      }
      break;
    case kStepPollRemoval: {
      const int r = storage_->PollStorage();
      if (r == -100) {
        if (WaitedTooLong("the disconnect record's removal")) GoTo(kStepUploadScore);
        break;
      }
      if (r >= 100) {
        storage_->RearmRemoval();
        if (uploadAttempts <= 0) {
          DebugPrint("after-match: the disconnect record could not be removed\n");
          GoTo(kStepUploadScore);
        } else {
          GoTo(kStepRemoveRecord);
        }
        break;
      }
      GoTo(kStepUploadScore);
      break;
    }
    case kStepUploadScore: {
      bool goOn = false;
      if (entry) {
        if (local >= 0 && rank && ctrl != nullptr) {
          const ConstPlayerStatsBlock own(stats[local], kPlayerStatsBytes);
          RankScoreInput input;
          input.character = static_cast<uint8_t>(rows_.rows[local].character & 0xFF);
          input.bestValue = 0;
          // The win rate goes up as a whole percentage, truncated.
          input.winRate = static_cast<int64_t>(GetWinRate(own));
          input.secondPoints = static_cast<uint32_t>(rows_.rows[local].pointChange);
          input.points = GetStatsU32(own, kStatsRankPoints);
          input.counter = GetStatsU32(own, kStatsDisconnects);
          ScoreUploadRequest request;
          const ScoreUploadRequest* made = ranking->MakeRankMatchUpload(input, &request, ctrl->session.local);
          goOn = made == nullptr || storage_->UploadScore(*ranking, *made) != 0;
        } else {
          goOn = true;
        }
      } else {
        goOn = storage_->PollScore(*ranking) != -100 || WaitedTooLong("the score upload");
      }
      if (goOn) GoTo(rank ? kStepRankPause1 : kStepSaveCard);
      break;
    }
    case kStepRankPause1:
      GoTo(kStepRankPause2);
      break;
    case kStepRankPause2:
      GoTo(kStepSaveCard);
      break;
    case kStepSaveCard:
      if (local < 0) {
        GoTo(kStepMarkCardMade);
        break;
      }
      if (entry) {
        if (SaveLocalCard() == 1) {
          stepWait = 0;
          break;
        }
        // After a player match the record's removal goes on to here without waiting for its end:
        // a storage still busy with it (-100) is asked again next frame, within the storage wait,
        // without using up an attempt.
        if (lastSaveAnswer == -100 && !WaitedTooLong("the storage, for the card save")) {
          uploadStepSeen = 0;  // the entry runs again next frame
          break;
        }
      } else if (PollLocalCardSave() == 0) {
        if (!WaitedTooLong("the card save")) break;
        // The write still runs: another request would be refused behind it, so this is the last.
        saveAttempts = 1;
        lastSaveAnswer = 100;
      }
      if (lastSaveAnswer == 0) {
        GoTo(kStepMarkCardMade);
        break;
      }
      // Refused or failed: tried again like the record's removal. After the last attempt the new
      // card stays in the local store (the next save carries it) and the card-made flag is left
      // as it was.
      if (--saveAttempts > 0) {
        uploadStepSeen = 0;  // the entry runs again next frame
        stepWait = 0;
        break;
      }
      DebugPrint("after-match: the card could not be saved (answer %d)\n", lastSaveAnswer);
      cardSaveFailed = 1;
      GoTo(kStepDone);
      break;
    case kStepMarkCardMade:
      if (entry) {
        if (g_GameData != nullptr) {
          // NetNoticeSeen is the configuration's player-card-made flag.
          g_GameData->NetNoticeSeen = 1;
          SaveGameData();
        }
        break;
      }
      GoTo(kStepDone);
      break;
    default:
      break;
  }
}

void CSteamNetSeqMatchResultOnline::TellRoomEndWhileStoring() {
  // After a rank match each member ends the room itself: nothing to tell.
  if (failureShown != 0 || after_match::RankMatchOver()) return;
  const NetCtrl* ctrl = GetNetCtrl();
  NetCtrlSignal* signal = GetNetCtrlSignal();
  if (ctrl == nullptr || signal == nullptr) return;
  // On the after-match a member leaves its player room only when the room ended under it: its host
  // closed it, or was lost.
  if ((signal->signal[0] & kNetSig0HostSilentLeft) == 0 && !after_match::RoomGone(ctrl)) return;
  GetSteamNetworkManager().ShowNetMessage(RoomLostMessage(signal), kNetMessageOk);
  failureShown = 1;
}

int CSteamNetSeqMatchResultOnline::RoomEnded() {
  if (state != net_seq::kMatchResultDone || after_match::RankMatchOver()) return 0;
  return after_match::RoomGone(GetNetCtrl()) ? 1 : 0;
}

void CSteamNetSeqMatchResultOnline::HandBack() {
  NetCtrl* ctrl = GetNetCtrl();
  NetCtrlSignal* signal = GetNetCtrlSignal();
  if (ctrl == nullptr || signal == nullptr) {
    result = 2;
    state = net_seq::kMatchResultDone;
    return;
  }
  auto answered = [&] {
    const int poll = signal->PollBattleStateReset();
    if (poll == -100) return false;
    if (poll == -1) {
      ctrl->OrderBattleStateReset();
      return false;
    }
    return true;
  };
  if (after_match::RankMatchOver()) {
    if (!answered()) return;
    result = 1;
    state = net_seq::kMatchResultDone;
    ctrl->CloseSession();
  } else if (!after_match::RoomGone(ctrl) && ctrl->session.local != nullptr) {
    // A member leaving the room (its host closed it or went away meanwhile) has no room to go
    // back to: it ends here, as one whose session is already gone.
    if (!answered()) return;
    ctrl->UpdateSeatsAfterBattle(g_MatchWinnerSide == 0 ? 0 : g_MatchWinnerSide == 1 ? 1 : -1);
    ctrl->ReturnToRoom();
    state = net_seq::kMatchResultDone;
    result = (ctrl->session.room.roomFlags & 0x2) != 0 ? 3 : 2;
    DebugPrint("after-match: the match is handed back to the room\n");
  } else {
    ctrl->ResetSession();
    if (failureShown == 0) GetSteamNetworkManager().ShowNetMessage(RoomLostMessage(signal), kNetMessageOk);
    state = kAcknowledge;
  }
}

void CSteamNetSeqMatchResultOnline::Update() {
  switch (state) {
    case kWatching:
      if (--graceFrames >= 0) {
        if (CheckAfterMatchConnection() != 0) {
          failureShown = 1;
          state = kHandBack;
        }
      } else {
        state = kStamping;
      }
      break;
    case kStamping:
      StampCards();
      GetSteamNetworkManager().ShowNetMessage(kMsgStoring, kNetMessageWait);
      state = kStoring;
      break;
    case kStoring:
      StepStoringMachine();
      TellRoomEndWhileStoring();
      if (uploadStep == kStepDone) {
        // The storing's own wait popup closes; a room's end told meanwhile stays for its OK.
        if (failureShown == 0) GetSteamNetworkManager().CloseNetMessage();
        state = kHandBack;
        resultsStored = 1;
      }
      break;
    case kHandBack:
      HandBack();
      break;
    case kAcknowledge:
      if (GetSteamNetworkManager().MessageClosed()) {
        state = net_seq::kMatchResultDone;
        result = 2;
      }
      break;
    default:
      break;
  }
}

CSteamNetSeqMatchResultOnline& GetOnlineMatchResultSeq() {
  static CSteamNetSeqMatchResultOnline seq;
  return seq;
}

void InstallNetMatchResultSeq() { SetNetMatchResultSeq(&GetOnlineMatchResultSeq()); }
