// The after-match sequence of an online match. The winner demo arms it on entry and steps it
// every frame: it works out both sides' new card statistics and the result rows the demo shows,
// watches the connection for half a second, stamps the members' cards, removes the disconnect
// record, uploads the rank-match score, saves the local card, and hands the match back to the
// session server (closing the session after a rank match, back to the room after a player match).
//
// Both players' machines tally both sides from the same rank records (the battle applied both
// from the same rounds, in single precision without floating contraction), so the result rows of
// the two machines are the same. A card save is tried five times; when the last fails the new card
// stays in the local store for the next save and the card-made flag is left alone, while the
// results count as stored (the rows are right and the match goes on to be handed back).
//
// The two games run their sequences apart: after a rank match the one that finishes first hands
// the match back and leaves the lobby, maybe while the other is still watching the connection or
// has not begun. The opponent's empty seat is then the match's normal end, not a failure, and the
// late game tallies and stores its own player's results as usual.
#pragma once

#include <cstdint>
#include <memory>

#include "netmode/net_seq_base.h"
#include "netmode/player_stats.h"
#include "scene/online_match.h"

class GAMESTEAM_CRanking;
class NetCtrl;
struct ScoreUploadRequest;

// The storage work of the storing machine: the disconnect record's removal, the score upload and
// the card write. The default talks to the current context's storage transfer and ranking writer;
// tests put one in its place that refuses, stays busy or fails.
class AfterMatchStorage {
 public:
  virtual ~AfterMatchStorage() = default;
  // The disconnect record's removal: 0 on the call that hands it over (or is refused), 1 after.
  virtual int RemoveDisconnectRecord(int rankMatch);
  // The user storage's last request: -100 running, 100 or more failed, else done.
  virtual int PollStorage();
  // The transfer's read, write and removal requests armed again after a failed removal.
  virtual void RearmRemoval();
  // The score upload: 0 when the writer took it; its poll, -100 while busy.
  virtual int UploadScore(GAMESTEAM_CRanking& ranking, const ScoreUploadRequest& request);
  virtual int PollScore(GAMESTEAM_CRanking& ranking);
  // The local card's write as "DCARD.UMS": 0 when the request was taken; its poll, -100 while
  // running, 100 or more failed, else written.
  virtual int WriteLocalCard();
  virtual int PollLocalCardWrite();
};

class CSteamNetSeqMatchResultOnline : public CSteamNetSeqBase, public CSteamNetSeqMatchResult {
 public:
  // States.
  static constexpr int kWatching = 1;
  static constexpr int kStamping = 2;
  static constexpr int kStoring = 3;
  static constexpr int kHandBack = 4;
  static constexpr int kAcknowledge = 6;
  // Steps of the storing machine.
  enum UploadStep : int32_t {
    kStepRemoveRecord = 1,
    kStepPollRemoval = 2,
    kStepUploadScore = 3,
    kStepRankPause1 = 4,
    kStepRankPause2 = 5,
    kStepSaveCard = 6,
    kStepMarkCardMade = 7,
    kStepDone = 8,
    kStepCheckCloud = 9,
    kStepCloudOffMessage = 10,
  };
  static constexpr int32_t kGraceFrames = 30;
  static constexpr int32_t kStoreAttempts = 5;
  // A storage request that stays busy is given up after this many frames (10 s).
  static constexpr int32_t kStorageWaitFrames = 600;
  // Messages.
  static constexpr int kMsgStoring = 11;
  static constexpr int kMsgCloudOff = 41;

  CSteamNetSeqMatchResultOnline();
  ~CSteamNetSeqMatchResultOnline() override;

  // Arms the sequence and computes the statistics (the battle's battlers kept, the room
  // inactive, both sides tallied).
  void Reset() override;
  void Update() override;
  void End() override { state = 0; }

  int ResultsStored() override { return resultsStored; }
  int SubState() override { return state; }
  int Result() override { return result; }
  // A player match handed back to its room, which has ended since (closing, or gone).
  int RoomEnded() override;
  // The players' name pictures that the rank room rendered into the online-mode manager, one per
  // side, for the winner screen's rank plates.
  TextureHandle* NameTexture(int side) override;

  // Both sides' statistics and result rows for the match that just ended.
  void TallyMatch();
  // The same over a given control state, net mode and cloud answer.
  void TallyMatchWith(NetCtrl* ctrl, int32_t netMode, bool cloudEnabled);
  // 1 when the connection failed and a message was shown.
  int CheckAfterMatchConnection();
  // 1 when the local card's write request was taken; the poll 1 once it no longer runs.
  int SaveLocalCard();
  int PollLocalCardSave();

  // nullptr: the default storage. The caller keeps ownership.
  void SetStorage(AfterMatchStorage* storage);

  int32_t resultsStored = 0;
  int32_t uploadStep = kStepCheckCloud;
  int32_t uploadStepSeen = 0;
  std::unique_ptr<GAMESTEAM_CRanking> ranking;
  int32_t graceFrames = kGraceFrames;
  int32_t uploadAttempts = kStoreAttempts;
  uint8_t rankMatch = 0;
  uint8_t stats[2][kPlayerStatsBytes] = {};
  // Card saves left, the frames the present step has waited, and whether the last card save
  // failed for good (the new card then stays in the local store for the next save).
  int32_t saveAttempts = kStoreAttempts;
  int32_t stepWait = 0;
  int32_t cardSaveFailed = 0;
  int32_t lastSaveAnswer = 0;
  // The room's end was told (by the connection check of the first frames, or while the results
  // were stored): the hand-back tells the player nothing more (one event, one message).
  int32_t failureShown = 0;

 private:
  void StampCards();
  void StepStoringMachine();
  void HandBack();
  // A player match's room that ends while the results are stored is told at once: the storing goes
  // on (the results are the player's own), and the hand-back tells nothing more.
  void TellRoomEndWhileStoring();
  // The step to run next frame; its entry runs then.
  void GoTo(int32_t step);
  // Counts a frame of waiting in the present step; true once the step has waited too long.
  bool WaitedTooLong(const char* what);

  AfterMatchStorage defaultStorage_;
  AfterMatchStorage* storage_ = &defaultStorage_;
};

// Installs the sequence as the winner demo's after-match sequence (the game's online wiring).
void InstallNetMatchResultSeq();
CSteamNetSeqMatchResultOnline& GetOnlineMatchResultSeq();
