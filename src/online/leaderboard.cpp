// Leaderboards: the board table, the reader, the writer and the score cache file.
#include "online/leaderboard.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "app/lib_debug.h"
#include "online/online_objects.h"
#include "online/task_thread.h"

namespace leaderboard {
namespace {

using vt::online::Platform;

// Days since 1970-01-01 of a civil date (proleptic Gregorian), and back.
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so February's leap day falls last in its year; 146097 is the number
  // of days in a 400-year Gregorian era, and 719468 moves day zero to 1970-01-01. Worked through
  // (1970, 1, 1): y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 -
  // 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of a March-based year: March gives (0 + 2) / 5 = 0, April gives (153 + 2) / 5 = 31,
  // January (index 10) gives 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The civil year and month of a time, compared field by field: the same month in another year
// counts as a different month.
struct YearMonth {
  int64_t year;
  unsigned month;  // 1 to 12
  bool operator==(const YearMonth&) const = default;
};

// Does the inverse of DaysFromCivil on t / 86400 whole days and keeps only year and month. For t =
// 0: z 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, so m is 1 and the year is 369 + 1600 +
// 1 = 1970.
constexpr YearMonth CivilYearMonth(uint32_t t) {
  const int64_t z = static_cast<int64_t>(t / 86400) + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  // mp counts months from March, so 10 and 11 are January and February of the next civil year,
  // which is what the (m <= 2) term adds back.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int64_t>(yoe) + era * 400 + (m <= 2), m};
}

// Checked at compile time: kWeekEpoch is midnight of a civil day, kWeekSeconds is exactly seven
// days, and the epoch's month comes back out of CivilYearMonth.
static_assert(DaysFromCivil(2010, 3, 21) * 86400 == kWeekEpoch);
static_assert(DaysFromCivil(2010, 3, 28) * 86400 == kWeekEpoch + kWeekSeconds);
static_assert(CivilYearMonth(kWeekEpoch) == YearMonth{2010, 3});

// Adds and pins the result to the int64 range instead of wrapping, as the summed scores and
// details of the cache file need.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t out = 0;
  // On overflow both addends share a sign, so the sign of b picks the end: max + 1 gives max, min
  // + (-1) gives min.
  if (__builtin_add_overflow(a, b, &out))
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return out;
}

// Little-endian: the low byte goes first, whatever the host's byte order is.
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutI64(uint8_t* p, int64_t v) {
  const uint64_t u = static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
// Reads the bytes back from the highest down, so GetU32 of what PutU32 wrote gives back the same
// value, and likewise for the 64-bit pair.
uint32_t GetU32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
int64_t GetI64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return static_cast<int64_t>(v);
}

// The file starts with two 4-byte reset times; each row then holds an 8-byte score and eight
// 8-byte details, 72 bytes in all.
constexpr size_t kRowOffset = 8;
constexpr size_t kRowBytes = 72;
// The file size is fixed by this layout: Decode turns down any other size.
static_assert(kRowOffset + kRowBytes * kScoreCacheRows == kScoreCacheBytes);

// Named boards by id; Init copies them over the bare rows, so each id here is used as an index
// into the board table.
const LeaderboardBoard kBuiltInRows[] = {
    {1, "ARCADE_SCORE_POINT", 0, nullptr, kBoardNoAccumulation, 0},
    {2, "RANK_MATCH_POINT", 0, nullptr, kBoardNoAccumulation, 0},
    {3, "TEST", 0, nullptr, kBoardNoAccumulation, 0},
};

// A persona name into a 256-byte field: at most 255 bytes, terminated, the rest zero.
void CopyName(std::array<char, 256>& out, const std::string& name) {
  // Zeroing first keeps the terminator and the tail clear when the name is cut: a 300-byte name
  // keeps its first 255 bytes.
  out.fill(0);
  std::memcpy(out.data(), name.data(), std::min(name.size(), out.size() - 1));
}

// The upload's 16 detail words: detail k as its low word, then its high word.
void DetailWords(const int64_t (&details)[8], std::array<int32_t, kDetailWords>& words) {
  // Splits each signed detail into two 32-bit halves: 0x100000002 gives words 2 then 1, and -1
  // gives -1 and -1.
  for (int k = 0; k < 8; ++k) {
    const uint64_t u = static_cast<uint64_t>(details[k]);
    words[static_cast<size_t>(2 * k)] = static_cast<int32_t>(static_cast<uint32_t>(u));
    words[static_cast<size_t>(2 * k + 1)] = static_cast<int32_t>(static_cast<uint32_t>(u >> 32));
  }
}

// Wraps an int in the tagged value type of the ranking rows, with the tag naming the member set.
RankingValue IntValue(RankingValue::Tag tag, int32_t v) {
  RankingValue r;
  r.tag = tag;
  r.value.i = v;
  return r;
}

}  // namespace
}  // namespace leaderboard

