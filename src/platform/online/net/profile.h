// The online profile: who the player is to the lobby service. A text file of "key = value" lines
// (LF, or CR LF as a Windows editor writes them) holding the persona name (UTF-8; the game gets it
// as CP932), the secret seed of the player's Ed25519 key, the service to use, the user id the
// service gave, the country, the region and the friends. Whoever holds the file is the user, so it
// is written mode 0600 through a temporary file and a rename, and a damaged file is refused rather
// than replaced.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lobby/identity.h"
#include "lobby/types.h"

namespace vt::online {

struct Profile {
  std::string name;  // UTF-8, as the player wrote it
  lobby::Seed secret{};
  bool hasSecret = false;
  std::string service;  // "host:port" or ""
  lobby::UserId userId = 0;
  std::string country;  // two upper-case letters or ""
  std::string region;   // "" reads as the country
  std::vector<lobby::UserId> friends;
  // The service's certificate as first seen: base64 of the SHA-256 of its public key. A login
  // to a service presenting another stops.
  std::string servicePin;
  // A token from the service's operator (32 hex digits, kept lower-case) that lets a service
  // registering invited players only register this key. Removed after the first login.
  std::string registrationToken;
  // The key that opens the friends panel over the game ("Shift+Tab" when empty).
  std::string friendsKey;
  // Keys this build does not know and comment lines, kept as they stand so that a rewrite (the
  // user id after the first login) never drops what a newer build or the player put there.
  std::vector<std::string> otherLines;
  // The file's lines end in CR LF (its first line end does): a rewrite keeps them so, as it keeps
  // plain LF ends, which a file the game makes has.
  bool crlf = false;
  bool operator==(const Profile&) const = default;
};

// Friends a profile may list: far more than a player keeps, few enough for one login request.
constexpr size_t kMaxProfileFriends = 1024;
// Larger files are not a profile.
constexpr size_t kMaxProfileBytes = 64 * 1024;

// Reads a profile's text. False, with the reason in `problem`, when the text is damaged: a line
// without "=", a key given twice, a NUL byte, a secret that is not the base64 of a 32-byte seed,
// a service that is not "host:port", a user id or friend that is not a user id, a country that
// is not two letters, a region that is not 1-31 bytes of printable ASCII, a service_pin that is
// not the base64 of 32 bytes, a registration_token that is not 32 hex digits. The name is only
// required to be there; whether it can be used is PersonaNameOf's question.
bool ParseProfile(std::string_view text, Profile& out, std::string& problem);

// The text ParseProfile reads back (the known keys first, then the other lines; the line ends the
// profile says).
std::string FormatProfile(const Profile& profile);

// The persona name the game gets: the UTF-8 name converted to CP932, 1-31 bytes without control
// characters. Null, with the reason in `problem`, when the name is empty, cannot be converted,
// is longer than 31 bytes after conversion or holds a control character.
std::optional<std::string> PersonaNameOf(std::string_view utf8Name, std::string& problem);

// The region a search compares: the profile's, else its country.
std::string EffectiveRegion(const Profile& profile);

// A name that is nobody's own: the player goes by the default name the service gives, which the
// first login writes into the file. That is no name; kDefaultProfileName alone, which earlier
// versions wrote into every profile they made; or EarlierDefaultName of the profile's user, which
// later ones made from the user id and wrote at the first login (too long for a room's member
// rows, which cut it where two players' names differ, and shared by one pair in 10,000).
inline constexpr std::string_view kDefaultProfileName = "Player";
std::string EarlierDefaultName(lobby::UserId user);  // kDefaultProfileName and the id's last 4 digits
bool IsDefaultName(std::string_view name, lobby::UserId user);

enum class ProfileLoad { Loaded, Missing, Damaged };

// Reads the profile file; a damaged or unreadable one is refused with a log line naming the file
// (and the reason in `problem` when given).
ProfileLoad LoadProfile(const std::string& path, Profile& out, std::string* problem = nullptr);

// Writes the profile, mode 0600, through a temporary file in the same folder and a rename; the
// folder is made (0700) when missing. False, with a log line naming the file, when it fails or
// when the text would not read back as this profile (a line break inside a value).
bool SaveProfile(const std::string& path, const Profile& profile);

// The profile as the login uses it: loaded, or made on first use (a new seed) and saved; a loaded
// profile without a secret gets one and is saved. No name is written with a new key: the service
// gives the default name at the first login (RecordUserId writes it then).
// Null, with a log line, when the file is damaged or cannot be written.
std::optional<Profile> LoadOrCreateProfile(const std::string& path);

// Writes the user id the service gave back into the profile after a login and, where the login
// carried no name, the name the service gave (`given`, CP932; only printable ASCII, which reads
// the same in the file's UTF-8, is written), so that the player sees in the file the name others
// see. The name is written only over a default name (IsDefaultName). The file is read again and
// only `user_id` and such a `name` change, so what the player or another run wrote since start-up
// (a name of their own among it) is kept; it is saved as SaveProfile saves. Nothing is written
// when the file already holds all that, and nothing when it is missing, damaged or now holds
// another key than `secret` (the id is not that key's): false then, with a log line naming the
// file.
bool RecordUserId(const std::string& path, const lobby::Seed& secret, lobby::UserId user,
                  std::string_view given = {});

// Writes the service's pin into the profile at the first login that had none, as RecordUserId
// writes the id (only `service_pin` changes; nothing when it already holds this pin; false when
// the file holds another key or another pin, which is never overwritten).
bool RecordServicePin(const std::string& path, const lobby::Seed& secret, const std::string& pin);

// Removes the registration token from the profile after a login succeeded, as RecordUserId
// writes (only `registration_token` changes; nothing when the file no longer holds `token`).
bool ForgetRegistrationToken(const std::string& path, const lobby::Seed& secret, const std::string& token);

// Where the profile lives when --online-profile is not given: $XDG_CONFIG_HOME/vantorel/
// online-profile.txt, or ~/.config/vantorel/online-profile.txt when that is unset, empty or not
// an absolute path. "" when neither gives a folder.
std::string DefaultProfilePath(const char* xdgConfigHome, const char* home);
// The same from the process environment.
std::string DefaultProfilePath();

}  // namespace vt::online
