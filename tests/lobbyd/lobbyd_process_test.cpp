// vantorel-lobbyd as a child process: the option table, the READY line on the ready fd with the
// ephemeral port, a login against it, a clean exit on SIGTERM, and refusals of bad options and
// addresses. The child runs in its own process group, killed if a test fails.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "lobbyd/lobbyd_main.h"
#include "lobbyd/raw_client.h"
#include "support/lobbyd_child.h"

namespace vt::lobbyd {
namespace {

using Child = vt::test::LobbydChild;

TEST(LobbydArgs, OptionTable) {
  struct Row {
    std::vector<std::string> args;
    bool ok;
  };
  const Row rows[] = {
      {{}, true},
      {{"--listen", "127.0.0.1:0", "--db", "x.db", "--test-mode", "--id-seed", "1", "--ready-fd", "3"}, true},
      {{"--registration", "closed", "--admin", "a.sock", "--config", "c.ini"}, true},
      {{"--cert", "c.pem", "--key", "k.pem"}, true},
      {{"--cert", "c.pem"}, false},
      {{"--test-mode", "--plain-tcp"}, true},
      {{"--plain-tcp"}, false},
      {{"--insecure-lan"}, false},
      {{"--registration", "maybe"}, false},
      {{"--registration", "Token"}, false},
      {{"--id-seed", "-1"}, false},
      {{"--id-seed", "12x"}, false},
      {{"--ready-fd"}, false},
      {{"--db", ""}, false},
      {{"--bogus"}, false},
  };
  for (const Row& row : rows) {
    std::string error;
    EXPECT_EQ(ParseLobbydArgs(row.args, &error).has_value(), row.ok) << (row.args.empty() ? "" : row.args[0]);
  }
  std::string error;
  const auto a = ParseLobbydArgs({"--id-seed", "18446744073709551615", "--registration", "closed"}, &error);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a->service.idSeed, 18446744073709551615ull);
  EXPECT_EQ(a->service.registration, ServiceOptions::Registration::Closed);
  EXPECT_EQ(ParseLobbydArgs({"--registration", "token"}, &error)->service.registration,
            ServiceOptions::Registration::Token);
  EXPECT_EQ(ParseLobbydArgs({}, &error)->service.registration, ServiceOptions::Registration::Open);
  EXPECT_EQ(ParseLobbydArgs({}, &error)->service.listen, "127.0.0.1:47800");
  EXPECT_EQ(ReadyLine(4000, 4000), "READY tcp=4000 udp=4000\n");
}

TEST(LobbydProcess, ReadyLineLoginAndSigterm) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("lobbyd_proc_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string adminSock = (dir / "admin.sock").string();
  Child child({"--listen", "127.0.0.1:0", "--db", (dir / "svc.db").string(), "--test-mode", "--id-seed", "1",
               "--ready-fd", "3", "--admin", adminSock});
  unsigned tcp = 0, udp = 0;
  ASSERT_EQ(std::sscanf(child.ready.c_str(), "READY tcp=%u udp=%u", &tcp, &udp), 2) << child.ready;
  EXPECT_EQ(tcp, udp);
  {
    testing::RawClient c(static_cast<uint16_t>(tcp));
    ASSERT_TRUE(c.login(testing::SeedOf(1), "Alice"));
    EXPECT_TRUE(c.call(lobby::wire::BoardFind{"TEST"}).found);
    // The admin client reaches the socket (the command language is wired by its parser).
    const std::string admin =
        std::string(VT_BINARY_DIR) + "/vantorel-lobbyd admin --admin " + adminSock + " user list";
    FILE* out = ::popen(admin.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char answer[128] = {};
    EXPECT_NE(std::fgets(answer, sizeof(answer), out), nullptr);
    EXPECT_EQ(::pclose(out), 0);
    // A command the service refuses ends the admin client with status 1, so scripts see it.
    FILE* refused = ::popen((admin.substr(0, admin.size() - 9) + "user show 999999 >/dev/null").c_str(), "r");
    ASSERT_NE(refused, nullptr);
    const int status = ::pclose(refused);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    ::kill(child.pid, SIGTERM);
    EXPECT_TRUE(c.closedWithin());
  }
  EXPECT_EQ(child.wait(5000), 0);
  std::filesystem::remove_all(dir);
}

// How long the writer waits for one answer of the service before it stops writing: far above
// what a loaded machine makes an answer take. Once the service is killed the answer's wait ends
// at once, with the connection.
constexpr int kAnswerGiveUpMs = 60000;

// Writes a whole file of one byte value in chunks; true when the service confirmed the last one.
bool WriteWhole(testing::RawClient& c, const std::string& name, uint8_t value, size_t size) {
  bool ok = false;
  for (size_t off = 0; off < size; off += lobby::wire::kMaxChunkBytes) {
    const size_t len = std::min(lobby::wire::kMaxChunkBytes, size - off);
    lobby::wire::FileWrite w{name, static_cast<uint32_t>(off), static_cast<uint32_t>(size),
                             std::vector<uint8_t>(len, value)};
    c.send(w, static_cast<uint32_t>(1000 + off / lobby::wire::kMaxChunkBytes));
    auto f = c.waitFor(lobby::wire::MsgType::FileWrite, kAnswerGiveUpMs);
    if (!f) return false;
    ok = f->as<lobby::wire::FileWrite::Reply>().ok;
  }
  return ok;
}

TEST(LobbydProcess, KilledDuringWritesLeavesEveryFileWhole) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("lobbyd_kill_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string db = (dir / "svc.db").string();
  const size_t kSize = 200000;  // four chunks
  uint64_t user = 0;
  int confirmedScore = 0;
  {
    Child child({"--listen", "127.0.0.1:0", "--db", db, "--ready-fd", "3"});
    unsigned tcp = 0, udp = 0;
    ASSERT_EQ(std::sscanf(child.ready.c_str(), "READY tcp=%u udp=%u", &tcp, &udp), 2) << child.ready;
    testing::RawClient c(static_cast<uint16_t>(tcp));
    ASSERT_TRUE(c.login(testing::SeedOf(1), "Alice"));
    user = c.ok.user;
    const auto board = c.call(lobby::wire::BoardFind{"TEST"}).board;
    // A stream of writes and uploads; the service dies in the middle of one, once two rounds
    // were confirmed (however slow the machine, there are files and a score to find again).
    std::atomic<int> confirmed{0};
    std::atomic<bool> streamEnded{false};
    std::thread killer([&] {
      while (confirmed.load() < 2 && !streamEnded.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ::kill(-child.pid, SIGKILL);
    });
    for (int i = 0; i < 1000; ++i) {
      if (!WriteWhole(c, "f" + std::to_string(i % 3), static_cast<uint8_t>(i), kSize)) break;
      c.send(lobby::wire::BoardUpload{board, lobby::UploadMethod::ForceUpdate, i, {i}}, 5);
      auto up = c.waitFor(lobby::wire::MsgType::BoardUpload, kAnswerGiveUpMs);
      if (!up) break;
      if (up->as<lobby::wire::BoardUpload::Reply>().success) {
        confirmedScore = i;
        ++confirmed;
      }
    }
    streamEnded = true;
    killer.join();
  }
  Child again({"--listen", "127.0.0.1:0", "--db", db, "--ready-fd", "3"});
  unsigned tcp = 0, udp = 0;
  ASSERT_EQ(std::sscanf(again.ready.c_str(), "READY tcp=%u udp=%u", &tcp, &udp), 2) << again.ready;
  testing::RawClient c(static_cast<uint16_t>(tcp));
  ASSERT_TRUE(c.login(testing::SeedOf(1), "Alice"));
  EXPECT_EQ(c.ok.user, user) << "the same id after the restart";
  int files = 0;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "f" + std::to_string(i);
    const auto stat = c.call(lobby::wire::FileStat{name});
    if (!stat.exists) continue;
    ++files;
    ASSERT_EQ(stat.size, kSize) << name;
    std::vector<uint8_t> all;
    while (all.size() < kSize) {
      auto r = c.call(lobby::wire::FileRead{name, static_cast<uint32_t>(all.size()), 65536});
      ASSERT_FALSE(r.chunk.empty());
      all.insert(all.end(), r.chunk.begin(), r.chunk.end());
    }
    EXPECT_EQ(std::count(all.begin(), all.end(), all[0]), static_cast<long>(kSize)) << name << " is mixed";
  }
  EXPECT_GT(files, 0);
  const auto board = c.call(lobby::wire::BoardFind{"TEST"}).board;
  const auto dl = c.call(lobby::wire::BoardDownload{board, lobby::DownloadKind::Global, 1, 10});
  ASSERT_EQ(dl.entries.size(), 1u);
  EXPECT_GE(dl.entries[0].score, confirmedScore) << "a confirmed upload survives";
  EXPECT_EQ(dl.entries[0].details, std::vector<int32_t>{dl.entries[0].score}) << "score and details together";
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace lobbyd_process_test {

// A process's CPU time (user and system) in seconds, from /proc/<pid>/stat.
double CpuSecondsOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  // utime and stime are the 14th and 15th fields; the text after the name starts at the 3rd.
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// One admin command's answer through the executable's admin client.
std::string AdminAnswer(const std::string& socket, const std::string& command) {
  const std::string line =
      std::string(VT_BINARY_DIR) + "/vantorel-lobbyd admin --admin " + socket + " " + command;
  std::string out;
  if (FILE* p = ::popen(line.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    ::pclose(p);
  }
  return out;
}

uint64_t CounterIn(const std::string& stats, const std::string& name) {
  const size_t at = stats.find(name + " ");
  return at == std::string::npos ? UINT64_MAX : std::stoull(stats.substr(at + name.size() + 1));
}

// The service with 256 descriptors and 300 connections that never log in: logins still complete,
// the loop does not spin, and the operator sees the connections it closed.
TEST(LobbydProcess, IdleConnectionsPastTheDescriptorLimitNeitherBlockLoginsNorSpin) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("lobbyd_fds_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string adminSock = (dir / "admin.sock").string();
  vt::test::LobbydChild child(
      {"--listen", "127.0.0.1:0", "--db", (dir / "svc.db").string(), "--ready-fd", "3", "--admin", adminSock},
      {"prlimit", "--nofile=256", "--"});
  const uint16_t port = child.tcpPort();
  ASSERT_NE(port, 0) << child.ready;

  constexpr int kIdle = 300;
  std::vector<int> idle;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < kIdle; ++i) {
    idle.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    ::connect(idle.back(), reinterpret_cast<sockaddr*>(&to), sizeof(to));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // The service's processor time is measured over the pauses between the log-ins, when only the
  // idle connections are there: a loop that spins takes the whole of it, an idle one next to
  // none. (The log-ins' own work, several times dearer under a sanitizer, stays out.)
  double slowest = 0, idleWall = 0, idleCpu = 0;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    testing::RawClient c(port);
    EXPECT_TRUE(c.login(testing::SeedOf(static_cast<uint8_t>(1 + i)), "Player")) << i;
    slowest = std::max(
        slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    EXPECT_TRUE(c.call(lobby::wire::BoardFind{"TEST"}).found) << i;
    const double cpu0 = CpuSecondsOf(child.pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    idleWall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    idleCpu += CpuSecondsOf(child.pid) - cpu0;
  }
  const std::string stats = AdminAnswer(adminSock, "stats");
  std::printf(
      "256 descriptors, %d idle connections: slowest log-in %.1f ms, %.3f s of CPU in %.2f s idle\n%s", kIdle,
      slowest, idleCpu, idleWall, stats.c_str());
  // Within the service's own login bound (a blocked loop would run every log-in out to it).
  EXPECT_LT(slowest, ServiceOptions{}.loginTimeoutMs);
  EXPECT_LT(idleCpu / idleWall, 0.1) << "the loop spins";
  EXPECT_GE(CounterIn(stats, "connections_evicted"), 1u) << stats;
  EXPECT_LT(CounterIn(stats, "connections_open"), 256u) << stats;
  for (int fd : idle) ::close(fd);
  std::filesystem::remove_all(dir);
}

}  // namespace lobbyd_process_test

namespace {

TEST(LobbydProcess, HelpNamesEveryOptionItsDefaultAndTheAdminCommands) {
  for (const char* option : {"--help", "-h"}) {
    const std::string cmd = "'" + std::string(VT_BINARY_DIR) + "/vantorel-lobbyd' " + option + " 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    const int status = ::pclose(p);
    ASSERT_TRUE(WIFEXITED(status)) << option;
    EXPECT_EQ(WEXITSTATUS(status), 0) << option << "\n" << out;
    for (const char* text : {"--listen",
                             "127.0.0.1:47800",
                             "--db",
                             "lobby.db",
                             "--config",
                             "--admin",
                             "--test-mode",
                             "--id-seed",
                             "--ready-fd",
                             "--registration",
                             "default open",
                             "--cert",
                             "--plain-tcp",
                             "--online-service",
                             "user list",
                             "user show",
                             "friend add",
                             "kick",
                             "board dump",
                             "file stat",
                             "backup",
                             "shutdown",
                             "stats",
                             "time set",
                             "time offset",
                             "link set",
                             "link clear",
                             "fail",
                             "cloud",
                             "quota",
                             "invite",
                             "lobbyd-admin.sock",
                             "open|closed|token",
                             "token issue",
                             "token list",
                             "token revoke",
                             "registration_token"})
      EXPECT_NE(out.find(text), std::string::npos) << option << " lacks " << text << "\n" << out;
  }
}

TEST(LobbydProcess, RefusesBadOptionsAndAddresses) {
  EXPECT_EQ(Child({"--bogus"}).wait(5000), 2);
  // Without TLS nothing off this machine may be served.
  EXPECT_EQ(Child({"--listen", "0.0.0.0:0", "--db", ":memory:", "--test-mode", "--plain-tcp"}).wait(5000), 2);
  EXPECT_EQ(Child({"--listen", "127.0.0.1:0", "--db", ":memory:", "--plain-tcp"}).wait(5000), 2);
  // The service's sockets are IPv4: an IPv6 address is refused before anything starts.
  EXPECT_EQ(Child({"--listen", "[::]:0", "--db", ":memory:"}).wait(5000), 2);
  EXPECT_EQ(Child({"--listen", "127.0.0.1:0", "--db", ":memory:", "--cert", "none.pem", "--key", "none.key"})
                .wait(5000),
            1);
  EXPECT_EQ(Child({"--listen", "127.0.0.1:0", "--db", "/nonexistent-dir/x/svc.db"}).wait(5000), 1);
}

}  // namespace
}  // namespace vt::lobbyd
