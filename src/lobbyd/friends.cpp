// Friends on the service: requests by user id, accepting, declining and removing within the
// friends and pending limits, the list, and the presence friends see (online, in a lobby, in a
// match) as FriendChanged events at login, at each change and at log-off.
#include <algorithm>

#include "lobbyd/service_impl.h"

namespace vt::lobbyd {

namespace wire = lobby::wire;
using lobby::FriendRelation;
using lobby::FriendResult;
using lobby::Presence;

namespace {
// A user who sent a packet to a member of one of its lobbies this recently is in a match.
constexpr int64_t kMatchPacketUs = 3 * 1000000LL;
}  // namespace

Presence Service::Impl::presenceOf(UserId user) {
  Connection* c = connectionOf(user);
  if (c == nullptr) return Presence::Offline;
  if (c->lobbies.empty()) return Presence::Online;
  auto session = sessions_.find(c->session);
  if (session != sessions_.end()) {
    const int64_t now = nowUs();
    for (const auto& [target, pair] : session->second.pairs) {
      if (now - pair.lastUs >= kMatchPacketUs) continue;
      for (LobbyId lobby : c->lobbies)
        if (lobbies_.isMember(target, lobby)) return Presence::InMatch;
    }
  }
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

FriendResult Service::Impl::friendCall(Connection& c, wire::MsgType type, UserId other) {
  using T = wire::MsgType;
  const UserId me = c.user;
  auto refusedLimit = [this](FriendResult r) {
    count([](ServiceCounters& k) { ++k.friendRequestsRefusedLimit; });
    return r;
  };
  if (other == me) {
    count([](ServiceCounters& k) { ++k.friendRequestsRefusedUnknown; });
    return FriendResult::Self;
  }
  if (!lobby::isValid(other, lobby::IdKind::User) || !users_->byId(other)) {
    count([](ServiceCounters& k) { ++k.friendRequestsRefusedUnknown; });
    return FriendResult::UnknownUser;
  }
  const FriendRelation relation = users_->relation(me, other);
  const size_t friendsLimit = static_cast<size_t>(lobby::limits::kFriends);
  const size_t pendingLimit = static_cast<size_t>(lobby::limits::kPendingFriendRequests);
  // Accepting (or a request that crosses one from the other side) makes a friendship: both must
  // have room. It is kept both ways, so it lasts whatever either profile lists later.
  auto accept = [&]() -> FriendResult {
    if (users_->friendsOf(me).size() >= friendsLimit) return refusedLimit(FriendResult::FriendsFull);
    if (users_->friendsOf(other).size() >= friendsLimit) return refusedLimit(FriendResult::TheirFriendsFull);
    users_->addRequest(me, other, serverTime());
    users_->addRequest(other, me, serverTime());
    return FriendResult::Ok;
  };
  FriendResult result = FriendResult::Ok;
  switch (type) {
    case T::FriendRequest:
      if (relation == FriendRelation::Friend) return FriendResult::AlreadyFriends;
      if (relation == FriendRelation::RequestOut) return FriendResult::AlreadyRequested;
      if (relation == FriendRelation::RequestIn) {
        result = accept();
        break;
      }
      if (users_->friendsOf(me).size() >= friendsLimit) return refusedLimit(FriendResult::FriendsFull);
      if (users_->requestsFrom(me, pendingLimit).size() >= pendingLimit)
        return refusedLimit(FriendResult::PendingFull);
      if (users_->requestsTo(other, pendingLimit).size() >= pendingLimit)
        return refusedLimit(FriendResult::TheirPendingFull);
      users_->addRequest(me, other, serverTime());
      break;
    case T::FriendAccept:
      if (relation == FriendRelation::Friend) return FriendResult::AlreadyFriends;
      if (relation != FriendRelation::RequestIn) return FriendResult::NotRequested;
      result = accept();
      break;
    case T::FriendDecline:
      if (relation != FriendRelation::RequestIn) return FriendResult::NotRequested;
      users_->withdraw(other, me);
      break;
    case T::FriendRemove:
      // Also takes back a request of one's own that waits.
      if (relation != FriendRelation::Friend && relation != FriendRelation::RequestOut)
        return FriendResult::NotFriends;
      users_->withdraw(me, other);
      users_->withdraw(other, me);
      break;
    default:
      return FriendResult::NotRequested;
  }
  if (result != FriendResult::Ok) return result;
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
