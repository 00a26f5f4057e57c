// The game's start-up against a service that registers invited players only, through the profile
// as players run it: a profile carrying a good token logs on and loses its token line; a refused
// registration (no token, a token used up, expired or revoked, registration closed) leaves the
// platform not logged on with the cause, never retried, and the profile's token in place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "lobbyd/admin_commands.h"
#include "lobbyd/service.h"
#include "platform/online/net/net_install.h"
#include "platform/online/net/net_platform.h"
#include "platform/online/net/net_startup.h"
#include "platform/online/net/profile.h"
#include "support/test_util.h"

namespace vt::online {
namespace net_token_threadtest {

namespace fs = std::filesystem;

std::unique_ptr<lobbyd::Service> StartService(const std::string& db,
                                              lobbyd::ServiceOptions::Registration mode) {
  lobbyd::ServiceOptions o;
  o.listen = "127.0.0.1:0";
  o.db = (fs::current_path() / db).string();
  o.testMode = true;
  o.registration = mode;
  auto svc = std::make_unique<lobbyd::Service>(o);
  std::string error;
  EXPECT_TRUE(svc->start(&error)) << error;
  return svc;
}

std::string Admin(lobbyd::Service& svc, const std::string& line) {
  std::string answer;
  EXPECT_TRUE(svc.admin([&](lobbyd::AdminOps& ops) { answer = lobbyd::RunAdminLine(ops, line); }));
  return answer;
}

std::string Issue(lobbyd::Service& svc, const std::string& line) {
  const std::string answer = Admin(svc, line);
  return answer.substr(0, answer.find('\n'));
}

// A new player's profile with a fresh key and `token` (may be empty).
std::string NewProfile(const std::string& file, const std::string& token) {
  const std::string path = (fs::current_path() / file).string();
  Profile p;
  p.name = "Guest";
  p.secret = lobby::NewSeed();
  p.hasSecret = true;
  p.registrationToken = token;
  EXPECT_TRUE(SaveProfile(path, p));
  return path;
}

Profile Load(const std::string& path) {
  Profile p;
  EXPECT_EQ(LoadProfile(path, p), ProfileLoad::Loaded);
  return p;
}

// Warnings come from the platform's I/O thread.
class Warnings {
 public:
  void add(const char* text) {
    std::lock_guard<std::mutex> guard(mutex_);
    text_ += text;
    text_ += "\n";
  }
  std::string text() {
    std::lock_guard<std::mutex> guard(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

template <class Done>
bool Within(Done done, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

TEST(NetToken, TokenTable) {
  using Mode = lobbyd::ServiceOptions::Registration;
  InstallNetPlatform();
  auto svc = StartService("tokens.db", Mode::Token);
  auto closed = StartService("closed.db", Mode::Closed);
  const std::string good = Issue(*svc, "token issue --uses 1");
  const std::string revoked = Issue(*svc, "token issue");
  const std::string expiring = Issue(*svc, "token issue --expires 1m");
  ASSERT_EQ(Admin(*svc, "token revoke 2"), "ok");
  ASSERT_EQ(Admin(*svc, "time offset 60"), "ok");
  const std::string first = NewProfile("first.txt", good);
  struct Row {
    const char* name;
    lobbyd::Service* service;
    std::string profile;
    const char* refusal;  // part of the cause; null: logs on
    const char* problem;  // the cause in the player's words, as the network menu shows it
  };
  const Row rows[] = {
      {"a good token registers", svc.get(), first, nullptr, ""},
      {"the registered key logs on again without it", svc.get(), first, nullptr, ""},
      {"the same token for another key", svc.get(), NewProfile("second.txt", good), "used up",
       "The invitation token was refused: it is used up."},
      {"a revoked token", svc.get(), NewProfile("revoked.txt", revoked), "revoked",
       "The invitation token was refused: it was revoked."},
      {"an expired token", svc.get(), NewProfile("expired.txt", expiring), "expired",
       "The invitation token was refused: it has expired."},
      {"no token", svc.get(), NewProfile("none.txt", ""), "no registration_token",
       "The service registers invited players only: the profile has no registration_token."},
      {"registration closed", closed.get(), NewProfile("closed.txt", Issue(*closed, "token issue")),
       "registers no new players", "The service registers no new players."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string tokenBefore = Load(row.profile).registrationToken;
    const std::string at = "127.0.0.1:" + std::to_string(row.service->tcpPort());
    std::unique_ptr<Platform> p = CreateOnlinePlatform({at, row.profile, ""});
    auto* net = dynamic_cast<net::NetPlatform*>(p.get());
    ASSERT_NE(net, nullptr);
    // What the game's log gets. The hook is set after the connection starts, as the game sets
    // it; a refusal that comes first (a busy machine can give the service's answer before this
    // line runs) is handed to it when it is set.
    auto warnings = std::make_shared<Warnings>();
    p->setWarningHook([warnings](int, const char* text) { warnings->add(text); });
    if (row.refusal == nullptr) {
      EXPECT_TRUE(Within([&] { return p->identity().loggedOn(); }, 60000));
      EXPECT_EQ(p->identity().logOnProblem(), "");
      p.reset();
      const Profile after = Load(row.profile);
      EXPECT_EQ(after.registrationToken, "") << "the token line stays after the login";
      EXPECT_NE(after.userId, 0u);
    } else {
      ASSERT_TRUE(Within([&] { return !net->refusal().empty(); }, 60000));
      EXPECT_NE(net->refusal().find(row.refusal), std::string::npos) << net->refusal();
      EXPECT_EQ(p->identity().logOnProblem(), row.problem);
      // Refused for good: no later attempt logs on, and the player keeps the token to look at.
      EXPECT_FALSE(Within([&] { return p->identity().loggedOn(); }, 1200));
      EXPECT_EQ(net->logins(), 0);
      p.reset();
      EXPECT_NE(warnings->text().find(row.refusal), std::string::npos) << "the log names the cause:\n"
                                                                       << warnings->text();
      EXPECT_EQ(Load(row.profile).registrationToken, tokenBefore);
    }
    struct stat st {};
    ASSERT_EQ(::stat(row.profile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  SetNetPlatformFactory({});
}

// The README's profile for an invited player: a token and nothing else, no name and no key. The
// first login carries no name and registers the new key; the service gives the player a default
// name of 8 bytes that nobody else holds, and the game, the service and the file know the player by
// it from the start. The registration was the only one: one user, the token used once, one login.
TEST(NetToken, ANewPlayerLogsOnUnderANameOfItsOwn) {
  InstallNetPlatform();
  auto svc = StartService("named.db", lobbyd::ServiceOptions::Registration::Token);
  const std::string token = Issue(*svc, "token issue --uses 1");
  const std::string path = (fs::current_path() / "readme.txt").string();
  vt::test::WriteFile(path, "registration_token = " + token + "\r\n");
  const std::string at = "127.0.0.1:" + std::to_string(svc->tcpPort());
  std::unique_ptr<Platform> p = CreateOnlinePlatform({at, path, ""});
  auto* net = dynamic_cast<net::NetPlatform*>(p.get());
  ASSERT_NE(net, nullptr);
  ASSERT_TRUE(Within([&] { return p->identity().loggedOn(); }, 60000)) << p->identity().logOnProblem();
  const UserId self = p->identity().selfId();
  const std::string own = p->identity().personaName();
  EXPECT_EQ(own.substr(0, 3), "New") << own;
  EXPECT_EQ(own.size(), 8u) << own;
  EXPECT_EQ(net->logins(), 1);
  const std::string users = Admin(*svc, "user list");
  // One user, known by its own name.
  EXPECT_EQ(users.rfind(std::to_string(self) + " " + own + " ", 0), 0u) << users;
  EXPECT_EQ(users.find('\n'), std::string::npos) << users;
  EXPECT_NE(Admin(*svc, "token list").find("uses 1/1"), std::string::npos);
  p.reset();
  const Profile after = Load(path);
  EXPECT_EQ(after.name, own);
  EXPECT_EQ(after.userId, self);
  EXPECT_EQ(after.registrationToken, "");

  // The next start logs in once, under the name the file now holds.
  p = CreateOnlinePlatform({at, path, ""});
  net = dynamic_cast<net::NetPlatform*>(p.get());
  ASSERT_NE(net, nullptr);
  ASSERT_TRUE(Within([&] { return p->identity().loggedOn(); }, 60000));
  EXPECT_EQ(p->identity().personaName(), own);
  EXPECT_EQ(p->identity().selfId(), self);
  p.reset();
  SetNetPlatformFactory({});
}

}  // namespace net_token_threadtest
}  // namespace vt::online
