// Leaderboards: the board table, the reader that downloads a range, the entries around the local
// user or the friends' entries of one board and turns them into display rows, and the writer that
// uploads one to sixteen scores at once. Boards paired by month or week and accumulating boards
// keep a per-user score cache file in user storage, whose rows are reset when a new month or week
// begins and to which each new result is added before it goes up.
//
// Everything runs on the logic thread, stepped once a frame (StepLeaderboards); only the score
// cache file moves on the context's worker. Month and week come from the service's clock alone.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>

#include "online/ranking_value.h"
#include "online/storage_transfer.h"
#include "platform/online/platform.h"

inline constexpr int kLeaderboardRows = 103;
inline constexpr int kScoreCacheRows = 128;
inline constexpr uint32_t kScoreCacheBytes = 9224;
inline constexpr char kScoreCacheFileName[] = "score_cache.dat";
inline constexpr int kDownloadedEntriesMax = 101;
inline constexpr int kUploadEntriesMax = 16;
inline constexpr int kDetailWords = 16;
// Frames an operation may wait for its answers before it fails (60 s at 60 frames a second).
inline constexpr int32_t kLeaderboardOpFrames = 3600;

// The weekly boundaries count from this Sunday, 2010-03-21 00:00:00 UTC; times before it have no
// week (and no upload or read is made).
inline constexpr uint32_t kWeekEpoch = 1269129600;
inline constexpr uint32_t kWeekSeconds = 1269734400 - kWeekEpoch;

enum LeaderboardFlag : uint32_t {
  kBoardMonthlyPair = 1,  // also the board replays are attached to
  kBoardWeeklyPair = 2,
  kBoardNoAccumulation = 4,
};

struct LeaderboardBoard {
  uint32_t id = 0;
  const char* name = nullptr;  // null: no board in this row
  uint32_t reserved = 0;
  const char* alternateName = nullptr;
  uint32_t flags = 0;
  int32_t lastRank = 0;  // the global rank the last upload reported; 0 until one did
};

// One row of the score cache: a total and eight details.
struct ScoreCacheRow {
  int64_t score = 0;
  int64_t details[8] = {};
};

// The score cache file's image: 9224 bytes little-endian on disk (two reset times, then 128 rows
// of 72 bytes; rows 103 to 127 stay zero).
struct ScoreCacheImage {
  uint32_t weeklyReset = 0;   // UTC seconds of the last reset of the weekly-pair rows
  uint32_t monthlyReset = 0;  // of the monthly-pair rows
  ScoreCacheRow rows[kScoreCacheRows];

  void Clear() { *this = ScoreCacheImage{}; }
  void Encode(std::span<uint8_t, kScoreCacheBytes> out) const;
  // Anything but exactly 9224 bytes is refused (false) and leaves the image as it was.
  bool Decode(std::span<const uint8_t> bytes);
};

// The context's board table and what uploads leave behind.
struct LeaderboardState {
  LeaderboardState();
  std::array<LeaderboardBoard, kLeaderboardRows> boards{};
  ScoreCacheImage cache;
  int32_t boardCount = kLeaderboardRows;
  uint64_t attachBoard = 0;  // handle of the last monthly-pair board uploaded to
  vt::online::UploadMethod uploadMethod = vt::online::UploadMethod::KeepBest;

  // The board of a number, null outside the table.
  LeaderboardBoard* Board(uint32_t number) {
    return number < static_cast<uint32_t>(kLeaderboardRows) ? &boards[number] : nullptr;
  }
  // The built-in rows (1 "ARCADE_SCORE_POINT", 2 "RANK_MATCH_POINT", 3 "TEST", all flag 4),
  // every last rank 0, the cache cleared.
  void Init();

  // Tests only: names further rows (paired and accumulating boards, which the built-in table has
  // none of). False for a row outside the table.
  bool InstallTestRow(uint32_t number, const std::string& name, const std::string& alternateName,
                      uint32_t flags);

 private:
  std::deque<std::string> testNames_;  // stable storage for the installed names
};

// Month parity of a server time: 1 for January, March, ...; 2 for February, April, ...
int MonthParity(uint32_t t);
// 0 before the week epoch; else 1 for odd weeks since it, 2 for even ones.
int WeekParity(uint32_t t);
// 1 unless both times fall in the same UTC year and month.
int MonthChanged(uint32_t a, uint32_t b);
// 1 when the week parities differ or b is at least a week after a.
int WeekChanged(uint32_t a, uint32_t b);
// The name an upload or a read uses at server time t: a monthly pair by month parity, a weekly
// pair's alternate name in even weeks, else the name.
const char* SelectBoardName(const LeaderboardBoard& board, uint32_t t);

