// The service's users: a public key's stable user id, the persona, country and region of the
// last login, the cloud switch and quota, and the friend graph. Kept in the users, friend_claims
// and friend_requests tables of the service's database file, on a connection of its own beside
// the store's, so ids and friendships survive restarts.
//
// The friend graph: a user "asks for" another when its profile's `friends =` line lists it (the
// login's claims, replaced at every login) or when it sent or accepted a request (kept until a
// decline or a removal). Two users who ask for each other are friends; one who is asked for and
// does not ask back has a request waiting. A profile's claim is thus a standing request, and a
// standing acceptance of a request from that user.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "lobby/identity.h"
#include "lobby/types.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vt::lobbyd {

using lobby::PublicKey;
using lobby::UserId;

struct UserRecord {
  UserId id = 0;
  std::string persona;
  std::string country;
  std::string region;
  bool cloudEnabled = true;
  uint64_t quota = lobby::limits::kQuotaBytes;
  // The default name the service gave the user ("" none yet): kept for the user, whatever it goes
  // by since, so that it comes back to them alone.
  std::string defaultName{};
};

// A registration token as kept: only the SHA-256 of its bytes, how often it may register and has,
// when it stops (service seconds; 0 never) and whether an operator revoked it.
using TokenHash = std::array<uint8_t, 32>;
TokenHash HashToken(std::span<const uint8_t> token);

struct TokenRecord {
  int64_t number = 0;  // what `token list` shows and `token revoke` takes
  int64_t uses = 1;
  int64_t used = 0;
  uint32_t expires = 0;
  uint32_t created = 0;
  bool revoked = false;
};

// What a token is worth at `now`, in the order a refusal names it.
enum class TokenState { Valid, Unknown, Revoked, Expired, UsedUp };
TokenState StateOf(const std::optional<TokenRecord>& token, uint32_t now);

class UserDirectory {
 public:
  // Null (and the reason in `error`) when the file cannot be opened.
  static std::unique_ptr<UserDirectory> Open(const std::string& path, std::string* error = nullptr);
  ~UserDirectory();

  // The calls made while one lives commit together, once, when the outermost ends (a login's
  // lookups and writes). Nested ones join the outer.
  class Transaction {
   public:
    explicit Transaction(UserDirectory& directory);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

   private:
    UserDirectory& directory_;
  };

  std::optional<UserRecord> byKey(const PublicKey& key);
  std::optional<UserRecord> byId(UserId id);
  // Registers a new key under `id`; false when the id or key is taken.
  bool add(const PublicKey& key, const UserRecord& user, uint32_t now);
  // The persona, country, region and default name of a login.
  void updateLogin(const UserRecord& user, uint32_t now);
  // Whether some user goes by `name` or was given it as a default name (byte for byte).
  bool nameTaken(const std::string& name);
  void setCloud(UserId id, bool enabled);
  void setQuota(UserId id, uint64_t bytes);
  // Replaces a user's claims (the friend ids its profile lists).
  void setClaims(UserId id, const std::vector<UserId>& friends);
  // A request sent or accepted (idempotent); kept across logins.
  void addRequest(UserId id, UserId friendId, uint32_t now);
  // `id` asks for `friendId` no longer: its request and its profile's claim go (the claim until
  // its next login brings it back).
  void withdraw(UserId id, UserId friendId);
  // What `other` is to `id`.
  lobby::FriendRelation relation(UserId id, UserId other);
  // Friends (both ask for each other), in id order.
  std::vector<UserId> friendsOf(UserId id);
  // Registered users who ask for `id` and are not asked back (incoming), or whom `id` asks for
  // without being asked back (outgoing), oldest request first, at most `most`.
  std::vector<UserId> requestsTo(UserId id, size_t most);
  std::vector<UserId> requestsFrom(UserId id, size_t most);
  std::vector<UserRecord> all();
  // Registration tokens, in the same file so a restart keeps them.
  // Stores a new token's hash; its number, or 0 when it cannot be stored.
  int64_t addToken(const TokenHash& hash, int64_t uses, uint32_t expires, uint32_t now);
  std::optional<TokenRecord> token(const TokenHash& hash);
  // Spends one use of a token valid at `now`; false (nothing spent) otherwise.
  bool spendToken(const TokenHash& hash, uint32_t now);
  std::vector<TokenRecord> tokens();
  // False when no token has that number.
  bool revokeToken(int64_t number);
  // A consistent copy of the whole database file (VACUUM INTO a new file).
  bool backup(const std::string& path);

 private:
  explicit UserDirectory(sqlite3* db) : db_(db) {}
  // The statement for `sql`, prepared at its first use and kept until the directory closes (each
  // login runs the same few; parsing them anew cost more than running them).
  sqlite3_stmt* prepared(const std::string& sql);
  sqlite3* db_;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
  int transactionDepth_ = 0;
  bool transactionOpen_ = false;
};

}  // namespace vt::lobbyd
