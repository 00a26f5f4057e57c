// Friends on the service: requests by user id, accepting, declining and removing within the
// friends and pending limits, the list, and the presence friends see (online, in a lobby, in a
// match while a battle runs in one of its lobbies) as FriendChanged events at login, at each
// change and at log-off.
#include "lobby/friends.h"

#include <algorithm>

#include "lobbyd/service_impl.h"

namespace vt::lobbyd {

namespace wire = lobby::wire;
using lobby::FriendRelation;
using lobby::FriendResult;
using lobby::Presence;

Presence Service::Impl::presenceOf(UserId user) {
  Connection* c = connectionOf(user);
  if (c == nullptr) return Presence::Offline;
  if (c->lobbies.empty()) return Presence::Online;
  // In a match while a battle runs in one of its rooms, as the room's host says; traffic tells
  // nothing, since members of a room between battles keep talking too.
  for (LobbyId lobby : c->lobbies)
    if (lobbies_.battleRunning(lobby)) return Presence::InMatch;
  return Presence::InLobby;
}

std::string Service::Impl::personaOf(UserId user) {
  if (Connection* c = connectionOf(user)) return c->record.persona;
  const std::optional<UserRecord> record = users_->byId(user);
  return record ? record->persona : std::string();
}

void Service::Impl::tellRelation(UserId to, UserId other) {
  Connection* c = connectionOf(to);
  if (c == nullptr) return;
  wire::FriendChanged event;
  event.user = other;
  event.relation = users_->relation(to, other);
  // Presence is for friends only.
  if (event.relation == FriendRelation::Friend) event.presence = presenceOf(other);
  event.name = personaOf(other);
  send(*c, event);
}

void Service::Impl::tellPresence(Connection& c, bool force) {
  const Presence now = c.user == 0 ? Presence::Offline : presenceOf(c.user);
  if (now == c.presence && !force) return;
  c.presence = now;
  for (UserId f : users_->friendsOf(c.record.id))
    if (Connection* fc = connectionOf(f))
      send(*fc, wire::FriendChanged{c.record.id, FriendRelation::Friend, now, c.record.persona});
}

void Service::Impl::friendsAtLogin(Connection& c) {
  const wire::FriendList::Reply list = friendList(c.user);
  auto tell = [&](const std::vector<wire::FriendEntry>& entries, FriendRelation relation) {
    for (const wire::FriendEntry& e : entries)
      send(c, wire::FriendChanged{e.user, relation, e.presence, e.name});
  };
  tell(list.friends, FriendRelation::Friend);
  tell(list.incoming, FriendRelation::RequestIn);
  tell(list.outgoing, FriendRelation::RequestOut);
  tellPresence(c, true);
}

FriendResult Service::Impl::friendCall(Connection& c, lobby::FriendCall call, UserId other) {
  const UserId me = c.user;
  const bool self = other == me;
  const bool known = self || (lobby::isValid(other, lobby::IdKind::User) && users_->byId(other).has_value());
  lobby::FriendRelation relation = FriendRelation::None;
  lobby::FriendCounts counts;
  if (!self && known) {
    const size_t pendingLimit = static_cast<size_t>(lobby::limits::kPendingFriendRequests);
    relation = users_->relation(me, other);
    counts = {users_->friendsOf(me).size(), users_->friendsOf(other).size(),
              users_->requestsFrom(me, pendingLimit).size(), users_->requestsTo(other, pendingLimit).size()};
  }
  const lobby::FriendDecision d = lobby::DecideFriendCall(call, self, known, relation, counts);
  if (d.result == FriendResult::Self || d.result == FriendResult::UnknownUser)
    count([](ServiceCounters& k) { ++k.friendRequestsRefusedUnknown; });
  if (lobby::IsLimitRefusal(d.result)) count([](ServiceCounters& k) { ++k.friendRequestsRefusedLimit; });
  if (d.result != FriendResult::Ok) return d.result;
  const uint32_t now = serverTime();
  switch (d.change) {
    case lobby::FriendChange::None:
      break;
    case lobby::FriendChange::AskMine:
      users_->addRequest(me, other, now);
      break;
    case lobby::FriendChange::AskBoth:
      // Kept both ways, so the friendship lasts whatever either profile lists later.
      users_->addRequest(me, other, now);
      users_->addRequest(other, me, now);
      break;
    case lobby::FriendChange::WithdrawTheirs:
      users_->withdraw(other, me);
      break;
    case lobby::FriendChange::WithdrawBoth:
      users_->withdraw(me, other);
      users_->withdraw(other, me);
      break;
  }
  tellRelation(me, other);
  tellRelation(other, me);
  return FriendResult::Ok;
}

wire::FriendList::Reply Service::Impl::friendList(UserId me) {
  const size_t pendingLimit = static_cast<size_t>(lobby::limits::kPendingFriendRequests);
  auto entry = [&](UserId user, Presence presence) {
    return wire::FriendEntry{user, presence, personaOf(user)};
  };
  wire::FriendList::Reply r;
  for (UserId f : users_->friendsOf(me)) r.friends.push_back(entry(f, presenceOf(f)));
  // Online first; a login's claims may reach past the limit, the list does not.
  std::stable_sort(r.friends.begin(), r.friends.end(),
                   [](const wire::FriendEntry& a, const wire::FriendEntry& b) {
                     return (a.presence != Presence::Offline) > (b.presence != Presence::Offline);
                   });
  if (r.friends.size() > static_cast<size_t>(lobby::limits::kFriends))
    r.friends.resize(lobby::limits::kFriends);
  for (UserId u : users_->requestsTo(me, pendingLimit)) r.incoming.push_back(entry(u, Presence::Offline));
  for (UserId u : users_->requestsFrom(me, pendingLimit)) r.outgoing.push_back(entry(u, Presence::Offline));
  return r;
}

}  // namespace vt::lobbyd