struct DownloadedEntry {
  uint64_t userId = 0;
  int32_t globalRank = 0;
  int32_t score = 0;
  int32_t detailCount = 0;
  uint64_t contentHandle = 0;
};

// One leaderboard operation of the reader or the writer.
class LeaderboardOp {
 public:
  enum Mode : int32_t { kIdle = 0, kUpload = 1, kAround = 2, kRange = 3 };
  enum Step : int32_t { kStepIdle = 0, kStepFind = 1, kStepAct = 2, kStepWait = 3 };

  LeaderboardOp(vt::online::Platform& platform, LeaderboardState& state);
  LeaderboardOp(const LeaderboardOp&) = delete;
  LeaderboardOp& operator=(const LeaderboardOp&) = delete;

  // Mode and step 1, the counter 3600, the result 0.
  void Start(Mode mode);
  // One frame: the step, then the counter counts down; below 0 the operation ends with 100 and
  // its outstanding call is cancelled, so a lost answer cannot hold it.
  void Update();
  bool Running() const { return mode != kIdle; }
  // A download's answer (the handler's body): entries come from other players, so at most 101
  // are taken, at most 16 detail words each and names bounded; the operation ends with 0, or 100
  // when the download failed.
  void TakeEntries(const vt::online::ScoresDownloaded& downloaded);

  int32_t mode = kIdle;
  int32_t step = kStepIdle;
  int32_t result = 0;
  int32_t newRank = 0;
  const char* boardName = nullptr;
  uint64_t boardHandle = 0;
  uint32_t boardFlags = 0;
  int32_t entryCount = 0;
  std::array<DownloadedEntry, kDownloadedEntriesMax> entries{};
  std::array<std::array<int32_t, kDetailWords>, kDownloadedEntriesMax> details{};
  // The persona names that came with the entries, bounded and terminated.
  std::array<std::array<char, 256>, kDownloadedEntriesMax> names{};
  uint32_t friends = 0;
  int64_t uploadScore = 0;
  int32_t rangeFirst = 0;
  int32_t rangeCount = 0;
  int32_t totalEntries = 0;
  int32_t counter = 0;

 private:
  void Finish(int32_t outcome);
  void OnFound(const vt::online::BoardFound& found);
  void OnUploaded(const vt::online::ScoreUploaded& uploaded);

  vt::online::Platform& platform_;
  LeaderboardState& state_;
  vt::online::CallResult<vt::online::BoardFound> found_;
  vt::online::CallResult<vt::online::ScoreUploaded> uploaded_;
  vt::online::CallResult<vt::online::ScoresDownloaded> downloaded_;
};

enum RankingReadFlag : uint32_t { kReadAroundUser = 1, kReadFriends = 2, kReadCachedRank = 4 };

struct RankingReadRequest {
  uint32_t firstRank = 0;  // 1-based
  uint32_t count = 0;
  uint32_t reserved[2] = {};
  uint32_t callerWord = 0;
  uint32_t flags = 0;  // none: a global range
};

// One display row of a read. In a namespace of its own: the play-data record's top-10 table is
// the global RankingRow.
namespace leaderboard {
struct RankingRow {
  char name[256] = {};
  uint32_t reserved = 0;
  int32_t globalRank = 0;
  RankingValue score;
  RankingValue columns[8];
  uint64_t userId = 0;
  uint64_t contentHandle = 0;
  uint8_t reservedBytes[112] = {};
  uint64_t userIdCopy = 0;
};
}  // namespace leaderboard

struct RankingReadSummary {
  uint32_t board = 0;
  uint32_t count = 0;  // friends: rows written; else the board's total
  uint32_t friends = 0;
  uint32_t reserved = 0;
  uint32_t cachedRank = 0;
  uint32_t ownRank = 0;
};

class QZSTEAM_CRankingReader {
 public:
  QZSTEAM_CRankingReader(vt::online::Platform& platform, LeaderboardState& state);

  // 0 for a null board; -100 while busy; 100 for a board outside the table or a server time with
  // no month or week; else starts the read the board's flags call for and answers 0.
  int Request(const uint32_t* board, const RankingReadRequest& request);
  bool IsBusy() const { return op_.mode != LeaderboardOp::kIdle || busy_ != 0; }
  // Fills up to `maxRows` rows from the last download (see the source for each kind of read).
  // -100 while busy; the operation's failure; rows null: the cached rank of a cached-rank read
  // (0), else 100.
  int Fetch(leaderboard::RankingRow* rows, int maxRows, RankingReadSummary* summary);
  // One frame: the operation's step, and the busy flag cleared once it is idle.
  void Update();

