// Game processes and their surroundings for end-to-end tests of the online layer: a game folder
// of its own per process, the headless game in its own process group, test profiles, ports on
// 127.0.0.1 (a port a service takes later, or nobody answers at, is a vt::test::ReservedPort), a lobby
// service child with its admin socket, and the lines of a report.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/pace_group.h"
#include "netmode/player_stats.h"
#include "online/player_card.h"
#include "platform/online/net/net_install.h"
#include "platform/online/net/net_startup.h"
#include "platform/online/net/profile.h"
#include "support/lobbyd_child.h"
#include "support/reserved_port.h"
#include "support/spawned_process.h"
#include "support/test_util.h"

namespace vt::online::game_processes {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A copy of the sample game folder as `under`/`name` (the working folder when `under` is empty),
// without the files of an earlier run.
inline fs::path MakeGameFolder(const char* name = "game", const fs::path& under = {}) {
  fs::path dir = (under.empty() ? fs::current_path() : under) / name;
  fs::create_directories(dir.parent_path());
  fs::copy(VT_SAMPLE_DIR, dir, fs::copy_options::recursive);
  fs::remove(dir / "Vantorel.lock");
  fs::remove_all(dir / "System");
  return dir;
}

// The game, headless, in a process group of its own; `env` adds to its environment (such as
// "VT_DEVICE=recording", which records the frames instead of rendering them).
class Game : public vt::test::SpawnedProcess {
 public:
  explicit Game(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
      : SpawnedProcess(std::string(VT_BINARY_DIR) + "/vantorel", args, Environment(env)) {
    const auto group = std::find(args.begin(), args.end(), "--pace-group");
    if (group != args.end() && group + 1 != args.end()) paceGroup_ = *(group + 1);
  }

  // Stops the game (SIGSTOP) as a game that froze: its pace group goes on without it, and it keeps
  // pace again once it goes on (SIGCONT). A game that froze holds no other machine back.
  void Freeze() {
    // Marked away only once it stands still: a frame begun after the mark would join it back.
    ASSERT_TRUE(vt::test::StopChild(pid()));
    if (paceGroup_.empty()) return;
    EXPECT_TRUE(vt::e2e::PassOverInPaceGroup(paceGroup_, pid())) << paceGroup_;
  }

  // Holds the game's frames before its next one while its other threads run on, its connection to
  // the service among them, as a load that takes long: its pace group goes on without it, and the
  // service hears from it however long the hold lasts (a stop as long would be the service's to
  // end). Returns once the game stands still; LetFramesGo lets it go on, level with the others.
  void HoldFrames() {
    ASSERT_FALSE(paceGroup_.empty()) << "only a game of a pace group is held";
    ASSERT_TRUE(vt::e2e::HoldInPaceGroup(paceGroup_, pid(), true)) << paceGroup_;
    ASSERT_TRUE(vt::test::WaitOnPrograms(
        [&] { return vt::e2e::HeldInPaceGroup(paceGroup_, pid()) || !running(); }, std::chrono::seconds(300),
        std::chrono::milliseconds(1)));
    ASSERT_TRUE(running());
  }
  void LetFramesGo() { EXPECT_TRUE(vt::e2e::HoldInPaceGroup(paceGroup_, pid(), false)) << paceGroup_; }

 private:
  std::string paceGroup_;
  static std::vector<std::string> Environment(const std::vector<std::string>& env) {
    std::vector<std::string> all{"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
    all.insert(all.end(), env.begin(), env.end());
    return all;
  }
};

// Polls `done` (a line in a game's report, say) until it holds. False once none of the test's
// games wrote news (a report or trace line not written before, such as a step of its script)
// for vt::test::kGameQuiet, whatever `quiet` says, and none started or ended; the give-up prints
// the last lines of each game's report and trace (support/spawned_process.h). With no game
// running, `quiet` in which no program of the test moved.
template <class Done>
inline bool WaitFor(Done done, std::chrono::seconds quiet) {
  return vt::test::WaitOnPrograms(done, quiet, std::chrono::milliseconds(20));
}

// A profile with a fixed key, written as the game writes profiles, in the folder "profile" of
// `under` (the working folder when empty). The key follows from the name: two profiles of one
// name are one user.
inline std::string WriteTestProfile(const char* name, const char* file = "online-profile.txt",
                                    const fs::path& under = {}) {
  Profile p;
  p.name = name;
  for (size_t i = 0; i < p.secret.size(); ++i) p.secret[i] = static_cast<uint8_t>(0x40 + i);
  p.hasSecret = true;
  p.country = "JP";
  p.secret[0] = static_cast<uint8_t>(name[0]);  // one key per player
  const std::string path = ((under.empty() ? fs::current_path() : under) / "profile" / file).string();
  EXPECT_TRUE(SaveProfile(path, p));
  return path;
}

inline bool Accepts(uint16_t port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

inline std::vector<std::string> LinesWith(const std::string& text, const std::string& what) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    if (line.find(what) != std::string::npos) out.push_back(line);
    at = end + 1;
  }
  return out;
}

// One admin command's answer from the service whose admin socket is `socket`, without its line
// end; empty when the client could not run.
inline std::string AdminAnswer(const fs::path& socket, const std::string& command) {
  const std::string line =
      std::string(VT_BINARY_DIR) + "/vantorel-lobbyd admin --admin " + socket.string() + " " + command;
  FILE* out = ::popen(line.c_str(), "r");
  if (out == nullptr) return {};
  std::string answer;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, out) != nullptr) answer += chunk;
  ::pclose(out);
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
  return answer;
}