// Score cache image -----------------------------------------------------------------------------

void ScoreCacheImage::Encode(std::span<uint8_t, kScoreCacheBytes> out) const {
  // Reset times at offsets 0 and 4, then row b at 8 + 72 * b: score first, detail k at 8 + 8 * k
  // within the row.
  leaderboard::PutU32(out.data(), weeklyReset);
  leaderboard::PutU32(out.data() + 4, monthlyReset);
  for (size_t b = 0; b < kScoreCacheRows; ++b) {
    uint8_t* row = out.data() + leaderboard::kRowOffset + leaderboard::kRowBytes * b;
    leaderboard::PutI64(row, rows[b].score);
    for (size_t k = 0; k < 8; ++k) leaderboard::PutI64(row + 8 + 8 * k, rows[b].details[k]);
  }
}

bool ScoreCacheImage::Decode(std::span<const uint8_t> bytes) {
  // A short or long file leaves the image untouched and is reported as false.
  if (bytes.size() != kScoreCacheBytes) return false;
  weeklyReset = leaderboard::GetU32(bytes.data());
  monthlyReset = leaderboard::GetU32(bytes.data() + 4);
  for (size_t b = 0; b < kScoreCacheRows; ++b) {
    const uint8_t* row = bytes.data() + leaderboard::kRowOffset + leaderboard::kRowBytes * b;
    // Rows past the table belong to no board: whatever a file holds there stays out.
    const bool kept = b < static_cast<size_t>(kLeaderboardRows);
    // Rows past kLeaderboardRows are read as zero, so only the table's boards take values from a
    // file.
    rows[b].score = kept ? leaderboard::GetI64(row) : 0;
    for (size_t k = 0; k < 8; ++k) rows[b].details[k] = kept ? leaderboard::GetI64(row + 8 + 8 * k) : 0;
  }
  return true;
}

// Board table -----------------------------------------------------------------------------------

LeaderboardState::LeaderboardState() { Init(); }

// Puts the table back to bare rows numbered by index, the built-in names over them, an empty cache
// and no test names.
void LeaderboardState::Init() {
  boardCount = kLeaderboardRows;
  for (uint32_t i = 0; i < static_cast<uint32_t>(kLeaderboardRows); ++i) boards[i] = LeaderboardBoard{i};
  // Boards are rebuilt before testNames_ is cleared, since installed test rows keep name pointers
  // into those strings.
  for (const LeaderboardBoard& row : leaderboard::kBuiltInRows) boards[row.id] = row;
  cache.Clear();
  testNames_.clear();
}

// Gives an existing board a name kept in testNames_; false for a number outside the table.
bool LeaderboardState::InstallTestRow(uint32_t number, const std::string& name,
                                      const std::string& alternateName, uint32_t flags) {
  LeaderboardBoard* board = Board(number);
  if (board == nullptr) return false;
  board->name = testNames_.emplace_back(name).c_str();
  // An empty alternate name leaves the pointer null, so the alternate turn of a paired board has
  // no board, and its operation ends with 100.
  board->alternateName = alternateName.empty() ? nullptr : testNames_.emplace_back(alternateName).c_str();
  board->flags = flags;
  board->lastRank = 0;
  return true;
}

// Month and week --------------------------------------------------------------------------------

int MonthParity(uint32_t t) {
  // Month index 0 (January) even: 1.
  return (leaderboard::CivilYearMonth(t).month - 1) % 2 == 0 ? 1 : 2;
}

// Week 0 after the epoch gives 2, week 1 gives 1, week 2 gives 2 again; any time before the epoch
// gives 0.
int WeekParity(uint32_t t) {
  if (t < kWeekEpoch) return 0;
  // Whole weeks since the epoch: kWeekEpoch + kWeekSeconds + 5 gives k = 1 and parity 1.
  const uint32_t k = (t - kWeekEpoch) / kWeekSeconds;
  return k % 2 == 1 ? 1 : 2;
}

// 1 when the two times fall in different civil months; in December and January it is a different
// year as well.
int MonthChanged(uint32_t a, uint32_t b) {
  return leaderboard::CivilYearMonth(a) == leaderboard::CivilYearMonth(b) ? 0 : 1;
}

