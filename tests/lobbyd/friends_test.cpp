// Friends on the service over real sockets: the request, accept, decline and remove table, the
// friends and pending limits (refused and counted), hostile calls (unknown ids, floods,
// malformed bodies), presence told at login and as it changes, and friendships that outlast
// logins and restarts (the profile's claims combined with them).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "lobbyd/admin_commands.h"
#include "lobbyd/raw_client.h"
#include "lobbyd/service.h"
#include "lobbyd/sqlite_store.h"
#include "lobbyd/user_directory.h"

namespace vt::lobbyd {
namespace {

using lobby::FriendRelation;
using lobby::FriendResult;
using lobby::Presence;
using lobby::UserId;
using testing::Frame;
using testing::RawClient;
using testing::SeedOf;
namespace wire = lobby::wire;

using testing::LocalOptions;
using testing::Running;

// A logged-on client; `friends` are its profile's claims.
struct Player {
  Player(Running& svc, uint8_t seed, const std::string& name, const std::vector<UserId>& friends = {})
      : client(svc.port()) {
    EXPECT_TRUE(client.hello());
    wire::Login l = client.makeLogin(SeedOf(seed), name);
    l.friends = friends;
    wire::SignLogin(l, SeedOf(seed), client.ack.nonce);
    client.send(l);
    std::optional<Frame> f = client.waitFor(wire::MsgType::LoginOk);
    EXPECT_TRUE(f) << name;
    if (f) id = f->as<wire::LoginOk>().user;
  }
  FriendResult call(wire::MsgType type, UserId other) {
    std::vector<uint8_t> out;
    wire::AppendFrame(out, type, 0, ++lastId, wire::FriendRequest{other});
    client.sendRaw(out);
    for (;;) {
      std::optional<Frame> f = client.next();
      if (!f) {
        ADD_FAILURE() << "no answer";
        return FriendResult::UnknownUser;
      }
      if (f->header.requestId == lastId && (f->header.flags & wire::kFlagResponse) != 0)
        return f->as<wire::FriendRequest::Reply>().result;
      client.skipped.push_back(*f);
    }
  }
  wire::FriendList::Reply list() { return client.call(wire::FriendList{}); }
  // What `other` is to this player by its list.
  FriendRelation relationTo(UserId other) {
    const wire::FriendList::Reply r = list();
    auto has = [&](const std::vector<wire::FriendEntry>& l) {
      return std::any_of(l.begin(), l.end(), [&](const wire::FriendEntry& e) { return e.user == other; });
    };
    if (has(r.friends)) return FriendRelation::Friend;
    if (has(r.incoming)) return FriendRelation::RequestIn;
    return has(r.outgoing) ? FriendRelation::RequestOut : FriendRelation::None;
  }
  // The next FriendChanged about `user`, skipping everything else.
  std::optional<wire::FriendChanged> changeAbout(UserId user, int timeoutMs = 2000) {
    for (size_t i = 0; i < client.skipped.size(); ++i)
      if (client.skipped[i].is(wire::MsgType::FriendChanged) &&
          client.skipped[i].as<wire::FriendChanged>().user == user) {
        const auto e = client.skipped[i].as<wire::FriendChanged>();
        client.skipped.erase(client.skipped.begin() + static_cast<std::ptrdiff_t>(i));
        return e;
      }
    for (;;) {
      std::optional<Frame> f = client.waitFor(wire::MsgType::FriendChanged, timeoutMs);
      if (!f) return std::nullopt;
      if (f->as<wire::FriendChanged>().user == user) return f->as<wire::FriendChanged>();
    }
  }
  RawClient client;
  UserId id = 0;
  uint32_t lastId = 1000;
};

constexpr auto kRequest = wire::MsgType::FriendRequest;
constexpr auto kAccept = wire::MsgType::FriendAccept;
constexpr auto kDecline = wire::MsgType::FriendDecline;
constexpr auto kRemove = wire::MsgType::FriendRemove;

TEST(Friends, RequestAcceptDeclineRemoveTable) {
  Running svc;
  Player a(svc, 1, "Alice"), b(svc, 2, "Bob"), c(svc, 3, "Carol");
  Player* players[] = {&a, &b, &c};
  struct Row {
    const char* name;
    int actor;  // index into players
    wire::MsgType call;
    int other;  // index, or -1 for `unknownId`
    FriendResult result;
    FriendRelation actorSees;  // the other as the actor's list shows it afterwards
    FriendRelation otherSees;  // the actor as the other's list shows it
  };
  using R = FriendResult;
  using F = FriendRelation;
  const Row rows[] = {
      {"a request", 0, kRequest, 1, R::Ok, F::RequestOut, F::RequestIn},
      {"its repeat changes nothing", 0, kRequest, 1, R::AlreadyRequested, F::RequestOut, F::RequestIn},
      {"the requester cannot accept its own", 0, kAccept, 1, R::NotRequested, F::RequestOut, F::RequestIn},
      {"accepted: mutual", 1, kAccept, 0, R::Ok, F::Friend, F::Friend},
      {"a request to a friend", 0, kRequest, 1, R::AlreadyFriends, F::Friend, F::Friend},
      {"an accept of a friend", 1, kAccept, 0, R::AlreadyFriends, F::Friend, F::Friend},
      {"a request waits", 2, kRequest, 0, R::Ok, F::RequestOut, F::RequestIn},
      {"one crossing it makes friends", 0, kRequest, 2, R::Ok, F::Friend, F::Friend},
      {"a decline of a friend", 0, kDecline, 2, R::NotRequested, F::Friend, F::Friend},
      {"another request", 1, kRequest, 2, R::Ok, F::RequestOut, F::RequestIn},
      {"the requester cannot decline it", 1, kDecline, 2, R::NotRequested, F::RequestOut, F::RequestIn},
      {"declined: gone on both sides", 2, kDecline, 1, R::Ok, F::None, F::None},
      {"a decline of nothing", 2, kDecline, 1, R::NotRequested, F::None, F::None},
      {"asked again after a decline", 1, kRequest, 2, R::Ok, F::RequestOut, F::RequestIn},
      {"taken back by its sender", 1, kRemove, 2, R::Ok, F::None, F::None},
      {"a removed friend leaves both lists", 0, kRemove, 1, R::Ok, F::None, F::None},
      {"a removal of a non-friend", 0, kRemove, 1, R::NotFriends, F::None, F::None},
      {"one more request", 2, kRequest, 1, R::Ok, F::RequestOut, F::RequestIn},
      {"its receiver declines it, not removes it", 1, kRemove, 2, R::NotFriends, F::RequestIn, F::RequestOut},
      {"a request to oneself", 0, kRequest, 0, R::Self, F::None, F::None},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Player& actor = *players[row.actor];
    Player& other = *players[row.other];
    EXPECT_EQ(actor.call(row.call, other.id), row.result);
    if (row.actor == row.other) continue;
    EXPECT_EQ(actor.relationTo(other.id), row.actorSees);
    EXPECT_EQ(other.relationTo(actor.id), row.otherSees);
  }
  // The lists name the others.
  const wire::FriendList::Reply list = a.list();
  ASSERT_EQ(list.friends.size(), 1u);
  EXPECT_EQ(list.friends[0].user, c.id);
  EXPECT_EQ(list.friends[0].name, "Carol");
  EXPECT_EQ(list.friends[0].presence, Presence::Online);
  const wire::FriendList::Reply bob = b.list();
  ASSERT_EQ(bob.incoming.size(), 1u);
  EXPECT_EQ(bob.incoming[0].name, "Carol");
  EXPECT_EQ(bob.incoming[0].presence, Presence::Offline) << "presence is for friends only";
}

// Each side hears of a change as it happens: a request received, the answer, a removal.
TEST(Friends, BothSidesHearEveryChange) {
  Running svc;
  Player a(svc, 1, "Alice"), b(svc, 2, "Bob");
  ASSERT_EQ(a.call(kRequest, b.id), FriendResult::Ok);
  auto got = b.changeAbout(a.id);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->relation, FriendRelation::RequestIn);
  EXPECT_EQ(got->name, "Alice");
  ASSERT_EQ(b.call(kAccept, a.id), FriendResult::Ok);
  got = a.changeAbout(b.id);
  ASSERT_TRUE(got);
  // Its own request's event came first; the answer follows.
  if (got->relation == FriendRelation::RequestOut) got = a.changeAbout(b.id);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->relation, FriendRelation::Friend);
  EXPECT_EQ(got->presence, Presence::Online);
  ASSERT_EQ(b.call(kRemove, a.id), FriendResult::Ok);
  do got = a.changeAbout(b.id);
  while (got && got->relation != FriendRelation::None);
  ASSERT_TRUE(got) << "the removed side is told";
}

