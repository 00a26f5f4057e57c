// UserDirectory over SQLite.
#include "lobbyd/user_directory.h"

#include <openssl/sha.h>
#include <sqlite3.h>

namespace vt::lobbyd {

namespace {
// One use of a kept statement: binds, steps and reads, then resets it and clears its bindings on
// scope exit, so the next use starts afresh and no read stays open.
struct Stmt {
  explicit Stmt(sqlite3_stmt* statement) : s(statement) {}
  ~Stmt() {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt& bind(int i, int64_t v) {
    sqlite3_bind_int64(s, i, v);
    return *this;
  }
  Stmt& bind(int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // A public key, or a token's hash (the same 32 bytes).
  Stmt& bind(int i, const PublicKey& k) {
    sqlite3_bind_blob(s, i, k.data(), static_cast<int>(k.size()), SQLITE_TRANSIENT);
    return *this;
  }
  bool row() { return sqlite3_step(s) == SQLITE_ROW; }
  bool run() { return sqlite3_step(s) == SQLITE_DONE; }
  int64_t integer(int c) { return sqlite3_column_int64(s, c); }
  std::string text(int c) {
    const unsigned char* t = sqlite3_column_text(s, c);
    return t == nullptr ? std::string()
                        : std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(s, c));
  }
  sqlite3_stmt* s = nullptr;
};

constexpr const char* kColumns = "id, persona, country, region, cloud_enabled, quota_bytes, default_name";

constexpr const char* kTokenColumns = "id, uses, used, expires, created, revoked";

TokenRecord ReadToken(Stmt& s) {
  return TokenRecord{s.integer(0),
                     s.integer(1),
                     s.integer(2),
                     static_cast<uint32_t>(s.integer(3)),
                     static_cast<uint32_t>(s.integer(4)),
                     s.integer(5) != 0};
}

UserRecord ReadUser(Stmt& s) {
  return UserRecord{static_cast<UserId>(s.integer(0)),   s.text(1), s.text(2), s.text(3), s.integer(4) != 0,
                    static_cast<uint64_t>(s.integer(5)), s.text(6)};
}
}  // namespace

std::unique_ptr<UserDirectory> UserDirectory::Open(const std::string& path, std::string* error) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    if (error != nullptr) *error = path + ": " + (db != nullptr ? sqlite3_errmsg(db) : "cannot open");
    sqlite3_close(db);
    return nullptr;
  }
  // The store's migrations make these tables in a file; an in-memory database is private to its
  // connection, so the directory makes them itself there (the same columns).
  sqlite3_exec(
      db,
      "PRAGMA busy_timeout=5000;"
      // As the store's connection: a crash loses nothing committed, and a commit does not wait
      // for the disk (only a power cut may lose the last ones).
      "PRAGMA synchronous=NORMAL;"
      "CREATE TABLE IF NOT EXISTS users(id INTEGER PRIMARY KEY, pubkey BLOB UNIQUE, persona TEXT,"
      " country TEXT, region TEXT, cloud_enabled INTEGER, quota_bytes INTEGER, created INTEGER,"
      " last_login INTEGER, default_name TEXT);"
      "CREATE TABLE IF NOT EXISTS friend_claims(user INTEGER, friend INTEGER, PRIMARY KEY(user, friend));"
      "CREATE TABLE IF NOT EXISTS friend_requests(user INTEGER, friend INTEGER, created INTEGER,"
      " PRIMARY KEY(user, friend));"
      "CREATE INDEX IF NOT EXISTS friend_claims_to ON friend_claims(friend);"
      "CREATE INDEX IF NOT EXISTS friend_requests_to ON friend_requests(friend);"
      "CREATE UNIQUE INDEX IF NOT EXISTS users_default_name ON users(default_name);"
      "CREATE INDEX IF NOT EXISTS users_persona ON users(persona);"
      "CREATE TABLE IF NOT EXISTS registration_tokens(id INTEGER PRIMARY KEY AUTOINCREMENT, hash BLOB UNIQUE,"
      " uses INTEGER, used INTEGER, expires INTEGER, created INTEGER, revoked INTEGER);",
      nullptr, nullptr, nullptr);
  return std::unique_ptr<UserDirectory>(new UserDirectory(db));
}

