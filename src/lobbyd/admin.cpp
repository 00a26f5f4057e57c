// The admin socket (UNIX, mode 0600, one command a line, answered by the configured handler)
// and the operations its commands reach.
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "lobby/stats.h"
#include "lobbyd/service_impl.h"

namespace vt::lobbyd {

namespace wire = lobby::wire;

namespace {
// Runs the admin UNIX socket on the service's epoll loop. openAdmin binds, restricts and registers
// the listener; acceptAdmin takes clients up to a cap; readAdmin buffers each client's bytes and
// answers every complete line through options_.adminHandler. A client is closed on end of stream,
// a failed read or send, or a partial line over 4096 bytes, and closeAdmin closes everything and
// removes the path. The other methods are operations the handler reaches; those that change time,
// boards, cloud, quotas, failures, withheld answers, UDP or invites act only in test mode and
// otherwise return false.
constexpr size_t kMaxAdminLine = 4096;
// Admin clients at once: their descriptors come out of the service's reserve.
constexpr size_t kMaxAdminClients = 8;
}  // namespace

bool Service::Impl::openAdmin(std::string* error) {
  // An empty path turns the admin socket off, and that counts as success.
  if (options_.adminPath.empty()) return true;
  sockaddr_un addr{};
  // sun_path must hold the path and its NUL, so a path exactly as long as the array is refused.
  if (options_.adminPath.size() >= sizeof(addr.sun_path)) {
    if (error != nullptr) *error = options_.adminPath + ": the admin socket's path is too long";
    return false;
  }
  addr.sun_family = AF_UNIX;
  // Removes a socket file left by an earlier run, since bind fails on a path that already exists.
  std::memcpy(addr.sun_path, options_.adminPath.c_str(), options_.adminPath.size() + 1);
  ::unlink(options_.adminPath.c_str());
  admin_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // Mode 0600 before listen(): nobody can connect in between, as nothing listens yet.
  if (::bind(admin_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::chmod(options_.adminPath.c_str(), 0600) != 0 || ::listen(admin_, 8) != 0) {
    if (error != nullptr) *error = options_.adminPath + ": " + std::strerror(errno);
    return false;
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = static_cast<uint64_t>(admin_);
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, admin_, &ev);
  return true;
}

void Service::Impl::closeAdmin() {
  // Clients are closed first, then the listener and its path; setting admin_ to -1 makes a second
  // call do nothing more.
  for (auto& [fd, pending] : adminClients_) ::close(fd);
  adminClients_.clear();
  if (admin_ >= 0) {
    ::close(admin_);
    ::unlink(options_.adminPath.c_str());
    admin_ = -1;
  }
}

void Service::Impl::acceptAdmin() {
  for (;;) {
    // Accepts until the non-blocking listener has none left; any accept error also ends the loop.
    const int fd = ::accept4(admin_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    // Over the cap a connection is closed at once, which also takes it off the listener's ready
    // queue.
    if (adminClients_.size() >= kMaxAdminClients) {
      ::close(fd);
      continue;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = static_cast<uint64_t>(fd);
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
    // Creates the client's empty pending-line buffer.
    adminClients_[fd];
  }
}

// One recv per readiness event. On end of stream or a hard error the client is marked done, and
// lines already buffered get no answer. Otherwise every complete line gets one answer ending in a
// newline; for "kick 5\r\nba", "kick 5" is answered and "ba" waits for more bytes.
void Service::Impl::readAdmin(int fd) {
  std::string& pending = adminClients_[fd];
  char buffer[4096];
  const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
  bool done = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  if (n > 0) pending.append(buffer, static_cast<size_t>(n));
  for (size_t eol; !done && (eol = pending.find('\n')) != std::string::npos;) {
    std::string line = pending.substr(0, eol);
    pending.erase(0, eol + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string answer =
        options_.adminHandler ? options_.adminHandler(*this, line) : std::string("error: no admin commands");
    if (answer.empty() || answer.back() != '\n') answer.push_back('\n');
    // Answers are short and the operator waits for them: a blocking send is fine here.
    const int flags = 0;
    for (size_t sent = 0; sent < answer.size();) {
      const ssize_t w = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL | flags);
      // EAGAIN loops again; any other failure, or a zero return, closes the client.
      if (w <= 0 && errno != EAGAIN) {
        done = true;
        break;
      }
      if (w > 0) sent += static_cast<size_t>(w);
    }
  }
  // A partial line longer than kMaxAdminLine closes the client, which bounds each client's buffer.
  if (pending.size() > kMaxAdminLine) done = true;
  if (done) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    adminClients_.erase(fd);
  }
}

std::vector<UserRecord> Service::Impl::users() { return users_->all(); }

// False when the user has no connection. Otherwise the Kicked message is queued before userGone
// runs and the connection is marked closing, and flush then pushes out what is queued.
bool Service::Impl::kick(UserId user) {
  Connection* c = connectionOf(user);
  if (c == nullptr) return false;
  send(*c, wire::Kicked{wire::KickReason::Admin});
  userGone(*c);
  c->closing = true;
  flush(*c);
  return true;
}

void Service::Impl::addFriends(UserId a, UserId b) {
  users_->addRequest(a, b, serverTime());
  users_->addRequest(b, a, serverTime());
  tellRelation(a, b);
  tellRelation(b, a);
}

// Entries ranked 1 through kDownloadEntries, that is 1000.
std::vector<lobby::StoredEntry> Service::Impl::boardEntries(lobby::BoardHandle board) {
  return store_->entriesByRank(board, 1, lobby::limits::kDownloadEntries);
}

std::optional<uint64_t> Service::Impl::fileSize(UserId user, std::string_view name) {
  auto f = store_->file(user, name);
  if (!f) return std::nullopt;
  return f->size();
}

std::vector<std::string> Service::Impl::unlockedAchievements(UserId user) {
  std::vector<std::string> names;
  for (const auto& [name, value] : lobby::LoadStats(*store_, user))
    if (value != 0 && lobby::KindOfStat(name) == lobby::StatKind::Achievement) names.push_back(name);
  return names;
}

bool Service::Impl::backup(const std::string& path) { return users_->backup(path); }

// Only the token's hash goes to the user store; its text is returned to the caller. seconds of 0
// or less gives expiry 0, meaning no end, and so does an end past UINT32_MAX: now 4,294,967,000
// plus 1,000 seconds gives 0. A number of 0 from addToken means failure.
std::optional<AdminOps::IssuedToken> Service::Impl::issueToken(int64_t uses, int64_t seconds) {
  lobby::wire::RegistrationToken token{};
  lobby::RandomBytes(token);
  const uint32_t now = serverTime();
  // An end past the clock's range is no end.
  const int64_t end = seconds > 0 ? int64_t{now} + seconds : 0;
  const uint32_t expires = end > int64_t{UINT32_MAX} ? 0 : static_cast<uint32_t>(end);
  const int64_t number = users_->addToken(HashToken(token), uses, expires, now);
  if (number == 0) return std::nullopt;
  return IssuedToken{lobby::wire::RegistrationTokenText(token), number};
}

// The offset is zeroed first, then offsetServerTime adds the difference between utcSeconds and
// serverTime() and tells every online user.
bool Service::Impl::setServerTime(uint32_t utcSeconds) {
  if (!options_.testMode) return false;
  timeOffset_ = 0;
  return offsetServerTime(int64_t{utcSeconds} - int64_t{serverTime()});
}

bool Service::Impl::offsetServerTime(int64_t seconds) {
  if (!options_.testMode) return false;
  timeOffset_ += seconds;
  // Every online connection gets TimeChanged carrying the new time.
  for (auto& [user, c] : online_) send(*c, wire::TimeChanged{serverTime()});
  return true;
}

bool Service::Impl::addBoard(const std::string& name) {
  if (!options_.testMode) return false;
  return testBoards_.add(name) != 0;
}

bool Service::Impl::setCloud(UserId user, bool enabled) {
  if (!options_.testMode) return false;
  users_->setCloud(user, enabled);
  // The connected user's cached record is updated too, as setQuota does for the quota.
  if (Connection* c = connectionOf(user)) c->record.cloudEnabled = enabled;
  return true;
}

bool Service::Impl::setQuota(UserId user, uint64_t bytes) {
  if (!options_.testMode) return false;
  users_->setQuota(user, bytes);
  if (Connection* c = connectionOf(user)) c->record.quota = bytes;
  return true;
}

bool Service::Impl::failNext(wire::MsgType request, int n) {
  if (!options_.testMode) return false;
  // Keyed by request type number; a later call replaces the earlier count.
  failNext_[static_cast<uint16_t>(request)] = n;
  return true;
}

bool Service::Impl::withholdAnswers(UserId user, int n, bool act) {
  if (!options_.testMode) return false;
  // Replaces any earlier setting for this user.
  withheld_[user] = {n, act};
  return true;
}

bool Service::Impl::blockUdp(bool blocked) {
  if (!options_.testMode) return false;
  udpBlocked_ = blocked;
  return true;
}

bool Service::Impl::invite(UserId from, UserId to, LobbyId lobby) {
  if (!options_.testMode) return false;
  Connection* target = connectionOf(to);
  Connection* sender = connectionOf(from);
  if (target == nullptr || sender == nullptr) return false;
  // Both users must be online; the invite carries the persona from the sender's live connection
  // record.
  send(*target, wire::Invited{lobby, from, sender->record.persona});
  return true;
}

}  // namespace vt::lobbyd
