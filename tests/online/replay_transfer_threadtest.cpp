// Replay upload and download through the game's online start-up and frame loop: Alice writes the
// sample replay as "bb.rep", shares it and attaches it to her entry of the monthly test board;
// Bob finds her row, downloads the replay by its handle and gets it byte for byte, on the
// simulated world and on the service; played back on the battle harness, Bob's copy gives the
// round hashes Alice's playback gives. On the simulated world: uploads that cannot go through, the
// caller's bytes freed at once after the request, and downloads of every size against the
// expected one, without a handle, of unknown content and without a service.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Replay/replay_controller.h"
#include "Replay/replay_exactness.h"
#include "Replay/replay_file.h"
#include "app/lib_debug.h"
#include "app/save_data.h"
#include "battle/battle_fixture.h"
#include "board_peers.h"
#include "online/leaderboard.h"
#include "online/replay_transfer.h"
#include "online/storage_transfer.h"
#include "online/task_thread.h"
#include "platform/online/service_backend.h"
#include "support/test_util.h"

namespace replay_transfer_threadtest {

using board_peers::BoardPeers;
using leaderboard_fixture::Entries;
using leaderboard_fixture::kMonthBoard;
using vt::online::test::ServiceBackend;
using vt::online::test::SimBackend;
using vt::online::test::World;

std::vector<uint8_t> SampleReplay() {
  const std::string bytes = vt::test::ReadFile(std::string(VT_SAMPLE_DIR) + "/ReplayVS/sample_match.rep");
  EXPECT_GT(bytes.size(), 1000u);
  return {bytes.begin(), bytes.end()};
}

// The replay uploader of member m, on its own online context.
QZSTEAM_CReplayUploader& Uploader(BoardPeers& w, int m) {
  w.peers().enter(m);
  return *GetOnlineStorageTransfer()->GetReplayUploader();
}

// Requests the upload and polls once a frame: the last answer (the refusal when not accepted).
int UploadReplay(BoardPeers& w, int m, std::span<const uint8_t> bytes) {
  QZSTEAM_CReplayUploader& uploader = Uploader(w, m);
  ReplayUploadRecord record;
  GetOnlineStorageTransfer()->MakeReplayUploadRecord(&record, 7);
  if (const int refused = uploader.Request(record, bytes.data(), static_cast<uint32_t>(bytes.size()));
      refused != 0)
    return refused;
  return w.pollUntil(m, [&] { return uploader.Poll(); });
}

// Member m's row of the monthly board, as a global read shows it (empty when not found).
leaderboard::RankingRow RowOf(BoardPeers& w, int reader, int m) {
  std::vector<leaderboard::RankingRow> rows;
  RankingReadSummary summary;
  EXPECT_EQ(w.read(reader, kMonthBoard, {1, 30, {}, 0, 0}, rows, summary), 0);
  for (const leaderboard::RankingRow& row : rows)
    if (row.userId == w.peers().id(m)) return row;
  ADD_FAILURE() << "no row of member " << m;
  return {};
}

struct Downloaded {
  int poll = 0;
  std::vector<uint8_t> bytes;  // what Read gave
};

// Member m downloads the replay of `row` and reads at most `readLength` bytes of it.
Downloaded DownloadReplay(BoardPeers& w, int m, const leaderboard::RankingRow& row, uint32_t expected,
                          uint32_t readLength = 2 * kReplayDownloadMax) {
  w.peers().enter(m);
  GAMESTEAM_COnlineStorageTransfer& transfer = *GetOnlineStorageTransfer();
  QZSTEAM_CReplayDownloader& downloader = *transfer.GetReplayDownloader();
  ReplayDownloadRecord record;
  transfer.MakeReplayDownloadRecord(&record, 3, row, expected);
  EXPECT_EQ(record.owner, row.userId);
  EXPECT_EQ(record.contentHandle, row.contentHandle);
  Downloaded d;
  d.poll = downloader.Request(record);
  if (d.poll != 0) return d;
  d.poll = w.pollUntil(m, [&] { return downloader.Poll(); });
  d.bytes.resize(readLength);
  uint32_t length = readLength;
  EXPECT_EQ(downloader.Read(d.bytes.data(), &length), d.bytes.data());
  d.bytes.resize(length);
  return d;
}

std::vector<uint8_t> Prefix(const std::vector<uint8_t>& bytes, size_t n) {
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, bytes.size()))};
}

