// Reading and writing admin lines.
#include "lobbyd/admin_line.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "lobby/text_lines.h"

namespace vt::lobbyd {

namespace {

// Upper bound, in milliseconds, for latency and jitter in link set.
constexpr double kMaxLinkMs = 60000;
// 10 * 366 * 24 * 3600 = 316,224,000 seconds, the bound on either side for time offset.
constexpr int64_t kMaxTimeOffset = int64_t{10} * 366 * 24 * 3600;  // ten years either way
constexpr int64_t kMaxFailCount = 1000000;
// 2^40 = 1,099,511,627,776 bytes, the largest quota accepted.
constexpr int64_t kMaxQuotaBytes = int64_t{1} << 40;

// Views into the caller's line, so tokens are only valid while that line is alive; end lets rest()
// take the text that follows a token.
struct Token {
  std::string_view text;
  size_t end;  // offset in the line just past the token
};

// Splits on spaces and tabs only, with runs of blanks collapsed: "  user\tlist " gives "user" (end
// 6) and "list" (end 11).
std::vector<Token> Tokens(std::string_view line) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    // j equals i only when trailing blanks ran to the end of the line, so no empty token is added.
    if (j > i) tokens.push_back({line.substr(i, j - i), j});
    i = j;
  }
  return tokens;
}

// Digits only, so signs, blanks and hex are refused up front; 20 digits is the length of
// UINT64_MAX, and larger 20-digit values fail with an out-of-range error from from_chars.
bool ParseUnsigned(std::string_view s, uint64_t& value) {
  if (s.empty() || s.size() > 20) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size();
}

