// The networker and the message queues of a context: local delivery in the same Send pass, the
// resend slots and the loss test mode, the join-request state, and the receive path's refusal of
// badly framed, forged, oversized and flooding packets, each counted by its reason.
#include "online/networker.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/lib_debug.h"
#include "online/net_messages.h"
#include "online/net_send_queue.h"
#include "online/online_random.h"
#include "online/online_seams.h"
#include "online/server_messages.h"
#include "platform/clock.h"
#include "platform/online/offline_platform.h"
#include "platform/online/online_context.h"
#include "platform/online/sim/sim_world.h"

namespace networker_test {

using vt::online::OnlineContext;
using vt::online::sim::SimPlatform;
using vt::online::sim::SimWorld;
using Bytes = std::vector<uint8_t>;

// A message of `size` bytes: the header (size, type), then a pattern.
Bytes Message(uint16_t type, uint16_t size) {
  // The i * 7 + 1 pattern gives every byte a nonzero, position-dependent value, so a copy that
  // shifts or truncates the message no longer compares equal.
  Bytes m(size);
  for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint8_t>(i * 7 + 1);
  // Both fields are little-endian. Sizes below 2 or 4 keep the pattern where the size or type
  // would be, which the short-packet rows rely on.
  if (size >= 2) m[0] = static_cast<uint8_t>(size), m[1] = static_cast<uint8_t>(size >> 8);
  if (size >= 4) m[2] = static_cast<uint8_t>(type), m[3] = static_cast<uint8_t>(type >> 8);
  return m;
}

// A voice message whose length field says `n` and which carries `body` bytes after it.
Bytes Voice(uint32_t n, uint16_t body) {
  // The message holds a 4-byte header, a 4-byte little-endian length field and then body bytes.
  // For example, Voice(20, 20) is 28 bytes whose field reads 20.
  Bytes m = Message(kNetMsgVoice, static_cast<uint16_t>(8 + body));
  for (int i = 0; i < 4; ++i) m[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
  return m;
}

// A packet as peers send one: the u16 prefix, then the message.
Bytes Packet(const Bytes& message) {
  // The prefix counts only the message and not itself: an 8-byte message becomes a 10-byte packet
  // with prefix 8.
  Bytes p = {static_cast<uint8_t>(message.size()), static_cast<uint8_t>(message.size() >> 8)};
  p.insert(p.end(), message.begin(), message.end());
  return p;
}

vt::online::sim::UserOptions Named(const char* name) {
  vt::online::sim::UserOptions o;
  o.name = name;
  return o;
}

// One decoded queue entry: the address it was queued with and a copy of its message bytes.
struct Entry {
  NetAddress address;
  Bytes message;
};

// The loop walks only the filled part of the buffer and stops at the first entry ReadNetQueueEntry
// rejects. Anything after a damaged entry is therefore never listed.
std::vector<Entry> Entries(const NetByteBuffer& buffer) {
  std::vector<Entry> out;
  std::span<const uint8_t> rest(buffer.data.get(), buffer.fill);
  NetQueueEntry e;
  while (!rest.empty() && ReadNetQueueEntry(rest, e)) {
    out.push_back({e.address, Bytes(e.message.begin(), e.message.end())});
    // Each entry is the fixed-size address followed by the message, so the next entry starts
    // kNetAddressBytes plus the message size further on.
    rest = rest.subspan(kNetAddressBytes + e.message.size());
  }
  return out;
}

// Every receive loss reason below kCount is summed, so a row can check that it caused exactly one
// loss of any kind.
uint32_t TotalLosses(const QZSTEAM_CNetworker& n) {
  uint32_t total = 0;
  for (size_t i = 0; i < static_cast<size_t>(NetReceiveLoss::kCount); ++i)
    total += n.Losses(static_cast<NetReceiveLoss>(i));
  return total;
}

// A context with the start-up's queues and networker.
struct Peer {
  // One constructor borrows a platform owned by a SimWorld, and the other takes ownership of its
  // platform.
  explicit Peer(vt::online::Platform& p) : context(p) { Start(); }
  explicit Peer(std::unique_ptr<vt::online::Platform> p) : context(std::move(p)) { Start(); }
  // The queue and message functions act on the current context, so every helper selects this
  // peer's context before calling them.
  void Use() { vt::online::SetCurrentContext(&context); }
  NetSendQueue& Queue() {
    Use();
    return *GetNetSendQueue();
  }
  void Send() {
    Use();
    networker->Send();
    // The send queue is reset after each pass, so the next frame's Send starts from an empty send
    // buffer. The receive buffer is left for the test to read.
    ResetNetSendQueue();
  }
  void Receive() {
    Use();
    networker->Receive();
  }

  OnlineContext context;
  QZSTEAM_CNetworker* networker = nullptr;

 private:
  void Start() {
    Use();
    // The queues get their start-up sizes before the networker is fetched, because Send and
    // Receive work on this context's queues.
    InitNetQueues(*GetNetSendQueue(), kNetQueueBytes, kNetResendSlots, kNetResendSlotBytes);
    networker = GetContextNetworker();
    // The join callback must be registered for JoinRequested events to reach the networker's join
    // state.
    networker->RegisterJoinCallback();
    // The transport stays alive for the Peer's lifetime. During callback runs, it accepts sessions
    // from senders.
    transport = std::make_unique<GAMESTEAM_CNetworkTransport>(context.platform());
  }
  std::unique_ptr<GAMESTEAM_CNetworkTransport> transport;
};

// Two simulated users, each with a context over its SimWorld platform.
class Networker : public ::testing::Test {
 protected:
  // Refused packets are logged; the rows refuse many.
  void SetUp() override {
    // The seams are reinstalled on both sides of each test, so lambdas a test puts in
    // GetOnlineSeams() do not carry into the next test.
    InstallOnlineSeams();
    vt::SetDebugQuiet(true);
  }
  void TearDown() override {
    // The current context is cleared before the peers, and with them their contexts, are
    // destroyed.
    vt::online::SetCurrentContext(nullptr);
    InstallOnlineSeams();
    vt::SetDebugQuiet(false);
  }
  // One frame: the world delivers, then the receiver's callbacks (its transport accepts the
  // sender's session) and its Receive.
  void Deliver(Peer& to, SimPlatform& platform) {
    // The order matters. The world moves packets first, the callbacks let the receiver accept the
    // session, and only then can Receive read them.
    world.step();
    platform.runCallbacks();
    to.Receive();
  }

  SimWorld world;
  // Members are built in declaration order, so the world exists before the users and peers that
  // refer to it and is destroyed after them.
  SimPlatform& alicePlatform = world.addUser(Named("Alice"));
  SimPlatform& bobPlatform = world.addUser(Named("Bob"));
  Peer alice{alicePlatform};
  Peer bob{bobPlatform};
};

TEST_F(Networker, LocalAddressesAreDeliveredInTheSamePassAndOthersGoToThePeer) {
  struct Row {
    const char* name;
    uint64_t to;
    bool local;
  };
  // The first three rows are addresses Send treats as local: they go straight into Alice's own
  // receive buffer with no platform send. Only the peer row reaches the wire.
  const Row rows[] = {
      {"own id", alicePlatform.id(), true},
      {"user id 0", 0, true},
      {"loopback", kNetLoopbackUserId, true},
      {"a peer", bobPlatform.id(), false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Bytes message = Message(kNetMsgPeerStatus, 8);
    const NetAddress to{r.to, kNetChannel, 0};
    // The platform's send count separates the two paths. Local delivery adds nothing, and a peer
    // message adds exactly one send.
    const uint64_t sentBefore = alicePlatform.peers().stats().sent;
    alice.Use();
    ASSERT_EQ(PostNetMessage(message, to), 1);
    alice.Send();

    const std::vector<Entry> got = Entries(alice.Queue().receive);
    EXPECT_EQ(alicePlatform.peers().stats().sent - sentBefore, r.local ? 0u : 1u);
    if (r.local) {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].address.userId, r.to);  // as posted: the own id stays the sender
      EXPECT_EQ(got[0].address.channel, kNetChannel);
      EXPECT_EQ(got[0].message, message);
    } else {
      EXPECT_TRUE(got.empty());
      Deliver(bob, bobPlatform);
      const std::vector<Entry> arrived = Entries(bob.Queue().receive);
      ASSERT_EQ(arrived.size(), 1u);
      // On arrival, the address carries the real sender's id and a zero reserved field, whatever
      // was posted.
      EXPECT_EQ(arrived[0].address.userId, alicePlatform.id());
      EXPECT_EQ(arrived[0].address.channel, kNetChannel);
      EXPECT_EQ(arrived[0].address.reserved, 0u);
      EXPECT_EQ(arrived[0].message, message);
    }
    // Alice's receive buffer is emptied between rows, so each row's local entry is counted alone.
    alice.Queue().receive.Rewind();
  }
}

TEST_F(Networker, SendCountsWhatCannotLeaveAndGoesOnWithTheRest) {
  struct Row {
    uint16_t size;
    NetQueueLoss loss;  // kCount: sent
  };
  // Each row posts one sized message and then an 8-byte one. Exactly the row's loss counter rises
  // by one, and the trailing message is always sent, giving two platform sends when nothing is
  // lost and one otherwise.
  const Row rows[] = {
      {1198, NetQueueLoss::kCount},            // 1200 bytes with the prefix: the largest packet
      {1199, NetQueueLoss::kSendRefused},      // the platform takes no more than 1200
      {1264, NetQueueLoss::kSendRefused},      // the largest the staging area takes
      {1265, NetQueueLoss::kStagingTooLarge},  // one byte more
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.size);
    NetSendQueue& q = alice.Queue();
    const auto before = q.losses;
    const uint64_t sentBefore = alicePlatform.peers().stats().sent;
    ASSERT_EQ(PostNetMessage(Message(60, r.size), {bobPlatform.id(), kNetChannel, 0}), 1);
    // A message behind it still goes.
    ASSERT_EQ(PostNetMessage(Message(60, 8), {bobPlatform.id(), kNetChannel, 0}), 1);
    alice.Send();
    // The difference of every counter is checked, so a loss filed under the wrong reason fails as
    // well.
    for (size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(q.losses[i] - before[i], i == static_cast<size_t>(r.loss) ? 1u : 0u) << i;
    EXPECT_EQ(alicePlatform.peers().stats().sent - sentBefore, r.loss == NetQueueLoss::kCount ? 2u : 1u);
  }
}

TEST_F(Networker, ADamagedEntryEndsTheDrainOfItsBuffer) {
  // Sizes 0 to 3 are smaller than a message header, and 5000 runs past the buffer's fill.
  for (uint16_t size : {0, 1, 2, 3, 5000}) {
    SCOPED_TRACE(size);
    NetSendQueue& q = alice.Queue();
    // The damaged entry, then one that is sound: nothing past the damage is read as an entry.
    ASSERT_TRUE(q.send.Append({0, kNetChannel, 0}, Message(60, 8)));
    // Offset 16 is the first entry's message size field, right after its 16-byte address; an entry
    // of a 20-byte message fills 36 bytes.
    q.send.data[16] = static_cast<uint8_t>(size);
    q.send.data[17] = static_cast<uint8_t>(size >> 8);
    // The sound entry goes to the local address, so it would land in the receive buffer if the
    // drain went on past the damage.
    ASSERT_EQ(PostNetMessage(Message(60, 8), {0, kNetChannel, 0}), 1);
    const uint32_t bad = q.Losses(NetQueueLoss::kBadMessage);
    alice.Send();
    // The damage costs exactly one bad-message loss, and neither entry is delivered locally or
    // sent.
    EXPECT_EQ(q.Losses(NetQueueLoss::kBadMessage), bad + 1);
    EXPECT_EQ(q.receive.fill, 0u);
    EXPECT_EQ(alicePlatform.peers().stats().sent, 0u);
  }
}

// A game's last words (a quitting host's closing notices) are sent in order with the platform
// calls after them: its log-off in the same frame, which ends the forwarding of what the relay
// has not read yet, does not keep them from the peer. Sent as the frame's datagrams, they are lost.
TEST_F(Networker, LastWordsReachThePeerThroughALogOffThatLosesPlainSends) {
  struct Row {
    const char* name;
    bool lastWords;
    size_t arrive;
  } const rows[] = {{"last words", true, 3}, {"a plain send", false, 0}};
  // With SendLastWords all three notices survive the log-off. With a plain Send in the same frame,
  // none do.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SimWorld w;
    SimPlatform& quitting = w.addUser(Named("Host"));
    SimPlatform& staying = w.addUser(Named("Guest"));
    Peer host{quitting};
    Peer guest{staying};
    host.Use();
    // Three identical closing notices are queued, so the count shows whether all of them, some or
    // none got through.
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(PostNetMessage(Message(kNetMsgRoomClosed, 4), {staying.id(), kNetChannel, 0}), 1);
    if (r.lastWords)
      host.networker->SendLastWords();
    else
      host.networker->Send();
    ResetNetSendQueue();
    // The disconnect comes right after the send and before any world step, which is the log-off in
    // the same frame.
    w.disconnect(quitting);
    size_t arrived = 0;
    // Ten frames give the world time to deliver anything still in flight before the count is
    // compared.
    for (int f = 0; f < 10; ++f) {
      w.step();
      staying.runCallbacks();  // the guest's transport takes the session the log-off ended
      guest.Receive();
      for (const Entry& e : Entries(guest.Queue().receive))
        arrived += e.address.userId == quitting.id() && e.message == Message(kNetMsgRoomClosed, 4) ? 1 : 0;
      guest.Queue().receive.Rewind();
    }
    EXPECT_EQ(arrived, r.arrive);
  }
}