TokenHash HashToken(std::span<const uint8_t> token) {
  TokenHash out{};
  SHA256(token.data(), token.size(), out.data());
  return out;
}

TokenState StateOf(const std::optional<TokenRecord>& token, uint32_t now) {
  if (!token) return TokenState::Unknown;
  if (token->revoked) return TokenState::Revoked;
  if (token->expires != 0 && now >= token->expires) return TokenState::Expired;
  if (token->used >= token->uses) return TokenState::UsedUp;
  return TokenState::Valid;
}

UserDirectory::~UserDirectory() {
  // A connection with statements left open does not close.
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  sqlite3_close(db_);
}

sqlite3_stmt* UserDirectory::prepared(const std::string& sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) return it->second;
  sqlite3_stmt* statement = nullptr;
  // A statement that cannot be prepared is not kept; stepping null fails as a misuse.
  if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return nullptr;
  }
  statements_.emplace(sql, statement);
  return statement;
}

UserDirectory::Transaction::Transaction(UserDirectory& directory) : directory_(directory) {
  if (directory_.transactionDepth_++ != 0) return;
  // The write lock is taken at once: a read that later had to become a write could find another
  // connection (the store's, an admin tool's) written in between and fail without waiting.
  directory_.transactionOpen_ = Stmt(directory_.prepared("BEGIN IMMEDIATE")).run();
}

UserDirectory::Transaction::~Transaction() {
  if (--directory_.transactionDepth_ != 0 || !directory_.transactionOpen_) return;
  directory_.transactionOpen_ = false;
  Stmt(directory_.prepared("COMMIT")).run();
}

std::optional<UserRecord> UserDirectory::byKey(const PublicKey& key) {
  static const std::string sql = std::string("SELECT ") + kColumns + " FROM users WHERE pubkey = ?";
  Stmt s(prepared(sql));
  s.bind(1, key);
  if (!s.row()) return std::nullopt;
  return ReadUser(s);
}

std::optional<UserRecord> UserDirectory::byId(UserId id) {
  static const std::string sql = std::string("SELECT ") + kColumns + " FROM users WHERE id = ?";
  Stmt s(prepared(sql));
  s.bind(1, static_cast<int64_t>(id));
  if (!s.row()) return std::nullopt;
  return ReadUser(s);
}

bool UserDirectory::add(const PublicKey& key, const UserRecord& u, uint32_t now) {
  Stmt s(
      prepared("INSERT INTO users(id, pubkey, persona, country, region, cloud_enabled, quota_bytes, created, "
               "last_login, default_name)"
               " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, NULLIF(?, ''))"));
  s.bind(1, static_cast<int64_t>(u.id)).bind(2, key).bind(3, u.persona).bind(4, u.country).bind(5, u.region);
  s.bind(6, u.cloudEnabled ? 1 : 0).bind(7, static_cast<int64_t>(u.quota)).bind(8, now).bind(9, now);
  s.bind(10, u.defaultName);
  return s.run();
}

void UserDirectory::updateLogin(const UserRecord& u, uint32_t now) {
  // No default name is NULL, not "": the unique index holds any number of NULLs.
  Stmt s(prepared(
      "UPDATE users SET persona = ?, country = ?, region = ?, last_login = ?, default_name = NULLIF(?, '')"
      " WHERE id = ?"));
  s.bind(1, u.persona).bind(2, u.country).bind(3, u.region).bind(4, now).bind(5, u.defaultName);
  s.bind(6, static_cast<int64_t>(u.id));
  s.run();
}

bool UserDirectory::nameTaken(const std::string& name) {
  Stmt s(
      prepared("SELECT EXISTS(SELECT 1 FROM users WHERE persona = ?1) OR"
               " EXISTS(SELECT 1 FROM users WHERE default_name = ?1)"));
  s.bind(1, name);
  return s.row() && s.integer(0) != 0;
}