// A temporary database with `n` extra registered users, into which a test writes friendships and
// requests while no service has it open.
struct Populated {
  std::filesystem::path dir;
  std::string db;
  std::vector<UserId> extra;
  explicit Populated(size_t n) {
    dir = std::filesystem::temp_directory_path() / ("lobbyd_friends_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db = (dir / "svc.db").string();
    EXPECT_NE(SqliteStore::Open(db), nullptr);
    auto users = UserDirectory::Open(db);
    for (size_t i = 0; i < n; ++i) {
      lobby::Seed seed{};
      seed[0] = 0xEE;
      seed[1] = static_cast<uint8_t>(i);
      seed[2] = static_cast<uint8_t>(i >> 8);
      UserRecord r;
      r.id = lobby::MakeId(lobby::IdKind::User, 5000 + i);
      r.persona = "Extra";
      EXPECT_TRUE(users->add(lobby::PublicKeyOf(seed), r, 1));
      extra.push_back(r.id);
    }
  }
  ~Populated() { std::filesystem::remove_all(dir); }
  // Makes `user` friends with the first `n` extra users (as accepted requests).
  void befriend(UserId user, size_t n, size_t from = 0) {
    auto users = UserDirectory::Open(db);
    for (size_t i = from; i < from + n; ++i) {
      users->addRequest(user, extra[i], 1);
      users->addRequest(extra[i], user, 1);
    }
  }
  void request(UserId from, UserId to) { UserDirectory::Open(db)->addRequest(from, to, 1); }
};

// Past 100 friends or 20 requests waiting (sent by one, or received by one) a call is refused
// with the reason and counted where the operator reads it; a refusal changes nothing.
TEST(Friends, LimitsRefuseAndCount) {
  Populated pop(140);
  UserId aId = 0, bId = 0;
  {
    Running first(LocalOptions(pop.db));
    Player a(first, 1, "Alice"), b(first, 2, "Bob");
    aId = a.id;
    bId = b.id;
  }
  pop.befriend(aId, 100);
  // Twenty requests wait for Bob already, and one for Alice.
  for (size_t i = 100; i < 120; ++i) pop.request(pop.extra[i], bId);
  pop.request(pop.extra[125], aId);
  Running svc(LocalOptions(pop.db));
  Player a(svc, 1, "Alice"), b(svc, 2, "Bob"), c(svc, 3, "Carol");
  EXPECT_EQ(a.list().friends.size(), 100u);
  EXPECT_EQ(b.list().incoming.size(), 20u);
  // Carol sends twenty requests.
  for (size_t i = 120; i < 140; ++i) ASSERT_EQ(c.call(kRequest, pop.extra[i]), FriendResult::Ok) << i;
  struct Row {
    const char* name;
    Player* actor;
    wire::MsgType call;
    UserId other;
    FriendResult result;
  };
  const Row rows[] = {
      {"a 101st friend asked for", &a, kRequest, c.id, FriendResult::FriendsFull},
      {"a 21st request sent", &c, kRequest, pop.extra[0], FriendResult::PendingFull},
      {"a friend removed", &a, kRemove, pop.extra[0], FriendResult::Ok},
      {"a 21st request received", &a, kRequest, bId, FriendResult::TheirPendingFull},
      {"one of them declined", &b, kDecline, pop.extra[100], FriendResult::Ok},
      {"makes room", &a, kRequest, bId, FriendResult::Ok},
      {"a request taken back", &c, kRemove, pop.extra[120], FriendResult::Ok},
      {"makes room too", &c, kRequest, aId, FriendResult::Ok},
      {"the 100th friend", &a, kAccept, c.id, FriendResult::Ok},
      {"a 101st by the other's accept", &b, kAccept, aId, FriendResult::TheirFriendsFull},
      {"a 101st by one's own accept", &a, kAccept, pop.extra[125], FriendResult::FriendsFull},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.actor->call(row.call, row.other), row.result);
  }
  const uint64_t refused = 5;
  EXPECT_EQ(a.list().friends.size(), 100u);
  EXPECT_EQ(b.relationTo(aId), FriendRelation::RequestIn) << "a refused accept changes nothing";
  EXPECT_EQ(a.relationTo(pop.extra[125]), FriendRelation::RequestIn);
  const ServiceCounters k = svc.service.counters();
  EXPECT_EQ(k.friendRequestsRefusedLimit, refused);
  std::string stats;
  ASSERT_TRUE(svc.service.admin([&](AdminOps& ops) { stats = RunAdminLine(ops, "stats"); }));
  EXPECT_NE(stats.find("friend_requests_refused_limit " + std::to_string(refused) + "\n"), std::string::npos)
      << stats;
}