// The user id of the user with this persona name in a "user list" answer (the first word of its
// line), 0 when there is none.
inline uint64_t UserIdNamed(const std::string& userList, const std::string& persona) {
  std::istringstream lines(userList);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    uint64_t id = 0;
    std::string name;
    if (words >> id >> name && name == persona) return id;
  }
  return 0;
}

// vantorel-lobbyd in test mode on an ephemeral port of 127.0.0.1, with its database (`db`) in the
// working folder and an admin socket. The socket lives in the temporary folder: a UNIX socket's
// path must stay short, and a test's working folder can be deep.
class LobbyService {
 public:
  // `extra` options follow the test's own (such as "--registration", "token").
  explicit LobbyService(const char* db = "lobby.db", const std::vector<std::string>& extra = {}) {
    static int serial = 0;
    socket_ = fs::temp_directory_path() /
              ("vt-lobbyd-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".sock");
    fs::remove(socket_);
    std::vector<std::string> args{"--listen",      "127.0.0.1:0", "--db", (fs::current_path() / db).string(),
                                  "--test-mode",   "--ready-fd",  "3",    "--admin",
                                  socket_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    child_ = std::make_unique<vt::test::LobbydChild>(args);
    if (child_->tcpPort() != 0) address_ = "127.0.0.1:" + std::to_string(child_->tcpPort());
  }
  ~LobbyService() {
    child_.reset();
    std::error_code ignored;
    fs::remove(socket_, ignored);
  }
  LobbyService(const LobbyService&) = delete;
  LobbyService& operator=(const LobbyService&) = delete;

  // "127.0.0.1:<port>", empty when the service did not report itself ready.
  const std::string& address() const { return address_; }
  // What the service wrote on its ready descriptor.
  const std::string& readyLine() const { return child_->ready; }
  // The service's process, for a test that stops it (SIGSTOP) for a while.
  pid_t pid() const { return child_->pid; }

  // One admin command's answer, without its line end; empty when the client could not run.
  std::string admin(const std::string& command) const { return AdminAnswer(socket_, command); }
  // The user id of the user with this persona name (the first word of its "user list" line), 0
  // when there is none.
  uint64_t userId(const std::string& persona) const { return UserIdNamed(admin("user list"), persona); }
  // The size of a user's stored file as the service answers "file stat": "<n> bytes", or its
  // error text.
  std::string fileStat(uint64_t user, const std::string& file) const {
    return admin("file stat " + std::to_string(user) + " " + file);
  }

 private:
  fs::path socket_;
  std::unique_ptr<vt::test::LobbydChild> child_;
  std::string address_;
};

// The headless game as an online player named `name` in the folder `under` (the working folder
// when empty): the profile "profile/<name>.txt", the game folder "<name>" (made by
// MakeGameFolder when it is not there yet, so that a test can put save data in first), the input
// script, the report "<name>.jsonl" and the trace "<name>.trace", on the service at `address`;
// `extra` options follow, and `env` adds to the environment. Unpaced games of one folder keep
// pace with each other (the pace group "pace-group" there, unless `extra` names another), so that
// a game the machine starves holds the others back rather than falling behind their frame-counted
// waits.
inline std::unique_ptr<Game> StartPlayerIn(const fs::path& under, const std::string& name,
                                           const std::string& address, const std::string& script,
                                           const std::vector<std::string>& extra,
                                           const std::vector<std::string>& env = {}) {
  const fs::path dir = under.empty() ? fs::current_path() : under;
  const std::string profile = WriteTestProfile(name.c_str(), (name + ".txt").c_str(), dir);
  const fs::path game = fs::exists(dir / name) ? dir / name : MakeGameFolder(name.c_str(), dir);
  const std::string file = (dir / name).string();
  vt::test::WriteFile(file + ".script", script);
  std::vector<std::string> args{"--data",           game.string(),   "--input-script",   file + ".script",
                                "--report",         file + ".jsonl", "--online-service", address,
                                "--online-profile", profile,         "--trace",          file + ".trace"};
  args.insert(args.end(), extra.begin(), extra.end());
  if (std::find(extra.begin(), extra.end(), "--unpaced") != extra.end() &&
      std::find(extra.begin(), extra.end(), "--pace-group") == extra.end())
    args.insert(args.end(), {"--pace-group", (dir / "pace-group").string()});
  auto g = std::make_unique<Game>(args, env);
  EXPECT_TRUE(g->started()) << g->error();
  return g;
}

// StartPlayerIn the working folder.
inline std::unique_ptr<Game> StartPlayer(const std::string& name, const std::string& address,
                                         const std::string& script, const std::vector<std::string>& extra,
                                         const std::vector<std::string>& env = {}) {
  return StartPlayerIn({}, name, address, script, extra, env);
}

// Closes the game `leaving` (SIGTERM) two seconds into its battle, once its report `report` holds
// more than 120 per-frame state hashes, and waits for it to end; false when its battle did not come
// that far.
inline bool CloseTwoSecondsIntoBattle(Game& leaving, const std::string& report) {
  if (!WaitFor([&] { return LinesWith(vt::test::ReadFile(report), "\"net_hash\"").size() > 120; },
               std::chrono::seconds(300)))
    return false;
  leaving.signal(SIGTERM);
  leaving.wait(60);
  return true;
}

// The value of `"key":` in a report line, without quotes; empty when the line has no such key.
inline std::string ReportText(const std::string& line, const std::string& key) {
  const size_t at = line.find("\"" + key + "\":");
  if (at == std::string::npos) return {};
  size_t from = at + key.size() + 3;
  if (from < line.size() && line[from] == '"') {
    // A text (the report's texts here carry no escapes) runs to its closing quote.
    ++from;
    return line.substr(from, std::min(line.find('"', from), line.size()) - from);
  }
  size_t end = from;
  while (end < line.size() && line[end] != ',' && line[end] != '}') ++end;
  return line.substr(from, end - from);
}

// The frame of the report's first line holding `what` after frame `from`; -1 when none does.
inline long FrameAfter(const std::string& report, const std::string& what, long from) {
  for (const std::string& line : LinesWith(report, what))
    if (const long frame = std::stol(ReportText(line, "frame")); frame > from) return frame;
  return -1;
}

// A network-menu screen's start as the report writes it.
inline std::string Started(const char* screen) { return std::string("\"class\":\"") + screen + "\""; }

// One game's `net_times` stamps of a battle, by battle frame, in microseconds of CLOCK_MONOTONIC
// (which both games of a machine share); -1 where the frame has none.
struct NetBattleTimes {
  std::vector<int64_t> written;  // its own record first written and sent
  std::vector<int64_t> arrived;  // the opponent's record first received
  int64_t Written(size_t frame) const { return frame < written.size() ? written[frame] : -1; }
  int64_t Arrived(size_t frame) const { return frame < arrived.size() ? arrived[frame] : -1; }
};

// "a,,b": a frame a value, empty for none; values are microseconds after `base`.
inline std::vector<int64_t> ParseNetStamps(const std::string& text, int64_t base) {
  std::vector<int64_t> out;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, ',')) out.push_back(item.empty() ? -1 : base + std::stoll(item));
  if (!text.empty() && text.back() == ',') out.push_back(-1);
  return out;
}