bool ParseSigned(std::string_view s, int64_t& value) {
  // An empty s makes ParseUnsigned fail before s.front() is read.
  const bool negative = !s.empty() && (s.front() == '-' || s.front() == '+');
  uint64_t magnitude = 0;
  // The magnitude must fit in INT64_MAX, so "-5" gives -5 but INT64_MIN itself is refused; a lone
  // sign leaves an empty magnitude and fails.
  if (!ParseUnsigned(negative ? s.substr(1) : s, magnitude) || magnitude > uint64_t{INT64_MAX}) return false;
  value = s.front() == '-' ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool ParseId(std::string_view s, lobby::IdKind kind, uint64_t& id) {
  return ParseUnsigned(s, id) && lobby::isValid(id, kind);
}

// A user id, or "*" (0) where any user is allowed.
bool ParseUser(std::string_view s, bool star, lobby::UserId& id) {
  // "*" is taken only where the caller allows it, and it is stored as 0.
  if (star && s == "*") {
    id = 0;
    return true;
  }
  return ParseId(s, lobby::IdKind::User, id);
}

// Fixed notation only, so "1e3" stops at 'e' and fails the check that the whole text was used;
// signs are refused, and the value must be finite and within [low, high].
bool ParseNumber(std::string_view s, double low, double high, double& value) {
  if (s.empty() || s.front() == '+' || s.front() == '-') return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(value) && value >= low &&
         value <= high;
}

// The shortest fixed text that reads back as the same double (the smallest ones take over 300
// digits).
std::string Number(double v) {
  char buffer[512];
  // to_chars with no precision gives the shortest text that reads back as the same value, so
  // FormatAdminLine output parses back to the identical double.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), v, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// The inverse of ParseUser's star: 0 is written as "*".
std::string UserText(lobby::UserId id) { return id == 0 ? std::string("*") : std::to_string(id); }

struct FailureName {
  AdminFailure failure;
  const char* name;
};
// Names for the optional last word of fail; ParseAdminLine reads them and FormatAdminLine writes
// them.
constexpr FailureName kFailures[] = {{AdminFailure::Fail, "fail"},
                                     {AdminFailure::NoConnection, "no_connection"},
                                     {AdminFailure::Timeout, "timeout"},
                                     {AdminFailure::LimitExceeded, "limit_exceeded"},
                                     {AdminFailure::Drop, "drop"}};

// Accepts 1 to 32 letters, digits or underscores; board names are checked with it too.
bool IsOperationName(std::string_view s) {
  if (s.empty() || s.size() > 32) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

struct DurationUnit {
  char suffix;
  int64_t seconds;
};
// Largest unit first, so DurationText picks the largest unit that divides exactly, and
// ParseDuration strips at most one suffix.
constexpr DurationUnit kUnits[] = {{'d', 24 * 3600}, {'h', 3600}, {'m', 60}, {'s', 1}};

// "<n>" or "<n>s|m|h|d": 1 second to ten years.
bool ParseDuration(std::string_view s, int64_t& seconds) {
  int64_t unit = 1;
  for (const DurationUnit& u : kUnits)
    if (!s.empty() && s.back() == u.suffix) {
      unit = u.seconds;
      s.remove_suffix(1);
      break;
    }
  uint64_t n = 0;
  // The bound is compared in units to avoid overflowing n * unit: kMaxTokenSeconds is 315,360,000,
  // so "3650d" passes and "3651d" or "0s" fail.
  if (!ParseUnsigned(s, n) || n == 0 || n > static_cast<uint64_t>(kMaxTokenSeconds / unit)) return false;
  seconds = static_cast<int64_t>(n) * unit;
  return true;
}

// The largest unit that says the duration exactly.
std::string DurationText(int64_t seconds) {
  for (const DurationUnit& u : kUnits)
    if (seconds % u.seconds == 0) return std::to_string(seconds / u.seconds) + u.suffix;
  return std::to_string(seconds) + "s";
}

// token issue's options: "--uses N" and "--expires D", each at most once, in any order.
bool ParseTokenIssue(const std::vector<Token>& tokens, AdminCommand& out) {
  // Uses default to 1, and expiresSeconds stays 0 (no expiry) unless --expires is given.
  out.number = 1;
  bool uses = false, expires = false;
  // Options follow "token issue" from token 2 in option/value pairs; an odd count fails at the
  // next check, and a repeated option falls into the final else.
  for (size_t i = 2; i < tokens.size(); i += 2) {
    if (i + 1 >= tokens.size()) return false;
    const std::string_view option = tokens[i].text, value = tokens[i + 1].text;
    if (option == "--uses" && !uses) {
      uint64_t n = 0;
      // 1 to kMaxTokenUses (1,000,000) uses.
      if (!ParseUnsigned(value, n) || n < 1 || n > static_cast<uint64_t>(kMaxTokenUses)) return false;
      out.number = static_cast<int64_t>(n);
      uses = true;
    } else if (option == "--expires" && !expires) {
      if (!ParseDuration(value, out.expiresSeconds)) return false;
      expires = true;
    } else {
      return false;
    }
  }
  return true;
}

bool ParseLinkParams(const std::vector<Token>& tokens, size_t first, lobby::LinkParams& link,
                     std::string& error) {
  // Reset first, so any key left out keeps its LinkParams default.
  link = lobby::LinkParams{};
  std::vector<std::string_view> seen;
  for (size_t i = first; i < tokens.size(); ++i) {
    const std::string_view t = tokens[i].text;
    const size_t eq = t.find('=');
    const std::string_view key = t.substr(0, eq);
    // A token without '=' keeps its whole text as the key, and ok is false below.
    const std::string_view value = eq == std::string_view::npos ? std::string_view{} : t.substr(eq + 1);
    // A repeated key is refused before its value is checked: "loss=0 loss=1" fails on the second
    // token.
    for (std::string_view k : seen)
      if (k == key) {
        error = "link: " + std::string(key) + " is given twice";
        return false;
      }
    // Holds views into the caller's line, so it needs no copies.
    seen.push_back(key);
    bool ok = eq != std::string_view::npos;
    if (key == "latency") {
      ok = ok && ParseNumber(value, 0, kMaxLinkMs, link.latencyMs);
    } else if (key == "jitter") {
      ok = ok && ParseNumber(value, 0, kMaxLinkMs, link.jitterMs);
    } else if (key == "loss") {
      ok = ok && ParseNumber(value, 0, 1, link.loss);
    } else if (key == "duplicate") {
      ok = ok && ParseNumber(value, 0, 1, link.duplicate);
    } else if (key == "partition") {
      ok = ok && (value == "on" || value == "off");
      link.partitioned = value == "on";
    } else {
      ok = false;
    }
    // The message quotes the whole token and lists every key with its range.
    if (!ok) {
      error = "link: \"" + std::string(t) +
              "\" is not latency=ms, jitter=ms (0-60000), loss=p, duplicate=p (0-1) or partition=on|off";
      return false;
    }
  }
  return true;
}

}  // namespace

// The test-mode verbs close the list.
bool IsTestModeVerb(AdminVerb verb) { return verb >= AdminVerb::TimeSet; }

// Clears out, strips the line end, refuses long lines and control bytes, then matches the first
// one or two words; the test-mode check runs last, so a malformed test command still gets its
// usage message.
bool ParseAdminLine(std::string_view line, bool testMode, AdminCommand& out, std::string& error) {
  out = AdminCommand{};
  // LF is removed first, then CR, so "stats\r\n" becomes "stats".
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > kMaxAdminLineBytes) {
    error = "the line is longer than " + std::to_string(kMaxAdminLineBytes) + " bytes";
    return false;
  }
  // Tab is the only byte below 0x20 allowed, as a separator; DEL is refused, and bytes of 0x80 and
  // above pass.
  for (char c : line)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) {
      error = "the line holds a control character";
      return false;
    }
  const std::vector<Token> t = Tokens(line);
  // Returns an empty view past the last token, so comparisons such as sub == "list" are safe on
  // short lines.
  auto word = [&t](size_t i) { return i < t.size() ? t[i].text : std::string_view{}; };
  // The rest of the line after token i, for names and paths that may hold blanks.
  auto rest = [&t, line](size_t i) {
    // Everything after token i, through lobby::TrimBlanks, so file names and backup paths keep
    // their inner blanks instead of being split.
    return i < t.size() ? lobby::TrimBlanks(line.substr(t[i].end)) : std::string_view{};
  };
  // Sets the error and returns false, so each branch can end with return usage(...).
  auto usage = [&error](const char* text) {
    error = std::string("usage: ") + text;
    return false;
  };
  const std::string_view verb = word(0), sub = word(1);

  if (verb == "user" && sub == "list") {
    if (t.size() != 2) return usage("user list");
    out.verb = AdminVerb::UserList;
  } else if (verb == "user" && sub == "show") {
    if (t.size() != 3 || !ParseUser(word(2), false, out.user)) return usage("user show <user id>");
    out.verb = AdminVerb::UserShow;
  } else if (verb == "friend" && sub == "add") {
    // The same id twice is refused.
    if (t.size() != 4 || !ParseUser(word(2), false, out.user) || !ParseUser(word(3), false, out.other) ||
        out.user == out.other)
      return usage("friend add <user id> <another user id>");
    out.verb = AdminVerb::FriendAdd;
  } else if (verb == "kick") {
    if (t.size() != 2 || !ParseUser(word(1), false, out.user)) return usage("kick <user id>");
    out.verb = AdminVerb::Kick;
  } else if (verb == "board" && sub == "dump") {
    // Board names use the operation-name character set and are capped at 63 bytes.
    if (t.size() != 3 || !IsOperationName(word(2)) || word(2).size() > 63)
      return usage("board dump <board name>");
    out.verb = AdminVerb::BoardDump;
    out.text.assign(word(2));
  } else if (verb == "board" && sub == "add") {
    if (t.size() != 3 || !IsOperationName(word(2)) || word(2).size() > 63) return usage("board add <board name>");
    out.verb = AdminVerb::BoardAdd;
    out.text.assign(word(2));
  } else if (verb == "file" && sub == "stat") {
    // At least one token of file name is needed after the user id; its length is measured on the
    // rest of the line, blanks included.
    if (t.size() < 4 || !ParseUser(word(2), false, out.user) ||
        rest(2).size() > lobby::limits::kMaxFileNameBytes)
      return usage("file stat <user id> <file name>");
    out.verb = AdminVerb::FileStat;
    out.text.assign(rest(2));
  } else if (verb == "backup") {
    if (t.size() < 2) return usage("backup <path>");
    out.verb = AdminVerb::Backup;
    // rest(0) is everything after "backup", so the path may hold blanks.
    out.text.assign(rest(0));
  } else if (verb == "shutdown") {
    if (t.size() != 1) return usage("shutdown");
    out.verb = AdminVerb::Shutdown;
  } else if (verb == "stats") {
    if (t.size() != 1) return usage("stats");
    out.verb = AdminVerb::Stats;
  } else if (verb == "token" && sub == "issue") {
    // ParseTokenIssue reads the options from token 2 onward and sets out.number to the uses.
    if (!ParseTokenIssue(t, out))
      return usage("token issue [--uses <n, 1-1000000>] [--expires <n>s|m|h|d, up to 3650d]");
    out.verb = AdminVerb::TokenIssue;
  } else if (verb == "token" && sub == "list") {
    if (t.size() != 2) return usage("token list");
    out.verb = AdminVerb::TokenList;
  } else if (verb == "token" && sub == "revoke") {
    uint64_t number = 0;
    // Token numbers start at 1, and the INT64_MAX cap makes the cast to int64_t exact.
    if (t.size() != 3 || !ParseUnsigned(word(2), number) || number < 1 || number > uint64_t{INT64_MAX})
      return usage("token revoke <token number, as token list shows it>");
    out.verb = AdminVerb::TokenRevoke;
    out.number = static_cast<int64_t>(number);
  } else if (verb == "time" && sub == "set") {
    uint64_t seconds = 0;
    // Any value from 0 to UINT32_MAX is accepted, so the cast below is exact.
    if (t.size() != 3 || !ParseUnsigned(word(2), seconds) || seconds > UINT32_MAX)
      return usage("time set <UTC seconds, 0-4294967295>");
    out.verb = AdminVerb::TimeSet;
    out.number = static_cast<int64_t>(seconds);
  } else if (verb == "time" && sub == "offset") {
    // ParseSigned writes straight into out.number, which is then kept within ±316,224,000 seconds.
    if (t.size() != 3 || !ParseSigned(word(2), out.number) || out.number < -kMaxTimeOffset ||
        out.number > kMaxTimeOffset)
      return usage("time offset <seconds, within ten years either way>");
    out.verb = AdminVerb::TimeOffset;
  } else if (verb == "link" && (sub == "set" || sub == "clear")) {
    const bool set = sub == "set";
    // Both ends accept "*"; clear takes exactly four tokens, while set may add key=value tokens
    // after the fourth.
    if (t.size() < 4 || !ParseUser(word(2), true, out.user) || !ParseUser(word(3), true, out.other) ||
        (!set && t.size() != 4))
      return usage(
          set ? "link set <from|*> <to|*> [latency=ms] [jitter=ms] [loss=p] [duplicate=p] [partition=on|off]"
              : "link clear <from|*> <to|*>");
    // ParseLinkParams writes its own, more specific error instead of the usage text.
    if (set && !ParseLinkParams(t, 4, out.link, error)) return false;
    out.verb = set ? AdminVerb::LinkSet : AdminVerb::LinkClear;
  } else if (verb == "fail") {
    uint64_t count = 0;
    // Four tokens leave failure at its Fail default; with five, the last word must be one of
    // kFailures, as in "fail LobbyJoin next 3 timeout".
    bool known = t.size() == 4;
    if (t.size() == 5) {
      for (const FailureName& f : kFailures)
        if (word(4) == f.name) {
          out.failure = f.failure;
          known = true;
        }
    }
    // Only the name's characters are checked here; RunAdminLine decides whether the operation
    // exists.
    if (!known || !IsOperationName(word(1)) || word(2) != "next" || !ParseUnsigned(word(3), count) ||
        count < 1 || count > static_cast<uint64_t>(kMaxFailCount))
      return usage("fail <operation> next <n, 1-1000000> [fail|no_connection|timeout|limit_exceeded|drop]");
    out.verb = AdminVerb::Fail;
    out.text.assign(word(1));
    out.number = static_cast<int64_t>(count);
  } else if (verb == "cloud") {
    if (t.size() != 3 || !ParseUser(word(1), false, out.user) || (word(2) != "on" && word(2) != "off"))
      return usage("cloud <user id> on|off");
    out.verb = AdminVerb::Cloud;
    out.on = word(2) == "on";
  } else if (verb == "quota") {
    uint64_t bytes = 0;
    // 0 to 1 TiB inclusive, so the cast to int64_t is exact.
    if (t.size() != 3 || !ParseUser(word(1), false, out.user) || !ParseUnsigned(word(2), bytes) ||
        bytes > static_cast<uint64_t>(kMaxQuotaBytes))
      return usage("quota <user id> <bytes, up to 1 TiB>");
    out.verb = AdminVerb::Quota;
    out.number = static_cast<int64_t>(bytes);
  } else if (verb == "invite") {
    // The lobby id is validated as IdKind::Lobby, and a user cannot invite themselves.
    if (t.size() != 4 || !ParseUser(word(1), false, out.user) || !ParseUser(word(2), false, out.other) ||
        !ParseId(word(3), lobby::IdKind::Lobby, out.lobby) || out.user == out.other)
      return usage("invite <user id> <another user id> <lobby id>");
    out.verb = AdminVerb::Invite;
  } else {
    // Echoes at most the first 64 bytes of the line.
    error = verb.empty() ? "an empty line" : "unknown command \"" + std::string(line.substr(0, 64)) + "\"";
    return false;
  }
  // IsTestModeVerb relies on enumerator order: every verb from TimeSet on, including BoardAdd,
  // needs test mode.
  if (IsTestModeVerb(out.verb) && !testMode) {
    error = "\"" + std::string(verb) + "\" is only served with --test-mode";
    return false;
  }
  return true;
}

