// The bounds on every wait a member of a room makes for another, beside each other, in frames of
// the 60-a-second logic loop unless they say otherwise.
#pragma once

#include <cstdint>

// Host: in one battle's road (character select, stage select, battle preparation and the start
// barrier, all together), the frames the battlers may be held by members without a seat that
// have not taken a step the host asked of them.
inline constexpr uint32_t kNetSeatlessHoldFrames = 180;
