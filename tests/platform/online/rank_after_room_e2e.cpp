// QUICK MATCH right after a room of two ended by its host, through a vantorel-lobbyd child process
// on 127.0.0.1 whose relay holds every message back 100 ms: Ann hosted the room, Bob was in it,
// the room ended and both search again at once. Whichever of the two then hosts the rank lobby,
// the other joins it, and both must come to the rank room and on to the character select. With
// the link slow, Bob's leave of the old room reaches its host after the room is gone: whatever it
// finds there must change nothing of the host's next lobby, whose first joiner has to be taken as
// new. The rows: a player room closed by its host, and a rank room left.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "game_processes.h"
#include "room_scripts.h"

namespace rank_after_room_e2e {
namespace {

using namespace vt::online::game_processes;
using namespace vt::online::rooms;

// The screen a report began last and the message window's last message: where its game waits.
std::string Where(const std::string& report) {
  const std::vector<std::string> screens = Values(report, "net_seq_start", "class");
  const std::vector<std::string> lines = LinesWith(report, "\"event\":\"net_message\"");
  return (screens.empty() ? std::string("no screen") : screens.back()) + ", last message " +
         (lines.empty() ? std::string("none")
                        : ReportText(lines.back(), "id") + " \"" + ReportText(lines.back(), "text") + "\"");
}

// A search of a report and what followed it: the rank room, and the character select after the
// room (the match's first screen, which both games enter together); -1 for what did not come.
struct Search {
  long search = -1, room = -1, select = -1;
  bool hosted = false;  // its own lobby was still open when the room began
};
std::vector<Search> Searches(const std::string& report) {
  std::vector<Search> out;
  for (const std::string& line : LinesWith(report, Started("CSteamNetSeqRankSearch"))) {
    Search s;
    s.search = std::stol(ReportText(line, "frame"));
    out.push_back(s);
  }
  for (size_t i = 0; i < out.size(); ++i) {
    Search& s = out[i];
    s.room = FrameAfter(report, Started("CSteamNetSeqRankRoom"), s.search);
    if (s.room < 0 || (i + 1 < out.size() && s.room > out[i + 1].search)) {
      s.room = -1;  // this search ended without a room
      continue;
    }
    s.select = FrameAfter(report, "\"event\":\"scene\",\"id\":20,", s.room);
    // A search that joins another's lobby closes its own first (a room's end); the host's lobby
    // is open from its last creation on.
    long created = -1;
    for (const std::string& line : LinesWith(report, "\"event\":\"net_room\",\"lobby\"")) {
      const long frame = std::stol(ReportText(line, "frame"));
      if (frame > s.search && frame < s.room) created = frame;
    }
    const long ended = FrameAfter(report, "\"event\":\"net_drops\",\"at\":\"room\"", created);
    s.hosted = created >= 0 && (ended < 0 || ended > s.room);
  }
  return out;
}
// The last search's: whether the two players met there.
Search LastSearchOf(const std::string& report) {
  const std::vector<Search> all = Searches(report);
  return all.empty() ? Search{} : all.back();
}

// Whether the game hosted each rank room it came to, in order.
std::string Rooms(const std::string& report) {
  std::string out;
  for (const Search& s : Searches(report))
    if (s.room >= 0) out += std::string(out.empty() ? "" : ", ") + (s.hosted ? "hosting" : "joining");
  return out.empty() ? "no rank room" : "rank rooms: " + out;
}

// What a report tells from its first search on (its log lines left out), for a failure's message.
std::string StorySince(const std::string& report) {
  const std::vector<Search> all = Searches(report);
  std::string out;
  for (const std::string& line : LinesWith(Story(report), "\"frame\""))
    if (!all.empty() && std::stol(ReportText(line, "frame")) >= all.front().search &&
        line.find("\"event\":\"message\"") == std::string::npos)
      out += line + "\n";
  return out;
}

// From PLAYER MATCH, after `frames` there, back to the root screen, which comes back on PLAYER
// MATCH: one up to RANK MATCH, and QUICK MATCH, the first item there.
std::string PlayerMatchToQuickMatch(int frames) {
  return "frames " + std::to_string(frames) + "\npress pad1:b2 3\n" + WaitSequence("CSteamNetSeqRoot") +
         "frames 60\n" + kUp + kDecide + WaitSequence("CSteamNetSeqRankTop") + "frames 60\n" + kDecide;
}
// A first-time player's way from the title to QUICK MATCH.
const std::string kFirstQuickMatch = kToNetworkMode + kMakeFirstCard + "frames 60\n" + kDecide +
                                     WaitSequence("CSteamNetSeqRankTop") + "frames 60\n" + kDecide;
// Back on RANK MATCH, whose cursor stayed on QUICK MATCH, QUICK MATCH after `frames` there.
std::string QuickMatchAgain(int frames) {
  return WaitSequence("CSteamNetSeqRankTop") + "frames " + std::to_string(frames) + "\n" + kDecide;
}
// Ann ends the room; Bob learns it a moment later and reads the notice (40 frames and OK) before
// he goes on. She stays that much longer on the screen she comes back to, so that she presses
// QUICK MATCH just before him, as in the case reported: her lobby is up when his search begins,
// and his search finds it unless it pauses first and hers ends its pause sooner. With a long lead,
// or a press after his, her search finds his lobby more often (a lead of about 95 frames: 3 runs
// in 8 met in her lobby; about 35 frames: 6 in 8).
constexpr int kBobFrames = 60, kAnnFrames = 120;
// In the rank room, ready once both cards have had time to be read; at the character select the
// match has begun, and the game ends a while later (the select's own clock runs 20 s).
const std::string kMeet = WaitSequence("CSteamNetSeqRankRoom") + "frames 240\n" + kDecide +
                          "wait scene 200000 20\nframes 300\nquit\n";

struct Row {
  const char* name;
  std::string ann, bob;  // the scripts; Ann ends the first room
  std::string annReady;  // Bob starts once Ann's report holds this
};

const Row kRows[] = {
    // Ann closes her player room with Bob in it (cancel, YES to 50); Bob is told (31) and goes
    // from its OK to QUICK MATCH, as Ann does from her close.
    {"PlayerRoomClosed",
     CreateRoomScript(0) + WaitLog("player room: slot 1 message -1 seat ") +
         "frames 60\npress pad1:b2 3\nwait netmsg 200000 50\n" + kAnswerYes +
         WaitSequence("CSteamNetSeqPlayerTop") + PlayerMatchToQuickMatch(kAnnFrames) + kMeet,
     kQuickJoin + WaitLog("player room: slot 0 message -1 seat ") + "wait netmsg 200000 31\nframes 40\n" +
         kDecide + WaitSequence("CSteamNetSeqPlayerTop") + PlayerMatchToQuickMatch(kBobFrames) + kMeet,
     Started("CSteamNetSeqPlayerRoom")},
    // Ann searches first; in the rank room she leaves (cancel, YES to 49) and Bob is told his
    // opponent left (28). Both search again. Only when Bob's search found Ann's lobby (about half
    // the runs: while Bob's search pauses, Ann's may find his) is her leave a host's.
    {"RankRoomLeft",
     kFirstQuickMatch + WaitSequence("CSteamNetSeqRankRoom") + "frames 240\npress pad1:b2 3\n" +
         "wait netmsg 200000 49\n" + kAnswerYes + QuickMatchAgain(kAnnFrames) + kMeet,
     kFirstQuickMatch + WaitSequence("CSteamNetSeqRankRoom") + "wait netmsg 200000 28\nframes 40\n" +
         kDecide + QuickMatchAgain(kBobFrames) + kMeet,
     "\"event\":\"net_message\",\"id\":8,"},
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class RankAfterRoom : public ::testing::TestWithParam<Row> {};

TEST_P(RankAfterRoom, TheNextQuickMatchesMeetWhicheverHosts) {
  const Row& row = GetParam();
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  // Every pair of users (the admin client's command line goes through a shell).
  ASSERT_EQ(service.admin("link set '*' '*' latency=100"), "ok");
  const auto started = Clock::now();
  auto ann = StartPlayer("Ann", service.address(), row.ann, {"--unpaced"}, kRecorded);
  ASSERT_TRUE(WaitFor([&] { return Reported("Ann.jsonl", row.annReady); }, std::chrono::seconds(120)))
      << vt::test::ReadFile("Ann.jsonl");
  auto bob = StartPlayer("Bob", service.address(), row.bob, {"--unpaced"}, kRecorded);

  // Both at the select after the last search, or one of the games ended.
  const bool met = WaitFor(
      [&] {
        return (LastSearchOf(vt::test::ReadFile("Ann.jsonl")).select >= 0 &&
                LastSearchOf(vt::test::ReadFile("Bob.jsonl")).select >= 0) ||
               !ann->running() || !bob->running();
      },
      std::chrono::seconds(240));
  const std::string annNow = vt::test::ReadFile("Ann.jsonl"), bobNow = vt::test::ReadFile("Bob.jsonl");
  ASSERT_TRUE(met && LastSearchOf(annNow).select >= 0 && LastSearchOf(bobNow).select >= 0)
      << "Ann waits on " << Where(annNow) << " (" << Rooms(annNow) << "); Bob waits on " << Where(bobNow)
      << " (" << Rooms(bobNow) << ")\nAnn since her first search:\n"
      << StorySince(annNow) << "Bob since his first search:\n"
      << StorySince(bobNow);
  EXPECT_EQ(ann->wait(120), 0) << StorySince(vt::test::ReadFile("Ann.jsonl"));
  EXPECT_EQ(bob->wait(120), 0) << StorySince(vt::test::ReadFile("Bob.jsonl"));
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

  const std::string annReport = vt::test::ReadFile("Ann.jsonl"), bobReport = vt::test::ReadFile("Bob.jsonl");
  const Search a = LastSearchOf(annReport), b = LastSearchOf(bobReport);
  for (const auto& [name, report, s] : {std::tuple{"Ann", &annReport, a}, std::tuple{"Bob", &bobReport, b}}) {
    SCOPED_TRACE(name);
    // From QUICK MATCH to the select: searching, then waiting for the other at the room's end;
    // neither a failure (20) nor an opponent gone (27, 28).
    std::vector<std::string> told;
    for (const std::string& line : LinesWith(*report, "\"event\":\"net_message\""))
      if (const long frame = std::stol(ReportText(line, "frame")); frame >= s.search && frame < s.select)
        told.push_back(ReportText(line, "id"));
    EXPECT_EQ(told, (std::vector<std::string>{"8", "11"})) << StorySince(*report);
    std::printf("[ figure ] %s (%s): QUICK MATCH to the rank room %ld frames, on to the select %ld\n", name,
                Rooms(*report).c_str(), s.room - s.search, s.select - s.room);
  }
  std::printf("[ figure ] the whole run: %.1f s\n", seconds);
}

INSTANTIATE_TEST_SUITE_P(Rows, RankAfterRoom, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace rank_after_room_e2e
