// The game's start-up against a TLS service, through the profile as players run it: the first
// login pins the certificate in the profile, the same certificate passes, another one stops the
// login with the cause (logged as it is kept; never a plain retry), and --online-pin overrides the profile.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "lobbyd/service.h"
#include "platform/online/net/net_install.h"
#include "platform/online/net/net_platform.h"
#include "platform/online/net/net_startup.h"
#include "platform/online/net/profile.h"
#include "support/test_util.h"

namespace vt::online {
namespace net_pin_threadtest {

namespace fs = std::filesystem;

// A service with a certificate of its own (made beside its database).
std::unique_ptr<lobbyd::Service> StartService(const std::string& db) {
  lobbyd::ServiceOptions o;
  o.listen = "127.0.0.1:0";
  o.db = (fs::current_path() / db).string();
  o.testMode = true;
  auto svc = std::make_unique<lobbyd::Service>(o);
  std::string error;
  EXPECT_TRUE(svc->start(&error)) << error;
  return svc;
}

std::string PinIn(const std::string& path) {
  Profile p;
  return LoadProfile(path, p) == ProfileLoad::Loaded ? p.servicePin : "?";
}

template <class Done>
bool Within(Done done, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

// Waits up to `ms` for the log-on; the platform's answer at the end.
bool LogsOn(Platform& p, int ms) {
  return Within([&] { return p.identity().loggedOn(); }, ms);
}

TEST(NetPin, PinTable) {
  InstallNetPlatform();
  const auto first = StartService("first.db");
  const auto second = StartService("second.db");
  ASSERT_NE(first->pin(), second->pin());
  const std::string kept = (fs::current_path() / "kept.txt").string();
  const std::string fresh = (fs::current_path() / "fresh.txt").string();
  auto at = [](const lobbyd::Service& s) { return "127.0.0.1:" + std::to_string(s.tcpPort()); };
  struct Row {
    const char* name;
    const lobbyd::Service* service;
    std::string profile;
    std::string pinOption;
    bool logsOn;
    std::string pinAfter;  // the profile's pin afterwards
  };
  const Row rows[] = {
      {"the first login pins", first.get(), kept, "", true, first->pin()},
      {"the same certificate passes", first.get(), kept, "", true, first->pin()},
      {"another certificate stops the login", second.get(), kept, "", false, first->pin()},
      {"a wrong --online-pin stops it", first.get(), fresh, second->pin(), false, ""},
      {"a right --online-pin passes, the profile untouched", first.get(), fresh, first->pin(), true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<Platform> p = CreateOnlinePlatform({at(*row.service), row.profile, row.pinOption});
    auto* net = dynamic_cast<net::NetPlatform*>(p.get());
    ASSERT_NE(net, nullptr);
    if (row.logsOn) {
      EXPECT_TRUE(LogsOn(*p, 60000));
    } else {
      // The refusal comes with the handshake; no later attempt logs on.
      ASSERT_TRUE(Within([&] { return !net->refusal().empty(); }, 60000));
      EXPECT_NE(net->refusal().find("does not match"), std::string::npos) << net->refusal();
      EXPECT_EQ(p->identity().logOnProblem(),
                "The service's certificate changed: it does not match the profile's service_pin.");
      EXPECT_FALSE(LogsOn(*p, 1200));
    }
    p.reset();
    EXPECT_EQ(PinIn(row.profile), row.pinAfter);
    struct stat st {};
    ASSERT_EQ(::stat(row.profile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  SetNetPlatformFactory({});
}

}  // namespace net_pin_threadtest
}  // namespace vt::online