void UserDirectory::setCloud(UserId id, bool enabled) {
  Stmt s(prepared("UPDATE users SET cloud_enabled = ? WHERE id = ?"));
  s.bind(1, enabled ? 1 : 0).bind(2, static_cast<int64_t>(id));
  s.run();
}

void UserDirectory::setQuota(UserId id, uint64_t bytes) {
  Stmt s(prepared("UPDATE users SET quota_bytes = ? WHERE id = ?"));
  s.bind(1, static_cast<int64_t>(bytes)).bind(2, static_cast<int64_t>(id));
  s.run();
}

void UserDirectory::setClaims(UserId id, const std::vector<UserId>& friends) {
  const Transaction together(*this);
  {
    Stmt s(prepared("DELETE FROM friend_claims WHERE user = ?"));
    s.bind(1, static_cast<int64_t>(id));
    s.run();
  }
  for (UserId f : friends) {
    Stmt s(prepared("INSERT OR IGNORE INTO friend_claims(user, friend) VALUES(?, ?)"));
    s.bind(1, static_cast<int64_t>(id)).bind(2, static_cast<int64_t>(f));
    s.run();
  }
}

void UserDirectory::addRequest(UserId id, UserId friendId, uint32_t now) {
  Stmt s(prepared("INSERT OR IGNORE INTO friend_requests(user, friend, created) VALUES(?, ?, ?)"));
  s.bind(1, static_cast<int64_t>(id)).bind(2, static_cast<int64_t>(friendId)).bind(3, now);
  s.run();
}

void UserDirectory::withdraw(UserId id, UserId friendId) {
  for (const char* sql : {"DELETE FROM friend_requests WHERE user = ? AND friend = ?",
                          "DELETE FROM friend_claims WHERE user = ? AND friend = ?"}) {
    Stmt s(prepared(sql));
    s.bind(1, static_cast<int64_t>(id)).bind(2, static_cast<int64_t>(friendId));
    s.run();
  }
}

namespace {
// Whether user X asks for user Y (SQL expressions naming them): by its profile's claim or by a
// request; each lookup is one search of a primary key.
std::string Asks(const std::string& x, const std::string& y) {
  return "(EXISTS(SELECT 1 FROM friend_claims WHERE user = " + x + " AND friend = " + y +
         ") OR EXISTS(SELECT 1 FROM friend_requests WHERE user = " + x + " AND friend = " + y + "))";
}

// The users `?1` asks for (mine) or who ask for `?1` (theirs), each with when it was asked (a
// claim counts as made at the epoch), as columns `other` and `created`.
std::string Asked(bool mine) {
  const std::string by = mine ? "user" : "friend", other = mine ? "friend" : "user";
  return "(SELECT " + other + " AS other, 0 AS created FROM friend_claims WHERE " + by +
         " = ?1 UNION ALL SELECT " + other + ", created FROM friend_requests WHERE " + by + " = ?1)";
}
}  // namespace

lobby::FriendRelation UserDirectory::relation(UserId id, UserId other) {
  static const std::string sql = "SELECT " + Asks("?1", "?2") + ", " + Asks("?2", "?1");
  Stmt s(prepared(sql));
  s.bind(1, static_cast<int64_t>(id)).bind(2, static_cast<int64_t>(other));
  if (!s.row()) return lobby::FriendRelation::None;
  const bool mine = s.integer(0) != 0, theirs = s.integer(1) != 0;
  if (mine && theirs) return lobby::FriendRelation::Friend;
  if (mine) return lobby::FriendRelation::RequestOut;
  return theirs ? lobby::FriendRelation::RequestIn : lobby::FriendRelation::None;
}