void ReplayGoesFromAliceToBob(World& world) {
  BoardPeers w(world);
  const std::vector<uint8_t> replay = SampleReplay();
  // Nothing to attach to before an upload to a monthly-pair board.
  EXPECT_EQ(UploadReplay(w, w.a, replay), 100);
  ASSERT_EQ(w.upload(w.a, Entries({{kMonthBoard, 50}})), 0);
  w.peers().enter(w.a);
  EXPECT_NE(GetLeaderboardState()->attachBoard, 0u);
  ASSERT_EQ(UploadReplay(w, w.a, replay), 0);

  const leaderboard::RankingRow row = RowOf(w, w.b, w.a);
  ASSERT_NE(row.contentHandle, 0u);
  ASSERT_NE(row.contentHandle, kNoContentHandle);
  Downloaded d = DownloadReplay(w, w.b, row, 0);
  EXPECT_EQ(d.poll, 0);
  EXPECT_EQ(d.bytes, replay);
  d = DownloadReplay(w, w.b, row, static_cast<uint32_t>(replay.size()));
  EXPECT_EQ(d.poll, 0);
  EXPECT_EQ(d.bytes, replay);
  // A replay larger than expected: never more than the expected size, and a failure.
  d = DownloadReplay(w, w.b, row, 1000);
  EXPECT_EQ(d.poll, 100);
  EXPECT_EQ(d.bytes, Prefix(replay, 1000));
}

TEST(ReplayTransferOnTheSimulatedWorld, ReplayGoesFromAliceToBob) {
  SimBackend world({.seed = 5, .controlLatencyFrames = 2});
  ReplayGoesFromAliceToBob(world);
}
TEST(ReplayTransferOnTheService, ReplayGoesFromAliceToBob) {
  ServiceBackend world;
  ReplayGoesFromAliceToBob(world);
}

// The replay played back headless as the replay select starts it: the replay hash of every frame
// of every round.
replay_test::Recorded PlayBack(std::span<const uint8_t> bytes) {
  ReplayController& c = g_ReplayController;
  c = ReplayController{};
  g_ReplaySceneCalls = {};
  EXPECT_EQ(c.file.Parse(bytes, "bb.rep"), 1) << c.file.errorText;
  c.mode = 2;
  // The characters and rules come from the replay's header.
  const replay_test::Match viewer{{"duelist", 0, 0}, {"duelist", 0, 1}};
  return replay_test::Play(viewer, replay_test::Idle(), 1, nullptr);
}

class ReplayPlayback : public battle_test::HarnessSamplePackTest {
 protected:
  void SetUp() override {
    HarnessSamplePackTest::SetUp();
    FillDefaultGameData(options_);
    g_GameData = &options_;
  }
  void TearDown() override {
    g_GameData = nullptr;
    g_ReplayController = ReplayController{};
    HarnessSamplePackTest::TearDown();
  }
  GameData options_;
};

TEST_F(ReplayPlayback, BobsDownloadPlaysAsAlicesReplay) {
  const std::vector<uint8_t> replay = SampleReplay();
  Downloaded d;
  {
    SimBackend world({.seed = 5, .controlLatencyFrames = 2});
    BoardPeers w(world);
    ASSERT_EQ(w.upload(w.a, Entries({{kMonthBoard, 50}})), 0);
    ASSERT_EQ(UploadReplay(w, w.a, replay), 0);
    d = DownloadReplay(w, w.b, RowOf(w, w.b, w.a), 0);
  }
  vt::SetDebugQuiet(true);  // as the harness keeps it; the online members' end turned it off
  ASSERT_EQ(d.poll, 0);
  const replay_test::Recorded alices = PlayBack(replay);
  ASSERT_TRUE(alices.loaded);
  ASSERT_NE(alices.result.ending, 0) << "the sample replay plays to its judgement";
  ASSERT_FALSE(alices.rounds.empty());
  const replay_test::Recorded bobs = PlayBack(d.bytes);
  ASSERT_TRUE(bobs.loaded);
  EXPECT_EQ(bobs.rounds, alices.rounds);
  EXPECT_EQ(bobs.winner, alices.winner);
}

