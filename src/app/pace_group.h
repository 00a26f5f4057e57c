// Unpaced games that keep pace with each other (test tooling, `--pace-group FILE`). Several game
// processes started with one file share a table in it, a slot a process, holding the frames each
// has begun since it joined (counted from the slowest member's count at its joining). Before a
// frame a member waits while it is more than `kPaceGroupLead` frames ahead of the slowest member
// still running: a process the machine starves holds the others back instead of falling
// thousands of frames behind them, so waits counted in frames (the online room's silence bounds)
// mean the same in every member however the machine shares its time. A member joins as it
// starts, so that the others wait while it boots, and leaves when its run ends; a member that
// died or was killed is passed over, and so is one a test marks away (PassOverInPaceGroup).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vt::e2e {

inline constexpr uint64_t kPaceGroupLead = 4;
inline constexpr int kPaceGroupSlots = 32;

// Joins the group of `path` (made when missing). False with `error` set when the file cannot be
// opened or mapped, or every slot is taken by a running process.
bool JoinPaceGroup(const std::string& path, std::string* error);
// Before a frame: returns once the frame may begin, at most kPaceGroupLead frames ahead of the
// slowest running member, and counts it. Nothing outside a group.
void PaceGroupFrame();
// Gives the slot back (nothing outside a group).
void LeavePaceGroup();

// For a process outside the group that stops a member (SIGSTOP) to stand for a game that froze,
// which holds nobody back: marks the member `pid` away, so that the others go on without it. Back,
// the member joins level with the slowest member running, as a joiner does, and keeps pace again.
// False when `pid` is no member of the group of `path` or the file cannot be read.
bool PassOverInPaceGroup(const std::string& path, int32_t pid);

// For a process outside the group that holds a member's frames while its other threads run on
// (its connection to an online service among them), as a load that takes long does: asks the
// member `pid` to stand before its next frame, marked away so that the others go on without it
// (`hold`), or lets it go on (`!hold`): it joins level with the slowest member running, as a
// member back from away does. False when `pid` is no member of the group of `path` or the file
// cannot be read. HeldInPaceGroup tells once the member stands still.
bool HoldInPaceGroup(const std::string& path, int32_t pid, bool hold);
bool HeldInPaceGroup(const std::string& path, int32_t pid);

struct PaceGroupMember {
  int32_t pid;
  uint64_t frames;  // on the group's count
};
// The members of the group of `path` as they stand, for a process that looks on without taking
// part; empty when the file cannot be read.
std::vector<PaceGroupMember> PaceGroupMembers(const std::string& path);

}  // namespace vt::e2e
