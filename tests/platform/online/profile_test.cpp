// The online profile: the persona name as the game gets it (CP932, 1-31 bytes, no control
// characters), damaged profiles refused with a log line naming the file, a profile made on first
// use (mode 0600, a fresh key) surviving a round trip, and where the profile lives. Every file
// lives in the test's temporary folder.
#include "platform/online/net/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/online/log_capture.h"
#include "support/test_util.h"

namespace vt::online {
namespace {

namespace fs = std::filesystem;

const lobby::UserId kUser = lobby::MakeId(lobby::IdKind::User, 0x1234);
const lobby::UserId kFriend = lobby::MakeId(lobby::IdKind::User, 77);

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

using vt::test::LogCapture;

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

lobby::Seed FixedSeed(uint8_t first) {
  lobby::Seed seed{};
  for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<uint8_t>(first + i);
  return seed;
}

struct NameRow {
  const char* label;
  std::string utf8;
  std::string cp932;    // "" when refused
  const char* problem;  // part of the reason when refused
};

TEST(ProfileName, ConvertsToCp932WithinThirtyOneBytesAndWithoutControls) {
  const std::string kanji = "\xE6\xBC\xA2";  // one CP932 double-byte character (0x8A 0xBF)
  const NameRow rows[] = {
      {"ascii", "Alice", "Alice", ""},
      {"japanese", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", "\x83\x65\x83\x58\x83\x67", ""},
      {"half-width katakana is one byte", "\xEF\xBD\xB1", "\xB1", ""},
      {"31 bytes after conversion", Repeat(kanji, 15) + "A", Repeat("\x8A\xBF", 15) + "A", ""},
      {"32 bytes after conversion", Repeat(kanji, 16), "", "32 bytes in CP932"},
      {"31 ascii", std::string(31, 'n'), std::string(31, 'n'), ""},
      {"32 ascii", std::string(32, 'n'), "", "32 bytes in CP932"},
      {"emoji has no CP932 form", "Al\xF0\x9F\x98\x80", "", "cannot be written in CP932"},
      {"hangul has no CP932 form", "\xED\x95\x9C", "", "cannot be written in CP932"},
      {"broken utf-8", "Al\xFF", "", "cannot be written in CP932"},
      {"truncated utf-8", "Al\xE3\x83", "", "cannot be written in CP932"},
      {"tab", "Al\tice", "", "control character"},
      {"escape", "Al\x1B[31mice", "", "control character"},
      {"delete", "Alice\x7F", "", "control character"},
      {"C1 control", "Al\xC2\x85ice", "", "cannot be written in CP932"},
      {"empty", "", "", "empty"},
  };
  for (const NameRow& row : rows) {
    SCOPED_TRACE(row.label);
    std::string problem;
    std::optional<std::string> name = PersonaNameOf(row.utf8, problem);
    if (row.cp932.empty()) {
      EXPECT_FALSE(name.has_value());
      EXPECT_NE(problem.find(row.problem), std::string::npos) << problem;
    } else {
      ASSERT_TRUE(name.has_value()) << problem;
      EXPECT_EQ(*name, row.cp932);
    }
  }
}

TEST(ProfileText, ReadsEveryKeyAndWritesItBack) {
  const std::string text =
      "\xEF\xBB\xBF# written by hand\n"
      "  name =  \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 Taro  \n"
      "secret = AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\r\n"
      "service = [::1]:47800\r\n"
      "\r\n"
      "user_id = " +
      std::to_string(kUser) +
      "\n"
      "\xEF\xBB\xBF"
      "country = jp\n"  // a mark where two files were joined
      "region = Kanto\n"
      "friends = " +
      std::to_string(kFriend) + ",  " + std::to_string(kUser) + " " + std::to_string(kFriend) +
      "\n"
      "service_pin = sdEEtyNcnJhVfLMr+e4MSiJl7wnUKpM+1YOWxMCz9GA=\n"
      "registration_token = 00112233445566778899AABBCCDDEEFF\n"
      "friends_key = ctrl+F1\n"
      "later_key = abcdef\n";
  Profile p;
  std::string problem;
  ASSERT_TRUE(ParseProfile(text, p, problem)) << problem;
  EXPECT_EQ(p.name, "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 Taro");
  ASSERT_TRUE(p.hasSecret);
  EXPECT_EQ(p.secret, FixedSeed(0));
  EXPECT_EQ(p.service, "[::1]:47800");
  EXPECT_EQ(p.userId, kUser);
  EXPECT_EQ(p.country, "JP");
  EXPECT_EQ(p.region, "Kanto");
  EXPECT_EQ(p.friends, (std::vector<lobby::UserId>{kFriend, kUser}));  // the repeat is one claim
  EXPECT_EQ(p.servicePin, "sdEEtyNcnJhVfLMr+e4MSiJl7wnUKpM+1YOWxMCz9GA=");
  EXPECT_EQ(p.registrationToken, "00112233445566778899aabbccddeeff");
  EXPECT_EQ(p.friendsKey, "ctrl+F1");
  EXPECT_EQ(p.otherLines, (std::vector<std::string>{"# written by hand", "later_key = abcdef"}));

  // The first line ends in LF alone: so do all that are written.
  const std::string written = FormatProfile(p);
  EXPECT_EQ(written.find('\r'), std::string::npos);
  Profile again;
  ASSERT_TRUE(ParseProfile(written, again, problem)) << problem;
  EXPECT_EQ(FormatProfile(again), written);
  EXPECT_EQ(again.secret, p.secret);
  EXPECT_EQ(again.friends, p.friends);
  EXPECT_EQ(again.otherLines, p.otherLines);
  EXPECT_EQ(again.servicePin, p.servicePin);
  EXPECT_EQ(again.registrationToken, p.registrationToken);
  EXPECT_EQ(again.friendsKey, p.friendsKey);
}

TEST(ProfileText, EmptyValuesAreAbsentAndTheRegionDefaultsToTheCountry) {
  Profile p;
  std::string problem;
  ASSERT_TRUE(ParseProfile("name = Bob\r\nsecret =\r\nuser_id = \r\ncountry = DE\r\n", p, problem))
      << problem;
  EXPECT_FALSE(p.hasSecret);
  EXPECT_EQ(p.userId, 0u);
  EXPECT_EQ(EffectiveRegion(p), "DE");
  p.region = "EU-West";
  EXPECT_EQ(EffectiveRegion(p), "EU-West");
}

struct DamageRow {
  const char* label;
  std::string text;
  const char* problem;
};

TEST(ProfileText, DamagedProfilesAreRefusedWithTheReason) {
  const std::string id = std::to_string(kUser);
  std::string tooManyFriends;
  for (uint64_t i = 1; i <= kMaxProfileFriends + 1; ++i)
    tooManyFriends += std::to_string(lobby::MakeId(lobby::IdKind::User, i)) + ",";
  const DamageRow rows[] = {
      {"short seed (31 bytes)", "secret = AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==\r\n", "secret"},
      {"long seed (33 bytes)", "secret = AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g\r\n", "secret"},
      {"seed not base64", "secret = AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdH!8=\r\n", "secret"},
      {"seed in the url alphabet", "secret = AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh-=\r\n", "secret"},
      {"seed without padding", "secret = AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8\r\n", "secret"},
      {"a line without '='", "name = A\r\nsecret\r\n", "line 2 is not"},
      {"no key", "= A\r\n", "line 1 is not"},
      {"a key twice", "name = A\r\nname = B\r\n", "\"name\" is given twice"},
      {"an unknown key twice", "pin = 1\r\npin = 2\r\n", "\"pin\" is given twice"},
      {"NUL byte", std::string("name = A\0B\r\n", 12), "NUL"},
      {"user id not a number", "user_id = 12a\r\n", "user_id"},
      {"user id of a lobby", "user_id = " + std::to_string(lobby::MakeId(lobby::IdKind::Lobby, 5)) + "\r\n",
       "user_id"},
      {"user id beyond 64 bits", "user_id = 18446744073709551616\r\n", "user_id"},
      {"negative user id", "user_id = -" + id + "\r\n", "user_id"},
      {"friend not an id", "friends = " + id + ", bob\r\n", "\"bob\" is not a user id"},
      {"too many friends", "friends = " + tooManyFriends + "\r\n", "more than 1024"},
      {"country of three letters", "country = JPN\r\n", "country"},
      {"country with a digit", "country = J1\r\n", "country"},
      {"region too long", "region = " + std::string(32, 'r') + "\r\n", "region"},
      {"region with a control", "region = a\x01z\r\n", "region"},
      {"service without a port", "service = lobby.example\r\n", "service"},
      {"service on port 0", "service = 127.0.0.1:0\r\n", "port is 0"},
      {"service port too large", "service = 127.0.0.1:65536\r\n", "service"},
      {"service with a bare IPv6 address", "service = ::1:47800\r\n", "[address]:port"},
      {"pin of 31 bytes", "service_pin = AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==\r\n", "service_pin"},
      {"pin not base64", "service_pin = AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdH!8=\r\n", "service_pin"},
      {"token of 15 bytes", "registration_token = 00112233445566778899aabbccddee\r\n", "registration_token"},
      {"token of 17 bytes", "registration_token = 00112233445566778899aabbccddeeff00\r\n",
       "registration_token"},
      {"token not hex", "registration_token = 00112233445566778899aabbccddeefg\r\n", "registration_token"},
      {"token with a blank inside", "registration_token = 0011223344556677 8899aabbccddeeff\r\n",
       "registration_token"},
      {"friends key unknown", "friends_key = Shift+Nokey\r\n", "friends_key"},
      {"friends key with an unknown modifier", "friends_key = Hyper+Tab\r\n", "friends_key"},
      {"friends key of two modifiers", "friends_key = Ctrl+Shift+Tab\r\n", "friends_key"},
      {"friends key a modifier alone", "friends_key = Left Shift\r\n", "friends_key"},
      {"friends key empty after its modifier", "friends_key = Shift+\r\n", "friends_key"},
      {"too large", "name = A\r\n# " + std::string(kMaxProfileBytes, 'x') + "\r\n", "larger than 64 KiB"},
  };
  for (const DamageRow& row : rows) {
    SCOPED_TRACE(row.label);
    Profile p;
    std::string problem;
    EXPECT_FALSE(ParseProfile(row.text, p, problem));
    EXPECT_NE(problem.find(row.problem), std::string::npos) << problem;
  }
}

TEST(ProfileFile, MadeOnFirstUseWithModeSixHundredAndKeptAcrossLoads) {
  const fs::path path = fs::current_path() / "config" / "vantorel" / "online-profile.txt";
  std::optional<Profile> made;
  {
    LogCapture log;
    made = LoadOrCreateProfile(path.string());
    EXPECT_NE(log.text().find(path.string()), std::string::npos);
  }
  ASSERT_TRUE(made.has_value());
  EXPECT_TRUE(made->hasSecret);
  EXPECT_NE(made->secret, lobby::Seed{});
  // No name yet: the service gives the default one at the first login.
  EXPECT_EQ(made->name, "");
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ModeOf(path.parent_path()), 0700u);
  const std::string text = vt::test::ReadFile(path);
  EXPECT_EQ(text.substr(0, 9), "secret = ");

  std::optional<Profile> again = LoadOrCreateProfile(path.string());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->secret, made->secret);     // the same player, not a new key
  EXPECT_EQ(vt::test::ReadFile(path), text);  // nothing rewritten

