// The registration budgets of an open service: one host holding a whole /24 of addresses, each
// spending its own address's budget, cannot spend the service's, so a newcomer from another
// network still makes an account; the refusals are counted under the budget that refused them.
#include <gtest/gtest.h>

#include <string>

#include "lobbyd/raw_client.h"
#include "lobbyd/service.h"

namespace vt::lobbyd {
namespace registration_budget_test {
namespace {

using testing::LocalOptions;
using testing::RawClient;
using testing::Running;

// A key of its own for each attempt: every login is a registration.
lobby::Seed KeyOf(int n) {
  lobby::Seed s{};
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(n >> (8 * (i % 2)));
  s[31] = 0xA5;
  return s;
}

TEST(RegistrationBudget, OneNetworksAddressesCannotRefuseANewcomerFromAnother) {
  const LobbydLimits defaults = DefaultLobbydConfig().limits;
  struct Row {
    const char* what;
    int64_t perNetwork;
    int registered;       // of the 21 addresses' attempts
    bool newcomer;        // the newcomer from another network makes an account
    uint64_t refusedAll;  // the newcomer refused by the service's budget
  };
  const Row rows[] = {
      // 21 x 60 attempts: the first four addresses spend the network's 240, the rest are refused
      // by it, and the service's 1,200 keep 960 for everyone else.
      {"the service's figures", defaults.registrationsPerNetworkPerHour, 240, true, 0},
      // Without a budget between the address's and the service's, the same host spends it all
      // (the network's budget, as large, runs out with it) and the newcomer is refused.
      {"a network budget as large as the service's", defaults.registrationsPerHour, 1200, false, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ServiceOptions o = LocalOptions();
    o.config.limits.registrationsPerNetworkPerHour = row.perNetwork;
    // The budgets refill as the service's clock runs (the service's 1,200 an hour: one every 3 s);
    // this clock stands still, so however long the flood takes, nothing comes back during it.
    testing::HandClock clock;
    o.clockUs = clock.source();
    Running svc(o);
    int key = 0, registered = 0;
    for (int address = 1; address <= 21; ++address) {
      const std::string source = "127.0.7." + std::to_string(address);
      for (int64_t attempt = 0; attempt < defaults.registrationsPerAddressPerHour; ++attempt) {
        RawClient c(svc.port(), source.c_str());
        if (c.login(KeyOf(++key), "Flood")) ++registered;
      }
    }
    RawClient newcomer(svc.port(), "127.0.8.1");
    const bool newcomerIn = newcomer.login(KeyOf(++key), "Newcomer").has_value();
    EXPECT_EQ(registered, row.registered);
    EXPECT_EQ(newcomerIn, row.newcomer);
    const ServiceCounters k = svc.service.counters();
    EXPECT_EQ(k.registrationsRefusedAddress, 0u);
    EXPECT_EQ(k.registrationsRefusedNetwork, static_cast<uint64_t>(21 * 60 - registered));
    EXPECT_EQ(k.registrationsRefusedAll, row.refusedAll);
  }
}

// Each budget refuses in its own turn (the address's, the network's, the service's) and names itself
// in the counters the operator reads.
TEST(RegistrationBudget, EachBudgetRefusesInItsTurn) {
  ServiceOptions o = LocalOptions();
  o.config.limits.registrationsPerAddressPerHour = 2;
  o.config.limits.registrationsPerNetworkPerHour = 3;
  o.config.limits.registrationsPerHour = 4;
  o.adminHandler = RunAdminLine;
  Running svc(o);
  struct Row {
    const char* source;
    bool loggedOn;
    const char* why;
  };
  const Row rows[] = {
      {"127.0.9.1", true, "first from an address"},
      {"127.0.9.1", true, "second: the address's budget is spent"},
      {"127.0.9.1", false, "third from the address"},
      {"127.0.9.2", true, "another address of the network: the network's budget is spent"},
      {"127.0.9.3", false, "a fresh address of the same network"},
      {"127.0.10.1", true, "another network: the service's budget is spent"},
      {"127.0.11.1", false, "a third network, past the service's budget"},
  };
  int key = 100;
  for (const Row& row : rows) {
    RawClient c(svc.port(), row.source);
    EXPECT_EQ(c.login(KeyOf(++key), "Player").has_value(), row.loggedOn) << row.why;
  }
  const ServiceCounters k = svc.service.counters();
  EXPECT_EQ(k.registrationsRefusedAddress, 1u);
  EXPECT_EQ(k.registrationsRefusedNetwork, 1u);
  EXPECT_EQ(k.registrationsRefusedAll, 1u);
  std::string stats;
  ASSERT_TRUE(svc.service.admin([&](AdminOps& ops) { stats = RunAdminLine(ops, "stats"); }));
  EXPECT_NE(stats.find("registrations_refused_network 1\n"), std::string::npos) << stats;
}

}  // namespace
}  // namespace registration_budget_test
}  // namespace vt::lobbyd