// A report's stamps by battle.
inline std::map<long, NetBattleTimes> NetTimes(const std::string& report) {
  std::map<long, NetBattleTimes> out;
  for (const std::string& line : LinesWith(report, "\"net_times\"")) {
    const int64_t base = std::stoll(ReportText(line, "base_us"));
    NetBattleTimes& t = out[std::stol(ReportText(line, "net_battle"))];
    t.written = ParseNetStamps(ReportText(line, "written"), base);
    t.arrived = ParseNetStamps(ReportText(line, "arrived"), base);
  }
  return out;
}

// The pad's part of one battle of a net match, for both players: the select by decide presses
// (character, type, colour; the stage by whoever fights on side 0), then a battle of walking and
// attacking; both players press a button after the intro, as the fight begins only when both
// have. The battle ends when one side is knocked out or the clock runs out: the attacker presses
// in and attacks without a pause until the winner demo, so that the knock-out comes as early as
// the two scripts allow (about 1,500 battle frames, well within the clock's 2,700).
// `menuMatch`: a match the network menu started, whose steps leave no trace line and whose room
// seats the players by the search's draws: both players tap decide until the VS screen, which
// picks the stage as soon as it can be, and the attacker walks forward from whichever side.
// With `turn`, the attacker takes the first round only and stands from then on, while the other
// player stands through the first round and attacks from the second: the other player wins 2-1.
// `pick` moves the select's cursor before the character is decided (kPickTester, kPickDuelist);
// empty: the character under the side's first cursor.
// NetSelectScript ends once the battle scene is entered; NetBattleFight ends where the attacker's
// part does; NetBattleScript goes on to the room. The wait for the select is a give-up only: the
// match starts once the other battler has readied too, which may wait on a game of another pace
// group (a third member that boots and joins first), whose start-up a loaded machine makes last
// many thousands of an unpaced game's frames.
inline std::string NetSelectScript(bool attacker, bool menuMatch = false, const std::string& pick = {}) {
  std::string s =
      "wait scene 200000 20\n"
      "frames 220\n" +
      pick +
      "press pad1:b1 3\n"
      "frames 50\n"
      "press pad1:b1 3\n"
      "frames 50\n"
      "press pad1:b1 3\n";
  // The stage: only the side-0 battler's decide counts (the attacker fights there in both
  // battles), and only once both players' colours are in (the match step 3), which the other game
  // may reach many frames later; a decide before that is lost and the select's clock decides
  // after 20 seconds instead. The attacker waits for its trace of step 3.
  if (menuMatch) {
    s += "wait scene 2400 8 tap pad1:b1 30\nwait scene 2400 1\n";
  } else {
    s += attacker ? "wait log 2400 scene 20 step 3 request\nframes 30\n" : "frames 90\n";
    s += "press pad1:b1 3\nwait scene 2400 1\n";
  }
  return s;
}
inline std::string NetBattleFight(bool attacker, bool menuMatch = false, bool turn = false,
                                  const std::string& pick = {}) {
  std::string s = NetSelectScript(attacker, menuMatch, pick);
  // The battle: the attacker holds forward and attacks every 10 frames until the winner demo
  // (scene 5); the defender walks back (guarding) for a while and then stands. Both tap a button
  // (the fight and each end of a round go on once both players have pressed) until the room.
  const std::string forward = menuMatch ? "pad1:forward" : "pad1:right";
  const std::string attack =
      "hold " + forward + "\nwait scene 9000 5 tap pad1:b2 10\nrelease " + forward + "\n";
  if (turn) {
    s += attacker ? "hold " + forward + "\nwait round 9000 1 tap pad1:b2 10\nrelease " + forward + "\n"
                  : "wait round 9000 1 tap pad1:b0 40\n" + attack;
  } else {
    s += attacker ? attack : "repeat 4\npress pad1:left 20\npress pad1:b0 3\nframes 40\nend\n";
  }
  return s;
}
inline std::string NetBattleScript(bool attacker, bool menuMatch = false, bool turn = false,
                                   const std::string& pick = {}) {
  return NetBattleFight(attacker, menuMatch, turn, pick) + "wait scene 9000 100 tap pad1:b0 40\n";
}