  // The user id comes back from the first login and is written beside the rest.
  again->userId = kUser;
  ASSERT_TRUE(SaveProfile(path.string(), *again));
  Profile loaded;
  ASSERT_EQ(LoadProfile(path.string(), loaded), ProfileLoad::Loaded);
  EXPECT_EQ(loaded.userId, kUser);
  EXPECT_EQ(lobby::PublicKeyOf(loaded.secret), lobby::PublicKeyOf(made->secret));
  EXPECT_EQ(ModeOf(path), 0600u);
  for (const auto& entry : fs::directory_iterator(path.parent_path()))
    EXPECT_EQ(entry.path().filename(), "online-profile.txt");  // no temporary file left behind
}

TEST(ProfileFile, AProfileWithoutASecretGetsOneAndKeepsItsOtherLines) {
  vt::test::WriteFile("p.txt", "name = Bob\r\n# mine\r\nlater_key = 00ff\r\n");
  ::chmod("p.txt", 0644);
  std::optional<Profile> p;
  {
    LogCapture log;
    p = LoadOrCreateProfile("p.txt");
  }
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(p->hasSecret);
  Profile loaded;
  ASSERT_EQ(LoadProfile("p.txt", loaded), ProfileLoad::Loaded);
  EXPECT_EQ(loaded.name, "Bob");
  EXPECT_EQ(loaded.secret, p->secret);
  EXPECT_EQ(loaded.otherLines, (std::vector<std::string>{"# mine", "later_key = 00ff"}));
  EXPECT_EQ(ModeOf("p.txt"), 0600u);
}

// A default name is no name of the player's own: the service gives one at the login. No name, a
// bare "Player" (what the first versions wrote into every profile) and "Player" with the last four
// digits of the profile's own user id (what later ones made at the first login) are defaults; any
// other name, one like an earlier default among them, is the player's.
TEST(ProfileNames, NoNameAndTheNamesEarlierVersionsMadeAreDefaults) {
  const struct {
    lobby::UserId user;
    const char* earlier;
  } ids[] = {
      {lobby::MakeId(lobby::IdKind::User, 2106), "Player0042"},  // ...30042: the zeros kept
      {lobby::MakeId(lobby::IdKind::User, 2063), "Player9999"},  // ...29999
      {kUser, "Player2596"},                                     // ...32596
  };
  for (const auto& row : ids) EXPECT_EQ(EarlierDefaultName(row.user), row.earlier) << row.user;

  const struct {
    const char* name;
    lobby::UserId user;
    bool isDefault;
  } rows[] = {
      {"", 0, true},
      {"", kUser, true},
      {"Player", 0, true},
      {"Player", kUser, true},
      {"Player2596", kUser, true},   // the user's own earlier default
      {"Player2596", 0, false},      // no user id to make it from
      {"Player0001", kUser, false},  // another user's earlier default: a name the player wrote
      {"player", kUser, false},
      {"Player ", kUser, false},
      {"New04821", kUser, false},  // the service's default, once written, is the player's name
      {"Dora", kUser, false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(IsDefaultName(row.name, row.user), row.isDefault) << "\"" << row.name << "\" " << row.user;
}

// The first login writes the name the service gave a player who logged in without one into a
// profile whose name is still a default, beside the id; a name the player wrote (at start-up or
// since) is kept, and so is everything when the login carried a name of the player's own.
TEST(ProfileNames, TheLoginWritesTheServicesNameOverADefaultOnly) {
  const lobby::Seed seed = FixedSeed(3);
  const struct {
    const char* label;
    const char* name;  // on disk when the login comes
    lobby::UserId userId;
    const char* given;  // by the service to a login without a name; "" after a named login
    const char* after;
    const char* logged;
    lobby::UserId recorded = kUser;  // the id the login brought
  } rows[] = {
      {"no name, first login", "", 0, "New04821", "New04821", "the service gave, New04821"},
      {"the first versions' default", "Player", 0, "New04821", "New04821", "gave"},
      {"the first versions' default with its id", "Player", kUser, "New04821", "New04821", "gave"},
      {"an earlier default made from the id", "Player2596", kUser, "New04821", "New04821", "gave"},
      {"the same earlier default before the id is written", "Player2596", 0, "New04821", "New04821", "gave"},
      {"no name with its id", "", kUser, "New04821", "New04821", "gave"},
      {"an earlier default made from the id the file held", "Player2596", kUser, "New04821", "New04821",
       "gave", kFriend},
      {"a name of the player's", "Dora", 0, "New04821", "Dora", ""},
      {"a name like an earlier default", "Player0001", kUser, "New04821", "Player0001", ""},
      {"a named login: the name removed since is not put back", "", 0, "", "", ""},
      {"a name that is not plain ASCII", "", 0, "\x83\x65", "", "not plain ASCII"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const fs::path path = fs::current_path() / "named.txt";
    Profile onDisk;
    onDisk.name = row.name;
    onDisk.secret = seed;
    onDisk.hasSecret = true;
    onDisk.userId = row.userId;
    onDisk.friends = {kFriend};
    ASSERT_TRUE(SaveProfile(path.string(), onDisk));
    LogCapture log;
    EXPECT_TRUE(RecordUserId(path.string(), seed, row.recorded, row.given));
    Profile loaded;
    ASSERT_EQ(LoadProfile(path.string(), loaded), ProfileLoad::Loaded);
    Profile expected = onDisk;
    expected.userId = row.recorded;
    expected.name = row.after;
    EXPECT_EQ(loaded, expected);  // the id and the name, nothing else
    if (row.logged[0] != '\0') {
      EXPECT_NE(log.text().find(row.logged), std::string::npos) << log.text();
    }
  }
}

// A profile is written back with the line ends it was read with, whichever the player's editor
// wrote (its first line end decides for a file of both); a file the game makes has plain LF.
TEST(ProfileFile, ARewriteKeepsTheLineEndsTheFileHad) {
  const lobby::Seed seed = FixedSeed(5);
  Profile keyed;
  keyed.secret = seed;
  keyed.hasSecret = true;
  const std::string secretLine = FormatProfile(keyed);  // "secret = ...\n"
  const std::string secret = secretLine.substr(0, secretLine.size() - 1);
  const struct {
    const char* label;
    std::string text;  // "": the game makes the file
    bool crlf;
  } rows[] = {
      {"made by the game", "", false},
      {"LF", "# mine\n" + secret + "\nservice = 127.0.0.1:47800\n", false},
      {"CR LF", "# mine\r\n" + secret + "\r\nservice = 127.0.0.1:47800\r\n", true},
      {"CR LF first, then LF", secret + "\r\nservice = 127.0.0.1:47800\n", true},
      {"LF first, then CR LF", secret + "\nservice = 127.0.0.1:47800\r\n", false},
      {"one line without an end", secret, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const fs::path path = fs::current_path() / "ends" / "profile.txt";
    fs::remove_all(path.parent_path());
    lobby::Seed key = seed;
    if (row.text.empty()) {
      std::optional<Profile> made = LoadOrCreateProfile(path.string());
      ASSERT_TRUE(made.has_value());
      key = made->secret;
    } else {
      fs::create_directories(path.parent_path());
      vt::test::WriteFile(path, row.text);
    }
    {
      LogCapture log;
      ASSERT_TRUE(RecordUserId(path.string(), key, kUser, "New04821"));
    }
    const std::string text = vt::test::ReadFile(path);
    ASSERT_NE(text.find("user_id = " + std::to_string(kUser)), std::string::npos) << text;
    size_t lines = 0, crlfs = 0;
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') {
        ++lines;
        if (i > 0 && text[i - 1] == '\r') ++crlfs;
      }
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(crlfs, row.crlf ? lines : 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), static_cast<std::ptrdiff_t>(crlfs)) << text;
  }
}

// The user id a login brings is written into the file as it is now, not as start-up read it,
// and only into the profile of the key that logged in.
TEST(ProfileFile, TheUserIdIsWrittenBackIntoTheFileAsItIsNow) {
  const lobby::Seed seed = FixedSeed(1);
  Profile atStart;
  atStart.name = "Dora";
  atStart.secret = seed;
  atStart.hasSecret = true;
  Profile other = atStart;
  other.secret = FixedSeed(9);
  struct Row {
    const char* label;
    std::optional<Profile> onDisk;  // null: no file
    const char* rawText;            // written as it stands when set
    bool recorded;
    const char* logged;  // part of the log line when not recorded
  };
  Profile edited = atStart;  // the player added a friend and a line of their own since start-up
  edited.friends = {kFriend};
  edited.otherLines = {"# keep me"};
  Profile already = atStart;
  already.userId = kUser;
  const Row rows[] = {
      {"first login", atStart, nullptr, true, ""},
      {"edited since start-up", edited, nullptr, true, ""},
      {"already holds the id", already, nullptr, true, ""},
      {"another key now", other, nullptr, false, "another key"},
      {"missing", std::nullopt, nullptr, false, "is gone"},
      {"damaged", std::nullopt, "name = Dora\r\nsecret = AAEC\r\n", false, "secret"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const fs::path path = fs::current_path() / "record.txt";
    fs::remove(path);
    if (row.onDisk) {
      ASSERT_TRUE(SaveProfile(path.string(), *row.onDisk));
    }
    if (row.rawText) vt::test::WriteFile(path, row.rawText);
    const std::string before = fs::exists(path) ? vt::test::ReadFile(path) : "";
    struct stat st {};
    ::stat(path.c_str(), &st);
    const ino_t inodeBefore = st.st_ino;
    LogCapture log;
    EXPECT_EQ(RecordUserId(path.string(), seed, kUser), row.recorded);
    if (!row.recorded) {
      EXPECT_NE(log.text().find(path.string()), std::string::npos);
      EXPECT_NE(log.text().find(row.logged), std::string::npos) << log.text();
      EXPECT_EQ(fs::exists(path) ? vt::test::ReadFile(path) : "", before);  // left as it was
      continue;
    }
    Profile loaded;
    ASSERT_EQ(LoadProfile(path.string(), loaded), ProfileLoad::Loaded);
    Profile expected = *row.onDisk;
    expected.userId = kUser;
    EXPECT_EQ(loaded, expected);  // only the id changed
    EXPECT_EQ(ModeOf(path), 0600u);
    if (row.onDisk->userId == kUser) {
      ::stat(path.c_str(), &st);
      EXPECT_EQ(st.st_ino, inodeBefore);  // nothing rewritten
    }
  }
}

TEST(ProfileFile, TheFirstServicePinIsWrittenAndNeverReplaced) {
  const std::string pin = "sdEEtyNcnJhVfLMr+e4MSiJl7wnUKpM+1YOWxMCz9GA=";
  const std::string otherPin = "GtY4oDjIj6WBCAiZOsuJfs5g29WU4lgEs4OVCuSID28=";
  Profile unpinned;
  unpinned.name = "Dora";
  unpinned.secret = FixedSeed(1);
  unpinned.hasSecret = true;
  unpinned.userId = kUser;
  Profile pinned = unpinned;
  pinned.servicePin = pin;
  Profile pinnedElsewhere = unpinned;
  pinnedElsewhere.servicePin = otherPin;
  Profile otherKey = unpinned;
  otherKey.secret = FixedSeed(9);
  struct Row {
    const char* label;
    Profile onDisk;
    bool recorded;
    std::string pinAfter;
  };
  const Row rows[] = {
      {"first login", unpinned, true, pin},
      {"already pinned to it", pinned, true, pin},
      {"pinned to another certificate", pinnedElsewhere, false, otherPin},
      {"another key now", otherKey, false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const fs::path path = fs::current_path() / "pin.txt";
    ASSERT_TRUE(SaveProfile(path.string(), row.onDisk));
    LogCapture log;
    EXPECT_EQ(RecordServicePin(path.string(), FixedSeed(1), pin), row.recorded);
    Profile loaded;
    ASSERT_EQ(LoadProfile(path.string(), loaded), ProfileLoad::Loaded);
    Profile expected = row.onDisk;
    expected.servicePin = row.pinAfter;
    EXPECT_EQ(loaded, expected);  // nothing else changed
    EXPECT_EQ(ModeOf(path), 0600u);
  }
}

TEST(ProfileFile, TheRegistrationTokenLeavesTheProfileOnlyWhenItIsTheOneUsed) {
  const std::string token = "00112233445566778899aabbccddeeff";
  const std::string nextToken = "ffeeddccbbaa99887766554433221100";
  Profile base;
  base.name = "Emi";
  base.secret = FixedSeed(1);
  base.hasSecret = true;
  base.otherLines = {"# mine"};
  Profile withToken = base;
  withToken.registrationToken = token;
  Profile withNext = base;
  withNext.registrationToken = nextToken;
  Profile otherKey = withToken;
  otherKey.secret = FixedSeed(9);
  struct Row {
    const char* label;
    Profile onDisk;
    bool ok;
    std::string tokenAfter;
  };
  const Row rows[] = {
      {"the token used", withToken, true, ""},
      {"already gone", base, true, ""},
      {"another token put there since", withNext, true, nextToken},
      {"another key now", otherKey, false, token},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const fs::path path = fs::current_path() / "token.txt";
    ASSERT_TRUE(SaveProfile(path.string(), row.onDisk));
    LogCapture log;
    EXPECT_EQ(ForgetRegistrationToken(path.string(), FixedSeed(1), token), row.ok);
    Profile loaded;
    ASSERT_EQ(LoadProfile(path.string(), loaded), ProfileLoad::Loaded);
    Profile expected = row.onDisk;
    expected.registrationToken = row.tokenAfter;
    EXPECT_EQ(loaded, expected);  // nothing else changed
    EXPECT_EQ(ModeOf(path), 0600u);
  }
}

TEST(ProfileFile, ADamagedProfileIsRefusedWithALogLineNamingTheFileAndLeftAlone) {
  const fs::path path = fs::current_path() / "damaged-profile.txt";
  const std::string damaged = "name = Carol\r\nsecret = AAECAwQFBgcI\r\n";
  vt::test::WriteFile(path, damaged);
  LogCapture log;
  Profile p;
  EXPECT_EQ(LoadProfile(path.string(), p), ProfileLoad::Damaged);
  EXPECT_FALSE(LoadOrCreateProfile(path.string()).has_value());
  EXPECT_EQ(vt::test::ReadFile(path), damaged);  // a player's key is never replaced by a new one
  const std::string lines = log.text();
  EXPECT_NE(lines.find("online profile " + path.string() + ": line 2: the secret"), std::string::npos)
      << lines;

  Profile missing;
  EXPECT_EQ(LoadProfile("absent.txt", missing), ProfileLoad::Missing);
  fs::create_directory("a-folder");
  EXPECT_EQ(LoadProfile("a-folder", missing), ProfileLoad::Damaged);
  ASSERT_EQ(::mkfifo("a-pipe", 0600), 0);
  EXPECT_EQ(LoadProfile("a-pipe", missing), ProfileLoad::Damaged);  // refused, not waited on
}

TEST(ProfileFile, AValueThatWouldNotReadBackIsNotWritten) {
  LogCapture log;
  Profile p;
  p.name = "Eve\r\nsecret = AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
  EXPECT_FALSE(SaveProfile("p.txt", p));
  EXPECT_FALSE(fs::exists("p.txt"));
  EXPECT_NE(log.text().find("p.txt"), std::string::npos);
}

TEST(ProfileFile, LivesUnderTheConfigFolder) {
  struct Row {
    const char* xdg;
    const char* home;
    const char* path;
  };
  const Row rows[] = {
      {"/cfg", "/home/a", "/cfg/vantorel/online-profile.txt"},
      {nullptr, "/home/a", "/home/a/.config/vantorel/online-profile.txt"},
      {"", "/home/a", "/home/a/.config/vantorel/online-profile.txt"},
      {"relative", "/home/a", "/home/a/.config/vantorel/online-profile.txt"},  // not absolute: ignored
      {nullptr, nullptr, ""},
      {nullptr, "", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(DefaultProfilePath(row.xdg, row.home), row.path);
}

}  // namespace
}  // namespace vt::online
