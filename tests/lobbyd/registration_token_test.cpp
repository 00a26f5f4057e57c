// Registration by token: a service that registers invited keys only takes a token an operator
// issued, spends one use per new key, refuses a token that is unknown, revoked, expired or used up
// with its own reason, keeps only the token's hash, and keeps its tokens across a restart.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lobbyd/admin_commands.h"
#include "lobbyd/raw_client.h"
#include "lobbyd/service.h"

namespace vt::lobbyd {
namespace registration_token_test {
namespace {

using testing::RawClient;
using testing::SeedOf;
namespace wire = lobby::wire;

ServiceOptions TokenOptions(const std::string& db = ":memory:") {
  ServiceOptions o = testing::LocalOptions(db);
  o.registration = ServiceOptions::Registration::Token;
  return o;
}

std::string Admin(Service& svc, const std::string& line) {
  std::string answer;
  EXPECT_TRUE(svc.admin([&](AdminOps& ops) { answer = RunAdminLine(ops, line); }));
  return answer;
}

// The token an issue answer shows on its first line.
std::vector<uint8_t> Issue(Service& svc, const std::string& line) {
  const std::string answer = Admin(svc, line);
  const std::optional<wire::RegistrationToken> token =
      wire::ParseRegistrationToken(answer.substr(0, answer.find('\n')));
  EXPECT_TRUE(token) << answer;
  return token ? std::vector<uint8_t>(token->begin(), token->end()) : std::vector<uint8_t>{};
}

// A login of key `seed` with `token`: nullopt when it logged in, else the error code it got.
std::optional<wire::ErrorCode> Refusal(Service& svc, int seed, const std::vector<uint8_t>& token) {
  RawClient c(svc.tcpPort());
  c.registrationToken = token;
  if (c.login(SeedOf(seed), "P" + std::to_string(seed))) return std::nullopt;
  if (c.last && c.last->is(wire::MsgType::Error)) return c.last->as<wire::Error>().code;
  ADD_FAILURE() << "key " << seed << ": neither logged in nor refused with an error";
  return wire::ErrorCode::Malformed;
}

struct Attempt {
  int seed;
  std::optional<wire::ErrorCode> refusal;  // nullopt: logs in
};

TEST(RegistrationToken, UsesExpiryAndRevocation) {
  constexpr auto kUsedUp = wire::ErrorCode::TokenUsedUp;
  struct Row {
    const char* name;
    const char* issue;
    const char* before;  // an admin line between issue and logins ("" for none; "revoke": the token's)
    std::vector<Attempt> attempts;
  };
  const Row rows[] = {
      // The second key is refused; the first, now known, logs in again with the spent token.
      {"one use", "token issue", "", {{1, std::nullopt}, {2, kUsedUp}, {1, std::nullopt}}},
      {"three uses",
       "token issue --uses 3",
       "",
       {{1, std::nullopt}, {2, std::nullopt}, {3, std::nullopt}, {4, kUsedUp}}},
      {"a known key spends no use",
       "token issue --uses 2",
       "",
       {{1, std::nullopt}, {1, std::nullopt}, {2, std::nullopt}, {3, kUsedUp}}},
      // The service's clock runs on in whole seconds: the ten seconds left before the hour are the
      // margin for the issue and the log-in to run (one second left failed when a second began
      // between them on a loaded machine).
      {"within its hour", "token issue --expires 1h", "time offset 3590", {{1, std::nullopt}}},
      {"expired on the service's clock",
       "token issue --expires 1h",
       "time offset 3600",
       {{1, wire::ErrorCode::TokenExpired}}},
      {"revoked", "token issue --uses 5", "revoke", {{1, wire::ErrorCode::TokenRevoked}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Service svc(TokenOptions());
    ASSERT_TRUE(svc.start());
    const std::vector<uint8_t> token = Issue(svc, row.issue);
    const std::string before = row.before;
    if (before == "revoke") {
      EXPECT_EQ(Admin(svc, "token revoke 1"), "ok");
    } else if (!before.empty()) {
      EXPECT_EQ(Admin(svc, before), "ok");
    }
    for (const Attempt& a : row.attempts)
      EXPECT_EQ(Refusal(svc, a.seed, token), a.refusal) << "key " << a.seed;
  }
}

TEST(RegistrationToken, RefusalsNameTheirReasonAndRegisterNobody) {
  Service svc(TokenOptions());
  ASSERT_TRUE(svc.start());
  std::vector<uint8_t> unknown(wire::kRegistrationTokenBytes, 0x5A);
  const std::vector<uint8_t> issued = Issue(svc, "token issue");
  std::vector<uint8_t> near = issued;
  near[15] ^= 1;  // one bit off an issued token
  EXPECT_EQ(Refusal(svc, 1, {}), wire::ErrorCode::TokenMissing);
  EXPECT_EQ(Refusal(svc, 1, unknown), wire::ErrorCode::TokenUnknown);
  EXPECT_EQ(Refusal(svc, 1, near), wire::ErrorCode::TokenUnknown);
  EXPECT_EQ(Admin(svc, "user list"), "no users");
  // The refusals spent nothing: the issued token still registers.
  EXPECT_EQ(Refusal(svc, 1, issued), std::nullopt);
  const ServiceCounters k = svc.counters();
  EXPECT_EQ(k.registrationsRefusedToken, 3u);
  EXPECT_EQ(k.registrationsRefusedClosed, 0u);
}

// A token size other than none or 16 bytes is a malformed login, not a token to look up.
TEST(RegistrationToken, ALoginWithAMisSizedTokenIsMalformed) {
  Service svc(TokenOptions());
  ASSERT_TRUE(svc.start());
  for (size_t size :
       {size_t{1}, wire::kRegistrationTokenBytes - 1, wire::kRegistrationTokenBytes + 1, size_t{4096}}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(Refusal(svc, 1, std::vector<uint8_t>(size, 7)), wire::ErrorCode::Malformed);
  }
}

TEST(RegistrationToken, ListShowsUsesAndStates) {
  Service svc(TokenOptions());
  ASSERT_TRUE(svc.start());
  EXPECT_EQ(Admin(svc, "token list"), "no tokens");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Admin(svc, "time set 1800000000"), "ok");
  const std::vector<uint8_t> a = Issue(svc, "token issue --uses 2 --expires 1d");
  Issue(svc, "token issue");
  Issue(svc, "token issue --expires 10s");
  // The service's clock runs on in whole seconds from the time set, so a token issued after a
  // second began (on a loaded machine) expires that much later: at most the seconds that passed,
  // and one more for the second begun.
  const auto late =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count() + 1;
  EXPECT_EQ(Refusal(svc, 1, a), std::nullopt);
  EXPECT_EQ(Admin(svc, "token revoke 2"), "ok");
  EXPECT_EQ(Admin(svc, "token revoke 9"), "error: no such token");
  EXPECT_EQ(Admin(svc, "time offset 10"), "ok");
  const std::string list = Admin(svc, "token list");
  const auto seconds = [](long s) { return (s < 10 ? "0" : "") + std::to_string(s); };
  bool listed = false;
  for (long first = 0; first <= late && !listed; ++first)
    for (long third = first; third <= late && !listed; ++third)
      listed = list == "1 uses 1/2 expires 2027-01-16T08:00:" + seconds(first) + "Z valid\n" +
                           "2 uses 0/1 expires never revoked\n" +
                           "3 uses 0/1 expires 2027-01-15T08:00:" + seconds(10 + third) + "Z expired";
  EXPECT_TRUE(listed) << list;
}

TEST(RegistrationToken, TokensOutliveARestartAndOnlyTheirHashIsKept) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("lobbyd_tokens_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string db = (dir / "svc.db").string();
  std::vector<uint8_t> token, revoked;
  {
    Service svc(TokenOptions(db));
    ASSERT_TRUE(svc.start());
    token = Issue(svc, "token issue --uses 2");
    revoked = Issue(svc, "token issue");
    EXPECT_EQ(Admin(svc, "token revoke 2"), "ok");
    EXPECT_EQ(Refusal(svc, 1, token), std::nullopt);
  }
  {
    std::ifstream in(db, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string raw(token.begin(), token.end());
    wire::RegistrationToken t{};
    std::copy(token.begin(), token.end(), t.begin());
    EXPECT_EQ(bytes.find(raw), std::string::npos) << "the token's bytes are in the database";
    EXPECT_EQ(bytes.find(wire::RegistrationTokenText(t)), std::string::npos)
        << "the token's text is in the database";
  }
  {
    Service svc(TokenOptions(db));
    ASSERT_TRUE(svc.start());
    EXPECT_EQ(Refusal(svc, 1, {}), std::nullopt) << "a registered key needs no token";
    EXPECT_EQ(Refusal(svc, 2, token), std::nullopt) << "the second use";
    EXPECT_EQ(Refusal(svc, 3, token), wire::ErrorCode::TokenUsedUp);
    EXPECT_EQ(Refusal(svc, 3, revoked), wire::ErrorCode::TokenRevoked);
  }
  std::filesystem::remove_all(dir);
}

// The other modes take no notice of a token: open registers without one, closed not even with one.
TEST(RegistrationToken, OpenAndClosedModes) {
  struct Row {
    ServiceOptions::Registration mode;
    std::optional<wire::ErrorCode> withToken, without;
  };
  const Row rows[] = {
      {ServiceOptions::Registration::Open, std::nullopt, std::nullopt},
      {ServiceOptions::Registration::Closed, wire::ErrorCode::RegistrationClosed,
       wire::ErrorCode::RegistrationClosed},
  };
  for (const Row& row : rows) {
    ServiceOptions o = TokenOptions();
    o.registration = row.mode;
    Service svc(o);
    ASSERT_TRUE(svc.start());
    const std::vector<uint8_t> token = Issue(svc, "token issue --uses 5");
    EXPECT_EQ(Refusal(svc, 1, token), row.withToken);
    EXPECT_EQ(Refusal(svc, 2, {}), row.without);
  }
}

}  // namespace
}  // namespace registration_token_test
}  // namespace vt::lobbyd