// The select's cursor onto a character in a match whose seats the search's draws gave. Side 0's
// cursor starts on Tester and side 1's two cells to its right, in the roster's second row, whose
// seven cells wrap around: one step forward (right on side 0, left on side 1) brings either
// cursor to the cell between them, and from there the same moves lead on whichever the side.
// A move shows only once the host's record has taken it, and the next move starts from the cell
// shown: the moves are a second apart, a wide margin over the message's way there and back.
inline const std::string kPickTester = "press pad1:forward 3\nframes 60\npress pad1:left 3\nframes 60\n";
// Duelist stands below Tester.
inline const std::string kPickDuelist = kPickTester + "press pad1:down 3\nframes 60\n";

// The lobby of the room a game reports (`net_room` with its lobby) in its report file, waited for
// up to `bound`; empty when none came.
inline std::string ReportedLobby(const std::string& report, std::chrono::seconds bound) {
  std::string lobby;
  WaitFor(
      [&] {
        // The room screen's own `net_room` lines (its rows and bar) carry no lobby.
        for (const std::string& line : LinesWith(vt::test::ReadFile(report), "\"net_room\"")) {
          lobby = ReportText(line, "lobby");
          if (!lobby.empty()) break;
        }
        return !lobby.empty();
      },
      bound);
  return lobby;
}

