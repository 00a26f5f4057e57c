// The rank match search: hosts a lobby of its own and, in searches separated by random pauses,
// looks for other searching players' lobbies; it ends once somebody joins the own lobby or a
// found lobby is joined. When the searches of one widening level find nothing, the lobby is
// closed and made again with a wider rank-point window. The network menu runs it as a screen; the
// online-mode manager runs a second one silently while the player trains (training standby).
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "netmode/net_seq_base.h"
#include "netmode/rank_search_criteria.h"

class CInformationWindow;

class CSteamNetSeqRankSearch : public CSteamNetSeqBase {
 public:
  // Sub-states.
  enum : int32_t {
    kCreate = 1,
    kWaitCreate = 2,
    kHosting = 3,
    kClose = 4,
    kWaitClose = 5,
    kAfterClose = 6,
    kJoin = 7,
    kWaitJoin = 8,
    kError = 9,
    kErrorMessage = 10,
    kFinish = 11,
    kDone = net_seq::kRankSearchDone,
  };
  // Hosting phases.
  enum : int32_t { kPhaseSearch = 0, kPhaseWaitSearch = 1, kPhaseWaitPings = 2, kPhasePause = 3 };
  // Outcomes.
  static constexpr int32_t kFoundRoom = 1;
  static constexpr int32_t kFailed = 2;
  static constexpr int32_t kCancelled = 3;

  void Reset() override;
  // The window argument is not used: the search speaks through the manager's message window.
  void Start(CInformationWindow* window);
  // One frame, with the local side's cancel button read from the menu input.
  void Update();
  // One frame with the cancel button given (the scene's and the tests' entry).
  void Step(bool cancelPressed);
  // What the owner reads.
  int32_t DoneValue() const { return kDone; }
  int32_t Outcome() const { return result; }
  // The standby search runs while either of the manager's standby flags is set.
  static bool InStandby();

  int32_t minSearches = 1;
  int32_t maxSearches = 3;
  int32_t minWait = 500;
  int32_t maxWait = 700;
  int32_t maxWidening = 3;
  int32_t phase = kPhaseSearch;
  int32_t widening = 0;
  int32_t frames = 0;
  int32_t searchesLeft = 0;
  int32_t waitLeft = 0;
  int32_t joined = 0;
  int32_t error = 0;
  int32_t cancel = 0;
  int32_t found = 0;
  RankLobbyChoice choice;
  RankSearchCriteria criteria;
  int32_t textIndex = 0;
  int32_t textCount = 4;
  int32_t textPeriod = 120;
  std::string texts[4];
  int32_t holdFrames = 60;
  // The search's own draws. Two games whose online generators were seeded alike (every unpaced
  // run starts at the same clock) would otherwise search in the same frames and pick each other's
  // lobby, close both and fail both joins, for ever: this generator is seeded from one draw of
  // the online generator and the local user id.
  std::mt19937 random;

  // Seeds `random` for a draw of the online generator and the local user id.
  static std::mt19937 MakeRandom(uint32_t draw, uint64_t userId);

 private:
  int32_t Draw31() { return static_cast<int32_t>(random() >> 1); }
  void Pause();
  void Refresh();
  void Hosting();
  void Reached();
};