TEST_F(Networker, AnEntryOneByteTooLargeForTheSendBufferIsRefusedAndLeavesItUnchanged) {
  NetSendQueue& q = alice.Queue();
  // The send buffer is shrunk to 64 bytes, so the entry sizes below hit its limit exactly.
  InitNetQueues(q, 64, kNetResendSlots, kNetResendSlotBytes);
  ASSERT_EQ(PostNetMessage(Message(60, 20), {0, kNetChannel, 0}), 1);  // 36 bytes
  const Bytes before(q.send.data.get(), q.send.data.get() + q.send.capacity);
  // A 13-byte message makes a 29-byte entry, and 36 + 29 = 65 exceeds 64. The post returns 0,
  // counts kSendBufferFull and changes neither the fill nor any byte.
  EXPECT_EQ(PostNetMessage(Message(60, 13), {0, kNetChannel, 0}), 0);  // 36 + 29 = 65
  EXPECT_EQ(q.send.fill, 36u);
  EXPECT_EQ(Bytes(q.send.data.get(), q.send.data.get() + q.send.capacity), before);
  EXPECT_EQ(q.Losses(NetQueueLoss::kSendBufferFull), 1u);
  // A 12-byte message makes a 28-byte entry, and 36 + 28 = 64 fits exactly.
  EXPECT_EQ(PostNetMessage(Message(60, 12), {0, kNetChannel, 0}), 1);  // exactly full
  EXPECT_EQ(q.send.fill, 64u);
}