// The network menu driven by input scripts, and what its runs leave behind: the pad's way from
// the title to the network menu, the answers to its first messages, the report's values, the
// player's own client of the service and the card words it reads.

// From wherever the boot has got to (the logos, the title, the attract loop) to the main menu,
// down to NETWORK MODE (the sixth item), decided. The presses go on only until the scene they
// lead to is up: a script that waited for a log-on first may find the boot at any point, and a
// press too many on the title would run past it.
inline const std::string kTitleToNetworkMode =
    "wait scene 12000 2 tap pad1:b0 30\nwait scene 3000 25 tap pad1:b0 60\n"
    "frames 180\n" +
    std::string("press pad1:down 3\nframes 20\npress pad1:down 3\nframes 20\npress pad1:down 3\n") +
    "frames 20\npress pad1:down 3\nframes 20\npress pad1:down 3\nframes 20\n" +
    "press pad1:b1 3\nwait scene 600 100\n";
// The same once the game is logged on. An unpaced game runs some 6,000 frames a second, so the
// wait's limit is far above a log-on that needs the client's back-off (1 + 2 + 4 + 10 s). A game
// that never logs on ends at that limit or at the last resort of the test's wait for it,
// whichever comes first.
inline const std::string kToNetworkMode = "wait log 3000000 online: logged on\n" + kTitleToNetworkMode;

// OK on the closing notice (38) of a returning player.
inline const std::string kAcknowledgeReady = "wait netmsg 100000 38\nframes 40\npress pad1:b1 3\n";

// A first-time player: YES (above the NO the cursor starts on) to making a player card (42), then
// OK on the closing notice (38).
inline const std::string kMakeFirstCard =
    "wait netmsg 100000 42\nframes 40\npress pad1:up 3\nframes 10\npress pad1:b1 3\nwait netmsg 100000 "
    "38\nframes 40\npress pad1:b1 3\n";