// Uploads that cannot go through end 100 (not a hang), leaving "bb.rep" as the row says.
TEST(ReplayUpload, FailuresEndAsFailures) {
  enum Left { kUntouched, kWrittenNotShared, kWrittenAndShared };  // "bb.rep" afterwards
  struct Case {
    const char* what;
    bool attachBoard;  // an upload to the monthly board first
    void (*fault)(SimBackend& world, BoardPeers& w);
    Left left;
  };
  const Case cases[] = {
      {"cloud off", true, [](SimBackend& s, BoardPeers& w) { s.setCloud(w.peers().platform(w.a), false); },
       kUntouched},
      {"quota full", true, [](SimBackend& s, BoardPeers& w) { s.setQuota(w.peers().platform(w.a), 100); },
       kUntouched},
      {"five failed writes: room by the older file, each write over the quota", true,
       [](SimBackend& s, BoardPeers& w) {
         const vt::online::UserId a = w.peers().id(w.a);
         s.sim().store().putFile(a, "bb.rep", std::vector<uint8_t>(50000, 1));
         s.sim().store().putFile(a, "OTHER.UMS", std::vector<uint8_t>(8, 1));
         s.setQuota(w.peers().platform(w.a), 1000);
       },
       kUntouched},
      {"a failed share", true,
       [](SimBackend& s, BoardPeers& w) { s.failNext(w.peers().platform(w.a), 1, vt::online::Result::Fail); },
       kWrittenNotShared},
      {"no attach board: written and shared, then the attach fails", false, [](SimBackend&, BoardPeers&) {},
       kWrittenAndShared},
      {"service lost", true, [](SimBackend& s, BoardPeers& w) { s.disconnect(w.peers().platform(w.a)); },
       kUntouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimBackend world({.seed = 5, .controlLatencyFrames = 2});
    BoardPeers w(world);
    const std::vector<uint8_t> replay = SampleReplay();
    if (c.attachBoard) {
      ASSERT_EQ(w.upload(w.a, Entries({{kMonthBoard, 50}})), 0);
    }
    const vt::online::UserId a = w.peers().id(w.a);
    c.fault(world, w);
    const std::optional<std::vector<uint8_t>> before = world.sim().store().file(a, "bb.rep");
    EXPECT_EQ(UploadReplay(w, w.a, replay), 100);
    const std::optional<std::vector<uint8_t>> after = world.sim().store().file(a, "bb.rep");
    EXPECT_EQ(after, c.left == kUntouched ? before : replay);
    EXPECT_EQ(world.sim().store().shareOf(a, "bb.rep").has_value(), c.left == kWrittenAndShared);
  }
}

TEST(ReplayUpload, SizeZeroFinishesWithZeroAndWritesNothing) {
  SimBackend world({.seed = 5, .controlLatencyFrames = 2});
  BoardPeers w(world);
  QZSTEAM_CReplayUploader& uploader = Uploader(w, w.a);
  float progress = -1.0f;
  EXPECT_EQ(uploader.Poll(&progress), -1);  // nothing requested yet
  EXPECT_EQ(progress, 0.0f);
  EXPECT_FALSE(uploader.IsBusy());
  EXPECT_EQ(UploadReplay(w, w.a, {}), 0);
  EXPECT_FALSE(world.sim().store().file(w.peers().id(w.a), "bb.rep").has_value());
  EXPECT_EQ(uploader.Request(ReplayUploadRecord{}, nullptr, 10), 100);  // no bytes to take
}

// Holds the worker until released: what is queued behind it runs after the caller's next steps.
struct HoldingTask final : QZSTEAM_CAsyncTaskInterface {
  HoldingTask() : QZSTEAM_CAsyncTaskInterface("Holding") {}
  void Run(QZSTEAM_CAsyncTaskThread& worker) override {
    while (!released.load(std::memory_order_acquire))
      if (!worker.Sleep(std::chrono::milliseconds(1))) return;
  }
  std::atomic<bool> released{false};
};

// The caller overwrites and frees its bytes as soon as Request returned (a scene change): what
// goes up is what it handed over.
TEST(ReplayUpload, TheBytesAreTakenAtTheRequest) {
  SimBackend world({.seed = 5, .controlLatencyFrames = 2});
  BoardPeers w(world);
  ASSERT_EQ(w.upload(w.a, Entries({{kMonthBoard, 50}})), 0);
  QZSTEAM_CReplayUploader& uploader = Uploader(w, w.a);
  QZSTEAM_CAsyncTaskThread& worker = GetRankingThreadManager()->worker();
  // The fixture lets a body run to its first wait at the hand-over; here the body must wait.
  auto* const settle = QZSTEAM_CAsyncTaskThread::afterEnqueue;
  QZSTEAM_CAsyncTaskThread::afterEnqueue = nullptr;
  HoldingTask hold;
  worker.Enqueue(&hold);
  const std::vector<uint8_t> replay = SampleReplay();
  auto caller = std::make_unique<std::vector<uint8_t>>(replay);
  ASSERT_EQ(uploader.Request(ReplayUploadRecord{}, caller->data(), static_cast<uint32_t>(caller->size())), 0);
  std::fill(caller->begin(), caller->end(), uint8_t{0xEE});
  caller.reset();
  hold.released.store(true, std::memory_order_release);
  QZSTEAM_CAsyncTaskThread::afterEnqueue = settle;
  EXPECT_EQ(w.pollUntil(w.a, [&] { return uploader.Poll(); }), 0);
  EXPECT_EQ(world.sim().store().file(w.peers().id(w.a), "bb.rep"), replay);
}

// Downloads of Alice's shared replay by Bob: the expected size against the content's, Read's
// length, and downloads that cannot go through (each ends, none hangs).
TEST(ReplayDownload, SizesHandlesAndFailures) {
  const std::vector<uint8_t> replay = SampleReplay();
  const uint32_t size = static_cast<uint32_t>(replay.size());
  constexpr uint64_t kAlices = 0;  // the handle of Alice's row
  struct Case {
    const char* what;
    uint64_t handle;
    uint32_t expected;
    uint32_t readLength;
    int poll;
    size_t got;  // Read gives this many of the replay's first bytes
    bool disconnect = false;
  };
  const Case cases[] = {
      {"expected size 0: the size the download reports", kAlices, 0, 2 * size, 0, size},
      {"the exact size", kAlices, size, size, 0, size},
      {"a Read longer than the download gives the download's length", kAlices, size, 5 * size, 0, size},
      {"a Read shorter than the download gives its own length", kAlices, 0, 100, 0, 100},
      {"a smaller content ends at its own size", kAlices, size + 5000, 2 * size, 0, size},
      {"a larger content stops at the expected size and fails", kAlices, size - 1000, 2 * size, 100,
       size - 1000},
      {"an all-ones handle: no call", kNoContentHandle, size, 2 * size, 100, 0},
      {"a handle of no content", vt::lobby::MakeId(vt::lobby::IdKind::SharedContent, 0xABCDEF), size,
       2 * size, 100, 0},
      {"service lost", kAlices, size, 2 * size, 100, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimBackend world({.seed = 5, .controlLatencyFrames = 2});
    BoardPeers w(world);
    ASSERT_EQ(w.upload(w.a, Entries({{kMonthBoard, 50}})), 0);
    ASSERT_EQ(UploadReplay(w, w.a, replay), 0);
    leaderboard::RankingRow row = RowOf(w, w.b, w.a);
    if (c.handle != kAlices) row.contentHandle = c.handle;
    if (c.disconnect) world.disconnect(w.peers().platform(w.b));
    const auto downloads = [&] {
      return std::count_if(
          world.sim().eventLog().begin(), world.sim().eventLog().end(),
          [](const std::string& line) { return line.find(" call ugcDownload ") != std::string::npos; });
    };
    const auto before = downloads();
    const Downloaded d = DownloadReplay(w, w.b, row, c.expected, c.readLength);
    EXPECT_EQ(d.poll, c.poll);
    EXPECT_EQ(d.bytes, Prefix(replay, c.got));
    if (c.handle == kNoContentHandle) {
      EXPECT_EQ(downloads(), before);
    }
  }
}

TEST(ReplayDownload, ReadGivesNothingWithoutAFinishedDownload) {
  SimBackend world({.seed = 5, .controlLatencyFrames = 2});
  BoardPeers w(world);
  w.peers().enter(w.b);
  QZSTEAM_CReplayDownloader& downloader = *GetOnlineStorageTransfer()->GetReplayDownloader();
  uint8_t buffer[16];
  uint32_t length = sizeof buffer;
  downloader.Read(buffer, &length);
  EXPECT_EQ(length, 0u);  // no task
  EXPECT_EQ(downloader.Poll(), -1);
  EXPECT_FALSE(downloader.IsBusy());
  ReplayDownloadRecord record;
  record.contentHandle = vt::lobby::MakeId(vt::lobby::IdKind::SharedContent, 0xABCDEF);
  record.expectedSize = 16;
  ASSERT_EQ(downloader.Request(record), 0);
  EXPECT_EQ(downloader.Request(record), -100);  // one at a time
  length = sizeof buffer;
  downloader.Read(buffer, &length);
  EXPECT_EQ(length, 0u);  // running
  EXPECT_EQ(w.pollUntil(w.b, [&] { return downloader.Poll(); }), 100);
}

}  // namespace replay_transfer_threadtest
