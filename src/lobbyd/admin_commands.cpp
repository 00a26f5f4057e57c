// Admin lines to service operations.
#include "lobbyd/admin_commands.h"

#include <strings.h>

#include <cstdio>
#include <ctime>

#include "lobby/boards.h"
#include "lobby/control_codec.h"
#include "lobbyd/admin_line.h"
#include "lobbyd/service.h"

namespace vt::lobbyd {
namespace {

using lobby::wire::MsgType;

// The operations `fail` names: the requests, by their message names, any letter case.
struct NamedRequest {
  const char* name;
  MsgType type;
};
// Lookup table for FindRequest, which scans it in order and compares names with strcasecmp, so
// "lobbyjoin" and "LOBBYJOIN" both find MsgType::LobbyJoin.
constexpr NamedRequest kRequests[] = {
    {"LobbyCreate", MsgType::LobbyCreate},
    {"LobbyJoin", MsgType::LobbyJoin},
    {"LobbyLeave", MsgType::LobbyLeave},
    {"LobbySetData", MsgType::LobbySetData},
    {"LobbySetMemberData", MsgType::LobbySetMemberData},
    {"LobbySearch", MsgType::LobbySearch},
    {"TicketIssue", MsgType::TicketIssue},
    {"TicketCancel", MsgType::TicketCancel},
    {"TicketBegin", MsgType::TicketBegin},
    {"TicketEnd", MsgType::TicketEnd},
    {"BoardFind", MsgType::BoardFind},
    {"BoardUpload", MsgType::BoardUpload},
    {"BoardDownload", MsgType::BoardDownload},
    {"BoardAttachUgc", MsgType::BoardAttachUgc},
    {"StatsRequest", MsgType::StatsRequest},
    {"StatsStore", MsgType::StatsStore},
    {"FileWrite", MsgType::FileWrite},
    {"FileRead", MsgType::FileRead},
    {"FileRemove", MsgType::FileRemove},
    {"FileStat", MsgType::FileStat},
    {"FileQuota", MsgType::FileQuota},
    {"FileShare", MsgType::FileShare},
    {"UgcDownload", MsgType::UgcDownload},
    {"Invite", MsgType::Invite},
};

// The parser only checks that an operation name is made of letters, digits and underscores, so
// this linear scan decides whether the name exists; it returns nullptr when no entry matches.
const NamedRequest* FindRequest(const std::string& name) {
  for (const NamedRequest& r : kRequests)
    if (strcasecmp(r.name, name.c_str()) == 0) return &r;
  return nullptr;
}

// Maps a service call's success flag to the admin answer: Answer(false, "refused") gives "error:
// refused".
std::string Answer(bool ok, const char* why) { return ok ? "ok" : std::string("error: ") + why; }

// Writes one space-separated line per user, with "-" for an empty country or region so the field
// count stays fixed; snprintf truncates anything past 255 characters.
std::string UserLine(const UserRecord& u, bool online) {
  char line[256];
  std::snprintf(line, sizeof line, "%llu %s %s %s cloud=%s quota=%llu%s",
                static_cast<unsigned long long>(u.id), u.persona.c_str(),
                u.country.empty() ? "-" : u.country.c_str(), u.region.empty() ? "-" : u.region.c_str(),
                u.cloudEnabled ? "on" : "off", static_cast<unsigned long long>(u.quota),
                online ? " online" : "");
  return line;
}

// One word per token state, used as the last field of TokenLine.
const char* StateName(TokenState state) {
  switch (state) {
    case TokenState::Valid:
      return "valid";
    case TokenState::Unknown:
      return "unknown";
    case TokenState::Revoked:
      return "revoked";
    case TokenState::Expired:
      return "expired";
    case TokenState::UsedUp:
      return "used";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

// "<number> uses <used>/<uses> expires <UTC time|never> <state>"
std::string TokenLine(const TokenRecord& t, uint32_t now) {
  // Stays "never" when expires is 0.
  char expires[32] = "never";
  if (t.expires != 0) {
    const std::time_t when = t.expires;
    std::tm utc{};
    // gmtime_r converts to UTC, and the timestamp always fits the 32-byte buffer.
    gmtime_r(&when, &utc);
    std::strftime(expires, sizeof expires, "%Y-%m-%dT%H:%M:%SZ", &utc);
  }
  char line[160];
  // The state comes from StateOf with the caller's clock, so the same record can read "valid" at
  // one time and "expired" at a later one.
  std::snprintf(line, sizeof line, "%lld uses %lld/%lld expires %s %s", static_cast<long long>(t.number),
                static_cast<long long>(t.used), static_cast<long long>(t.uses), expires,
                StateName(StateOf(t, now)));
  return line;
}

}  // namespace

// Parses with the service's own test-mode flag, then runs one service call; every outcome is a
// single string, failures start with "error: " and several results are joined with "\n".
std::string RunAdminLine(AdminOps& ops, std::string_view line) {
  AdminCommand c;
  std::string error;
  if (!ParseAdminLine(line, ops.testMode(), c, error)) return "error: " + error;
  switch (c.verb) {
    case AdminVerb::UserList:
    case AdminVerb::UserShow: {
      std::string out;
      bool found = false;
      // For UserShow, every user is scanned and all but the named id are skipped; found records
      // whether the id was seen.
      for (const UserRecord& u : ops.users()) {
        if (c.verb == AdminVerb::UserShow && u.id != c.user) continue;
        found = true;
        if (!out.empty()) out += "\n";
        out += UserLine(u, ops.isOnline(u.id));
      }
      if (c.verb == AdminVerb::UserShow && !found) return "error: no such user";
      if (c.verb == AdminVerb::UserShow) {
        // A second line: what the user has unlocked.
        out += "\nachievements:";
        // Added only for UserShow after the user line, and " none" keeps the line non-empty when
        // nothing is unlocked.
        const std::vector<std::string> unlocked = ops.unlockedAchievements(c.user);
        for (const std::string& name : unlocked) out += " " + name;
        if (unlocked.empty()) out += " none";
      }
      // "no users" can only come from UserList on an empty list, because UserShow either fails or
      // has output.
      return out.empty() ? "no users" : out;
    }
    case AdminVerb::FriendAdd:
      ops.addFriends(c.user, c.other);
      return "ok";
    case AdminVerb::Kick:
      return Answer(ops.kick(c.user), "user not connected");
    case AdminVerb::BoardDump: {
      const lobby::BoardHandle board = ops.findBoard(c.text);
      // findBoard gives 0 for a name it does not know.
      if (board == 0) return "error: no such board";
      std::string out;
      int rank = 0;
      // Rank counts from 1 in the order boardEntries returns, and "\n" is put before every row but
      // the first.
      for (const lobby::StoredEntry& e : ops.boardEntries(board)) {
        char row[96];
        std::snprintf(row, sizeof row, "%s%d %llu %d", out.empty() ? "" : "\n", ++rank,
                      static_cast<unsigned long long>(e.user), e.score);
        out += row;
      }
      return out.empty() ? "no entries" : out;
    }
    case AdminVerb::FileStat: {
      const std::optional<uint64_t> size = ops.fileSize(c.user, c.text);
      return size ? std::to_string(*size) + " bytes" : "error: no such file";
    }
    case AdminVerb::Backup:
      return Answer(ops.backup(c.text), "backup failed");
    case AdminVerb::Shutdown:
      ops.shutdown();
      return "ok";
    case AdminVerb::Stats:
      return FormatCounters(ops.counters());
    case AdminVerb::TokenIssue: {
      // The token's text exists only in this answer: the service keeps its hash.
      const std::optional<AdminOps::IssuedToken> issued = ops.issueToken(c.number, c.expiresSeconds);
      if (!issued) return "error: the token could not be stored";
      // The new token's record is found by its number to add its status line; if none matches,
      // only the text is returned.
      for (const TokenRecord& t : ops.tokens())
        if (t.number == issued->number) return issued->text + "\n" + TokenLine(t, ops.now());
      return issued->text;
    }
    case AdminVerb::TokenList: {
      std::string out;
      const uint32_t now = ops.now();
      for (const TokenRecord& t : ops.tokens()) out += (out.empty() ? "" : "\n") + TokenLine(t, now);
      return out.empty() ? "no tokens" : out;
    }
    case AdminVerb::TokenRevoke:
      return Answer(ops.revokeToken(c.number), "no such token");
    case AdminVerb::TimeSet:
      // The parser already bounds the value, but it is checked again before narrowing to uint32_t.
      if (c.number < 0 || c.number > UINT32_MAX) return "error: time out of range";
      return Answer(ops.setServerTime(static_cast<uint32_t>(c.number)), "refused");
    case AdminVerb::TimeOffset:
      return Answer(ops.offsetServerTime(c.number), "refused");
    case AdminVerb::BoardAdd:
      return Answer(ops.addBoard(c.text), "refused");
    case AdminVerb::LinkSet:
      return Answer(ops.setLink(c.user, c.other, c.link), "refused");
    case AdminVerb::LinkClear:
      return Answer(ops.clearLink(c.user, c.other), "refused");
    case AdminVerb::Fail: {
      // The service can only withhold answers: every failure kind reaches the caller as its own
      // time-out (the simulated world serves the other kinds).
      const NamedRequest* r = FindRequest(c.text);
      if (!r) return "error: no such operation";
      // Bounded again before the cast to int, the same limit the parser applies.
      if (c.number < 0 || c.number > 1000000) return "error: count out of range";
      return Answer(ops.failNext(r->type, static_cast<int>(c.number)), "refused");
    }
    case AdminVerb::Cloud:
      return Answer(ops.setCloud(c.user, c.on), "no such user");
    case AdminVerb::Quota:
      // Rejects negatives before the cast to uint64_t, which would otherwise wrap them to huge
      // quotas.
      if (c.number < 0) return "error: quota out of range";
      return Answer(ops.setQuota(c.user, static_cast<uint64_t>(c.number)), "no such user");
    case AdminVerb::Invite:
      return Answer(ops.invite(c.user, c.other, c.lobby), "refused");
  }
  // Reached only for a verb value outside the cases above.
  return "error: unknown command";
}

}  // namespace vt::lobbyd
