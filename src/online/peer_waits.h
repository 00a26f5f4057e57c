// The bounds on every wait a member of a room makes for another, beside each other, in frames of
// the 60-a-second logic loop. Their order is what lets a match go on: no wait the host makes for
// a member outlasts the wait its guests make for it at the start barrier, so the host has given
// up on a member (and the match goes on, or ends for both) before a guest gives up on the host;
// the members without a seat hold the battlers for a small part of that; and a member that falls
// silent is set aside before its silence is given up.
#pragma once

#include <cstdint>

// Host and guest: a member whose messages stop is given up after this many frames of silence
// while the room is active (the host kicks a silent guest, a guest leaves a silent host).
inline constexpr uint32_t kNetSilenceFrames = 300;

// Host: the start barrier. Members still short of step 7 after it are kicked.
inline constexpr uint32_t kNetGoWaitFrames = 900;
// Host: a member it asked for any other step and that has not acknowledged it is dropped once the
// host has waited this long for it without a break (15 s at 60 frames a second).
inline constexpr uint32_t kNetStepWaitFrames = kNetGoWaitFrames;
// Host: in one battle's road (character select, stage select, battle preparation and the start
// barrier, all together), the frames the battlers may be held by members without a seat that
// have not taken a step the host asked of them. Past it, those members watch the battle as late
// watchers; each is set aside once, and all of them together hold the battlers this long at most.
inline constexpr uint32_t kNetSeatlessHoldFrames = 180;
// Host, in the room between battles: a late watcher that has not acknowledged the last battlers is
// dropped once the host has asked it this long, from its first asking. Its game answers in the
// frame the information arrives, whatever its screen, so only a member that will not answer runs
// out; the bound is longer than the silence bound, so that a watcher whose link fails for a while
// is dropped for its silence first (and may come back) rather than for not answering. A late
// watcher the seat rotation has seated, which would never ready, is counted all the same.
inline constexpr uint32_t kNetWatcherAckFrames = 360;
// Host, in the room between battles: a member away from the room's step (on its winner screen,
// its result sequence or a message its game put up, or stuck) is dropped once it has not reported
// a step of its own for this long, and only while both battlers have pressed ready and wait for it.
// It is counted from its last step report, or from the host's first frame back in the room when
// it reported none since. The longest road back a game takes on its own (the winner screen left
// unpressed: its voice, its text and 300 frames more, about 520 frames) is a small part of it;
// nobody's barrier runs in the room, and the host's KICK stays the player's own way out.
inline constexpr uint32_t kNetRoomAwayFrames = 3600;
// The longest road back to the room a game takes on its own, as measured: the winner screen left
// unpressed after a battle to its end.
inline constexpr uint32_t kNetLongestRoadBackFrames = 520;
// Host: a new member must show its ticket within this many frames of its first accepted reply.
// Until its verdict a seated member is waited for at the steps, a seatless one not at all.
inline constexpr uint32_t kPendingTicketFrames = 600;
// Host: a join request from a user its lobby does not list is left unanswered for this long from
// its first (the guest asks again every 10 frames), then refused with reason 2; a request once the
// lobby lists the user is taken. In milliseconds of the platform's clock, not in frames: the
// lobby's list comes over the service's connection while the request comes through the relay, and
// a notice held back by that connection's retransmissions is only given up with the connection,
// after 15 s without its answer.
inline constexpr uint32_t kStrangerGraceMs = 15000;

// Guest of a player match: its start barrier gives the match up after this many frames in which
// the host said it stood at its own start barrier (step 6 or 7 in the room state). Frames in which
// the host was still on its way there (waiting at a step for the other battler, or loading) do not
// count: a guest that loaded early must not give up while the host still waits within its bounds.
inline constexpr uint32_t kNetGuestBarrierFrames = 900;
// Guest of a player match: the same barrier gives up after this many frames in all, counted in
// every frame, for a host that never reaches its start barrier.
inline constexpr uint32_t kNetGuestBarrierCapFrames = 3600;
// Host: the room state goes out at least once in this many frames.
inline constexpr uint32_t kNetRoomStatePeriodFrames = 61;
// Host: what the room's battlers may spend loading the battle, over and above the waits below
// (the VS screen's show and the character data, with room to spare).
inline constexpr uint32_t kNetBattleLoadFrames = 1200;
// Guest: a join request unanswered past this many frames of resending fails.
inline constexpr int32_t kJoinRequestFrames = 1800;

// No wait the host makes may outlast the guest's barrier. The barrier counts from the frame the
// guest hears that the host stands at its start barrier, which is never before the host's own
// count there began: the host gives up first.
static_assert(kNetGoWaitFrames <= kNetGuestBarrierFrames);
static_assert(kNetStepWaitFrames <= kNetGuestBarrierFrames);
static_assert(kPendingTicketFrames < kNetGuestBarrierFrames);
static_assert(kNetSilenceFrames < kNetGuestBarrierFrames);
// Members without a seat hold the battlers for a small part of it, and for less than the silence
// bound: a member that falls silent as a step reaches it holds the battlers no longer than one
// that talks and never follows.
static_assert(4 * kNetSeatlessHoldFrames <= kNetGuestBarrierFrames);
static_assert(kNetSeatlessHoldFrames < kNetSilenceFrames);
static_assert(kNetSeatlessHoldFrames < kPendingTicketFrames);
// In the room, a member whose link fails is given up for its silence before any room bound runs
// out: it may come back, while a late watcher that talks and never answers is dropped. The honest
// road back to the room fits many times in the away bound.
static_assert(kNetSilenceFrames < kNetWatcherAckFrames);
static_assert(kNetWatcherAckFrames < kNetRoomAwayFrames);
static_assert(4 * kNetLongestRoadBackFrames < kNetRoomAwayFrames);
// The waits overlap: a guest enters its barrier once it has taken step 4 and loaded, while the
// host may still wait at step 4 for the other battler, hold it for members without a seat, load
// the battle itself and then wait at its start barrier. The host's longest road from there, with
// the room state that tells the guest, fits under the barrier's cap.
inline constexpr uint32_t kNetHostRoadFrames = kNetStepWaitFrames + kNetSeatlessHoldFrames +
                                               kNetBattleLoadFrames + kNetGoWaitFrames +
                                               kNetRoomStatePeriodFrames;
static_assert(kNetHostRoadFrames < kNetGuestBarrierCapFrames);
static_assert(kNetGuestBarrierFrames < kNetGuestBarrierCapFrames);
// A joiner at 60 frames a second hears the host's refusal before its own request gives up.
static_assert(kStrangerGraceMs < static_cast<uint32_t>(kJoinRequestFrames) * 1000 / 60);