// The runs below follow the menus through their reports; their frames are recorded, not rendered
// (the pictures are the GL tests' business), which spares every frame the software renderer.
inline const std::vector<std::string> kRecorded = {"VT_DEVICE=recording"};

// The root screen left with a cancel, to the main menu and out.
inline const std::string kCancelToMainMenu =
    "frames 120\npress pad1:b2 3\nwait scene 3000 25\nframes 30\nquit\n";

// The values of `key` on the report's lines of `event`, in order; with `beforeFrame`, only those of
// lines before that frame.
inline std::vector<std::string> Values(const std::string& report, const std::string& event,
                                       const std::string& key, long beforeFrame = -1) {
  std::vector<std::string> out;
  for (const std::string& line : LinesWith(report, "\"event\":\"" + event + "\""))
    if (beforeFrame < 0 || std::stol(ReportText(line, "frame")) < beforeFrame)
      out.push_back(ReportText(line, key));
  return out;
}

// The player's own client of the service through the profile the game used (its key, its user id
// and the service's pin), logged on; null when it could not log on.
inline std::unique_ptr<vt::online::Platform> ProfileClient(const std::string& address,
                                                           const fs::path& profile) {
  vt::online::InstallNetPlatform();
  std::unique_ptr<vt::online::Platform> client =
      vt::online::CreateOnlinePlatform({address, profile.string()});
  if (client == nullptr || !WaitFor([&] { return client->identity().loggedOn(); }, std::chrono::seconds(120)))
    return nullptr;
  return client;
}

inline uint32_t CardWord(const std::vector<uint8_t>& card, size_t statsOffset) {
  const size_t at = kPlayerStatsCardOffset + statsOffset;
  return static_cast<uint32_t>(card[at]) | static_cast<uint32_t>(card[at + 1]) << 8 |
         static_cast<uint32_t>(card[at + 2]) << 16 | static_cast<uint32_t>(card[at + 3]) << 24;
}

using NetFrameKey = std::tuple<long, long, long>;  // battle, round, battle frame

// Every net battle frame of a report with its state hash.
inline std::map<NetFrameKey, std::string> NetFrames(const std::string& report) {
  std::map<NetFrameKey, std::string> out;
  for (const std::string& line : LinesWith(report, "\"net_hash\"")) {
    const NetFrameKey key{std::stol(ReportText(line, "net_battle")), std::stol(ReportText(line, "round")),
                          std::stol(ReportText(line, "net_frame"))};
    out[key] = ReportText(line, "net_hash");
  }
  return out;
}

// A report's lines with what may differ between two runs of one script left out or masked: the
// input exchange's figures of each battle (`net_stats`, `net_times`: stalls and send
// times are wall time), the receive side's drop counts (`net_drops`: how many late or repeated
// messages meet a state that refuses them depends on how they fall into frames), the news of a
// member gone or a room closed (`net_departure`: whether the other game's leave reaches this one
// before or after its own next lines, or before it left the room itself, is the two processes'
// timing), frame numbers,
// and the service's ids (numbers of ten digits or more). In a report that reaches the main menu,
// what came before it is left out too: a script that waits for the log-on first lets the boot run
// on meanwhile (the logos, the title, the attract loop), and how far it got, and where the log-on
// lines fall among its lines, is the machine's timing; from the main menu on the script drives.
inline std::vector<std::string> MaskedEvents(const std::string& report) {
  static const std::regex frame("\"frame\":[0-9]+");
  static const std::regex id("[0-9]{10,}");
  std::vector<std::string> lines = LinesWith(report, "\"event\"");
  const auto menu = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("\"event\":\"scene\",\"id\":25,") != std::string::npos;
  });
  if (menu != lines.end()) lines.erase(lines.begin(), menu);
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    if (line.find("\"event\":\"net_stats\"") != std::string::npos ||
        line.find("\"event\":\"net_times\"") != std::string::npos ||
        line.find("\"event\":\"net_drops\"") != std::string::npos ||
        line.find("\"event\":\"net_departure\"") != std::string::npos)
      continue;
    out.push_back(std::regex_replace(std::regex_replace(line, frame, "\"frame\":#"), id, "#"));
  }
  return out;
}

