// What an online match shows of itself in the run report, for the end-to-end runs that follow
// matches between game processes: the figures of the input exchange per battle (`net_stats`,
// `net_times`), the room the game made or was invited into (`net_room` with its lobby,
// `join_requested`, `net_joined`) and what the platform's panels showed (`net_invite_panel`,
// `net_panel`, `net_invitation`). Nothing is written without a report.
#pragma once

#include <cstdint>

// The input exchange's sink for the figures (the online wiring installs it).
void InstallNetMatchReport();
// One frame of the online mode, after the control update: the report lines whose moment came.
void NetMatchReportFrame();
// The run ends: a room the game is still in ends with it (its drops line). Called while the online
// objects the line counts from are still there.
void NetMatchReportEnd();

// The battle frame of an online match as the run report writes it: the battles finished before
// this one, and the input exchange's battle frame that the battle ran last.
struct NetMatchBattleFrame {
  bool advanced = false;  // the exchange advanced since the last call
  uint32_t battle = 0;
  uint32_t frame = 0;
};
// False outside an online match's battle.
bool TakeNetMatchBattleFrame(NetMatchBattleFrame* out);
