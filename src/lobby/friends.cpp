// DecideFriendCall.
#include "lobby/friends.h"

namespace vt::lobby {

FriendDecision DecideFriendCall(FriendCall call, bool self, bool known, FriendRelation relation,
                                const FriendCounts& counts) {
  using R = FriendResult;
  // Self and unknown users are answered before any call-specific rule, so these two answers are
  // the same for all four calls.
  if (self) return {R::Self};
  if (!known) return {R::UnknownUser};
  const size_t friendsLimit = static_cast<size_t>(limits::kFriends);
  const size_t pendingLimit = static_cast<size_t>(limits::kPendingFriendRequests);
  // Accepting (or a request that crosses one from the other side) makes a friendship: both must
  // have room.
  auto accept = [&]() -> FriendDecision {
    // The caller's list is checked first, so when both lists are full the answer is FriendsFull.
    if (counts.myFriends >= friendsLimit) return {R::FriendsFull};
    if (counts.theirFriends >= friendsLimit) return {R::TheirFriendsFull};
    return {R::Ok, FriendChange::AskBoth};
  };
  switch (call) {
    case FriendCall::Request:
      if (relation == FriendRelation::Friend) return {R::AlreadyFriends};
      if (relation == FriendRelation::RequestOut) return {R::AlreadyRequested};
      // A request that meets one from the other side is handled as an accept: both friend lists
      // are checked, and the pending limits are not.
      if (relation == FriendRelation::RequestIn) return accept();
      // A new request checks the caller's friend list, then the caller's sent count, then the
      // other's received count; the other's friend list is not looked at.
      if (counts.myFriends >= friendsLimit) return {R::FriendsFull};
      if (counts.mySent >= pendingLimit) return {R::PendingFull};
      if (counts.theirReceived >= pendingLimit) return {R::TheirPendingFull};
      return {R::Ok, FriendChange::AskMine};
    case FriendCall::Accept:
      if (relation == FriendRelation::Friend) return {R::AlreadyFriends};
      // Any relation but a waiting incoming request, including the caller's own outgoing one,
      // gives NotRequested.
      if (relation != FriendRelation::RequestIn) return {R::NotRequested};
      return accept();
    case FriendCall::Decline:
      if (relation != FriendRelation::RequestIn) return {R::NotRequested};
      return {R::Ok, FriendChange::WithdrawTheirs};
    case FriendCall::Remove:
      // Remove takes back a friendship or the caller's own waiting request; a request from the
      // other side has to be declined instead.
      if (relation != FriendRelation::Friend && relation != FriendRelation::RequestOut)
        return {R::NotFriends};
      return {R::Ok, FriendChange::WithdrawBoth};
  }
  // Reached only for a call value outside the four enumerators.
  return {R::NotRequested};
}

bool IsLimitRefusal(FriendResult result) {
  return result == FriendResult::FriendsFull || result == FriendResult::TheirFriendsFull ||
         result == FriendResult::PendingFull || result == FriendResult::TheirPendingFull;
}

}  // namespace vt::lobby