std::vector<UserId> UserDirectory::friendsOf(UserId id) {
  static const std::string sql =
      "SELECT DISTINCT other FROM " + Asked(true) + " WHERE " + Asks("other", "?1") + " ORDER BY other";
  Stmt s(prepared(sql));
  s.bind(1, static_cast<int64_t>(id));
  std::vector<UserId> out;
  while (s.row()) out.push_back(static_cast<UserId>(s.integer(0)));
  return out;
}

namespace {
// Requests one way that are not asked back, by registered users only (a profile may list ids
// nobody has), oldest first: ?1 the user, ?2 the most.
std::string OneWaySql(bool toId) {
  // The users table has a `created` of its own: the asked rows are named `a`.
  const std::string back = toId ? Asks("?1", "a.other") : Asks("a.other", "?1");
  return "SELECT a.other, MIN(a.created) AS first FROM " + Asked(!toId) +
         " AS a JOIN users ON users.id = a.other WHERE NOT " + back +
         " GROUP BY a.other ORDER BY first, a.other LIMIT ?2";
}

std::vector<UserId> OneWay(sqlite3_stmt* statement, UserId id, size_t most) {
  Stmt s(statement);
  s.bind(1, static_cast<int64_t>(id)).bind(2, static_cast<int64_t>(most));
  std::vector<UserId> out;
  while (s.row()) out.push_back(static_cast<UserId>(s.integer(0)));
  return out;
}
}  // namespace

std::vector<UserId> UserDirectory::requestsTo(UserId id, size_t most) {
  static const std::string sql = OneWaySql(true);
  return OneWay(prepared(sql), id, most);
}

std::vector<UserId> UserDirectory::requestsFrom(UserId id, size_t most) {
  static const std::string sql = OneWaySql(false);
  return OneWay(prepared(sql), id, most);
}

std::vector<UserRecord> UserDirectory::all() {
  static const std::string sql = std::string("SELECT ") + kColumns + " FROM users ORDER BY id";
  Stmt s(prepared(sql));
  std::vector<UserRecord> out;
  while (s.row()) out.push_back(ReadUser(s));
  return out;
}

int64_t UserDirectory::addToken(const TokenHash& hash, int64_t uses, uint32_t expires, uint32_t now) {
  Stmt s(prepared(
      "INSERT INTO registration_tokens(hash, uses, used, expires, created, revoked) VALUES(?, ?, 0, ?, ?, "
      "0)"));
  s.bind(1, hash).bind(2, uses).bind(3, expires).bind(4, now);
  return s.run() ? sqlite3_last_insert_rowid(db_) : 0;
}

std::optional<TokenRecord> UserDirectory::token(const TokenHash& hash) {
  static const std::string sql =
      std::string("SELECT ") + kTokenColumns + " FROM registration_tokens WHERE hash = ?";
  Stmt s(prepared(sql));
  s.bind(1, hash);
  if (!s.row()) return std::nullopt;
  return ReadToken(s);
}

bool UserDirectory::spendToken(const TokenHash& hash, uint32_t now) {
  // One statement checks and counts, so a use is never spent twice.
  Stmt s(
      prepared("UPDATE registration_tokens SET used = used + 1 WHERE hash = ? AND revoked = 0 AND used < uses"
               " AND (expires = 0 OR expires > ?)"));
  s.bind(1, hash).bind(2, now);
  return s.run() && sqlite3_changes(db_) == 1;
}

std::vector<TokenRecord> UserDirectory::tokens() {
  static const std::string sql =
      std::string("SELECT ") + kTokenColumns + " FROM registration_tokens ORDER BY id";
  Stmt s(prepared(sql));
  std::vector<TokenRecord> out;
  while (s.row()) out.push_back(ReadToken(s));
  return out;
}

bool UserDirectory::revokeToken(int64_t number) {
  Stmt s(prepared("UPDATE registration_tokens SET revoked = 1 WHERE id = ?"));
  s.bind(1, number);
  return s.run() && sqlite3_changes(db_) == 1;
}

bool UserDirectory::backup(const std::string& path) {
  Stmt s(prepared("VACUUM INTO ?"));
  s.bind(1, path);
  return s.run();
}

}  // namespace vt::lobbyd
