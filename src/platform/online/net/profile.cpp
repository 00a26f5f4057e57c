// Reading, writing and placing the online profile.
#include "platform/online/net/profile.h"

#include <fcntl.h>
#include <iconv.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "app/lib_debug.h"
#include "lobby/control_codec.h"
#include "lobby/host_port.h"
#include "lobby/text_lines.h"
#include "platform/online/overlay/overlay_host.h"
#include "platform/profile_string.h"

namespace vt::online {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

void Log(const std::string& path, const std::string& problem) {
  DebugOutput(("online profile " + path + ": " + problem + "\n").c_str());
}

bool ParseUserId(std::string_view text, lobby::UserId& id) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  if (!lobby::isValid(value, lobby::IdKind::User)) return false;
  id = value;
  return true;
}

bool ParseSecret(std::string_view text, lobby::Seed& seed) {
  // The base64 of 32 bytes is 44 characters; anything else is not a seed.
  if (text.size() != sodium_base64_ENCODED_LEN(lobby::kSeedBytes, sodium_base64_VARIANT_ORIGINAL) - 1)
    return false;
  size_t length = 0;
  const char* end = nullptr;
  lobby::Seed decoded{};
  if (sodium_base642bin(decoded.data(), decoded.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != lobby::kSeedBytes || end != text.data() + text.size())
    return false;
  seed = decoded;
  return true;
}

std::string SecretText(const lobby::Seed& seed) {
  char text[sodium_base64_ENCODED_LEN(lobby::kSeedBytes, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(text, sizeof(text), seed.data(), seed.size(), sodium_base64_VARIANT_ORIGINAL);
  return text;
}

bool ParseFriends(std::string_view text, std::vector<lobby::UserId>& friends, std::string& problem) {
  friends.clear();
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ',' || text[i] == ' ' || text[i] == '\t')) ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ',' && text[j] != ' ' && text[j] != '\t') ++j;
    if (j == i) break;
    lobby::UserId id = 0;
    if (!ParseUserId(text.substr(i, j - i), id)) {
      problem = "friends: \"" + std::string(text.substr(i, j - i)) + "\" is not a user id";
      return false;
    }
    // A friend listed twice is the same claim; the list keeps the first.
    bool seen = false;
    for (lobby::UserId f : friends) seen = seen || f == id;
    if (!seen) {
      if (friends.size() == kMaxProfileFriends) {
        problem = "friends: more than " + std::to_string(kMaxProfileFriends) + " user ids";
        return false;
      }
      friends.push_back(id);
    }
    i = j;
  }
  return true;
}

// Applies one known key; false (with the reason) when its value is damaged.
bool ApplyKey(std::string_view key, std::string_view value, Profile& out, std::string& problem) {
  if (key == "name") {
    out.name.assign(value);
  } else if (key == "secret") {
    if (!ParseSecret(value, out.secret)) {
      problem = "the secret is not the base64 of a 32-byte seed";
      return false;
    }
    out.hasSecret = true;
  } else if (key == "service") {
    std::string why;
    std::optional<lobby::HostPort> address = lobby::ParseHostPort(value, &why);
    if (!address || address->port == 0) {
      problem = "service \"" + std::string(value) + "\": " + (address ? "the port is 0" : why);
      return false;
    }
    out.service.assign(value);
  } else if (key == "user_id") {
    if (!ParseUserId(value, out.userId)) {
      problem = "user_id \"" + std::string(value) + "\" is not a user id";
      return false;
    }
  } else if (key == "country") {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (value.size() != 2 || !letter(value[0]) || !letter(value[1])) {
      problem = "country \"" + std::string(value) + "\" is not two letters";
      return false;
    }
    auto upper = [](char c) { return c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c; };
    out.country = {upper(value[0]), upper(value[1])};
  } else if (key == "region") {
    bool printable = value.size() <= lobby::limits::kMaxPersonaBytes;
    for (char c : value) printable = printable && c >= 0x20 && c < 0x7F;
    if (!printable) {
      problem = "region is not 1-31 bytes of printable ASCII";
      return false;
    }
    out.region.assign(value);
  } else if (key == "friends") {
    return ParseFriends(value, out.friends, problem);
  } else if (key == "service_pin") {
    // A digest has a seed's size: the same base64 check serves.
    lobby::Seed digest{};
    if (!ParseSecret(value, digest)) {
      problem = "service_pin is not the base64 of a 32-byte digest";
      return false;
    }
    out.servicePin.assign(value);
  } else if (key == "registration_token") {
    const std::optional<lobby::wire::RegistrationToken> token = lobby::wire::ParseRegistrationToken(value);
    if (!token) {
      problem = "registration_token is not 32 hex digits";
      return false;
    }
    out.registrationToken = lobby::wire::RegistrationTokenText(*token);
  } else if (key == "friends_key") {
    if (!overlay::ParseFriendsKey(value)) {
      problem = "friends_key \"" + std::string(value) + "\" is not a key (such as Shift+Tab)";
      return false;
    }
    out.friendsKey.assign(value);
  }
  return true;
}