TEST_F(Networker, AResendSlotGoesOutEveryTenthTickUntilDisarmed) {
  NetSendQueue& q = alice.Queue();
  // Ticks before arming must not shift the schedule: it counts from the frame the slot was armed.
  for (int i = 0; i < 3; ++i) TickResendSlots();  // armed in a later frame than the first
  ASSERT_EQ(SetResendSlot(6, Message(60, 12), {bobPlatform.id(), kNetChannel, 0}), 1);
  std::vector<int> sentAt;
  // Over 1801 ticks the slot goes out at ticks 0, 10, … 1800, which is 181 sends, the first on the
  // first tick after arming.
  for (int tick = 0; tick < 1801; ++tick) {
    TickResendSlots();
    if (q.send.fill > 0) sentAt.push_back(tick);
    ResetNetSendQueue();
  }
  ASSERT_EQ(sentAt.size(), 181u);
  for (size_t i = 0; i < sentAt.size(); ++i) ASSERT_EQ(sentAt[i], static_cast<int>(i) * 10);
  // The slot's frames counter has advanced once per tick since arming.
  EXPECT_EQ(q.slots[6].frames, 1801);
  DisarmResendSlot(6);
  // No reset runs in this loop, so a fill of 0 on every tick means that nothing was queued over
  // three whole periods after disarming.
  for (int tick = 0; tick < 30; ++tick) {
    TickResendSlots();
    EXPECT_EQ(q.send.fill, 0u) << tick;
  }
}