// What a hostile client sends: ids nobody has, ids of other kinds, itself, a flood of them, and
// bodies that do not hold a user id. Nothing is stored, everything is counted, others are served.
TEST(Friends, HostileCallsTable) {
  Running svc;
  Player a(svc, 1, "Alice"), b(svc, 2, "Bob");
  struct Row {
    const char* name;
    UserId id;
    FriendResult result;
  };
  const Row rows[] = {
      {"zero", 0, FriendResult::UnknownUser},
      {"all ones", ~uint64_t{0}, FriendResult::UnknownUser},
      {"the loopback form", 0x7F000001, FriendResult::UnknownUser},
      {"a user id nobody has", lobby::MakeId(lobby::IdKind::User, 77), FriendResult::UnknownUser},
      {"a lobby's id", lobby::MakeId(lobby::IdKind::Lobby, b.id & lobby::kIdLowMask),
       FriendResult::UnknownUser},
      {"oneself", a.id, FriendResult::Self},
  };
  for (const Row& row : rows)
    for (wire::MsgType call : {kRequest, kAccept, kDecline, kRemove}) {
      SCOPED_TRACE(row.name);
      EXPECT_EQ(a.call(call, row.id), row.result) << static_cast<int>(call);
    }
  // A flood of requests to ids nobody has: each refused, none kept.
  for (uint64_t i = 0; i < 300; ++i)
    ASSERT_EQ(a.call(kRequest, lobby::MakeId(lobby::IdKind::User, 100000 + i)), FriendResult::UnknownUser);
  const wire::FriendList::Reply list = a.list();
  EXPECT_TRUE(list.friends.empty() && list.incoming.empty() && list.outgoing.empty());
  EXPECT_EQ(svc.service.counters().friendRequestsRefusedUnknown, 6u * 4 + 300);
  EXPECT_EQ(a.call(kRequest, b.id), FriendResult::Ok) << "still served";

  // Bodies that cannot hold a user id are malformed: answered so and closed.
  for (const auto type : {kRequest, kAccept, kDecline, kRemove}) {
    Player m(svc, 9, "Mallory");
    std::vector<uint8_t> frame;
    wire::Writer w(frame);
    w(uint32_t{8 + 7}, static_cast<uint16_t>(type), uint16_t{0}, uint32_t{5});
    frame.insert(frame.end(), 7, 0x01);
    m.client.sendRaw(frame);
    std::optional<Frame> f = m.client.waitFor(wire::MsgType::Error);
    ASSERT_TRUE(f) << static_cast<int>(type);
    EXPECT_EQ(f->as<wire::Error>().code, wire::ErrorCode::Malformed);
    EXPECT_TRUE(m.client.closedWithin());
  }
  EXPECT_EQ(b.relationTo(a.id), FriendRelation::RequestIn);
}