bool IsKnownKey(std::string_view key) {
  return key == "name" || key == "secret" || key == "service" || key == "user_id" || key == "country" ||
         key == "region" || key == "friends" || key == "service_pin" || key == "registration_token" ||
         key == "friends_key";
}

}  // namespace

bool ParseProfile(std::string_view text, Profile& out, std::string& problem) {
  out = Profile{};
  if (text.size() > kMaxProfileBytes) {
    problem = "larger than " + std::to_string(kMaxProfileBytes / 1024) + " KiB";
    return false;
  }
  if (text.find('\0') != std::string_view::npos) {
    problem = "holds a NUL byte";
    return false;
  }
  std::vector<std::string> seen;
  const size_t firstEnd = text.find('\n');
  out.crlf = firstEnd != std::string_view::npos && firstEnd > 0 && text[firstEnd - 1] == '\r';
  int lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    std::string_view line = lobby::TakeLine(text);
    // A byte-order mark (a Windows editor's, or files joined together) is no part of a line; were
    // it kept, the writer could start a file with one, which the reader would then drop.
    while (line.substr(0, kBom.size()) == kBom) line.remove_prefix(kBom.size());
    const std::string_view trimmed = lobby::TrimBlanks(line);
    if (trimmed.empty()) continue;
    if (trimmed.front() == '#' || trimmed.front() == ';') {
      out.otherLines.emplace_back(line);
      continue;
    }
    const size_t eq = trimmed.find('=');
    const std::string_view key =
        eq == std::string_view::npos ? std::string_view{} : lobby::TrimBlanks(trimmed.substr(0, eq));
    if (key.empty()) {
      problem = "line " + std::to_string(lineNumber) + " is not \"key = value\"";
      return false;
    }
    for (const std::string& k : seen)
      if (k == key) {
        problem = "line " + std::to_string(lineNumber) + ": \"" + std::string(key) + "\" is given twice";
        return false;
      }
    seen.emplace_back(key);
    if (!IsKnownKey(key)) {
      out.otherLines.emplace_back(line);
      continue;
    }
    // An empty value is an absent key (a profile written from a template).
    const std::string_view value = lobby::TrimBlanks(trimmed.substr(eq + 1));
    if (value.empty()) continue;
    if (!ApplyKey(key, value, out, problem)) {
      problem = "line " + std::to_string(lineNumber) + ": " + problem;
      return false;
    }
  }
  return true;
}

std::string FormatProfile(const Profile& profile) {
  std::string out;
  const std::string_view end = profile.crlf ? "\r\n" : "\n";
  auto line = [&out, end](std::string_view key, std::string_view value) {
    if (value.empty()) return;
    out.append(key).append(" = ").append(value).append(end);
  };
  line("name", profile.name);
  if (profile.hasSecret) line("secret", SecretText(profile.secret));
  line("service", profile.service);
  if (profile.userId != 0) line("user_id", std::to_string(profile.userId));
  line("country", profile.country);
  line("region", profile.region);
  std::string friends;
  for (lobby::UserId id : profile.friends) friends += (friends.empty() ? "" : ", ") + std::to_string(id);
  line("friends", friends);
  line("service_pin", profile.servicePin);
  line("registration_token", profile.registrationToken);
  line("friends_key", profile.friendsKey);
  for (const std::string& other : profile.otherLines) out.append(other).append(end);
  return out;
}