// The player-match menus driven by input scripts: the waits on the game's log and its sequences,
// the pad's presses, and the ways into a player room.

inline std::string WaitLog(const std::string& text) { return "wait log 200000 " + text + "\n"; }
inline std::string WaitSequence(const std::string& name) { return WaitLog("netseq: start " + name); }
inline std::string Repeat(const std::string& step, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += step;
  return out;
}

// Menu button 2 (the room's command popup) is pad button 9; decide is 1, cancel 2.
inline const std::string kPopup = "press pad1:b9 3\nframes 40\n";
inline const std::string kDecide = "press pad1:b1 3\n";
inline const std::string kDown = "press pad1:down 3\nframes 20\n";
// YES, above the NO the question's cursor starts on.
inline const std::string kAnswerYes = "frames 40\npress pad1:up 3\nframes 10\npress pad1:b1 3\n";

// From the root screen (its cursor on RANK MATCH) to PLAYER MATCH.
inline const std::string kRootToPlayerMatch = "frames 60\npress pad1:down 3\nframes 20\npress pad1:b1 3\n" +
                                              WaitSequence("CSteamNetSeqPlayerTop") + "frames 60\n";
// The room list once it is up: the first room, chosen; the connection check (when the room asks
// for one) and the join follow.
inline const std::string kJoinFirstListed = WaitSequence("CSteamNetSeqPlayerSearch") +
                                            WaitLog("search: 1 rooms listed") + "frames 60\n" + kDecide +
                                            WaitSequence("CSteamNetSeqPlayerRoom");

// A first-time player's way into a room of their own: CREATE ROOM; in the creation menu capacity
// 3 (one right), WIN COUNT 1 (one left of its default 2), LATENCY `latency` (from ANYONE, one
// right a step), back up to CREATE ROOM.
inline std::string CreateRoomScript(int latency) {
  return kToNetworkMode + kMakeFirstCard + kRootToPlayerMatch + Repeat(kDown, 2) + kDecide +
         WaitSequence("CSteamNetSeqPlayerCreate") + "frames 60\n" + Repeat(kDown, 2) +
         "press pad1:right 3\nframes 20\n" + Repeat(kDown, 2) + "press pad1:left 3\nframes 20\n" +
         Repeat(kDown, 4) + Repeat("press pad1:right 3\nframes 20\n", latency) +
         Repeat("press pad1:up 3\nframes 20\n", 8) + kDecide + WaitSequence("CSteamNetSeqPlayerRoom");
}
// A first-time player's way into the one room listed, through QUICK MATCH.
inline const std::string kQuickJoin =
    kToNetworkMode + kMakeFirstCard + kRootToPlayerMatch + kDecide + kJoinFirstListed;

// An invitation on the root screen of NETWORK MODE: a first-time player waits there for it (the
// platform's incoming panel shows it; Return accepts), answers the game's question (55) YES and,
// through InviteBreak and Invite, is in the inviter's room.
inline const std::string kAcceptInvitationOnRoot = kToNetworkMode + kMakeFirstCard +
                                                   WaitLog("online: an invitation is shown") +
                                                   "frames 20\npress key:Return 3\nwait netmsg 200000 55\n" +
                                                   kAnswerYes + WaitSequence("CSteamNetSeqPlayerRoom");
// A first-time player's room (no latency requirement), whose popup's INVITE (the fourth of KICK,
// PASS, MESSAGE, INVITE, RETURN) opens the platform's invite panel, where Return invites the first
// friend online.
inline const std::string kInviteFromRoom = CreateRoomScript(0) + "frames 60\n" + kPopup + Repeat(kDown, 3) +
                                           kDecide + "frames 30\npress key:Return 3\n";