TEST_F(Networker, TheDropPercentageDecidesEveryPostOnOneDrawEach) {
  // Only 0 and 100 percent are used, because their outcome does not depend on the values drawn.
  for (uint32_t percent : {0u, 100u}) {
    SCOPED_TRACE(percent);
    NetSendQueue& q = alice.Queue();
    q.send.Rewind();
    q.dropPercent = percent;
    ASSERT_EQ(AllocateRandomGenerators(), 1);
    // The copy of the first generator, advanced five times, must match the real one. This shows
    // that each post draws exactly once, whether it is dropped or kept.
    std::mt19937 expected = (*GetMt19937())[0];
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(PostNetMessage(Message(60, 8), {bobPlatform.id(), kNetChannel, 0}), 1);
    for (int i = 0; i < 5; ++i) expected();
    EXPECT_EQ((*GetMt19937())[0], expected);
    EXPECT_EQ(Entries(q.send).size(), percent == 0 ? 5u : 0u);
  }
  // All five drops come from the 100 percent pass and are counted as kTestModeDrop.
  EXPECT_EQ(alice.Queue().Losses(NetQueueLoss::kTestModeDrop), 5u);
}

TEST_F(Networker, AnInvitationSetsTheInvitedLobbyAndState3OverAnyState) {
  // Prior states include the two named ones and the arbitrary values 2 and 7. The invitation
  // overrides each of them.
  for (int before : {kJoinStateNone, kJoinStateCommandLine, 2, 7}) {
    SCOPED_TRACE(before);
    alice.networker->SetJoinState(0, before);
    alice.networker->SetInvitedLobby(0);
    alicePlatform.dispatcher().post(vt::online::Queue::Client,
                                    vt::online::JoinRequested{0x0200000000000055, 9});
    EXPECT_EQ(alice.networker->GetJoinState(0), before);  // only the callback drain delivers it
    alicePlatform.runCallbacks();
    EXPECT_EQ(alice.networker->GetJoinState(0), kJoinStateInvited);
    EXPECT_EQ(alice.networker->InvitedLobby(), 0x0200000000000055u);
  }
  alice.networker->ClearJoinState(0);
  // Once the callback is unregistered, a later request changes neither the join state nor the
  // invited lobby, which keeps the earlier id.
  EXPECT_EQ(alice.networker->UnregisterJoinCallback(), nullptr);
  alicePlatform.dispatcher().post(vt::online::Queue::Client,
                                  vt::online::JoinRequested{0x0200000000000056, 9});
  alicePlatform.runCallbacks();
  EXPECT_EQ(alice.networker->GetJoinState(0), kJoinStateNone);
  EXPECT_EQ(alice.networker->InvitedLobby(), 0x0200000000000055u);
}

