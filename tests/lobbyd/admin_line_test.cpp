// The admin line protocol: every command read into its record and written back to the same
// line, malformed lines refused with a usage message, and the test-mode commands refused unless
// the service runs in test mode.
#include "lobbyd/admin_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vt::lobbyd {
namespace {

// The ids are written as decimal text, the form the admin line reads. kLobby is a Lobby-kind id,
// so rows can pass an id of the wrong kind where a user or lobby is wanted.
const std::string kA = std::to_string(lobby::MakeId(lobby::IdKind::User, 1));
const std::string kB = std::to_string(lobby::MakeId(lobby::IdKind::User, 2));
const std::string kLobby = std::to_string(lobby::MakeId(lobby::IdKind::Lobby, 9));

// Each Good row is a line that must parse to `verb`. A null `check` means only the verb and the
// written-back line are compared.
struct Good {
  std::string line;
  AdminVerb verb;
  std::function<void(const AdminCommand&)> check;
};

TEST(AdminLine, ReadsEveryCommandAndWritesItBack) {
  // These are the same ids as kA and kB, kept as numbers to compare with the parsed fields.
  const lobby::UserId a = lobby::MakeId(lobby::IdKind::User, 1), b = lobby::MakeId(lobby::IdKind::User, 2);
  // The written form is canonical here. A field left at its default is not written back, so "token
  // issue" keeps no --uses or --expires. "fail upload next 3" gets no trailing word for the
  // default failure. A given --expires must come back in its own unit, so "90m" stays "90m"
  // although it holds 5400 seconds.
  const Good rows[] = {
      {"user list", AdminVerb::UserList, nullptr},
      {"user show " + kA, AdminVerb::UserShow, [&](const AdminCommand& c) { EXPECT_EQ(c.user, a); }},
      {"friend add " + kA + " " + kB, AdminVerb::FriendAdd,
       [&](const AdminCommand& c) {
         // The two ids keep the order they were given: the first goes to user, the second to
         // other.
         EXPECT_EQ(c.user, a);
         EXPECT_EQ(c.other, b);
       }},
      {"kick " + kB, AdminVerb::Kick, [&](const AdminCommand& c) { EXPECT_EQ(c.user, b); }},
      {"board dump RANK_MATCH_POINT", AdminVerb::BoardDump,
       [](const AdminCommand& c) { EXPECT_EQ(c.text, "RANK_MATCH_POINT"); }},
      {"file stat " + kA + " DCARD.UMS", AdminVerb::FileStat,
       [&](const AdminCommand& c) {
         EXPECT_EQ(c.user, a);
         // Everything after the user id becomes the file name. The next row shows a name with a
         // space kept whole, and the backup row keeps a path with a space the same way.
         EXPECT_EQ(c.text, "DCARD.UMS");
       }},
      {"file stat " + kA + " my card.ums", AdminVerb::FileStat,
       [](const AdminCommand& c) { EXPECT_EQ(c.text, "my card.ums"); }},
      {"backup /tmp/backups/lobby 1.db", AdminVerb::Backup,
       [](const AdminCommand& c) { EXPECT_EQ(c.text, "/tmp/backups/lobby 1.db"); }},
      {"shutdown", AdminVerb::Shutdown, nullptr},
      {"stats", AdminVerb::Stats, nullptr},
      {"time set 1700000000", AdminVerb::TimeSet,
       [](const AdminCommand& c) { EXPECT_EQ(c.number, 1700000000); }},
      {"time set 4294967295", AdminVerb::TimeSet, nullptr},
      {"time offset -660", AdminVerb::TimeOffset, [](const AdminCommand& c) { EXPECT_EQ(c.number, -660); }},
      {"link set " + kA + " " + kB + " latency=50 jitter=10.5 loss=0.1 duplicate=0.02 partition=on",
       AdminVerb::LinkSet,
       [&](const AdminCommand& c) {
         // Link settings are key=value words in any combination. Latency is whole milliseconds,
         // jitter may be fractional, and loss and duplicate are fractions (1 allowed).
         // partition=on sets partitioned.
         EXPECT_EQ(c.user, a);
         EXPECT_EQ(c.other, b);
         EXPECT_EQ(c.link.latencyMs, 50);
         EXPECT_EQ(c.link.jitterMs, 10.5);
         EXPECT_EQ(c.link.loss, 0.1);
         EXPECT_EQ(c.link.duplicate, 0.02);
         EXPECT_TRUE(c.link.partitioned);
       }},
      {"link set * " + kB + " loss=1", AdminVerb::LinkSet,
       [&](const AdminCommand& c) {
         // "*" is read as user 0 and written back as "*".
         EXPECT_EQ(c.user, 0u);  // any sender
         EXPECT_EQ(c.other, b);
         EXPECT_EQ(c.link.loss, 1);
       }},
      {"link clear * *", AdminVerb::LinkClear, nullptr},
      {"fail upload next 3", AdminVerb::Fail,
       [](const AdminCommand& c) {
         // The word after "fail" names the operation, and the number after "next" counts the calls
         // to fail. With no word after the count, the failure is AdminFailure::Fail.
         EXPECT_EQ(c.text, "upload");
         EXPECT_EQ(c.number, 3);
         EXPECT_EQ(c.failure, AdminFailure::Fail);
       }},
      {"fail search next 1 drop", AdminVerb::Fail,
       [](const AdminCommand& c) { EXPECT_EQ(c.failure, AdminFailure::Drop); }},
      {"fail file_write next 5 no_connection", AdminVerb::Fail,
       [](const AdminCommand& c) { EXPECT_EQ(c.failure, AdminFailure::NoConnection); }},
      {"cloud " + kA + " off", AdminVerb::Cloud, [](const AdminCommand& c) { EXPECT_FALSE(c.on); }},
      {"cloud " + kA + " on", AdminVerb::Cloud, [](const AdminCommand& c) { EXPECT_TRUE(c.on); }},
      {"quota " + kA + " 0", AdminVerb::Quota, [](const AdminCommand& c) { EXPECT_EQ(c.number, 0); }},
      {"token issue", AdminVerb::TokenIssue,
       [](const AdminCommand& c) {
         EXPECT_EQ(c.number, 1) << "one use unless told";
         EXPECT_EQ(c.expiresSeconds, 0) << "no end unless told";
       }},
      {"token issue --uses 3 --expires 7d", AdminVerb::TokenIssue,
       [](const AdminCommand& c) {
         // 7d is 7 × 24 × 3600 = 604800 seconds. The row after gives 90m = 90 × 60 = 5400.
         EXPECT_EQ(c.number, 3);
         EXPECT_EQ(c.expiresSeconds, 7 * 24 * 3600);
       }},
      {"token issue --expires 90m", AdminVerb::TokenIssue,
       [](const AdminCommand& c) { EXPECT_EQ(c.expiresSeconds, 5400); }},
      {"token issue --uses 1000000 --expires 3650d", AdminVerb::TokenIssue, nullptr},
      {"token issue --expires 61s", AdminVerb::TokenIssue, nullptr},
      {"token list", AdminVerb::TokenList, nullptr},
      {"token revoke 12", AdminVerb::TokenRevoke, [](const AdminCommand& c) { EXPECT_EQ(c.number, 12); }},
      {"invite " + kA + " " + kB + " " + kLobby, AdminVerb::Invite,
       [&](const AdminCommand& c) {
         // The third id must be a Lobby-kind id; it is stored in the lobby field.
         EXPECT_EQ(c.user, a);
         EXPECT_EQ(c.other, b);
         EXPECT_EQ(c.lobby, lobby::MakeId(lobby::IdKind::Lobby, 9));
       }},
  };
  for (const Good& row : rows) {
    SCOPED_TRACE(row.line);
    AdminCommand c;
    std::string error;
    // Test mode is on so the test-mode commands parse here. A trailing "\r\n" is taken as the
    // line's end, while the malformed table refuses a "\r\n" inside the line.
    ASSERT_TRUE(ParseAdminLine(row.line + "\r\n", true, c, error)) << error;
    EXPECT_EQ(c.verb, row.verb);
    if (row.check) row.check(c);
    // Formatting the parsed record must give back the exact line, without its line ending.
    EXPECT_EQ(FormatAdminLine(c), row.line);
  }
}

// Tabs, runs of spaces, and blanks before the first word and after the last are all skipped. Test
// mode is off because kick does not need it.
TEST(AdminLine, BlanksAroundWordsDoNotMatter) {
  AdminCommand c;
  std::string error;
  ASSERT_TRUE(ParseAdminLine("  kick\t\t" + kA + "   \n", false, c, error)) << error;
  EXPECT_EQ(c.verb, AdminVerb::Kick);
  // The command is written back with single spaces and no line ending.
  EXPECT_EQ(FormatAdminLine(c), "kick " + kA);
}

// The first list holds only test-mode commands: each is refused without test mode, with an error
// naming "--test-mode", and accepted with it. The second list must parse with test mode off.
TEST(AdminLine, TestModeCommandsNeedTestMode) {
  const std::string lines[] = {"time set 5",
                               "time offset 5",
                               "link set * * loss=0.5",
                               "link clear * *",
                               "fail join next 1",
                               "cloud " + kA + " off",
                               "quota " + kA + " 1000",
                               "invite " + kA + " " + kB + " " + kLobby};
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    AdminCommand c;
    std::string error;
    // The same record and error string serve both calls, so the second parse must succeed even
    // after a refusal has filled them.
    EXPECT_FALSE(ParseAdminLine(line, false, c, error));
    EXPECT_NE(error.find("--test-mode"), std::string::npos) << error;
    EXPECT_TRUE(ParseAdminLine(line, true, c, error)) << error;
  }
  for (const std::string& line :
       std::vector<std::string>{"user list", "shutdown", "kick " + kA, "backup b.db", "token issue --uses 2",
                                "token list", "token revoke 1"}) {
    AdminCommand c;
    std::string error;
    EXPECT_TRUE(ParseAdminLine(line, false, c, error)) << line << ": " << error;
  }
}

