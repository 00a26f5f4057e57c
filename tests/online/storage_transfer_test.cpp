// User storage on a simulated world: the disconnect counter read and raised at a battle start,
// deletes, writes that cannot go through, the share after a write, and whose file a request
// record names.
#include <gtest/gtest.h>

#include "storage_world.h"

namespace storage_transfer_test {
namespace {

using storage_world::Bytes;
using storage_world::SealedCard;
using storage_world::StorageWorld;
using storage_world::U32;

// What a battle start finds in "DISCONNECTP.UMS", the count it reports, and what it writes back.
TEST(DisconnectCounter, ReadRaisedAndWrittenBack) {
  // Each case gives what "DISCONNECTP.UMS" holds before the battle start (nullopt puts no file)
  // and the count the read must leave. For example, a stored 4 reads as 5, a stored 5 or 1000
  // stays at 5, and a file of 3 or 8 bytes counts as missing, so the count is 0 and is not raised.
  struct Case {
    const char* what;
    std::optional<std::vector<uint8_t>> stored;
    uint32_t count;
  };
  const Case cases[] = {
      {"missing", std::nullopt, 0},
      {"0", U32(0), 1},
      {"4", U32(4), 5},
      {"5 stays 5", U32(5), 5},
      {"1000 is kept within 5", U32(1000), 5},
      {"3 bytes count as missing", std::vector<uint8_t>{1, 0, 0}, 0},
      {"8 bytes count as missing", std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh world for each case, so no file or transfer state carries over from the case before.
    StorageWorld w;
    const int a = w.add("Alice");
    if (c.stored) w.putFile(a, "DISCONNECTP.UMS", *c.stored);
    GAMESTEAM_COnlineStorageTransfer& t = w.transfer(a);
    t.readState = t.writeState = kTransferIdle;
    const PlayerCardDescriptor own;
    // No download has been requested yet, so the poll answers -1 rather than the -100 of a pending
    // request.
    EXPECT_EQ(t.PollDownload(), -1);
    // 77 matches no expected count, so a read that left the field alone would fail every case.
    t.disconnectCount = 77;
    EXPECT_EQ(t.ReadDisconnectCount(0, own, true), 0);
    // The call answers 0, and only the read state shows the request was taken.
    EXPECT_EQ(t.readState, kTransferRequested);
    // pollUntil steps frames while the poll answers -100; 0 is a finished download.
    EXPECT_EQ(w.pollUntil(a, [&] { return t.PollDownload(); }), 0);
    EXPECT_EQ(t.disconnectCount, c.count);
    EXPECT_EQ(t.PollUpload(), -1);
    EXPECT_EQ(t.WriteDisconnectCount(0, own, true), 0);
    EXPECT_EQ(w.pollUntil(a, [&] { return t.PollUpload(); }), 0);
    // The write-back is always 4 little-endian bytes. A missing or wrong-size file is therefore
    // replaced by U32(0), and 1000 becomes U32(5).
    EXPECT_EQ(w.file(a, "DISCONNECTP.UMS"), U32(c.count));
    EXPECT_FALSE(w.file(a, "DISCONNECT.UMS"));  // the rank rooms' record is another file
  }
}

// A write with null data and size zero deletes the file instead of writing.
TEST(UserStorage, ASizeZeroWriteDeletesAndPollsZero) {
  StorageWorld w;
  const int a = w.add("Alice");
  w.putFile(a, "DISCONNECT.UMS", U32(2));
  GAMESTEAM_COnlineStorageTransfer& t = w.transfer(a);
  QZSTEAM_CUserManagedStorage& s = *t.GetUserManagedStorage();
  const PlayerCardDescriptor own;
  ASSERT_EQ(t.Write(0, own, nullptr, 0, kStorageDisconnect), 0);
  // With a null buffer, the poll asks about the delete request, which has no data of its own.
  EXPECT_EQ(w.pollUntil(a, [&] { return s.Poll(nullptr); }), 0);
  EXPECT_FALSE(w.file(a, "DISCONNECT.UMS"));
  // Nothing left to delete: the delete reports false, which fails.
  ASSERT_EQ(t.Write(0, own, nullptr, 0, kStorageDisconnect), 0);
  // 100 is the failure answer, the same one a blocked write gets.
  EXPECT_EQ(w.pollUntil(a, [&] { return s.Poll(nullptr); }), 100);
}

TEST(UserStorage, PollNamesTheRequestItAsksAbout) {
  StorageWorld w;
  const int a = w.add("Alice");
  GAMESTEAM_COnlineStorageTransfer& t = w.transfer(a);
  QZSTEAM_CUserManagedStorage& s = *t.GetUserManagedStorage();
  // Before any request, there is no task, nothing is busy and nothing has been read.
  EXPECT_EQ(s.Poll(nullptr), -1);  // no task yet
  EXPECT_FALSE(s.IsBusy());
  EXPECT_EQ(s.GetReadSize(), 0u);
  const PlayerCard card = SealedCard(3);
  const uint8_t other[4] = {};
  ASSERT_EQ(t.Write(0, PlayerCardDescriptor{}, card.bytes, kPlayerCardBytes, kStorageCard), 0);
  // The poll is given the buffer of the request it asks about, and a different buffer gets -1
  // whether the task is pending or done.
  EXPECT_EQ(s.Poll(other), -1);  // it ordered nothing
  EXPECT_EQ(w.pollUntil(a, [&] { return s.Poll(card.bytes); }), 0);
  EXPECT_EQ(s.Poll(other), -1);  // also once the task is done
  EXPECT_EQ(w.file(a, "DCARD.UMS"), Bytes(card));
}

TEST(UserStorage, AWriteIsSharedAndAFailedShareKeepsTheLastHandle) {
  StorageWorld w;
  const int a = w.add("Alice");
  GAMESTEAM_COnlineStorageTransfer& t = w.transfer(a);
  QZSTEAM_CUserManagedStorage& s = *t.GetUserManagedStorage();
  const PlayerCard first = SealedCard(1), second = SealedCard(2);
  ASSERT_EQ(storage_world::WriteCard(w, a, first), 0);
  // A successful write also shares the card, and its handle is kept for the member descriptors the
  // session server fills.
  const uint64_t handle = s.lastSharedHandle;
  EXPECT_NE(handle, kNoContentHandle);
  w.world().failNext(w.user(a), 1, vt::online::Result::Fail);  // the share of the next write
  EXPECT_EQ(storage_world::WriteCard(w, a, second), 0);        // written: not failed
  EXPECT_EQ(w.file(a, "DCARD.UMS"), Bytes(second));
  // The second file is written but its share failed, so the stored handle still names the first
  // card's share.
  EXPECT_EQ(s.lastSharedHandle, handle);
}

TEST(UserStorage, WritesThatCannotGoThroughFailAndKeepTheOldContent) {
  struct Case {
    const char* what;
    void (*fault)(StorageWorld&, int);
  };
  const Case cases[] = {
      {"cloud off", [](StorageWorld& w, int a) { w.world().setCloud(w.user(a), false); }},
      {"quota full: five writes fail",
       [](StorageWorld& w, int a) { w.world().setQuota(w.user(a), kPlayerCardBytes); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StorageWorld w;
    const int a = w.add("Alice");
    const PlayerCard old = SealedCard(1), fresh = SealedCard(2);
    w.putFile(a, "DCARD.UMS", Bytes(old));
    w.putFile(a, "OTHER.UMS", std::vector<uint8_t>(8, 1));  // the quota counts every file
    c.fault(w, a);
    // WriteCard passes the poll's last answer through; 100 here means the write failed and the old
    // card stays.
    EXPECT_EQ(storage_world::WriteCard(w, a, fresh), 100);
    EXPECT_EQ(w.file(a, "DCARD.UMS"), Bytes(old));
  }
}

TEST(UserStorage, ASecondRequestWhileTheFirstIsQueuedIsRefusedAndKeepsTheFirst) {
  StorageWorld w;
  const int a = w.add("Alice");
  GAMESTEAM_COnlineStorageTransfer& t = w.transfer(a);
  const PlayerCard first = SealedCard(1), second = SealedCard(2);
  ASSERT_EQ(t.Write(0, PlayerCardDescriptor{}, first.bytes, kPlayerCardBytes, kStorageCard), 0);
  // While the first write is still queued, a second request answers -100 and its data is never
  // taken.
  EXPECT_EQ(t.Write(0, PlayerCardDescriptor{}, second.bytes, kPlayerCardBytes, kStorageCard), -100);
  // The disconnect read is refused too, and leaves its state as it was.
  t.readState = kTransferIdle;
  // The refused read still answers 0; only the unchanged read state shows the refusal.
  EXPECT_EQ(t.ReadDisconnectCount(0, PlayerCardDescriptor{}, true), 0);
  EXPECT_EQ(t.readState, kTransferIdle);
  // The queued first write then completes with its own bytes.
  EXPECT_EQ(w.pollUntil(a, [&] { return t.GetUserManagedStorage()->Poll(first.bytes); }), 0);
  EXPECT_EQ(w.file(a, "DCARD.UMS"), Bytes(first));
}

TEST(StorageRecords, ANamelessDescriptorNamesTheLocalUsersOwnFile) {
  StorageWorld w;
  const int a = w.add("Alice");
  GAMESTEAM_COnlineStorageTransfer& t = w.transfer(a);
  PlayerCardDescriptor d;
  // These ids are set only to show they are ignored while the name is empty.
  d.userId = 0x0100000000000999ull;
  d.contentHandle = 0x0300000000000005ull;
  StorageRecord r;
  t.MakeStorageRecord(&r, 7, d, kStorageFileTable[kStorageCard], kStorageCard);
  EXPECT_EQ(std::memcmp(r.magic, "URQZ", 4), 0);
  EXPECT_EQ(r.owner, w.user(a).id());
  // With no name, the record names the local user's own file, so the given user id and handle are
  // dropped.
  EXPECT_EQ(r.contentHandle, kNoContentHandle);
  EXPECT_EQ(r.value, 7u);
  EXPECT_EQ(std::u16string(r.fileName), u"DCARD.UMS");
  // Giving the descriptor a name makes the record carry that user's id and content handle instead.
  std::strcpy(d.name, "Bob");
  t.MakeStorageRecord(&r, 7, d, kStorageFileTable[kStorageDisconnectPlayer], kStorageDisconnectPlayer);
  EXPECT_EQ(r.owner, d.userId);
  EXPECT_EQ(r.contentHandle, d.contentHandle);
  EXPECT_EQ(std::u16string(r.fileName), u"DISCONNECTP.UMS");
}

}  // namespace
}  // namespace storage_transfer_test