TEST_F(Networker, IsLoggedOnAnswers0UntilTheConnectionIsLost) {
  // Both calls answer 0 while the user is connected and 100 once the world has disconnected them.
  EXPECT_EQ(alice.networker->IsLoggedOn(0), 0);
  EXPECT_EQ(alice.networker->IsLoggedOn2(0), 0);
  world.disconnect(alicePlatform);
  EXPECT_EQ(alice.networker->IsLoggedOn(0), 100);
  EXPECT_EQ(alice.networker->IsLoggedOn2(0), 100);
}

TEST_F(Networker, ThePersonaNameIsCutAt39AndOutlivesTheCall) {
  struct Row {
    std::string profile;
    std::string expected;
  };
  const Row rows[] = {
      {"", "???"},
      {"Alice", "Alice"},
      {std::string(39, 'a'), std::string(39, 'a')},
      {std::string(39, 'a') + "bc", std::string(39, 'a')},
  };
  for (const Row& r : rows) {
    // Each row builds a context over an owned offline platform whose profile name is the row's
    // text.
    Peer offline(std::make_unique<vt::online::OfflinePlatform>(r.profile));
    offline.Use();
    const char* name = offline.networker->GetPersonaName();
    EXPECT_EQ(std::string(name), r.expected);
  }
  // The pointer from Alice's call must still read "Alice" after Bob's networker has produced its
  // own name.
  alice.Use();
  const char* name = alice.networker->GetPersonaName();
  bob.networker->GetPersonaName();
  EXPECT_STREQ(name, "Alice");  // each networker keeps its own text
}