// Writes the canonical spelling, with defaults left out: a TokenIssue with number 1 and
// expiresSeconds 7200 becomes "token issue --expires 2h".
std::string FormatAdminLine(const AdminCommand& c) {
  const std::string user = UserText(c.user), other = UserText(c.other);
  switch (c.verb) {
    case AdminVerb::UserList:
      return "user list";
    case AdminVerb::UserShow:
      return "user show " + user;
    case AdminVerb::FriendAdd:
      return "friend add " + user + " " + other;
    case AdminVerb::Kick:
      return "kick " + user;
    case AdminVerb::BoardDump:
      return "board dump " + c.text;
    case AdminVerb::BoardAdd:
      return "board add " + c.text;
    case AdminVerb::FileStat:
      return "file stat " + user + " " + c.text;
    case AdminVerb::Backup:
      return "backup " + c.text;
    case AdminVerb::Shutdown:
      return "shutdown";
    case AdminVerb::Stats:
      return "stats";
    case AdminVerb::TokenIssue: {
      std::string line = "token issue";
      // One use is the parser's default, so it is not written.
      if (c.number != 1) line += " --uses " + std::to_string(c.number);
      if (c.expiresSeconds != 0) line += " --expires " + DurationText(c.expiresSeconds);
      return line;
    }
    case AdminVerb::TokenList:
      return "token list";
    case AdminVerb::TokenRevoke:
      return "token revoke " + std::to_string(c.number);
    case AdminVerb::TimeSet:
      return "time set " + std::to_string(c.number);
    case AdminVerb::TimeOffset:
      return "time offset " + std::to_string(c.number);
    case AdminVerb::LinkSet: {
      // Only fields that differ from a default LinkParams are written, so parsing the line
      // restores the same values; partition is written only when set.
      const lobby::LinkParams defaults;
      std::string line = "link set " + user + " " + other;
      if (c.link.latencyMs != defaults.latencyMs) line += " latency=" + Number(c.link.latencyMs);
      if (c.link.jitterMs != defaults.jitterMs) line += " jitter=" + Number(c.link.jitterMs);
      if (c.link.loss != defaults.loss) line += " loss=" + Number(c.link.loss);
      if (c.link.duplicate != defaults.duplicate) line += " duplicate=" + Number(c.link.duplicate);
      if (c.link.partitioned) line += " partition=on";
      return line;
    }
    case AdminVerb::LinkClear:
      return "link clear " + user + " " + other;
    case AdminVerb::Fail: {
      std::string line = "fail " + c.text + " next " + std::to_string(c.number);
      for (const FailureName& f : kFailures)
        if (f.failure == c.failure && c.failure != AdminFailure::Fail) line += std::string(" ") + f.name;
      return line;
    }
    case AdminVerb::Cloud:
      return "cloud " + user + (c.on ? " on" : " off");
    case AdminVerb::Quota:
      return "quota " + user + " " + std::to_string(c.number);
    case AdminVerb::Invite:
      return "invite " + user + " " + other + " " + std::to_string(c.lobby);
  }
  // Reached only for a verb value outside the cases above.
  return {};
}

}  // namespace vt::lobbyd
