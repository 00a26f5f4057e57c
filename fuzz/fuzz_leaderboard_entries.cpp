// Fuzz target: downloaded leaderboard entries crafted by other players, through the path the
// ranking screens take: the ranking object's RequestRows starts the reader's read, the entries
// arrive as the platform's download answer, StepLeaderboards, then FetchRows has the reader's
// Fetch turn them into display rows and merges those into the row cache; FindWindow, PlanRequest,
// TrimRows and FindRowByPosition then run at a cursor from the input. Up to four reads share one
// cache. The input decodes, per read, into the read's kind, board number and range, the
// download's outcome and total, and entries with any user id, rank and score, detail counts past
// 16, persona names past 255 bytes without a terminator and content handles.
//
// Checked after every read: at most 101 entries are taken with at most 16 detail words each; a
// display row holds a valid user id and a terminated name; the cache stays sorted by rank with
// no rank twice, its names are cut within 31 bytes and zero-filled, and a planned read names a
// rank from 1 and 30 entries.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "lobby/types.h"
#include "online/leaderboard.h"
#include "online/leaderboard_ranking.h"
#include "online/online_objects.h"
#include "online/online_seams.h"
#include "platform/online/online_context.h"
#include "platform/online/sim/sim_world.h"

namespace {

using vt::lobby::IdKind;
using vt::lobby::MakeId;

void Fail(int line) {
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}
// Names the failed check's line: the fuzzer's stack shows only the target.
#define Check(ok) ((ok) ? void() : Fail(__LINE__))

// Reads little-endian values off the input; zeros once it runs out.
struct Input {
  std::span<const uint8_t> bytes;
  size_t at = 0;
  bool more() const { return at < bytes.size(); }
  uint8_t u8() { return at < bytes.size() ? bytes[at++] : 0; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{u8()} << (8 * i);
    return v;
  }
  uint64_t u64() { return u32() | uint64_t{u32()} << 32; }
  int32_t i32() { return static_cast<int32_t>(u32()); }
};

struct Fixture {
  vt::online::sim::SimWorld world{{.seed = 1, .controlLatencyFrames = 0, .eventLog = false}};
  vt::online::sim::SimPlatform& self = world.addUser({.name = "Self"});
  vt::online::OnlineContext context{self};
  Fixture() {
    InstallOnlineSeams();
    world.setServerTime(1767744000);  // 2026-01-07, inside a month and a week
    // The world never steps here, so no call the reader makes is answered; the entries come from
    // the input. A call the world would answer stayed queued in it for the rest of the run, each
    // input adding one, which had the fuzzer look for a leak after almost every input.
    world.neverComplete(self, 1 << 30);
    vt::online::SetCurrentContext(&context);
    InitLeaderboards();
  }
};

uint64_t UserIdFrom(Input& in, uint8_t kind, uint64_t self) {
  switch (kind & 3) {
    case 0:
      return self;
    case 1:
      return MakeId(IdKind::User, 1 + (in.u32() & 0xFFFF));
    case 2:
      return in.u64();
    default:
      return 0x7F000001;  // the loopback form: never valid
  }
}

vt::online::ScoresDownloaded Download(Input& in, uint64_t self) {
  vt::online::ScoresDownloaded d;
  const uint8_t outcome = in.u8();
  d.success = (outcome & 1) != 0;
  d.total = in.i32();
  const int n = in.u8() + ((outcome & 2) != 0 ? 100 : 0);  // up to 355, past the 101 taken
  for (int i = 0; i < n; ++i) {
    vt::lobby::BoardEntry e;
    const uint8_t kind = in.u8();
    e.user = UserIdFrom(in, kind, self);
    e.rank = in.i32();
    e.score = in.i32();
    const int words = in.u8();  // past the 16 a row keeps
    for (int k = 0; k < words; ++k)
      e.details.push_back(k < 4 ? in.i32() : static_cast<int32_t>(0x11111111 * (k & 7)));
    if ((kind & 4) != 0) e.ugc = in.u64();
    // A name of up to 511 bytes, no terminator, zeros and lead bytes anywhere; none at all has the
    // platform look the persona up.
    const size_t length = in.u8() + ((kind & 8) != 0 ? 256u : 0u);
    for (size_t k = 0; k < length; ++k)
      e.personaName.push_back(static_cast<char>(in.more() ? in.u8() : 0x82));
    d.entries.push_back(std::move(e));
  }
  return d;
}

void CheckRows(const RankingRowCache& c) {
  for (size_t i = 0; i < c.rows.size(); ++i) {
    const RankingCacheRow& r = c.rows[i];
    Check(r.globalRank != 0);
    Check(r.name[31] == 0);
    const size_t length = strnlen(r.name, sizeof r.name);
    for (size_t k = length; k < sizeof r.name; ++k) Check(r.name[k] == 0);
    Check(vt::lobby::isValid(r.userId, IdKind::User));
    if (i > 0) Check(c.rows[i - 1].globalRank < r.globalRank);
  }
}

void CheckRange(bool planned, const RankingRange& range) {
  if (!planned) return;
  Check(range.firstRank >= 1);
  Check(range.count == 30);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture& f = *new Fixture;  // kept to the end: the context outlives every input
  vt::online::SetCurrentContext(&f.context);
  OnlineObjects& objects = *GetOnlineObjects();
  // Every input starts from an idle reader and no cached rows.
  objects.rankingReader.reset();
  objects.ranking.reset();
  GAMESTEAM_CRanking& ranking = *GetRanking();
  QZSTEAM_CRankingReader& reader = *GetRankingReader();
  const uint64_t self = f.self.id();

  Input in{std::span<const uint8_t>(data, size)};
  for (int read = 0; read < 4 && in.more(); ++read) {
    const uint8_t kind = in.u8();
    const uint32_t board = in.u8();  // past the 103-row table too
    RankingReadRequest request;
    request.firstRank = in.u32();
    request.count = in.u8();
    request.flags = kind & 7;
    const int asked = ranking.RequestRows(board, request);
    vt::online::ScoresDownloaded downloaded = Download(in, self);
    if (asked == 0 && reader.IsBusy()) reader.op().TakeEntries(downloaded);
    StepLeaderboards();

    const LeaderboardOp& op = reader.op();
    Check(op.entryCount >= 0 && op.entryCount <= kDownloadedEntriesMax);
    for (int i = 0; i < op.entryCount; ++i) {
      const int words = op.entries[static_cast<size_t>(i)].detailCount;
      Check(words >= 0 && words <= kDetailWords);
      for (int k = words; k < kDetailWords; ++k)
        Check(op.details[static_cast<size_t>(i)][static_cast<size_t>(k)] == 0);
      Check(op.names[static_cast<size_t>(i)].back() == 0);
    }
    // What FetchRows merges, as the reader gives it.
    std::vector<leaderboard::RankingRow> rows(kDownloadedEntriesMax);
    RankingReadSummary summary;
    if (reader.Fetch(rows.data(), kDownloadedEntriesMax, &summary) == 0) {
      for (const leaderboard::RankingRow& r : rows) {
        Check(r.name[sizeof r.name - 1] == 0);
        if (r.globalRank != 0 || r.userId != 0) Check(vt::lobby::isValid(r.userId, IdKind::User));
      }
      if (summary.friends != 0) Check(summary.count <= static_cast<uint32_t>(kDownloadedEntriesMax));
    }
    ranking.FetchRows();
    const RankingRowCache& cache = *ranking.cache();
    CheckRows(cache);

    const int32_t position = in.i32();
    const BoardKey key = board | ((kind & 2) != 0 ? kBoardKeyFriends : 0);
    RankingRange range;
    CheckRange(GAMESTEAM_CRanking::FindWindow(cache.rows, ranking.GetEntryCount(key), position, range),
               range);
    // A friends list is read whole: the plan says only whether to read it.
    const bool planned = ranking.PlanRequest(range, position, key);
    if ((key & kBoardKeyFriends) == 0) CheckRange(planned, range);
    const RankingCacheRow& row = ranking.FindRowByPosition(position, key);
    Check(row.globalRank == 0 || row.position == position);
    ranking.LocateRowByName(row);
    ranking.TrimRows(position, key);
    CheckRows(*ranking.cache());
  }
  return 0;
}