// Friends see each other's presence at login, as it changes (a lobby; a match while a battle runs
// in it) and at log-off; a non-friend hears nothing.
TEST(Friends, PresenceAtLoginAndAsItChanges) {
  Running svc;
  UserId aliceId = 0;
  {
    Player a(svc, 1, "Alice");
    aliceId = a.id;
  }
  Player b(svc, 2, "Bob"), c(svc, 3, "Carol");
  ASSERT_TRUE(svc.service.admin([&](AdminOps& ops) { ops.addFriends(aliceId, b.id); }));
  ASSERT_EQ(b.changeAbout(aliceId)->presence, Presence::Offline) << "the admin's friendship is told";
  auto a = std::make_unique<Player>(svc, 1, "Alice");
  // At login: Alice hears of Bob, and Bob of Alice.
  auto seen = a->changeAbout(b.id);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->relation, FriendRelation::Friend);
  EXPECT_EQ(seen->presence, Presence::Online);
  EXPECT_EQ(seen->name, "Bob");
  ASSERT_EQ(b.changeAbout(aliceId)->presence, Presence::Online);

  const auto lobby = b.client.call(wire::LobbyCreate{4});
  ASSERT_EQ(lobby.result, lobby::Result::Ok);
  ASSERT_EQ(a->changeAbout(b.id)->presence, Presence::InLobby);
  ASSERT_EQ(c.client.call(wire::LobbyJoin{lobby.lobby}).response, lobby::JoinResponse::Success);
  b.client.call(wire::LobbyLeave{lobby.lobby});
  ASSERT_EQ(a->changeAbout(b.id)->presence, Presence::Online);
  // Alice goes: Bob hears it; Carol, no friend, never heard of either.
  a.reset();
  ASSERT_EQ(b.changeAbout(aliceId)->presence, Presence::Offline);
  EXPECT_FALSE(c.changeAbout(b.id, 200));
  EXPECT_FALSE(c.changeAbout(aliceId, 10));
}