std::optional<std::string> PersonaNameOf(std::string_view utf8Name, std::string& problem) {
  if (utf8Name.empty()) {
    problem = "the name is empty";
    return std::nullopt;
  }
  // ASCII control bytes mean the same in UTF-8; C1 controls have no CP932 form and fail below.
  for (char c : utf8Name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      problem = "the name holds a control character";
      return std::nullopt;
    }
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    problem = "the system cannot convert UTF-8 to CP932";
    return std::nullopt;
  }
  // CP932 never takes more bytes than UTF-8 for a character it has.
  std::string out(utf8Name.size() + 8, '\0');
  char* in = const_cast<char*>(utf8Name.data());
  size_t inLeft = utf8Name.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || inLeft != 0) {
    problem = "the name \"" + std::string(utf8Name) + "\" cannot be written in CP932";
    return std::nullopt;
  }
  out.resize(out.size() - outLeft);
  if (out.size() > lobby::limits::kMaxPersonaBytes) {
    problem = "the name \"" + std::string(utf8Name) + "\" is " + std::to_string(out.size()) +
              " bytes in CP932, more than 31";
    return std::nullopt;
  }
  return out;
}

std::string EffectiveRegion(const Profile& profile) {
  return profile.region.empty() ? profile.country : profile.region;
}

std::string EarlierDefaultName(lobby::UserId user) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(user % 10000));
  return std::string(kDefaultProfileName) + digits;
}

bool IsDefaultName(std::string_view name, lobby::UserId user) {
  return name.empty() || name == kDefaultProfileName || (user != 0 && name == EarlierDefaultName(user));
}

ProfileLoad LoadProfile(const std::string& path, Profile& out, std::string* problemOut) {
  // Never waits: a named pipe in the profile's place is refused below, not read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return ProfileLoad::Missing;
    const std::string problem = std::string("cannot be read: ") + std::strerror(errno);
    Log(path, problem);
    if (problemOut != nullptr) *problemOut = problem;
    return ProfileLoad::Damaged;
  }
  struct stat st {};
  std::string text;
  std::string problem;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    problem = "is not a regular file";
  } else if (static_cast<uint64_t>(st.st_size) > kMaxProfileBytes) {
    problem = "larger than " + std::to_string(kMaxProfileBytes / 1024) + " KiB";
  } else {
    text.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done != text.size()) problem = "cannot be read whole";
  }
  ::close(fd);
  if (problem.empty() && ParseProfile(text, out, problem)) return ProfileLoad::Loaded;
  Log(path, problem + "; the profile is not used");
  if (problemOut != nullptr) *problemOut = problem;
  return ProfileLoad::Damaged;
}

bool SaveProfile(const std::string& path, const Profile& profile) {
  const std::string text = FormatProfile(profile);
  // Only what reads back as the same profile is written: a line break inside a name must not
  // smuggle in a secret or a service of someone else's choosing.
  Profile expected = profile, check;
  if (!expected.hasSecret) expected.secret = {};
  std::string problem;
  const bool parsed = ParseProfile(text, check, problem);
  check.crlf = expected.crlf;  // a profile of no lines at all has no line ends to tell
  if (!parsed || check != expected) {
    Log(path, "not written: a value cannot be written as one line");
    return false;
  }
  const std::filesystem::path target(path);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) {
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      Log(path, std::string("not written: the folder cannot be made: ") + std::strerror(errno));
      return false;
    }
  }
  // Only its owner may read the file, not even while it is being written.
  if (!vt::platform::WriteFileAtomically(path, text, 0600)) {
    Log(path, std::string("not written: ") + std::strerror(errno));
    return false;
  }
  return true;
}

