// Two hosts on a virtual link: the lobby service in one network namespace on 198.51.100.1, two
// game processes in another on 198.51.100.2, joined by a veth pair and by nothing else (neither
// namespace has a route anywhere else, so nothing can leave them). The service runs with TLS and
// registers invited players only. Each player first registers with a token of its own and pins the
// service's certificate; then, friends, Ann creates a room through PLAYER MATCH and invites Bob
// through the room's INVITE, which opens her invite panel; Bob, on the root screen of NETWORK
// MODE, accepts in his incoming panel, answers the game's question YES, and is in Ann's room; his
// report shows the join request and the join.
//
// The namespaces are made without privileges where the kernel allows it (a user namespace that
// owns both network namespaces: `unshare -rn`), as root or not; where it does not, the test is
// skipped with the reason. Every process and both namespaces go at the end, also on failure: the
// namespaces live only as long as the processes in them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game_processes.h"
#include "platform/online/net/profile.h"
#include "support/lobbyd_child.h"
#include "support/spawned_process.h"
#include "support/test_util.h"

namespace two_hosts_e2e {
namespace {

namespace fs = std::filesystem;
using namespace vt::online::game_processes;
using vt::test::SpawnedProcess;

constexpr const char* kServiceAddress = "198.51.100.1";
constexpr const char* kGameAddress = "198.51.100.2";

// A program on the search path, "" when there is none.
std::string Which(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/sbin:/usr/bin:/sbin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const fs::path p = fs::path(dir) / name;
    if (::access(p.c_str(), X_OK) == 0) return p.string();
  }
  for (const char* d : {"/usr/sbin", "/sbin"}) {
    const fs::path p = fs::path(d) / name;
    if (::access(p.c_str(), X_OK) == 0) return p.string();
  }
  return {};
}

// The service's namespace is a shell's (its pid `service`), the games' namespace a child's of it
// (`games`), both owned by one user namespace. The script links them and then waits.
const char* kSetupScript = R"sh(set -e
ip link set lo up
unshare -n sleep 3600 &
games=$!
while [ "$(readlink /proc/$games/ns/net)" = "$(readlink /proc/self/ns/net)" ];
do sleep 0.01; done
ip link add va type veth peer name vb netns $games
ip addr add 198.51.100.1/24 dev va
ip link set va up
nsenter -t $games -n ip link set lo up
nsenter -t $games -n ip addr add 198.51.100.2/24 dev vb
nsenter -t $games -n ip link set vb up
echo "$$ $games" > namespaces.tmp
mv namespaces.tmp namespaces
wait
)sh";

class TwoHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    unshare_ = Which("unshare");
    nsenter_ = Which("nsenter");
    const std::string ip = Which("ip");
    if (unshare_.empty() || nsenter_.empty() || ip.empty())
      GTEST_SKIP() << "needs unshare, nsenter and ip (util-linux, iproute2)";
    SpawnedProcess probe(unshare_, {"-rn", ip, "link", "add", "vt0", "type", "veth", "peer", "name", "vt1"});
    if (probe.wait(20) != 0)
      GTEST_SKIP()
          << "network namespaces cannot be made here: `unshare -rn ip link add ... type veth` failed "
             "(user namespaces or veth not permitted to this user)";
    vt::test::WriteFile("setup.sh", kSetupScript);
    holder_ = std::make_unique<SpawnedProcess>(unshare_, std::vector<std::string>{"-rn", "sh", "setup.sh"});
    ASSERT_TRUE(WaitFor([] { return fs::exists("namespaces"); }, std::chrono::seconds(20)))
        << "the namespaces were not set up";
    std::istringstream pids(vt::test::ReadFile("namespaces"));
    pids >> servicePid_ >> gamesPid_;
    ASSERT_FALSE(servicePid_.empty() || gamesPid_.empty());
    // The games' side has its address on the link and a route to the link's network only.
    ASSERT_EQ(
        In(gamesPid_, {"sh", "-c", ip + " -4 -o addr show > games.addr; " + ip + " -4 route > games.routes"})
            .wait(20),
        0);
    EXPECT_NE(vt::test::ReadFile("games.addr").find(std::string(kGameAddress) + "/24"), std::string::npos)
        << vt::test::ReadFile("games.addr");
    EXPECT_EQ(vt::test::ReadFile("games.routes").find("default"), std::string::npos);

    socket_ = fs::temp_directory_path() / ("vt-two-hosts-" + std::to_string(::getpid()) + ".sock");
    fs::remove(socket_);
    service_ = std::make_unique<vt::test::LobbydChild>(
        std::vector<std::string>{"--listen", std::string(kServiceAddress) + ":0", "--db",
                                 (fs::current_path() / "lobby.db").string(), "--registration", "token",
                                 "--test-mode", "--ready-fd", "3", "--admin", socket_.string()},
        [&] {
          std::vector<std::string> wrapper = enter(servicePid_);
          wrapper.insert(wrapper.begin(), nsenter_);
          return wrapper;
        }());
    ASSERT_NE(service_->tcpPort(), 0) << service_->ready;
    address_ = std::string(kServiceAddress) + ":" + std::to_string(service_->tcpPort());
  }
  void TearDown() override {
    games_.clear();
    service_.reset();
    holder_.reset();  // its group: the shell and the sleeper that hold the namespaces
    std::error_code ignored;
    fs::remove(socket_, ignored);
  }

  // nsenter's options that run a program in the user and network namespaces of `pid`. The
  // program keeps its own user and groups (a user namespace made without privileges refuses to
  // change them), and has the namespace's capabilities.
  static std::vector<std::string> enter(const std::string& pid) {
    return {"-t", pid, "-U", "-n", "--preserve-credentials", "--"};
  }

  // A program in the namespaces of `pid`.
  SpawnedProcess In(const std::string& pid, const std::vector<std::string>& command) {
    std::vector<std::string> args = enter(pid);
    args.insert(args.end(), command.begin(), command.end());
    return SpawnedProcess(nsenter_, args);
  }

  std::string admin(const std::string& command) const { return AdminAnswer(socket_, command); }
  uint64_t userId(const std::string& persona) const { return UserIdNamed(admin("user list"), persona); }

  // A profile naming the service, with a token of its own and no pin.
  std::string writeProfile(const std::string& name, const std::string& token) {
    const std::string path = WriteTestProfile(name.c_str(), (name + ".txt").c_str());
    vt::online::Profile p = loadProfile(path);
    p.service = address_;
    p.registrationToken = token;
    EXPECT_TRUE(vt::online::SaveProfile(path, p));
    return path;
  }
  vt::online::Profile loadProfile(const std::string& path) {
    vt::online::Profile p;
    EXPECT_EQ(vt::online::LoadProfile(path, p), vt::online::ProfileLoad::Loaded);
    return p;
  }

  // The headless game in the games' namespace: its folder, script, report and trace named after
  // the player (`run` tells the runs apart). Its frames are recorded, not rendered, as the runs
  // follow the menus through the reports.
  SpawnedProcess& startGame(const std::string& name, const std::string& run, const std::string& profile,
                            const std::string& script, const std::vector<std::string>& extra) {
    const fs::path game = fs::exists(name) ? fs::path(name) : MakeGameFolder(name.c_str());
    const std::string file = (fs::current_path() / (name + "." + run)).string();
    vt::test::WriteFile(file + ".script", script);
    std::vector<std::string> args = enter(gamesPid_);
    for (const std::string& a : {std::string(VT_BINARY_DIR) + "/vantorel", std::string("--data"),
                                 fs::absolute(game).string(), std::string("--input-script"), file + ".script",
                                 std::string("--report"), file + ".jsonl", std::string("--online-profile"),
                                 profile, std::string("--trace"), file + ".trace", std::string("--unpaced"),
                                 std::string("--pace-group"), (fs::current_path() / "pace-group").string()})
      args.push_back(a);
    args.insert(args.end(), extra.begin(), extra.end());
    games_.push_back(std::make_unique<SpawnedProcess>(
        nsenter_, args,
        std::vector<std::string>{"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                 "VT_DEVICE=recording"}));
    EXPECT_TRUE(games_.back()->started()) << games_.back()->error();
    return *games_.back();
  }

  std::string unshare_, nsenter_, servicePid_, gamesPid_, address_;
  fs::path socket_;
  std::unique_ptr<SpawnedProcess> holder_;
  std::unique_ptr<vt::test::LobbydChild> service_;
  std::vector<std::unique_ptr<SpawnedProcess>> games_;
};

TEST_F(TwoHosts, InvitationThroughThePanelsAcrossAVirtualLink) {
  // Registration: each player with a token of its own; the first login pins the certificate and
  // drops the token from the profile.
  const std::string annToken = admin("token issue").substr(0, 32);
  const std::string bobToken = admin("token issue").substr(0, 32);
  ASSERT_EQ(annToken.size(), 32u) << annToken;
  const std::string annProfile = writeProfile("Ann", annToken);
  const std::string bobProfile = writeProfile("Bob", bobToken);
  for (const auto& [name, file] : {std::pair{"Ann", annProfile}, std::pair{"Bob", bobProfile}}) {
    SCOPED_TRACE(name);
    const std::string& profile = file;  // a lambda below takes it (clang 14 captures no binding)
    SpawnedProcess& game = startGame(name, "register", profile, "frames 36000\nquit\n", {});
    const bool registered = WaitFor(
        [&] {
          const vt::online::Profile p = loadProfile(profile);
          return p.registrationToken.empty() && !p.servicePin.empty() && p.userId != 0;
        },
        std::chrono::seconds(90));
    game.wait(0);
    ASSERT_TRUE(registered) << vt::test::ReadFile(std::string(name) + ".register.trace");
    EXPECT_NE(userId(name), 0u) << admin("user list");
  }
  // Each token was used once, of its one use.
  EXPECT_EQ(LinesWith(admin("token list"), "uses 1/1").size(), 2u) << admin("token list");
  const uint64_t ann = userId("Ann"), bob = userId("Bob");
  ASSERT_EQ(admin("friend add " + std::to_string(ann) + " " + std::to_string(bob)).rfind("ok", 0), 0u);

  // The invitation: Bob goes to the root screen of NETWORK MODE and waits for it there (his
  // incoming panel shows it; Return accepts; the game asks 55, YES); once he is there, Ann creates
  // a room through PLAYER MATCH, opens the room's popup, chooses INVITE, which opens her invite
  // panel, and chooses Bob (Return), online since before she started.
  SpawnedProcess& bobGame =
      startGame("Bob", "play", bobProfile, kAcceptInvitationOnRoot + "frames 60\nquit\n", {});
  ASSERT_TRUE(WaitFor(
      [] {
        return vt::test::ReadFile("Bob.play.jsonl").find("\"class\":\"CSteamNetSeqRoot\"") !=
               std::string::npos;
      },
      std::chrono::seconds(300)))
      << vt::test::ReadFile("Bob.play.jsonl");
  SpawnedProcess& annGame = startGame(
      "Ann", "play", annProfile, kInviteFromRoom + WaitLog("player room: slot 1 ") + "frames 60\nquit\n", {});
  const int bobExit = bobGame.wait(480);
  const int annExit = annGame.wait(60);
  const std::string bobReport = vt::test::ReadFile("Bob.play.jsonl");
  const std::string annReport = vt::test::ReadFile("Ann.play.jsonl");
  EXPECT_EQ(bobExit, 0) << vt::test::ReadFile("Bob.play.trace");
  EXPECT_EQ(annExit, 0) << vt::test::ReadFile("Ann.play.trace");

  const std::vector<std::string> rooms = LinesWith(annReport, "\"event\":\"net_room\",\"lobby\"");
  ASSERT_EQ(rooms.size(), 1u) << annReport;
  const std::string lobby = ReportText(rooms[0], "lobby");
  EXPECT_EQ(LinesWith(annReport, "\"net_invite_panel\"").size(), 1u);
  EXPECT_EQ(LinesWith(annReport, "\"event\":\"net_panel\",\"message\":\"Invitation sent to Bob.\"").size(),
            1u)
      << annReport;
  const std::vector<std::string> shown = LinesWith(bobReport, "\"net_invitation\"");
  ASSERT_EQ(shown.size(), 1u) << bobReport;
  EXPECT_EQ(ReportText(shown[0], "text"), "Ann invites you to a room.");
  const std::vector<std::string> requested = LinesWith(bobReport, "\"join_requested\"");
  ASSERT_EQ(requested.size(), 1u) << bobReport;
  EXPECT_EQ(ReportText(requested[0], "lobby"), lobby);
  const std::vector<std::string> joined = LinesWith(bobReport, "\"net_joined\"");
  ASSERT_EQ(joined.size(), 1u) << bobReport;
  EXPECT_EQ(ReportText(joined[0], "lobby"), lobby);
  // Both games pinned the one certificate.
  EXPECT_EQ(loadProfile(annProfile).servicePin, loadProfile(bobProfile).servicePin);
}

}  // namespace
}  // namespace two_hosts_e2e