// A member of a room is in a room between battles, whatever it and its host send each other (a
// room's members talk all the time), and in a match from the battle start its host marks in the
// lobby's data to the host's reset back in the room; a room whose host left runs no battle.
TEST(Friends, PresenceFollowsTheRoomsBattleNotItsTraffic) {
  Running svc;
  Player alice(svc, 1, "Alice"), host(svc, 2, "Host"), member(svc, 3, "Member");
  ASSERT_TRUE(svc.service.admin([&](AdminOps& ops) {
    ops.addFriends(alice.id, host.id);
    ops.addFriends(alice.id, member.id);
  }));
  ASSERT_EQ(alice.changeAbout(host.id)->presence, Presence::Online);
  ASSERT_EQ(alice.changeAbout(member.id)->presence, Presence::Online);
  const auto room = host.client.call(wire::LobbyCreate{4});
  ASSERT_EQ(room.result, lobby::Result::Ok);
  ASSERT_EQ(member.client.call(wire::LobbyJoin{room.lobby}).response, lobby::JoinResponse::Success);
  ASSERT_EQ(alice.changeAbout(host.id)->presence, Presence::InLobby);
  ASSERT_EQ(alice.changeAbout(member.id)->presence, Presence::InLobby);

  auto mark = [&](const char* value) {
    return [&host, &room, value] {
      ASSERT_TRUE(host.client.call(wire::LobbySetData{room.lobby, "BTL_STARTED", value}).ok);
    };
  };
  auto keepAlives = [&] {
    for (int i = 0; i < 10; ++i) {
      member.client.send(wire::SendPacket{host.id, 0, {1}});
      host.client.send(wire::SendPacket{member.id, 0, {2}});
    }
    // Answered once the packets before it were taken.
    member.list();
    host.list();
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    Presence presence;  // of both, told and listed
  };
  const Step steps[] = {
      {"keep-alives both ways in the room", keepAlives, Presence::InLobby},
      {"the battle starts", mark("1"), Presence::InMatch},
      {"battle traffic", keepAlives, Presence::InMatch},
      {"the host's reset back in the room", mark("0"), Presence::InLobby},
      {"keep-alives between battles", keepAlives, Presence::InLobby},
      {"the next battle starts", mark("1"), Presence::InMatch},
  };
  Presence told = Presence::InLobby;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    if (step.presence != told) {
      for (UserId u : {host.id, member.id}) {
        const auto change = alice.changeAbout(u);
        ASSERT_TRUE(change);
        EXPECT_EQ(change->presence, step.presence);
      }
      told = step.presence;
    }
    for (const wire::FriendEntry& e : alice.list().friends) EXPECT_EQ(e.presence, step.presence) << e.name;
  }
  // The host leaves in the middle of the battle: the closed room runs none, though its mark stays.
  host.client.call(wire::LobbyLeave{room.lobby});
  ASSERT_EQ(alice.changeAbout(host.id)->presence, Presence::Online);
  ASSERT_EQ(alice.changeAbout(member.id)->presence, Presence::InLobby);
}