// How a two-process net match ended. The reports and traces are "<name>.jsonl" and "<name>.trace"
// in the working folder.
struct NetMatchRun {
  bool hostInRoom = false;  // the host reached its room (given up once no game wrote news for a while)
  int hostExit = -1;        // exit codes; -1 when killed at the give-up or never started
  int guestExit = -1;
  double seconds = 0;  // from the host's start to both exits
};

// A net match of `battles` battles between two players in a room, both headless and `--unpaced`
// (held to the frame rate while a session exists), through `service`: the host makes the room
// through PLAYER MATCH and CREATE ROOM (one win, no latency requirement), the guest starts once
// the host is in it and joins through QUICK MATCH. Both ready up and play; the host attacks. The
// sides are drawn when the guest joins, and a room of two keeps them after a battle, so the
// scripts wait on no seat: the host readies once the guest's row is there, the guest once the
// host's is, and after each battle both ready again once back in the room, each after a moment
// for the room to seat them (a ready press counts only from a seat). Both quit in the room after
// the last battle.
// `battle` gives a player's part of each battle, from the room's ready press back to the room.
inline NetMatchRun PlayNetMatch(
    const LobbyService& service, int battles, const std::string& host = "Ann",
    const std::string& guest = "Bob",
    const std::function<std::string(bool attacker)>& battle = [](bool attacker) {
      return NetBattleScript(attacker, true);
    }) {
  auto script = [&](bool attacker) {
    std::string s = attacker ? CreateRoomScript(0) + WaitLog("player room: slot 1 message -1 seat ")
                             : kQuickJoin + WaitLog("player room: slot 0 message -1 seat ");
    for (int i = 0; i < battles; ++i) s += "frames 180\n" + kDecide + battle(attacker);
    return s + "frames 60\nquit\n";
  };
  NetMatchRun run;
  const auto started = Clock::now();
  auto h = StartPlayer(host, service.address(), script(true), {"--unpaced"}, kRecorded);
  run.hostInRoom = WaitFor(
      [&] {
        return vt::test::ReadFile(host + ".jsonl").find("\"class\":\"CSteamNetSeqPlayerRoom\"") !=
               std::string::npos;
      },
      std::chrono::seconds(120));
  if (!run.hostInRoom) return run;
  auto g = StartPlayer(guest, service.address(), script(false), {"--unpaced"}, kRecorded);
  run.guestExit = g->wait(300 * battles);
  run.hostExit = h->wait(120);
  run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  return run;
}

// The headless game as `name` with the online profile `profileText` written as the player would
// write it ("profile/<name>.txt") and nothing on the command line about the service, so that the
// profile alone decides; its own game folder, the input script, the report "<name>.jsonl" and the
// trace "<name>.trace" in the working folder; `extra` options follow (an unpaced game keeps pace
// with the folder's other games, as StartPlayerIn's do).
inline std::unique_ptr<Game> StartWithProfile(const std::string& name, const std::string& profileText,
                                              const std::string& script,
                                              const std::vector<std::string>& extra = {"--unpaced"}) {
  const fs::path path = fs::current_path() / "profile" / (name + ".txt");
  fs::create_directories(path.parent_path());
  vt::test::WriteFile(path, profileText);
  const fs::path game = MakeGameFolder(name.c_str());
  vt::test::WriteFile(name + ".script", script);
  std::vector<std::string> args{"--data",   game.string(),   "--input-script",   name + ".script",
                                "--report", name + ".jsonl", "--online-profile", path.string(),
                                "--trace",  name + ".trace"};
  args.insert(args.end(), extra.begin(), extra.end());
  if (std::find(extra.begin(), extra.end(), "--unpaced") != extra.end())
    args.insert(args.end(), {"--pace-group", (fs::current_path() / "pace-group").string()});
  auto g = std::make_unique<Game>(args, kRecorded);
  EXPECT_TRUE(g->started()) << g->error();
  return g;
}

// The processor time, user and system, of the test and of the processes it started and has
// reaped (its games, once waited for), in seconds: a run's figure is the difference over it.
inline double ProcessorSeconds() {
  double seconds = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    getrusage(who, &u);
    seconds += static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  return seconds;
}

}  // namespace vt::online::game_processes
