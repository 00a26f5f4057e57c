// The friend rules both backends keep: what a request, accept, decline or remove does, given what
// the other user is to the caller and how full both sides' lists are.
#pragma once

#include <cstddef>

#include "lobby/types.h"

namespace vt::lobby {

enum class FriendCall : uint8_t {
  Request,  // a request, or the acceptance of one the other sent already
  Accept,
  Decline,
  Remove,  // a friend on both sides, or one's own request that waits
};

struct FriendCounts {
  size_t myFriends = 0;
  size_t theirFriends = 0;
  size_t mySent = 0;         // the caller's requests that wait
  size_t theirReceived = 0;  // requests that wait for the other
};

// What the friend graph does for an answer Ok. "Asks" is a request sent or accepted: two users
// who ask for each other are friends.
enum class FriendChange {
  None,
  AskMine,         // the caller asks for the other
  AskBoth,         // each asks for the other: friends
  WithdrawTheirs,  // the other's request to the caller goes
  WithdrawBoth,    // neither asks any more
};

struct FriendDecision {
  FriendResult result = FriendResult::Ok;
  FriendChange change = FriendChange::None;
};

// `known`: the other is a registered user; `self`: the other is the caller.
FriendDecision DecideFriendCall(FriendCall call, bool self, bool known, FriendRelation relation,
                                const FriendCounts& counts);
// A refusal at one of the limits (what the service counts as such).
bool IsLimitRefusal(FriendResult result);

}  // namespace vt::lobby
