// The battle's rank-match and round-end seams.
#include "netmode/rank_match_seams.h"

#include "battle/battle_seams.h"
#include "netmode/rank_record.h"
#include "netmode/steam_network_manager.h"
#include "scene/online_match.h"
#include "scene/online_mode_manager.h"

namespace {

NetMatchSide g_sides[2];

// The rating results belong to rank matches only; a player match leaves the records alone.
bool InRankMatch() { return GetOnlineModeManager().NetMode() == kNetModeRankMatch; }

// Side s rates each round against side 1 - s's values as they stand when the round ends.
void QueueRating(int side, int result) {
  if (!InRankMatch() || (side != 0 && side != 1)) return;
  GetRankRecord(side).QueueRatingResult(&GetRankRecord(1 - side), result);
}

// The points move against the opponent's points at the start of the match.
void ApplyMatch(int side, int result) {
  if (!InRankMatch() || (side != 0 && side != 1)) return;
  GetRankRecord(side).ApplyMatchResult(result, GetRankRecord(1 - side).startPoints);
}

}  // namespace

NetMatchSide& GetNetMatchSide(int side) { return g_sides[side == 1 ? 1 : 0]; }

void ResetNetMatchSides() { g_sides[0] = g_sides[1] = NetMatchSide{}; }

void NoteNetRoundResult(int winner, int fullLife, int finishKind) {
  if (winner != 0 && winner != 1) return;
  NetMatchSide& s = g_sides[winner];
  if (fullLife != 0) ++s.tallies[0];
  if (finishKind == 20 || finishKind == 21) ++s.tallies[1];
}

void InstallRankMatchSeams() {
  g_BattleSeams.QueueRatingResult = QueueRating;
  g_BattleSeams.ApplyMatchResult = ApplyMatch;
  g_BattleSeams.NoteNetRoundResult = NoteNetRoundResult;
}