// Friendships made through the service or by the admin last: a login's claims do not replace
// them, a restart keeps them, and waiting requests stay. A profile's claim still counts as a
// standing request (and acceptance).
TEST(Friends, FriendshipsOutlastLoginsAndRestarts) {
  Populated pop(0);
  UserId aId = 0, bId = 0, cId = 0, dId = 0;
  {
    Running svc(LocalOptions(pop.db));
    Player a(svc, 1, "Alice"), b(svc, 2, "Bob"), c(svc, 3, "Carol"), d(svc, 4, "Dave");
    aId = a.id, bId = b.id, cId = c.id, dId = d.id;
    ASSERT_EQ(a.call(kRequest, b.id), FriendResult::Ok);
    ASSERT_EQ(b.call(kAccept, a.id), FriendResult::Ok);
    ASSERT_EQ(c.call(kRequest, a.id), FriendResult::Ok);
    std::string answer;
    ASSERT_TRUE(svc.service.admin([&](AdminOps& ops) {
      answer = RunAdminLine(ops, "friend add " + std::to_string(c.id) + " " + std::to_string(d.id));
    }));
    EXPECT_EQ(answer, "ok");
  }
  Running svc(LocalOptions(pop.db));
  // Logins claiming nobody, after a restart.
  Player a(svc, 1, "Alice"), b(svc, 2, "Bob"), c(svc, 3, "Carol"), d(svc, 4, "Dave");
  EXPECT_EQ(a.relationTo(bId), FriendRelation::Friend);
  EXPECT_EQ(b.relationTo(aId), FriendRelation::Friend);
  EXPECT_EQ(a.relationTo(cId), FriendRelation::RequestIn);
  EXPECT_EQ(c.relationTo(dId), FriendRelation::Friend) << "the admin's friendship lasts";
  // Invitations follow the stored friendship.
  const auto lobby = c.client.call(wire::LobbyCreate{4});
  EXPECT_TRUE(c.client.call(wire::Invite{dId, lobby.lobby}).ok);

  // A profile that lists Bob is a standing request from Eve; Bob's acceptance makes it lasting.
  Player e(svc, 5, "Eve");
  Player eve(svc, 5, "Eve", {bId});
  EXPECT_EQ(b.relationTo(eve.id), FriendRelation::RequestIn);
  EXPECT_EQ(b.call(kAccept, eve.id), FriendResult::Ok);
  Player eveAgain(svc, 5, "Eve");
  EXPECT_EQ(eveAgain.relationTo(bId), FriendRelation::Friend) << "not undone by a profile without Bob";
  // Two profiles listing each other are friends while they do, as before.
  Player f(svc, 6, "Frank", {dId});
  Player dave(svc, 4, "Dave", {f.id});
  EXPECT_EQ(dave.relationTo(f.id), FriendRelation::Friend);
  Player daveAgain(svc, 4, "Dave");
  EXPECT_EQ(daveAgain.relationTo(f.id), FriendRelation::RequestIn);
}

// Invitations: only a member of the lobby invites, only a friend who is logged on, at most ten a
// minute; every refusal is counted for the operator.
TEST(Friends, InvitationsAreBoundedAndTheirRefusalsCounted) {
  Running svc;
  Player a(svc, 1, "Alice"), b(svc, 2, "Bob"), c(svc, 3, "Carol");
  ASSERT_EQ(a.call(kRequest, b.id), FriendResult::Ok);
  ASSERT_EQ(b.call(kAccept, a.id), FriendResult::Ok);
  const auto lobby = a.client.call(wire::LobbyCreate{4});
  const uint64_t before = svc.service.counters().invitesRefused;
  struct Row {
    const char* why;
    Player& from;
    UserId to;
    bool ok;
  };
  std::vector<Row> rows;
  for (int i = 0; i < 10; ++i) rows.push_back({"one of ten in a minute", a, b.id, true});
  rows.push_back({"the eleventh in a minute", a, b.id, false});
  rows.push_back({"from someone not in the lobby", c, b.id, false});
  rows.push_back({"to someone not a friend", a, c.id, false});
  rows.push_back({"to nobody", a, 0xDEADBEEFull, false});
  for (const Row& row : rows)
    EXPECT_EQ(row.from.client.call(wire::Invite{row.to, lobby.lobby}).ok, row.ok) << row.why;
  EXPECT_EQ(svc.service.counters().invitesRefused, before + 4);
}

}  // namespace
}  // namespace vt::lobbyd