  LeaderboardOp& op() { return op_; }

 private:
  vt::online::Platform& platform_;
  LeaderboardState& state_;
  uint32_t busy_ = 0;
  uint32_t board_ = 0;
  RankingReadRequest request_{};
  LeaderboardOp op_;
};

struct ScoreUploadEntry {
  int64_t score = 0;
  int64_t details[8] = {};
  uint32_t accumulate[8] = {};
  uint32_t overwrite[8] = {};
};

struct ScoreUploadRequest {
  uint32_t count = 0;  // 1 to 16
  uint32_t reserved = 0;
  struct BoardSlot {
    uint32_t board = 0;
    uint32_t reserved = 0;
  } boards[kUploadEntriesMax];
  ScoreUploadEntry entries[kUploadEntriesMax];
  uint8_t reservedTail[16] = {};
};

// Reads and writes the score cache file on the worker, one transfer at a time.
class ScoreCacheFileJob {
 public:
  enum Mode : int32_t { kIdle = 0, kWrite = 1, kRead = 2, kDelete = 3 };

  ScoreCacheFileJob(vt::online::Platform& platform, QZSTEAM_CAsyncTaskThread* worker);

  void StartRead() { Begin(kRead); }
  void StartWrite() { Begin(kWrite); }
  // One frame: hands the transfer to the worker, then waits for it.
  void Update();
  bool Idle() const { return mode == kIdle; }
  // After a read: the bytes it brought, empty unless it succeeded. The image decodes these, so
  // a file of any size but the image's counts as empty.
  std::span<const uint8_t> ReadBytes() const {
    if (outcome_ != StorageOutcome::kOk) return {};
    return {bytes.data(), std::min<size_t>(bytesRead_, bytes.size())};
  }
  // After a read: whether it failed after some bytes had come, which the upload cannot go on
  // from. The storage reads a whole file or nothing, so a missing file, one of another size and a
  // failed read all count as an empty cache (a following write fails when the service does).
  bool ReadFailed() const { return result == 100 && bytesRead_ != 0; }

  int32_t mode = kIdle;
  int32_t step = 0;
  int32_t result = 0;
  std::array<uint8_t, kScoreCacheBytes> bytes{};  // what a write takes, what a read brings

 private:
  void Begin(Mode m);
  vt::online::Platform& platform_;
  QZSTEAM_CUserManagedStorage storage_;
  uint32_t bytesRead_ = 0;
  StorageOutcome outcome_ = StorageOutcome::kPending;
};

class QZSTEAM_CRankingWriter {
 public:
  QZSTEAM_CRankingWriter(vt::online::Platform& platform, LeaderboardState& state,
                         QZSTEAM_CAsyncTaskThread* worker = nullptr);

  // 0 for a null request; -100 while busy; 100 for a count outside 1 to 16 (nothing kept); else
  // takes a copy, reads the server time and starts; 0.
  int Upload(const ScoreUploadRequest* request);
  bool IsBusy() const;
  // -100 while busy, else the last result (0 or 100).
  int Poll() const { return IsBusy() ? -100 : result_; }
  // One frame: the cache file job, the 16 operations, then the state.
  void Update();

  int32_t state() const { return state_; }
  const LeaderboardOp& op(int i) const { return *ops_[static_cast<size_t>(i)]; }

 private:
  void Fail();
  // One step of states 1 to 10.
  void Advance();
  bool ApplyReadOutcome();
  void Accumulate();

  vt::online::Platform& platform_;
  LeaderboardState& state_ref_;
  int32_t state_ = 0;
  ScoreUploadRequest request_{};
  uint32_t uploadTime_ = 0;
  bool monthChanged_ = false;
  bool weekChanged_ = false;
  bool held_ = false;  // the last read brought a whole file
  ScoreCacheFileJob job_;
  std::array<std::unique_ptr<LeaderboardOp>, kUploadEntriesMax> ops_;
  int32_t result_ = 0;
};

// The int32 a 64-bit score goes up as, saturated.
int32_t SaturateScore(int64_t score);

// The current context's objects, made on first use (nullptr without a context).
LeaderboardState* GetLeaderboardState();
QZSTEAM_CRankingReader* GetRankingReader();
QZSTEAM_CRankingWriter* GetRankingWriter();
// The network start-up's part: the table built, the reader and writer made.
void InitLeaderboards();
// Once a frame, before packets are read: the reader's step, then the writer's.
void StepLeaderboards();
