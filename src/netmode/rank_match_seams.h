// What the battle tells the online layer during an online match: the rating result of every
// round and the match's result for both sides' rank records (rank matches only), and each
// round's end for the match-side tallies (every online match). Both machines apply both records
// from the same rounds, so both arrive at the same numbers.
#pragma once

#include <cstdint>

struct NetMatchSide;

// The match-side records of the current match, side 0 and side 1: the character (written by the
// character select), the not-won flag (the after-match sequence), tally A (rounds won with full
// life) and tally B (rounds won by finish kind 20 or 21).
NetMatchSide& GetNetMatchSide(int side);
// Both records back to no character and zero words.
void ResetNetMatchSides();
// The judge's count of one round's end: the winner's tallies.
void NoteNetRoundResult(int winner, int fullLife, int finishKind);

// Installs the battle's rating and round-end seams. The game's wiring calls it; so does anything
// that builds the game's wiring (the battle harness included).
void InstallRankMatchSeams();