std::optional<Profile> LoadOrCreateProfile(const std::string& path) {
  Profile profile;
  switch (LoadProfile(path, profile)) {
    case ProfileLoad::Damaged:
      return std::nullopt;
    case ProfileLoad::Missing:
      // A new player's name is the one the service gives at the first login (RecordUserId); the
      // account name of the system is not offered, since other players would see it. The file
      // is made with plain LF ends.
      break;
    case ProfileLoad::Loaded:
      if (profile.hasSecret) return profile;
      break;
  }
  profile.secret = lobby::NewSeed();
  profile.hasSecret = true;
  if (!SaveProfile(path, profile)) return std::nullopt;
  Log(path, "a new key was made for this profile");
  return profile;
}

namespace {
// Reads the profile again, lets `change` alter one field (false: nothing to write) and saves it.
// Nothing is written unless the file still holds `secret`.
template <class Change>
bool UpdateProfile(const std::string& path, const lobby::Seed& secret, const char* what, Change change) {
  // Two logins of one process (a reconnection racing a restart) must not interleave their
  // read-modify-write.
  static std::mutex mutex;
  std::lock_guard<std::mutex> guard(mutex);
  Profile profile;
  const ProfileLoad load = LoadProfile(path, profile);
  if (load == ProfileLoad::Missing) Log(path, std::string("is gone; the ") + what + " is not written back");
  if (load != ProfileLoad::Loaded) return false;
  if (!profile.hasSecret || profile.secret != secret) {
    Log(path, std::string("now holds another key; the ") + what + " is not written back");
    return false;
  }
  bool ok = true;
  if (!change(profile, ok)) return ok;
  return SaveProfile(path, profile);
}
}  // namespace

bool RecordUserId(const std::string& path, const lobby::Seed& secret, lobby::UserId user,
                  std::string_view given) {
  // Printable ASCII is the same bytes in CP932 and in the file's UTF-8; the service's default
  // names are.
  const bool writable =
      !given.empty() && std::all_of(given.begin(), given.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  if (!given.empty() && !writable)
    Log(path, "the name the service gave is not written: it is not plain ASCII");
  return UpdateProfile(path, secret, "user id", [&](Profile& profile, bool&) {
    // A name is written only over a default one: a name the player wrote since start-up is kept.
    // An earlier version's default was made from the id the file holds, or from this one.
    const bool isDefault = IsDefaultName(profile.name, profile.userId) || IsDefaultName(profile.name, user);
    const bool named = writable && isDefault && profile.name != given;
    if (profile.userId == user && !named) return false;
    if (named) {
      profile.name.assign(given);
      Log(path, "plays under the name the service gave, " + profile.name);
    }
    profile.userId = user;
    return true;
  });
}

bool RecordServicePin(const std::string& path, const lobby::Seed& secret, const std::string& pin) {
  return UpdateProfile(path, secret, "service pin", [&](Profile& profile, bool& ok) {
    if (profile.servicePin == pin) return false;
    if (!profile.servicePin.empty()) {
      // Pinned meanwhile (by the player, or another run): a pin is never replaced silently.
      Log(path, "already pins another service certificate; the new pin is not written");
      ok = false;
      return false;
    }
    profile.servicePin = pin;
    return true;
  });
}

bool ForgetRegistrationToken(const std::string& path, const lobby::Seed& secret, const std::string& token) {
  return UpdateProfile(path, secret, "registration token's removal", [&](Profile& profile, bool&) {
    // Another token put there since the login started is the player's next one: kept.
    if (token.empty() || profile.registrationToken != token) return false;
    profile.registrationToken.clear();
    return true;
  });
}

std::string DefaultProfilePath(const char* xdgConfigHome, const char* home) {
  constexpr std::string_view kTail = "/vantorel/online-profile.txt";
  if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/')
    return std::string(xdgConfigHome) + std::string(kTail);
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config" + std::string(kTail);
  return {};
}

std::string DefaultProfilePath() {
  return DefaultProfilePath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

}  // namespace vt::online