// Each Bad row must be refused, and the error must contain `message`.
TEST(AdminLine, MalformedLinesAreRefusedWithAMessage) {
  struct Bad {
    std::string line;
    const char* message;
  };
  // This is kLobby under a name for where it is used: a lobby-kind id given where a user id is
  // wanted.
  const std::string lobbyAsUser = kLobby;
  // Several rows mark range edges next to the accepted ones. "time set 4294967295" parses but
  // 4294967296 does not, "time set -1" is refused, and 2^64 is refused as a user id. Token --uses
  // 1000000 and --expires 3650d pass, while 1000001 and 3651d fail. For "kick \0", the std::string
  // length 6 keeps the NUL, which a plain string literal would end at. The last row is 7 + 4096 =
  // 4103 bytes.
  const Bad rows[] = {
      {"", "empty line"},
      {"   ", "empty line"},
      {"reboot", "unknown command"},
      {"user", "unknown command"},
      {"user delete " + kA, "unknown command"},
      {"user list now", "usage: user list"},
      {"user show", "usage: user show"},
      {"user show alice", "usage: user show"},
      {"user show 0", "usage: user show"},
      {"user show " + lobbyAsUser, "usage: user show"},  // a lobby id is not a user
      {"user show 18446744073709551616", "usage: user show"},
      {"user show -1", "usage: user show"},
      {"kick", "usage: kick"},
      {"kick " + kA + " " + kB, "usage: kick"},
      {"kick *", "usage: kick"},  // only link commands take "*"
      {"friend add " + kA, "usage: friend add"},
      {"friend add " + kA + " " + kA, "usage: friend add"},
      {"board dump", "usage: board dump"},
      {"board dump RANK/MATCH", "usage: board dump"},
      {"file stat " + kA, "usage: file stat"},
      {"file stat " + kA + " " + std::string(64, 'f'), "usage: file stat"},
      {"backup", "usage: backup"},
      {"shutdown now", "usage: shutdown"},
      {"stats all", "usage: stats"},
      {"time set -1", "usage: time set"},
      {"time set 4294967296", "usage: time set"},
      {"time set 1e9", "usage: time set"},
      {"time offset 400000000", "usage: time offset"},
      {"time offset", "usage: time offset"},
      {"link set " + kA, "usage: link set"},
      {"link set " + kA + " " + kB + " loss=1.5", "loss=1.5"},
      {"link set " + kA + " " + kB + " loss=-0.1", "loss=-0.1"},
      {"link set " + kA + " " + kB + " loss=nan", "loss=nan"},
      {"link set " + kA + " " + kB + " latency=1e3", "latency=1e3"},
      {"link set " + kA + " " + kB + " latency=60001", "latency=60001"},
      {"link set " + kA + " " + kB + " speed=9", "speed=9"},
      {"link set " + kA + " " + kB + " partition=yes", "partition=yes"},
      {"link set " + kA + " " + kB + " loss", "\"loss\""},
      {"link set " + kA + " " + kB + " loss=0.1 loss=0.2", "given twice"},
      {"link clear * * loss=1", "usage: link clear"},
      {"fail upload next 0", "usage: fail"},
      {"fail upload next 3 explode", "usage: fail"},
      {"fail upload 3", "usage: fail"},
      {"fail up-load next 3", "usage: fail"},
      {"cloud " + kA + " maybe", "usage: cloud"},
      {"quota " + kA + " -5", "usage: quota"},
      {"quota " + kA + " 1099511627777", "usage: quota"},
      {"invite " + kA + " " + kB + " " + kA, "usage: invite"},  // a user id is not a lobby
      {"invite " + kA + " " + kB, "usage: invite"},
      {"token", "unknown command"},
      {"token issue --uses 0", "usage: token issue"},
      {"token issue --uses 1000001", "usage: token issue"},
      {"token issue --uses", "usage: token issue"},
      {"token issue --uses 2 --uses 3", "usage: token issue"},
      {"token issue --expires 0d", "usage: token issue"},
      {"token issue --expires 3651d", "usage: token issue"},
      {"token issue --expires 7w", "usage: token issue"},
      {"token issue --expires -1h", "usage: token issue"},
      {"token issue --expires d", "usage: token issue"},
      {"token issue --expires 7d --expires 1d", "usage: token issue"},
      {"token issue 3", "usage: token issue"},
      {"token issue --count 3", "usage: token issue"},
      {"token list all", "usage: token list"},
      {"token revoke", "usage: token revoke"},
      {"token revoke 0", "usage: token revoke"},
      {"token revoke abc", "usage: token revoke"},
      {"token revoke 9223372036854775808", "usage: token revoke"},
      {"kick " + kA + "\x01", "control character"},
      {"kick " + kA + "\r\nshutdown", "control character"},  // one line is one command
      {std::string("kick \0", 6) + kA, "control character"},
      {"backup " + std::string(kMaxAdminLineBytes, 'p'), "longer than 4096"},
  };
  // Test mode is on so that every refusal comes from the line's form, not from the mode check.
  for (const Bad& row : rows) {
    SCOPED_TRACE(row.line);
    AdminCommand c;
    std::string error;
    EXPECT_FALSE(ParseAdminLine(row.line, true, c, error));
    EXPECT_NE(error.find(row.message), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace vt::lobbyd
