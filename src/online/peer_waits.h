// The bounds on every wait a member of a room makes for another, beside each other, in frames of
// the logic loop. Each is counted on the clock of the game that waits: the host's bounds in the
// host's frames, a guest's in its own. Every game paces its loop at 60 frames a second, so bounds
// of two games compare in time only while both keep that pace; a game whose frames run slower
// than the other's counts its own waits out later than the comparisons below say.
// Their order is what lets a match go on: no wait the host makes for a member outlasts the wait
// its guests make for it at the start barrier, so the host has given up on a member (and the
// match goes on, or ends for all alike) before a guest gives up on the host; the members without a
// seat hold the battlers for a small part of that; and a member that falls silent is set aside
// before its silence is given up.
// What a bound does when it runs out depends on the room: a rank room drops the member it waited
// for (the match ends for both battlers), a player room gives the battlers' match up for every
// member alike (message 32, back to the room, all still members) and sets members without a seat
// aside as late watchers. A dropped member is told it was dropped, may join again, and is let back
// in as the room's rules take any joiner; only the host's KICK keeps a user out.
#pragma once

#include <cstdint>

// Host and guest: a member whose messages stop is given up after this many frames of silence
// while the room is active. A guest leaves a silent host. The host drops a silent guest, except
// a battler of a player room silent on its battle's road before the battle runs: that match is
// given up, and the battler, back in the room with everybody's silence counts started again, is
// dropped only if it stays silent there.
inline constexpr uint32_t kNetSilenceFrames = 300;

// Host: its start barrier, counted by its start-barrier tick from the frame it reports its own count
// (step 6); its battle sequence runs no barrier of its own. In the frame after the bound the members
// still short of step 7 are left behind, and the room state says so in that frame: in a rank room
// they are dropped (late watchers too) and the match ends; in a player room a battler's shortfall
// gives the match up for every member, members without a seat are set aside as late watchers in the
// same frame, and late watchers, which nobody waits for, are left alone.
inline constexpr uint32_t kNetGoWaitFrames = 900;
// Host: a member it asked for any other step and that has not acknowledged it once the host has
// waited this long for it without a break (15 s at 60 frames a second) is left behind as at the
// start barrier: dropped in a rank room; in a player room the battlers' match is given up, or the
// member without a seat is set aside.
inline constexpr uint32_t kNetStepWaitFrames = kNetGoWaitFrames;
// Host: in one battle's road (character select, stage select, battle preparation and the start
// barrier, all together), the frames the battlers may be held by members without a seat that
// have not taken a step the host asked of them. Past it, those members watch the battle as late
// watchers; each is set aside once, and all of them together hold the battlers this long at most.
inline constexpr uint32_t kNetSeatlessHoldFrames = 180;
// Host, in the room between battles: a late watcher (a member that joined while a battle ran, or
// one set aside on the battle's road) that has not acknowledged the last battlers is dropped once
// the host has asked it this long, from its first asking. A rank room's room screen asks nobody (its
// late watcher only goes at the start barrier, TickGoWait). Its game answers in the frame the
// information arrives, whatever its screen, so only a member that will not answer runs out; the bound is
// longer than the silence bound, so that a watcher whose link fails for a while is dropped for its silence
// first (and may come back) rather than for not answering. A late watcher the seat rotation has seated, which
// would never ready, is counted all the same.
inline constexpr uint32_t kNetWatcherAckFrames = 360;
// Host, in the room between battles (a player room's): the presses' wait. From the frame both
// battlers' presses wait for the room, every member without a seat that still holds them (away
// from the room's step, or a late watcher without its acknowledgement) this many frames later is
// dropped. The count is one per
// wait, on the host's clock: no step a member takes, no message it sends and no drop and return
// restarts it; it ends when the battle starts or a battler withdraws its press. A battler is never
// dropped by it, and the host's KICK stays the players' own way out.
inline constexpr uint32_t kNetPressesWaitFrames = 3600;
// The longest road back to the room a game takes on its own: the winner screen left unpressed (its
// voice, its text and 300 frames more: 520 frames, as measured), then, for a member without a seat,
// the after-match sequence with its storage at its bound: its 30-frame grace, the disconnect
// record's removal given up in the frame after its 600, and a frame for each of its other steps
// (639 frames in all, as its test measures). The after-match sequence holds its own waits to it.
inline constexpr uint32_t kNetWinnerScreenUnpressedFrames = 520;
inline constexpr uint32_t kNetAfterMatchStorageFrames = 639;
inline constexpr uint32_t kNetLongestRoadBackFrames =
    kNetWinnerScreenUnpressedFrames + kNetAfterMatchStorageFrames;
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

// Guest of a player match (the host runs none; a rank match's guest none either): its start barrier
// gives the match up for itself (message 32, back to the room, still a member) after this many of
// its frames in which the host said it stood at its own start barrier (step 6 or 7 in the room
// state). The host's own barrier began before the state that says so went out, and that state
// reaches the guest a link's latency later: with the two bounds equal, the host gives up first. Frames in
// which the host was still on its way there (waiting at a step for the other battler, or loading) do not
// count: a guest that loaded early must not give up while the host still waits within its bounds.
inline constexpr uint32_t kNetGuestBarrierFrames = 900;
// Guest of a player match: the same barrier gives up after this many frames in all, counted in
// every frame, for a host that never reaches its start barrier.
inline constexpr uint32_t kNetGuestBarrierCapFrames = 3600;
// Host: the room state goes out at least once in this many frames.
inline constexpr uint32_t kNetRoomStatePeriodFrames = 61;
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
// road back to the room fits three times in the presses' bound, which starts only once the
// battlers are back and have pressed.
static_assert(kNetSilenceFrames < kNetWatcherAckFrames);
static_assert(kNetWatcherAckFrames < kNetPressesWaitFrames);
static_assert(3 * kNetLongestRoadBackFrames < kNetPressesWaitFrames);
// The waits overlap: a guest enters its barrier once it has taken step 4 and loaded, while the
// host may still wait at step 4 for the other battler, hold it for members without a seat, load
// the battle itself and then wait at its start barrier. The host's bounded waits on that road,
// with the room state that tells the guest, in the host's frames:
inline constexpr uint32_t kNetHostRoadWaitFrames =
    kNetStepWaitFrames + kNetSeatlessHoldFrames + kNetGoWaitFrames + kNetRoomStatePeriodFrames;
static_assert(kNetHostRoadWaitFrames < kNetGuestBarrierCapFrames);
// What the guest's cap leaves over them (1559 frames, 26 s at the common pace) is the host's own
// load of the battle, which no bound counts: a host that loads longer than that has the guest's cap
// end the match for that guest (message 32, back to the room, still a member).
static_assert(kNetGuestBarrierFrames < kNetGuestBarrierCapFrames);
// A joiner at 60 frames a second hears the host's refusal before its own request gives up.
static_assert(kStrangerGraceMs < static_cast<uint32_t>(kJoinRequestFrames) * 1000 / 60);