TEST_F(Networker, BadlyFramedOrForgedPacketsAreDroppedAndCountedByReason) {
  using L = NetReceiveLoss;
  // The prefix lambda rewrites the packet's first two bytes. The header-size lambda rewrites bytes
  // 2 to 3, the message's own size field.
  auto withPrefix = [](Bytes p, uint16_t prefix) {
    p[0] = static_cast<uint8_t>(prefix), p[1] = static_cast<uint8_t>(prefix >> 8);
    return p;
  };
  auto withHeaderSize = [](Bytes p, uint16_t size) {
    p[2] = static_cast<uint8_t>(size), p[3] = static_cast<uint8_t>(size >> 8);
    return p;
  };
  // This is a 10-byte packet with prefix 8. It serves as the row under test and as the control
  // sent behind it.
  const Bytes sound = Packet(Message(kNetMsgPeerStatus, 8));
  struct Row {
    const char* name;
    Bytes packet;
    uint64_t from;  // 1: Bob, 2: Alice herself
    L loss;         // kCount: kept
  };
  // Packets under 6 bytes are kShort, while a 6-byte prefix-and-header packet is kept. The prefix
  // must equal the message length and the header size must equal the prefix. Up to 1200 bytes is
  // kept, 1201 to 1274 is kTooLong and 1275 is kOversize. Senders 0, loopback and the own id are
  // refused.
  std::vector<Row> rows = {
      {"length 0", {}, 1, L::kShort},
      {"length 1", {1}, 1, L::kShort},
      {"length 2", {0, 0}, 1, L::kShort},
      {"length 3", {1, 0, 1}, 1, L::kShort},
      {"length 4", {2, 0, 2, 0}, 1, L::kShort},
      {"length 5", {3, 0, 3, 0, 7}, 1, L::kShort},
      {"length 6, a header alone", Packet(Message(kNetMsgBattlerAlive, 4)), 1, L::kCount},
      {"prefix one short", withPrefix(sound, 7), 1, L::kBadPrefix},
      {"prefix one long", withPrefix(sound, 9), 1, L::kBadPrefix},
      {"header size not the prefix", withHeaderSize(sound, 9), 1, L::kBadHeaderSize},
      {"header size 0", withHeaderSize(sound, 0), 1, L::kBadHeaderSize},
      {"header size 1", withHeaderSize(sound, 1), 1, L::kBadHeaderSize},
      {"header size 2", withHeaderSize(sound, 2), 1, L::kBadHeaderSize},
      {"header size 3", withHeaderSize(sound, 3), 1, L::kBadHeaderSize},
      {"1200 bytes", Packet(Message(60, 1198)), 1, L::kCount},
      {"1201 bytes", Packet(Message(60, 1199)), 1, L::kTooLong},
      {"1274 bytes", Packet(Message(60, 1272)), 1, L::kTooLong},
      {"1275 bytes", Packet(Message(60, 1273)), 1, L::kOversize},
      {"from 0", sound, 0, L::kLocalSender},
      {"from loopback", sound, kNetLoopbackUserId, L::kLocalSender},
      {"from the own id", sound, 2, L::kLocalSender},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A fresh world and receiver per row start every loss counter at zero.
    SimWorld w;
    SimPlatform& a = w.addUser(Named("Alice"));
    SimPlatform& b = w.addUser(Named("Bob"));
    Peer receiver(a);
    // Row codes 1 and 2 map to Bob's and Alice's ids. Other values are used as literal ids.
    const uint64_t from = r.from == 1 ? b.id() : r.from == 2 ? a.id() : r.from;
    w.injectForged(from, a.id(), r.packet);
    // A sound packet behind it still arrives.
    w.injectForged(b.id(), a.id(), sound);
    w.step();
    a.runCallbacks();
    receiver.Receive();

    const std::vector<Entry> got = Entries(receiver.Queue().receive);
    const size_t kept = r.loss == L::kCount ? 1 : 0;
    // The control packet is always the last entry. A kept row adds one entry in front of it.
    ASSERT_EQ(got.size(), kept + 1);
    EXPECT_EQ(got.back().message, Bytes(sound.begin() + 2, sound.end()));
    EXPECT_EQ(TotalLosses(*receiver.networker), 1 - kept);
    if (kept) {
      // A kept message is stored without its 2-byte prefix.
      EXPECT_EQ(got[0].message, Bytes(r.packet.begin() + 2, r.packet.end()));
    } else {
      EXPECT_EQ(receiver.networker->Losses(r.loss), 1u);
    }
  }
}