// Times of different parity always count as changed; times of the same parity count only when b is
// at least a week after a. A zero reset time is before the epoch, so it has parity 0 and any later
// time counts.
int WeekChanged(uint32_t a, uint32_t b) {
  if (WeekParity(a) != WeekParity(b)) return 1;
  // The difference is unsigned, so a b earlier than a wraps to a large value and also counts as
  // changed.
  return b - a >= kWeekSeconds ? 1 : 0;
}

// The monthly flag is tested first and wins over the weekly one: name in parity-1 months,
// alternateName in the others. Weekly boards use alternateName in any week whose parity is not 1.
const char* SelectBoardName(const LeaderboardBoard& board, uint32_t t) {
  if ((board.flags & kBoardMonthlyPair) != 0) return MonthParity(t) == 1 ? board.name : board.alternateName;
  if ((board.flags & kBoardWeeklyPair) != 0 && WeekParity(t) != 1) return board.alternateName;
  return board.name;
}

// Pins a 64-bit score to the int32 range for upload: 3000000000 becomes 2147483647.
int32_t SaturateScore(int64_t score) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(score, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Operation -------------------------------------------------------------------------------------

LeaderboardOp::LeaderboardOp(vt::online::Platform& platform, LeaderboardState& state)
    : platform_(platform),
      state_(state),
      found_([this](const vt::online::BoardFound& e) { OnFound(e); }),
      uploaded_([this](const vt::online::ScoreUploaded& e) { OnUploaded(e); }),
      downloaded_([this](const vt::online::ScoresDownloaded& e) { TakeEntries(e); }) {}

// Opens a new find, then act, then wait run; the caller sets boardName and the mode's inputs
// first.
void LeaderboardOp::Start(Mode m) {
  mode = m;
  step = kStepFind;
  result = 0;
  // A budget of Update calls: each call spends one, and when it drops below zero the operation
  // ends with 100.
  counter = kLeaderboardOpFrames;
}

// The listeners are cancelled so that an answer coming after the end cannot change the result or
// the entries.
void LeaderboardOp::Finish(int32_t outcome) {
  found_.cancel();
  uploaded_.cancel();
  downloaded_.cancel();
  mode = kIdle;
  step = kStepIdle;
  result = outcome;
}

// Called once a frame: it makes the find, then the request once OnFound has set the handle, and
// the listeners end the run.
void LeaderboardOp::Update() {
  if (mode == kIdle) return;
  vt::online::Boards& boards = platform_.boards();
  switch (step) {
    case kStepFind:
      if (boardName == nullptr) return Finish(100);  // a row without a board
      boardHandle = 0;
      // A find the platform does not accept (a zero call) fails at once instead of waiting out the
      // frame budget.
      if (boards.find(boardName, found_) == 0) return Finish(100);
      step = kStepAct;
      break;
    case kStepAct: {
      // Waits for OnFound: a zero handle means the find has not answered yet.
      if (boardHandle == 0) break;
      vt::online::CallHandle call = 0;
      if (mode == kUpload) {
        // Monthly-pair boards record their handle in the shared state for use beyond this
        // operation.
        if ((boardFlags & kBoardMonthlyPair) != 0) state_.attachBoard = boardHandle;
        // For uploads the first row of details holds the 16 words that DetailWords filled in.
        std::array<int32_t, kDetailWords> words = details[0];
        call = boards.upload(boardHandle, state_.uploadMethod, SaturateScore(uploadScore), words, uploaded_);
      } else if (mode == kAround) {
        const auto kind =
            friends != 0 ? vt::online::DownloadKind::Friends : vt::online::DownloadKind::AroundUser;
        // Ranks from 50 before to 50 after the user, or the friends' scores in the friends kind.
        call = boards.download(boardHandle, kind, -50, 50, downloaded_);
      } else {
        // Both ends inclusive: count + 1 entries.
        call = boards.download(boardHandle, vt::online::DownloadKind::Global, rangeFirst,
                               rangeFirst + rangeCount, downloaded_);
      }
      // A request the platform does not accept ends the operation rather than leaving it waiting.
      if (call == 0) return Finish(100);
      step = kStepWait;
      break;
    }
    default:
      break;
  }
  // The budget also counts the frames spent waiting on the find, so a single budget covers the
  // whole run.
  if (mode != kIdle && --counter < 0) {
    DebugPrint("leaderboard: %s gave no answer in %d frames\n", boardName != nullptr ? boardName : "-",
               kLeaderboardOpFrames);
    Finish(100);
  }
}

// A failed or empty find ends the operation; otherwise the next Update makes the request.
void LeaderboardOp::OnFound(const vt::online::BoardFound& e) {
  if (!e.found || e.board == 0) return Finish(100);
  boardHandle = e.board;
}

// newRank changes only on success; a failure leaves the rank of an earlier run.
void LeaderboardOp::OnUploaded(const vt::online::ScoreUploaded& e) {
  if (e.success) newRank = e.newRank;
  Finish(e.success ? 0 : 100);
}

// Copies up to kDownloadedEntriesMax entries into the fixed arrays that Fetch reads after the run
// ends.
void LeaderboardOp::TakeEntries(const vt::online::ScoresDownloaded& e) {
  if (!e.success) {
    entryCount = 0;
    totalEntries = 0;
    return Finish(100);
  }
  // Entries come from other players: bounded in number and in what each carries.
  const size_t n = std::min<size_t>(e.entries.size(), kDownloadedEntriesMax);
  entryCount = static_cast<int32_t>(n);
  for (size_t i = 0; i < n; ++i) {
    const vt::online::BoardEntry& in = e.entries[i];
    // Each entry keeps at most kDetailWords words; the words after them are zero.
    const size_t words = std::min<size_t>(in.details.size(), kDetailWords);
    entries[i] = {in.user, in.rank, in.score, static_cast<int32_t>(words), in.ugc};
    details[i].fill(0);
    std::copy_n(in.details.begin(), words, details[i].begin());
    // An entry without a persona name takes the one the platform's identity service gives for its
    // user.
    leaderboard::CopyName(
        names[i], in.personaName.empty() ? platform_.identity().personaNameOf(in.user) : in.personaName);
  }
  // The board's own entry count comes first, with the total carried in the answer used when that
  // count is 0.
  totalEntries = platform_.boards().entryCount(boardHandle);
  if (totalEntries == 0) totalEntries = e.total;
  Finish(0);
}

// Reader ----------------------------------------------------------------------------------------

QZSTEAM_CRankingReader::QZSTEAM_CRankingReader(vt::online::Platform& platform, LeaderboardState& state)
    : platform_(platform), state_(state), op_(platform, state) {}

// Returns 0 for a null board (nothing done) or a started read, -100 while busy, and 100 for an
// unknown board or a time before the week epoch.
int QZSTEAM_CRankingReader::Request(const uint32_t* board, const RankingReadRequest& request) {
  if (board == nullptr) return 0;
  if (IsBusy()) return -100;
  const LeaderboardBoard* row = state_.Board(*board);
  const uint32_t now = platform_.utils().serverTime();
  if (row == nullptr || MonthParity(now) == 0 || WeekParity(now) == 0) return 100;
  // Kept for Fetch, which reads the board and the flags from here once the read is done.
  board_ = *board;
  request_ = request;
  op_.boardName = SelectBoardName(*row, now);
  op_.boardFlags = row->flags;
  // Flags are checked in this order: friends, then cached rank, then around the user, and only
  // with none of them a rank range.
  if ((request.flags & kReadFriends) != 0) {
    op_.friends = 1;
    op_.Start(LeaderboardOp::kAround);
  } else if ((request.flags & kReadCachedRank) != 0) {
    return 0;  // answered from the table: nothing to download
  } else if ((request.flags & kReadAroundUser) != 0) {
    op_.friends = 0;
    op_.Start(LeaderboardOp::kAround);
  } else if (op_.mode == LeaderboardOp::kIdle) {
    // Both are capped at INT32_MAX / 2, so rangeFirst + rangeCount in the operation cannot
    // overflow int32.
    op_.rangeFirst = static_cast<int32_t>(std::min<uint32_t>(request.firstRank, INT32_MAX / 2));
    op_.rangeCount = static_cast<int32_t>(std::min<uint32_t>(request.count, INT32_MAX / 2));
    op_.Start(LeaderboardOp::kRange);
  }
  // A read just started makes its board find now rather than at the next frame's step.
  if (op_.mode != LeaderboardOp::kIdle && op_.step == LeaderboardOp::kStepFind) op_.Update();
  // busy_ stays set until Update finds the operation idle.
  busy_ = 1;
  return 0;
}

// Fills rows from the last finished read; the summary is zeroed even when the call fails, and a
// null summary writes to a local.
int QZSTEAM_CRankingReader::Fetch(leaderboard::RankingRow* rows, int maxRows, RankingReadSummary* summary) {
  RankingReadSummary local;
  RankingReadSummary& out = summary != nullptr ? *summary : local;
  out = {};
  if (IsBusy()) return -100;
  // Null rows ask for the cached rank, which only a request made with kReadCachedRank answers; its
  // rank comes from the board's lastRank.
  if (rows == nullptr) {
    if ((request_.flags & kReadCachedRank) == 0) return 100;
    const LeaderboardBoard* row = state_.Board(board_);
    out.cachedRank = row != nullptr ? static_cast<uint32_t>(row->lastRank) : 0;
    return 0;
  }
  // A failed download returns its result (100) and leaves rows untouched.
  if (op_.result != 0) return op_.result;
  // A negative maxRows clears no rows and writes none.
  const int limit = std::max(maxRows, 0);
  std::fill(rows, rows + limit, leaderboard::RankingRow{});
  const uint64_t self = platform_.identity().selfId();
  int written = 0;
  auto fill = [&](int i) {
    const DownloadedEntry& e = op_.entries[static_cast<size_t>(i)];
    leaderboard::RankingRow& r = rows[written++];
    std::memcpy(r.name, op_.names[static_cast<size_t>(i)].data(), sizeof r.name);
    r.globalRank = e.globalRank;
    r.score = leaderboard::IntValue(RankingValue::kInt, e.score);
    const auto& words = op_.details[static_cast<size_t>(i)];
    // Words 0, 2 and 4 are the low halves of details 0, 1 and 2, as DetailWords lays them out.
    r.columns[0] = leaderboard::IntValue(RankingValue::kInt, words[0]);
    r.columns[1] = leaderboard::IntValue(RankingValue::kInt, words[2]);
    r.columns[2] = leaderboard::IntValue(RankingValue::kInt, words[4]);
    r.columns[3] = leaderboard::IntValue(RankingValue::kInt2, 0);
    r.userId = e.userId;
    r.contentHandle = e.contentHandle;
    r.userIdCopy = e.userId;
  };
  // The count is clamped again so that a bad entryCount cannot index past the arrays.
  const int entries = std::clamp(op_.entryCount, 0, kDownloadedEntriesMax);
  // Friends: every entry with a valid user, up to the limit, and the count is the number of rows
  // written.
  if ((request_.flags & kReadFriends) != 0) {
    for (int i = 0; i < entries && written < limit; ++i)
      if (vt::lobby::isValid(op_.entries[static_cast<size_t>(i)].userId, vt::lobby::IdKind::User)) fill(i);
    out.count = static_cast<uint32_t>(written);
  } else if ((request_.flags & kReadAroundUser) != 0) {
    for (int i = 0; i < entries && written < limit; ++i) {
      const DownloadedEntry& e = op_.entries[static_cast<size_t>(i)];
      if (e.userId != self || !vt::lobby::isValid(e.userId, vt::lobby::IdKind::User)) continue;
      fill(i);
      out.ownRank = static_cast<uint32_t>(e.globalRank);
      break;
    }
    out.count = static_cast<uint32_t>(op_.totalEntries);
  } else {
    // Range: entry i is written only when it is within the limit, so written never runs past i;
    // ranks beyond the total and invalid users are skipped.
    for (int i = 0; i < std::min(limit, entries); ++i) {
      const DownloadedEntry& e = op_.entries[static_cast<size_t>(i)];
      if (e.globalRank > op_.totalEntries || !vt::lobby::isValid(e.userId, vt::lobby::IdKind::User)) continue;
      fill(i);
    }
    out.count = static_cast<uint32_t>(op_.totalEntries);
  }
  out.board = board_;
  out.friends = (request_.flags & kReadFriends) != 0 ? 1 : 0;
  return 0;
}

// Driven once a frame by StepLeaderboards; a finished or failed operation clears busy_.
void QZSTEAM_CRankingReader::Update() {
  op_.Update();
  if (op_.mode == LeaderboardOp::kIdle) busy_ = 0;
}

// Score cache file job --------------------------------------------------------------------------

ScoreCacheFileJob::ScoreCacheFileJob(vt::online::Platform& platform, QZSTEAM_CAsyncTaskThread* worker)
    : platform_(platform), storage_(platform, worker) {}

// Step 1 makes the storage request, and step 2 polls it; outcome_ and bytesRead_ are filled in by
// a read.
void ScoreCacheFileJob::Begin(Mode m) {
  mode = m;
  step = 1;
  result = 0;
  bytesRead_ = 0;
  outcome_ = StorageOutcome::kPending;
}

// A request the storage does not accept is tried again on the next call, and step 2 runs only
// after one is accepted.
void ScoreCacheFileJob::Update() {
  if (mode == kIdle) return;
  if (step == 1) {
    StorageRecord record;
    record.owner = platform_.identity().selfId();
    record.contentHandle = kNoContentHandle;
    // Copies the name without its terminating byte.
    for (size_t i = 0; i < sizeof kScoreCacheFileName - 1; ++i) record.fileName[i] = kScoreCacheFileName[i];
    // A mode other than write or read asks for a zero-length write.
    int accepted = -100;
    if (mode == kWrite)
      accepted = storage_.RequestWrite(record, bytes.data(), kScoreCacheBytes);
    else if (mode == kRead)
      accepted = storage_.RequestRead(record, bytes.data(), kScoreCacheBytes, &bytesRead_, &outcome_);
    else
      accepted = storage_.RequestWrite(record, nullptr, 0);
    // Only an accepted request moves to polling.
    if (accepted == 0) step = 2;
    return;
  }
  // Polls with the buffer of a read or write, or null for the zero-length write.
  const int polled = storage_.Poll(mode == kWrite  ? static_cast<const void*>(bytes.data())
                                   : mode == kRead ? static_cast<const void*>(bytes.data())
                                                   : nullptr);
  // -100 means still running; 0 gives result 0, and any other value gives 100.
  if (polled == -100) return;
  result = polled == 0 ? 0 : 100;
  mode = kIdle;
  step = 0;
}

// Writer ----------------------------------------------------------------------------------------

QZSTEAM_CRankingWriter::QZSTEAM_CRankingWriter(vt::online::Platform& platform, LeaderboardState& state,
                                               QZSTEAM_CAsyncTaskThread* worker)
    : platform_(platform), state_ref_(state), job_(platform, worker) {
  // One operation per upload slot, so the entries of a request upload side by side.
  for (auto& op : ops_) op = std::make_unique<LeaderboardOp>(platform, state);
}

// An operation past its frame budget no longer counts as busy, even though it has not gone idle.
bool QZSTEAM_CRankingWriter::IsBusy() const {
  if (!job_.Idle() || state_ != 0) return true;
  for (const auto& op : ops_)
    if (op->mode != LeaderboardOp::kIdle && op->counter >= 0) return true;
  return false;
}

// Returns 0 for null or a started upload, -100 while busy, and 100 for a count outside 1 to
// kUploadEntriesMax; the result comes later in result_.
int QZSTEAM_CRankingWriter::Upload(const ScoreUploadRequest* request) {
  if (request == nullptr) return 0;
  if (IsBusy()) return -100;
  if (request->count < 1 || request->count > static_cast<uint32_t>(kUploadEntriesMax)) {
    DebugPrint("leaderboard: upload of %u entries refused\n", request->count);
    return 100;
  }
  request_ = *request;
  uploadTime_ = platform_.utils().serverTime();
  bool paired = false, accumulating = false;
  for (uint32_t i = 0; i < request_.count; ++i) {
    LeaderboardBoard* board = state_ref_.Board(request_.boards[i].board);
    if (board == nullptr) continue;  // fails at its operation
    // Clearing lastRank means a cached-rank read shows 0 until this upload's rank arrives in state
    // 10.
    board->lastRank = 0;
    paired |= (board->flags & (kBoardMonthlyPair | kBoardWeeklyPair)) != 0;
    accumulating |= (board->flags & kBoardNoAccumulation) == 0;
  }
  // Any paired board starts at 1 (read, reset ended periods, write, then on to 5); any
  // accumulating board starts at 5 (read, add, write); otherwise 9 uploads at once. A request
  // whose boards are all kBoardNoAccumulation starts at 9.
  state_ = paired ? 1 : accumulating ? 5 : 9;
  return 0;
}

// Ends the upload at once with 100; operations already started keep running on their own.
void QZSTEAM_CRankingWriter::Fail() {
  result_ = 100;
  state_ = 0;
}

// After a read: the image holds the file when a whole one came, else it is empty. False when the
// read failed in a way the upload cannot go on from.
bool QZSTEAM_CRankingWriter::ApplyReadOutcome() {
  // Cleared before the outcome is checked, so a failed read never leaves the previous image
  // behind.
  held_ = false;
  state_ref_.cache.Clear();
  if (job_.ReadFailed()) return false;
  // Only a good read of exactly kScoreCacheBytes fills the image; a missing or short file goes on
  // as an empty cache.
  held_ = job_.result == 0 && state_ref_.cache.Decode(job_.ReadBytes());
  if (!held_) {
    DebugPrint("leaderboard: %s missing or not %u bytes: empty\n", kScoreCacheFileName, kScoreCacheBytes);
    state_ref_.cache.Clear();
  }
  return true;
}

// Adds the cached totals into the entries of accumulating boards: a cached score of 100 and an
// entry of 30 upload 130.
void QZSTEAM_CRankingWriter::Accumulate() {
  for (uint32_t i = 0; i < request_.count; ++i) {
    const LeaderboardBoard* board = state_ref_.Board(request_.boards[i].board);
    if (board == nullptr || (board->flags & kBoardNoAccumulation) != 0) continue;
    ScoreUploadEntry& e = request_.entries[i];
    const ScoreCacheRow& row = state_ref_.cache.rows[board->id];
    e.score = leaderboard::SaturatingAdd(e.score, row.score);
    // Per detail: accumulate adds to the cached value, overwrite keeps the entry's own value, and
    // with neither set the cached value is uploaded.
    for (int k = 0; k < 8; ++k) {
      if (e.accumulate[k] != 0)
        e.details[k] = leaderboard::SaturatingAdd(e.details[k], row.details[k]);
      else if (e.overwrite[k] == 0)
        e.details[k] = row.details[k];
    }
  }
}

// Each frame: the job, then every operation, then the state machine, then a first step for
// anything the state machine started.
void QZSTEAM_CRankingWriter::Update() {
  job_.Update();
  std::array<bool, kUploadEntriesMax> stepped{};
  // stepped records which operations this frame has already moved, so the late pass does not step
  // them a second time.
  for (size_t i = 0; i < ops_.size(); ++i) {
    stepped[i] = ops_[i]->mode != LeaderboardOp::kIdle;
    ops_[i]->Update();
  }
  const bool jobWasIdle = job_.Idle();
  // A state whose wait is over goes on to the next in the same frame; each wait (the job, the
  // operations) stops the run until what it waits for is done, so this ends within ten steps.
  for (int32_t before = state_;; before = state_) {
    Advance();
    if (state_ == before || state_ == 0) break;
  }
  // What these steps started makes its first request now rather than a frame later: the cache
  // file job's read or write, and the operations' board finds.
  if (jobWasIdle && !job_.Idle()) job_.Update();
  for (size_t i = 0; i < ops_.size(); ++i)
    if (!stepped[i] && ops_[i]->mode != LeaderboardOp::kIdle) ops_[i]->Update();
}

// One step of the upload; state 0 means no upload is running.
void QZSTEAM_CRankingWriter::Advance() {
  LeaderboardState& s = state_ref_;
  switch (state_) {
    // Waits for the job to go idle, since one job serves both the read and the write.
    case 1:
      s.cache.Clear();
      if (job_.Idle()) {
        job_.StartRead();
        state_ = 2;
      }
      break;
    case 2:
      if (!job_.Idle()) break;
      if (!ApplyReadOutcome()) return Fail();
      // An empty cache has reset times of zero, so both checks report a change, and the first
      // upload clears all paired rows and stamps both times.
      monthChanged_ = MonthChanged(s.cache.monthlyReset, uploadTime_) != 0;
      weekChanged_ = WeekChanged(s.cache.weeklyReset, uploadTime_) != 0;
      state_ = 3;
      break;
    // Rows of paired boards whose month or week has turned over start again from zero before this
    // upload adds to them.
    case 3:
      for (const LeaderboardBoard& b : s.boards) {
        const bool monthly = monthChanged_ && (b.flags & kBoardMonthlyPair) != 0;
        const bool weekly = weekChanged_ && (b.flags & kBoardWeeklyPair) != 0;
        if (monthly || weekly) s.cache.rows[b.id] = ScoreCacheRow{};
      }
      if (monthChanged_) s.cache.monthlyReset = uploadTime_;
      if (weekChanged_) s.cache.weeklyReset = uploadTime_;
      s.cache.Encode(job_.bytes);
      job_.StartWrite();
      state_ = 4;
      break;
    // Shared end of the two writes: after 4 the add pass at 5 runs, after 8 the uploads at 9
    // start.
    case 4:
    case 8:
      if (!job_.Idle()) break;
      if (job_.result != 0) return Fail();
      state_ = state_ == 4 ? 5 : 9;
      break;
    // Reads the file again so that accumulating works from what is stored, including the reset
    // just written at 3.
    case 5:
      s.cache.Clear();
      job_.StartRead();
      state_ = 6;
      break;
    case 6:
      if (!job_.Idle()) break;
      if (!ApplyReadOutcome()) return Fail();
      // With no whole file, entries upload their own values unchanged.
      if (held_) Accumulate();
      state_ = 7;
      break;
    // Stores every entry's value, summed or not, so that later uploads add to it.
    case 7:
      for (uint32_t i = 0; i < request_.count; ++i) {
        const uint32_t b = request_.boards[i].board;
        // Boards past the table have no cache row and are left out of the file.
        if (b >= static_cast<uint32_t>(kLeaderboardRows)) continue;
        ScoreCacheRow& row = s.cache.rows[b];
        row.score = request_.entries[i].score;
        std::copy_n(request_.entries[i].details, 8, row.details);
      }
      s.cache.Encode(job_.bytes);
      job_.StartWrite();
      state_ = 8;
      break;
    // Gives each entry its board name for the upload time and starts its operation; state 10
    // collects the results.
    case 9: {
      // Both parities are 0 only before the week epoch, and then no entry is uploaded.
      if (MonthParity(uploadTime_) == 0 || WeekParity(uploadTime_) == 0) return Fail();
      for (uint32_t i = 0; i < request_.count; ++i) {
        LeaderboardOp& op = *ops_[i];
        const LeaderboardBoard* board = s.Board(request_.boards[i].board);
        if (board == nullptr) {
          // A board number past the table fails its entry alone.
          op.mode = LeaderboardOp::kIdle;
          op.result = 100;
          continue;
        }
        op.boardName = SelectBoardName(*board, uploadTime_);
        op.boardFlags = board->flags;
        op.uploadScore = request_.entries[i].score;
        leaderboard::DetailWords(request_.entries[i].details, op.details[0]);
        // Only an idle operation is started; one still running keeps its current run.
        if (op.mode == LeaderboardOp::kIdle) op.Start(LeaderboardOp::kUpload);
      }
      state_ = 10;
      break;
    }
    // Waits while any operation is running within its budget; one past its budget counts as
    // failed.
    case 10: {
      bool pending = false, failed = false;
      for (uint32_t i = 0; i < request_.count; ++i) {
        const LeaderboardOp& op = *ops_[i];
        if (op.mode != LeaderboardOp::kIdle) {
          (op.counter >= 0 ? pending : failed) = true;
        } else if (op.result != 0) {
          failed = true;
        } else if (LeaderboardBoard* board = s.Board(request_.boards[i].board)) {
          board->lastRank = op.newRank;
        }
      }
      // result_ is 100 if any entry failed and 0 only if all of them succeeded; the ranks of
      // successful entries are saved either way.
      if (pending) break;
      result_ = failed ? 100 : 0;
      state_ = 0;
      break;
    }
    default:
      break;
  }
}

// Context objects -------------------------------------------------------------------------------

LeaderboardState* GetLeaderboardState() { return GetContextObject(&OnlineObjects::leaderboardState); }

// Made on first use from the current context's platform and the shared board state; null when
// there are no online objects.
QZSTEAM_CRankingReader* GetRankingReader() {
  OnlineObjects* objects = GetOnlineObjects();
  if (objects == nullptr) return nullptr;
  if (objects->rankingReader == nullptr)
    objects->rankingReader = std::make_unique<QZSTEAM_CRankingReader>(
        vt::online::CurrentContext()->platform(), *GetLeaderboardState());
  return objects->rankingReader.get();
}

QZSTEAM_CRankingWriter* GetRankingWriter() {
  OnlineObjects* objects = GetOnlineObjects();
  if (objects == nullptr) return nullptr;
  if (objects->rankingWriter == nullptr)
    objects->rankingWriter = std::make_unique<QZSTEAM_CRankingWriter>(
        vt::online::CurrentContext()->platform(), *GetLeaderboardState());
  return objects->rankingWriter.get();
}

// Resets the board table and makes sure the reader and writer exist.
void InitLeaderboards() {
  if (LeaderboardState* state = GetLeaderboardState()) state->Init();
  GetRankingReader();
  GetRankingWriter();
}

// Steps the reader and then the writer once per frame, skipping any that has not been made.
void StepLeaderboards() {
  OnlineObjects* objects = GetOnlineObjects();
  if (objects == nullptr) return;
  if (objects->rankingReader != nullptr) objects->rankingReader->Update();
  if (objects->rankingWriter != nullptr) objects->rankingWriter->Update();
}