TEST_F(Networker, VoiceIsOfferedWhenItsLengthHoldsAndQueuedWhenNotTaken) {
  struct Row {
    const char* name;
    Bytes message;
    bool taken;  // the seam's answer
    bool offered;
    bool queued;
  };
  // The length field must equal the body length exactly and be at most 1024. A sound voice message
  // is offered to the seam and queued only if the seam declines it. A refused one is neither
  // offered nor queued, and counts kBadVoice.
  const Row rows[] = {
      {"voice off", Voice(20, 20), false, true, true},
      {"voice on", Voice(20, 20), true, true, false},
      {"the largest", Voice(1024, 1024), true, true, false},
      {"n one short", Voice(19, 20), false, false, false},
      {"n one long", Voice(21, 20), false, false, false},
      {"n beyond 1024", Voice(1025, 1025), false, false, false},
      {"no length field", Message(kNetMsgVoice, 6), false, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    int offers = 0;
    // The seam sees Alice's id and the whole message, header included.
    GetOnlineSeams().offerVoice = [&](uint64_t from, std::span<const uint8_t> m) {
      ++offers;
      EXPECT_EQ(from, alicePlatform.id());
      EXPECT_EQ(Bytes(m.begin(), m.end()), r.message);
      return r.taken;
    };
    // Bob's receive buffer is emptied before each row, so the queued count is the row's alone.
    bob.Queue().receive.Rewind();
    const uint32_t bad = bob.networker->Losses(NetReceiveLoss::kBadVoice);
    world.injectForged(alicePlatform.id(), bobPlatform.id(), Packet(r.message));
    Deliver(bob, bobPlatform);
    EXPECT_EQ(offers, r.offered ? 1 : 0);
    EXPECT_EQ(Entries(bob.Queue().receive).size(), r.queued ? 1u : 0u);
    EXPECT_EQ(bob.networker->Losses(NetReceiveLoss::kBadVoice) - bad, r.offered ? 0u : 1u);
  }
}

TEST_F(Networker, ReceiveDrivesTheLeaderboardAndVoiceStepsFirst) {
  std::vector<std::string> order;
  // Each seam records its call, so one Receive holding one voice message must show both steps
  // before the message is offered.
  GetOnlineSeams().stepLeaderboards = [&] { order.push_back("leaderboards"); };
  GetOnlineSeams().stepVoice = [&] { order.push_back("voice step"); };
  GetOnlineSeams().offerVoice = [&](uint64_t, std::span<const uint8_t>) {
    order.push_back("voice message");
    return true;
  };
  world.injectForged(alicePlatform.id(), bobPlatform.id(), Packet(Voice(4, 4)));
  Deliver(bob, bobPlatform);
  EXPECT_EQ(order, (std::vector<std::string>{"leaderboards", "voice step", "voice message"}));
}

// A platform whose peers hand out whatever the test queued, any number in one frame.
class FloodPlatform final : public vt::online::Platform, vt::online::Identity, vt::online::Peers {
 public:
  // The platform's own id is neither the host nor the member, so its packets never count as local.
  static constexpr uint64_t kSelf = 0x0100000000000001;
  // The byte total is kept in step with the inbox and passed to each read.
  void Queue(uint64_t from, const Bytes& packet, int count = 1) {
    for (int i = 0; i < count; ++i) {
      inbox_.push_back({from, packet});
      inboxBytes_ += packet.size();
    }
  }

  vt::online::Identity& identity() override { return *this; }
  // All services other than identity and peers are borrowed from an embedded offline platform.
  vt::online::Utils& utils() override { return offline_.utils(); }
  vt::online::Lobbies& lobbies() override { return offline_.lobbies(); }
  vt::online::Peers& peers() override { return *this; }
  vt::online::Auth& auth() override { return offline_.auth(); }
  vt::online::Boards& boards() override { return offline_.boards(); }
  vt::online::Stats& stats() override { return offline_.stats(); }
  vt::online::Cloud& cloud() override { return offline_.cloud(); }
  vt::online::Voice& voice() override { return offline_.voice(); }
  vt::online::Overlay& overlay() override { return offline_.overlay(); }

 private:
  struct Packet {
    uint64_t from = 0;
    Bytes bytes;
  };
  bool loggedOn() const override { return true; }
  uint64_t selfId() const override { return kSelf; }
  std::string personaName() const override { return "Flood"; }
  std::string personaNameOf(uint64_t) const override { return {}; }
  // Sends report success and go nowhere, so only receiving is exercised.
  bool send(uint64_t, std::span<const uint8_t>, int) override { return true; }
  bool sendInOrderWithCalls(uint64_t, std::span<const uint8_t>, int) override { return true; }
  // This reports the size of the oldest queued packet, or 0 when the inbox is empty.
  uint32_t nextPacketSize(int) override {
    return inbox_.empty() ? 0 : static_cast<uint32_t>(inbox_.front().bytes.size());
  }
  vt::online::PacketRead read(int, std::span<uint8_t> buffer) override {
    // Reads hand the inbox, its byte total and the stats to TakeOldestPacket.
    return vt::online::TakeOldestPacket(inbox_, inboxBytes_, buffer, stats_);
  }
  bool acceptSession(uint64_t) override { return true; }
  vt::online::PeerStats stats() const override { return stats_; }

  vt::online::OfflinePlatform offline_;
  std::deque<Packet> inbox_;
  size_t inboxBytes_ = 0;
  vt::online::PeerStats stats_;
};

class NetworkerBudget : public ::testing::Test {
 protected:
  static constexpr uint64_t kHost = 0x0100000000000010;
  static constexpr uint64_t kMember = 0x0100000000000011;
  static constexpr uint16_t kSize = 64;  // 80 bytes of budget each
  void SetUp() override {
    InstallOnlineSeams();
    vt::SetDebugQuiet(true);
    auto owned = std::make_unique<FloodPlatform>();
    platform = owned.get();
    // The Peer owns the platform, and the raw pointer is kept only to queue packets.
    peer = std::make_unique<Peer>(std::move(owned));
    // Only the host and the member count as session members. Every other sender falls under the
    // shared non-member budget.
    peer->networker->isSessionMember = [](uint64_t id) { return id == kHost || id == kMember; };
  }
  void TearDown() override {
    vt::online::SetCurrentContext(nullptr);
    vt::SetDebugQuiet(false);
  }
  // This counts the receive buffer's entries whose address is the given user.
  size_t From(uint64_t user) {
    size_t n = 0;
    for (const Entry& e : Entries(peer->Queue().receive)) n += e.address.userId == user;
    return n;
  }

  FloodPlatform* platform = nullptr;
  std::unique_ptr<Peer> peer;
};

TEST_F(NetworkerBudget, AFloodingMemberCannotCrowdOutTheHost) {
  // The member floods with 10000 packets, each costing 80 bytes of budget.
  platform->Queue(kMember, Packet(Message(60, kSize)), 10000);
  const Bytes hostMessage = Message(kNetMsgRoomState, 12);
  platform->Queue(kHost, Packet(hostMessage));
  peer->Receive();
  // The member keeps kNetSenderBudgetBytes / 80 entries, and every other copy counts as
  // kSenderBudget. The host's message, queued after the flood, still lands as the last entry.
  const size_t kept = kNetSenderBudgetBytes / (kSize + kNetAddressBytes);
  EXPECT_EQ(From(kMember), kept);
  ASSERT_EQ(From(kHost), 1u);
  EXPECT_EQ(Entries(peer->Queue().receive).back().message, hostMessage);
  EXPECT_EQ(peer->networker->Losses(NetReceiveLoss::kSenderBudget), 10000 - kept);

  // The budget is a frame's: the next frame takes the member's messages again.
  peer->Queue().receive.Rewind();
  platform->Queue(kMember, Packet(Message(60, kSize)), 10);
  peer->Receive();
  EXPECT_EQ(From(kMember), 10u);
}

TEST_F(NetworkerBudget, NonMembersShareOneSmallerBudget) {
  // Sixteen strangers send 100 packets each, 1600 in all.
  for (uint64_t stranger = 0x0100000000000100; stranger < 0x0100000000000110; ++stranger)
    platform->Queue(stranger, Packet(Message(60, kSize)), 100);
  platform->Queue(kHost, Packet(Message(60, kSize)), 5);
  peer->Receive();
  const size_t strangersKept = Entries(peer->Queue().receive).size() - From(kHost);
  // Together the strangers keep only one non-member budget's worth. All five of the host's packets
  // still arrive.
  EXPECT_EQ(strangersKept, kNetNonMemberBudgetBytes / (kSize + kNetAddressBytes));
  EXPECT_EQ(From(kHost), 5u);
  EXPECT_EQ(peer->networker->Losses(NetReceiveLoss::kNonMemberBudget), 1600 - strangersKept);
}

TEST_F(NetworkerBudget, AFullReceiveBufferDropsAndCounts) {
  // A 100-byte receive buffer holds one 80-byte entry, so the second and third packets count as
  // kReceiveFull.
  InitNetQueues(peer->Queue(), 100, kNetResendSlots, kNetResendSlotBytes);
  platform->Queue(kHost, Packet(Message(60, kSize)), 3);  // one entry of 80 bytes fits
  peer->Receive();
  EXPECT_EQ(From(kHost), 1u);
  EXPECT_EQ(peer->networker->Losses(NetReceiveLoss::kReceiveFull), 2u);
}

// The observer lambda captures nothing, so it reaches the collected lines through this
// function-local static.
std::vector<std::string>& LossLines() {
  static std::vector<std::string> lines;
  return lines;
}

TEST_F(NetworkerBudget, LossesAreLoggedInOneLineAtMostOnceASecond) {
  vt::platform::FakeClock clock;
  vt::platform::SetClock(&clock);
  LossLines().clear();
  vt::SetDebugObserver([](const char* text) {
    if (std::string(text).starts_with("networker losses:")) LossLines().push_back(text);
  });
  // The prefix says 9 but only 4 message bytes follow, so every frame loses one packet under the
  // prefix reason.
  const Bytes bad = {9, 0, 9, 0, 1, 0};
  // 120 frames at 16,666,667 ns each span about two seconds.
  for (int frame = 0; frame < 120; ++frame) {  // two seconds of frames, each losing a packet
    platform->Queue(kHost, bad);
    peer->Receive();
    clock.AdvanceNs(16'666'667);
  }
  vt::SetDebugObserver(nullptr);
  vt::platform::SetClock(nullptr);
  // The first frame logs at once with 1 loss. Frame 60, at just over one second, logs the 60
  // losses gathered since then. Frame 120 is never reached, so two lines are expected.
  ASSERT_EQ(LossLines().size(), 2u);
  EXPECT_NE(LossLines()[0].find("prefix 1"), std::string::npos) << LossLines()[0];
  EXPECT_NE(LossLines()[1].find("prefix 60"), std::string::npos) << LossLines()[1];
}

}  // namespace networker_test
