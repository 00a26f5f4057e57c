// NetPlatform's calls: lobbies and their mirrors, search snapshots, tickets, leaderboards,
// statistics, cloud files as synchronous round trips bounded at 10 s, shared content, invitations
// and the server clock.
#include "platform/online/net/net_platform.h"

#include <algorithm>
#include <cstring>

#include "lobby/cloud.h"
#include "lobby/lobbies.h"
#include "lobby/search.h"
#include "platform/online/net/net_requests.h"

namespace vt::online::net {

namespace wire = lobby::wire;

namespace {
std::string_view Find(const lobby::KeyValues& kv, std::string_view key) { return lobby::FindValue(kv, key); }

// Sets a key in place (keys keep the order of their first set); false when it is new and the
// scope already holds `maxKeys`.
bool Put(lobby::KeyValues& kv, std::string_view key, std::string_view value, size_t maxKeys, bool& changed) {
  // Changes an existing key in place and reports whether its value differed; the key cap applies
  // only to new keys. For example, with maxKeys 2 and keys {a, b}, setting a again succeeds, while
  // setting c returns false and leaves `changed` untouched.
  for (auto& [k, v] : kv)
    if (k == key) {
      changed = v != value;
      v = value;
      return true;
    }
  if (kv.size() >= maxKeys) return false;
  kv.emplace_back(std::string(key), std::string(value));
  changed = true;
  return true;
}

}  // namespace

// The name is read under mirrorMutex_, the same lock that guards the other mirrors.
std::string NetPlatform::personaName() const {
  std::lock_guard<std::mutex> guard(mirrorMutex_);
  return acceptedName_;
}

std::string NetPlatform::personaNameOf(UserId user) const {
  std::lock_guard<std::mutex> guard(mirrorMutex_);
  // The local user is answered from acceptedName_. Other users come from names_, which search
  // results and board downloads fill; an unknown user gets an empty string.
  if (user == selfId_.load()) return acceptedName_;
  auto it = names_.find(user);
  return it == names_.end() ? std::string() : it->second;
}

// Falls back to local wall-clock seconds until the server time is known. After that it returns the
// server base plus whole seconds elapsed on Clock since the base was taken. For example, base 1000
// taken 30.9 s ago gives 1030, because duration_cast truncates.
uint32_t NetPlatform::serverTime() const {
  std::lock_guard<std::mutex> guard(timeMutex_);
  if (!serverKnown_) return static_cast<uint32_t>(std::time(nullptr));
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - serverBaseAt_).count();
  return serverBase_ + static_cast<uint32_t>(elapsed);
}

// Lobbies ---------------------------------------------------------------------------------------

CallHandle NetPlatform::create(int32_t maxMembers, CallResult<LobbyCreated>& result) {
  // A member limit out of range sends nothing and returns handle 0, leaving `result` untouched.
  if (maxMembers < lobby::limits::kMinMembers || maxMembers > lobby::limits::kMaxMembers) return 0;
  // The id is read before the request, so the mirror records the user who asked even if selfId_
  // changes before the reply.
  const UserId self = selfId_.load();
  return call<wire::LobbyCreate, LobbyCreated>(
      wire::LobbyCreate{maxMembers}, timing::kLobbyCall, result,
      [this, self, maxMembers](const wire::LobbyCreate::Reply& r) {
        // On success the mirror starts with this user as owner and sole member and with no lobby
        // data until the service reports some.
        if (r.result == Result::Ok) {
          std::lock_guard<std::mutex> guard(mirrorMutex_);
          LobbyMirror& m = joined_[r.lobby];
          m.owner = self;
          m.memberLimit = maxMembers;
          m.members = {self};
        }
        return LobbyCreated{r.result, r.lobby};
      },
      [](Result reason) {
        // A transport failure or timeout carries its reason with lobby id 0.
        return LobbyCreated{reason, 0};
      },
      // Nobody will learn the id of a lobby whose creation was abandoned: leave it at once.
      [this](const LobbyCreated& e) {
        // The third handler gets the mapped event of a call whose result was abandoned; only a
        // successful creation has anything to undo.
        if (e.result == Result::Ok) leave(e.lobby);
      });
}

CallHandle NetPlatform::join(LobbyId lobby, CallResult<LobbyEntered>& result) {
  return call<wire::LobbyJoin, LobbyEntered>(
      wire::LobbyJoin{lobby}, timing::kLobbyCall, result,
      [this](const wire::LobbyJoin::Reply& r) {
        if (r.response == JoinResponse::Success) {
          std::lock_guard<std::mutex> guard(mirrorMutex_);
          // joined_[r.lobby] may reuse an existing entry, so closed is reset and the roster and
          // data are overwritten from the reply.
          LobbyMirror& m = joined_[r.lobby];
          m.owner = r.owner;
          m.closed = false;
          m.memberLimit = r.memberLimit;
          m.members = r.members;
          m.data = r.data;
        }
        return LobbyEntered{r.lobby, r.response};
      },
      [lobby](Result) {
        // Any failure to get an answer is reported as JoinResponse::Error for the lobby that was
        // asked for.
        return LobbyEntered{lobby, JoinResponse::Error};
      },
      [this](const LobbyEntered& e) {
        // A join whose result nobody will collect is left again so the service does not keep this
        // user in it.
        if (e.response == JoinResponse::Success) leave(e.lobby);
      });
}

void NetPlatform::leave(LobbyId lobby) {
  {
    std::lock_guard<std::mutex> guard(mirrorMutex_);
    // Invitations are forgotten even when the lobby is not in joined_. The mirror erase decides
    // whether a leave is sent, so a second leave for the same lobby sends nothing.
    forgetInvitations(lobby);
    if (joined_.erase(lobby) == 0) return;
  }
  // The request is sent after the lock is released; it is fire-and-forget, with the reply and any
  // failure ignored.
  request(
      wire::LobbyLeave{lobby}, timing::kLobbyCall, [](std::span<const uint8_t>) {}, [](Result) {});
}

UserId NetPlatform::owner(LobbyId lobby) const {
  std::lock_guard<std::mutex> guard(mirrorMutex_);
  auto it = joined_.find(lobby);
  // A joined lobby's mirror wins over a search snapshot. A closed lobby reports no owner (0), as
  // does a lobby that is neither joined nor in the last search.
  if (it != joined_.end()) return it->second.closed ? 0 : it->second.owner;
  auto s = snapshots_.find(lobby);
  return s == snapshots_.end() ? 0 : s->second.owner;
}

bool NetPlatform::ownerLost(LobbyId lobby) const {
  std::lock_guard<std::mutex> guard(mirrorMutex_);
  auto it = joined_.find(lobby);
  // Only joined lobbies can report a lost owner; anything else gives false.
  return it != joined_.end() && it->second.ownerLost;
}

// Takes no lock itself: callers must hold mirrorMutex_, and the returned pointer is only valid
// while they do.
const lobby::KeyValues* NetPlatform::lobbyData(LobbyId lobby) const {
  auto it = joined_.find(lobby);
  if (it != joined_.end()) return &it->second.data;
  auto s = snapshots_.find(lobby);
  return s == snapshots_.end() ? nullptr : &s->second.data;
}

bool NetPlatform::setData(LobbyId lobby, std::string_view key, std::string_view value) {
  // Only the owner of an open, joined lobby may write, and only while logged on with a valid key
  // and value.
  if (!loggedOn_.load() || !lobby::IsValidLobbyKey(key) || !lobby::IsValidLobbyValue(value)) return false;
  bool changed = false;
  {
    std::lock_guard<std::mutex> guard(mirrorMutex_);
    auto it = joined_.find(lobby);
    if (it == joined_.end() || it->second.closed || it->second.owner != selfId_.load()) return false;
    // The change is made on a copy, so a key-cap or rate-limit refusal leaves the mirror as it
    // was.
    lobby::KeyValues copy = it->second.data;
    if (!Put(copy, key, value, lobby::limits::kLobbyKeys, changed)) return false;
    // The rate check comes after Put, so a refused new key costs no rate budget. Rewriting an
    // identical value still uses one.
    if (!rates_.allow(lobby::UserRateLimits::LobbyWrite, MicrosNow())) return false;
    it->second.data = std::move(copy);
    if (!changed) return true;  // the same value: nothing to tell anyone
    // Counts writes sent and not yet answered; done() brings it back down.
    ++it->second.writesInFlight;
  }
  // The lobby is looked up again because it may have been left before the reply. The count never
  // drops below zero.
  auto done = [this, lobby] {
    std::lock_guard<std::mutex> guard(mirrorMutex_);
    auto it = joined_.find(lobby);
    if (it != joined_.end() && it->second.writesInFlight > 0) --it->second.writesInFlight;
  };
  wire::LobbySetData m;
  m.lobby = lobby;
  m.key = std::string(key);
  m.value = std::string(value);
  // If the request could not be sent, no handler will run, so the count is undone here. The local
  // mirror keeps the new value and the call still returns true.
  if (!request(
          m, timing::kLobbyCall, [done](std::span<const uint8_t>) { done(); }, [done](Result) { done(); }))
    done();
  return true;
}

std::string NetPlatform::data(LobbyId lobby, std::string_view key) const {
  std::lock_guard<std::mutex> guard(mirrorMutex_);
  const lobby::KeyValues* kv = lobbyData(lobby);
  // A lobby that is neither joined nor in the last search yields an empty string.
  return kv == nullptr ? std::string() : std::string(Find(*kv, key));
}

int32_t NetPlatform::dataCount(LobbyId lobby) const {
  std::lock_guard<std::mutex> guard(mirrorMutex_);
  const lobby::KeyValues* kv = lobbyData(lobby);
  return kv == nullptr ? 0 : static_cast<int32_t>(kv->size());
}

bool NetPlatform::dataByIndex(LobbyId lobby, int32_t index, std::string& key, std::string& value) const {
  std::lock_guard<std::mutex> guard(mirrorMutex_);
  const lobby::KeyValues* kv = lobbyData(lobby);
  // Indexes follow the order in which keys were first set, as Put appends new keys at the end.
  if (kv == nullptr || index < 0 || static_cast<size_t>(index) >= kv->size()) return false;
  key = (*kv)[static_cast<size_t>(index)].first;
  value = (*kv)[static_cast<size_t>(index)].second;
  return true;
}

bool NetPlatform::setMemberData(LobbyId lobby, std::string_view key, std::string_view value) {
  // Unlike setData, no owner or closed check applies: any joined member writes its own entry,
  // keyed by its own id, under the smaller kMemberKeys cap.
  if (!loggedOn_.load() || !lobby::IsValidLobbyKey(key) || !lobby::IsValidLobbyValue(value)) return false;
  const UserId self = selfId_.load();
  bool changed = false;
  {
    std::lock_guard<std::mutex> guard(mirrorMutex_);
    auto it = joined_.find(lobby);
    if (it == joined_.end()) return false;
    // operator[] creates an empty entry for this user if there is none yet, so the copy starts
    // from nothing.
    lobby::KeyValues copy = it->second.memberData[self];
    if (!Put(copy, key, value, lobby::limits::kMemberKeys, changed)) return false;
    if (!rates_.allow(lobby::UserRateLimits::LobbyWrite, MicrosNow())) return false;
    it->second.memberData[self] = std::move(copy);
    if (!changed) return true;
    ++it->second.writesInFlight;
  }
  auto done = [this, lobby] {
    std::lock_guard<std::mutex> guard(mirrorMutex_);
    auto it = joined_.find(lobby);
    if (it != joined_.end() && it->second.writesInFlight > 0) --it->second.writesInFlight;
  };
  wire::LobbySetMemberData m;
  m.lobby = lobby;
  m.key = std::string(key);
  m.value = std::string(value);
  if (!request(
          m, timing::kLobbyCall, [done](std::span<const uint8_t>) { done(); }, [done](Result) { done(); }))
    done();
  return true;
}

std::string NetPlatform::memberData(LobbyId lobby, UserId member, std::string_view key) const {
  std::lock_guard<std::mutex> guard(mirrorMutex_);
  auto it = joined_.find(lobby);
  // Member data is mirrored only for joined lobbies; search snapshots carry none.
  if (it == joined_.end()) return {};
  auto m = it->second.memberData.find(member);
  return m == it->second.memberData.end() ? std::string() : std::string(Find(m->second, key));
}

int32_t NetPlatform::memberCount(LobbyId lobby) const {
  std::lock_guard<std::mutex> guard(mirrorMutex_);
  auto it = joined_.find(lobby);
  // A joined lobby counts its roster; otherwise the count comes from the last search's snapshot,
  // or 0.
  if (it != joined_.end()) return static_cast<int32_t>(it->second.members.size());
  auto s = snapshots_.find(lobby);
  return s == snapshots_.end() ? 0 : s->second.memberCount;
}

UserId NetPlatform::memberByIndex(LobbyId lobby, int32_t index) const {
  std::lock_guard<std::mutex> guard(mirrorMutex_);
  auto it = joined_.find(lobby);
  // The roster is only known for joined lobbies. Any other lobby or an out-of-range index gives
  // user 0.
  if (it == joined_.end() || index < 0 || static_cast<size_t>(index) >= it->second.members.size()) return 0;
  return it->second.members[static_cast<size_t>(index)];
}

bool NetPlatform::isMember(LobbyId lobby, UserId user) const {
  // Id 0 stands for "no user" throughout these mirrors, so it is never reported as a member.
  if (user == 0) return false;
  std::lock_guard<std::mutex> guard(mirrorMutex_);
  auto it = joined_.find(lobby);
  return it != joined_.end() &&
         std::find(it->second.members.begin(), it->second.members.end(), user) != it->second.members.end();
}

CallHandle NetPlatform::search(const LobbyQuery& query, CallResult<LobbyMatchList>& result) {
  // An invalid query sends nothing and returns handle 0.
  if (!lobby::IsValidQuery(query)) return 0;
  return call<wire::LobbySearch, LobbyMatchList>(
      wire::LobbySearch{query}, timing::kLobbyCall, result,
      [this](const wire::LobbySearch::Reply& r) {
        if (r.result == Result::Ok) {
          // Kept until the next search completes.
          std::lock_guard<std::mutex> guard(mirrorMutex_);
          // A successful search replaces every snapshot, so lobbies from an earlier search are no
          // longer answerable. A failed search keeps the previous set. Owner names are merged into
          // names_ and never cleared here.
          snapshots_.clear();
          for (const LobbySnapshot& s : r.lobbies) snapshots_[s.lobby] = s;
          for (const auto& [user, name] : r.ownerNames) names_[user] = name;
        }
        return LobbyMatchList{r.result, r.lobbies};
      },
      [](Result reason) {
        return LobbyMatchList{reason, {}};
      });
}

// Auth ------------------------------------------------------------------------------------------

TicketIssued NetPlatform::getTicket(std::span<uint8_t> buffer) {
  // The buffer must hold a full kTicketBytes even if the ticket turns out shorter. Any shortfall
  // returns an empty TicketIssued.
  if (buffer.size() < lobby::limits::kTicketBytes) return {};
  // Blocks the calling thread for at most the file-call bound.
  const auto r = roundTrip(wire::TicketIssue{}, timing::kFileCall);
  // A reply with handle 0 counts as no ticket. The returned size is the ticket's own length, not
  // the buffer's.
  if (!r || r->handle == 0 || r->ticket.size() > buffer.size()) return {};
  std::memcpy(buffer.data(), r->ticket.data(), r->ticket.size());
  return {r->handle, static_cast<uint32_t>(r->ticket.size())};
}

void NetPlatform::cancelTicket(TicketHandle handle) {
  // Fire-and-forget: the reply and any failure are ignored.
  request(
      wire::TicketCancel{handle}, timing::kLobbyCall, [](std::span<const uint8_t>) {}, [](Result) {});
}

BeginSessionResult NetPlatform::beginSession(std::span<const uint8_t> ticket, UserId claimed) {
  wire::TicketBegin m;
  // The ticket bytes are copied into the message, so the caller's span need not outlive the call.
  m.ticket.assign(ticket.begin(), ticket.end());
  m.claimed = claimed;
  {
    // Registered before the request goes, so a verdict that comes at once finds it.
    std::lock_guard<std::mutex> guard(mirrorMutex_);
    verdictsDue_[claimed] = AnswerBound::From(Clock::now(), timing::kVerdict);
  }
  const auto r = roundTrip(m, timing::kFileCall);
  // On Ok the verdict deadline registered above stays in place.
  if (r && r->result == BeginSessionResult::Ok) return BeginSessionResult::Ok;
  std::lock_guard<std::mutex> guard(mirrorMutex_);
  // When the service answered with a refusal, its reason is returned and no verdict is awaited.
  if (r) {
    verdictsDue_.erase(claimed);
    return r->result;
  }
  // No answer from the service: the session stands and its verdict will be "no answer" at the
  // bound, so the host never waits for one that cannot come.
  if (ticket.size() != lobby::limits::kTicketBytes) {
    verdictsDue_.erase(claimed);
    return BeginSessionResult::InvalidTicket;
  }
  return BeginSessionResult::Ok;
}

void NetPlatform::endSession(UserId user) {
  {
    std::lock_guard<std::mutex> guard(mirrorMutex_);
    // The pending verdict deadline is dropped before the end is sent. It works whether or not a
    // session was begun for this user.
    verdictsDue_.erase(user);
  }
  request(
      wire::TicketEnd{user}, timing::kLobbyCall, [](std::span<const uint8_t>) {}, [](Result) {});
}

// Boards ----------------------------------------------------------------------------------------

CallHandle NetPlatform::find(std::string_view name, CallResult<BoardFound>& result) {
  return call<wire::BoardFind, BoardFound>(
      wire::BoardFind{std::string(name)}, timing::kBoardCall, result,
      [](const wire::BoardFind::Reply& r) {
        // The board handle and found flag come straight from the reply.
        return BoardFound{r.board, r.found};
      },
      [](Result) {
        // A failure reports board 0, not found, just as a failed lookup would.
        return BoardFound{0, false};
      });
}

CallHandle NetPlatform::upload(BoardHandle board, UploadMethod method, int32_t score,
                               std::span<const int32_t> details, CallResult<ScoreUploaded>& result) {
  // Board 0 or more details than kBoardDetails sends nothing and returns handle 0.
  if (board == 0 || details.size() > static_cast<size_t>(lobby::limits::kBoardDetails)) return 0;
  wire::BoardUpload m;
  m.board = board;
  m.method = method;
  m.score = score;
  m.details.assign(details.begin(), details.end());
  return call<wire::BoardUpload, ScoreUploaded>(
      m, timing::kBoardCall, result,
      [](const wire::BoardUpload::Reply& r) {
        return ScoreUploaded{r.success, r.board, r.score, r.changed, r.newRank, r.previousRank};
      },
      [board, score](Result) { return ScoreUploaded{false, board, score, false, 0, 0}; });
}

CallHandle NetPlatform::download(BoardHandle board, DownloadKind kind, int32_t start, int32_t end,
                                 CallResult<ScoresDownloaded>& result) {
  if (board == 0) return 0;
  return call<wire::BoardDownload, ScoresDownloaded>(
      wire::BoardDownload{board, kind, start, end}, timing::kBoardCall, result,
      [this](const wire::BoardDownload::Reply& r) {
        std::lock_guard<std::mutex> guard(mirrorMutex_);
        // The total is cached only from a successful reply. Names are taken from any entry that
        // carries one, replacing earlier names for that user.
        if (r.success) entryCounts_[r.board] = r.total;
        for (const lobby::BoardEntry& e : r.entries)
          if (!e.personaName.empty()) names_[e.user] = e.personaName;
        return ScoresDownloaded{r.success, r.board, r.total, r.entries};
      },
      [board](Result) {
        return ScoresDownloaded{false, board, 0, {}};
      });
}

int32_t NetPlatform::entryCount(BoardHandle board) const {
  std::lock_guard<std::mutex> guard(mirrorMutex_);
  auto it = entryCounts_.find(board);
  // Reports 0 until a download for this board has succeeded.
  return it == entryCounts_.end() ? 0 : it->second;
}

CallHandle NetPlatform::attachUgc(BoardHandle board, UgcHandle ugc, CallResult<UgcAttached>& result) {
  // Only the board is checked; the ugc handle is passed through as given.
  if (board == 0) return 0;
  return call<wire::BoardAttachUgc, UgcAttached>(
      wire::BoardAttachUgc{board, ugc}, timing::kBoardCall, result,
      [](const wire::BoardAttachUgc::Reply& r) {
        return UgcAttached{r.result, r.board, r.ugc};
      },
      [board, ugc](Result reason) {
        return UgcAttached{reason, board, ugc};
      });
}

// Stats -----------------------------------------------------------------------------------------

bool NetPlatform::requestCurrent() {
  // The dispatcher pointer is captured so the handlers can post the completion event without going
  // through this object.
  Dispatcher* d = &dispatcher();
  return request(
      wire::StatsRequest{}, timing::kBoardCall,
      [this, d](std::span<const uint8_t> payload) {
        const auto r = wire::DecodePayload<wire::StatsRequest::Reply>(payload);
        // A reply that cannot be decoded counts as Result::Fail.
        const Result result = r ? r->result : Result::Fail;
        if (r && r->result == Result::Ok) {
          std::lock_guard<std::mutex> guard(mirrorMutex_);
          // A successful fetch replaces every value and discards local changes not yet stored; it
          // also opens the stats for reading and writing.
          stats_.clear();
          for (const auto& [name, value] : r->values) stats_[name] = value;
          statsChangedFor_.clear();
          statsReceived_ = true;
        }
        // A StatsReceived event is posted for every outcome, whether success, refusal or
        // undecodable reply.
        d->post(Queue::Client, StatsReceived{lobby::kAppId, result});
      },
      [d](Result reason) {
        d->post(Queue::Client, StatsReceived{lobby::kAppId, reason});
      });
}

bool NetPlatform::getStat(std::string_view name, int32_t& value) const {
  const lobby::StatKind kind = lobby::KindOfStat(name);
  // Names of no known kind and achievement names are refused here; achievements go through
  // getAchievement.
  if (kind == lobby::StatKind::None || kind == lobby::StatKind::Achievement) return false;
  std::lock_guard<std::mutex> guard(mirrorMutex_);
  // Nothing can be read before the first successful requestCurrent. After it, a stat the service
  // did not send reads as 0 and still returns true.
  if (!statsReceived_) return false;
  auto it = stats_.find(name);
  value = it == stats_.end() ? 0 : it->second;
  return true;
}

bool NetPlatform::setStat(std::string_view name, int32_t value) {
  const lobby::StatKind kind = lobby::KindOfStat(name);
  if (kind == lobby::StatKind::None || kind == lobby::StatKind::Achievement) return false;
  std::lock_guard<std::mutex> guard(mirrorMutex_);
  if (!statsReceived_) return false;
  // Only the local copy changes. The tag records which store() will carry the change: the next one
  // to be sent.
  stats_[std::string(name)] = value;
  statsChangedFor_[std::string(name)] = nextStatsStore_;
  return true;
}

bool NetPlatform::getAchievement(std::string_view name, bool& achieved) const {
  if (lobby::KindOfStat(name) != lobby::StatKind::Achievement) return false;
  std::lock_guard<std::mutex> guard(mirrorMutex_);
  if (!statsReceived_) return false;
  auto it = stats_.find(name);
  // Any nonzero stored value counts as achieved; a missing one does not.
  achieved = it != stats_.end() && it->second != 0;
  return true;
}

bool NetPlatform::setAchievement(std::string_view name) {
  if (lobby::KindOfStat(name) != lobby::StatKind::Achievement) return false;
  std::lock_guard<std::mutex> guard(mirrorMutex_);
  if (!statsReceived_) return false;
  // Achievements are stored as 1, and nothing here sets one back to 0.
  stats_[std::string(name)] = 1;
  statsChangedFor_[std::string(name)] = nextStatsStore_;
  return true;
}

bool NetPlatform::store() {
  wire::StatsStore m;
  uint64_t serial = 0;
  {
    std::lock_guard<std::mutex> guard(mirrorMutex_);
    if (!statsReceived_) return false;
    // Every stat is sent, not just the changed ones.
    m.values.assign(stats_.begin(), stats_.end());
    // What is set from here on is the next store's.
    serial = nextStatsStore_++;
  }
  Dispatcher* d = &dispatcher();
  return request(
      m, timing::kBoardCall,
      [this, d, serial](std::span<const uint8_t> payload) {
        const auto r = wire::DecodePayload<wire::StatsStore::Reply>(payload);
        const Result result = r ? r->result : Result::Fail;
        // A reverted store is applied like a success, so the service's value replaces the local
        // one.
        if (r && (r->result == Result::Ok || r->result == Result::StatsReverted)) {
          // The service's values (a reverted one as the service kept it), but for what was set
          // here after this store left: a later store carries those.
          std::lock_guard<std::mutex> guard(mirrorMutex_);
          lobby::StatValues values(r->values.begin(), r->values.end());
          // Continuing the example, the reply to store 3 erases x's tag (3 is not above 3) and x
          // takes the service's value. It keeps y's tag and local value for store 4.
          for (auto it = statsChangedFor_.begin(); it != statsChangedFor_.end();) {
            if (it->second > serial) {
              values[it->first] = stats_[it->first];
              ++it;
            } else {
              it = statsChangedFor_.erase(it);
            }
          }
          // stats_ is replaced outright, so a stat missing from the reply and not set since reads
          // as 0 afterwards.
          stats_ = std::move(values);
        }
        d->post(Queue::Client, StatsStored{lobby::kAppId, result});
      },
      [d](Result reason) {
        d->post(Queue::Client, StatsStored{lobby::kAppId, reason});
      });
}

// Cloud -----------------------------------------------------------------------------------------

bool NetPlatform::write(std::string_view name, std::span<const uint8_t> bytes) {
  // An empty file, an oversized one, a bad name or an account without cloud storage is refused
  // before anything is sent.
  if (!lobby::IsValidFileName(name) || bytes.empty() || bytes.size() > lobby::limits::kMaxFileBytes ||
      !cloudEnabledForAccount())
    return false;
  // One bound for the whole file; the service replaces it only when every chunk arrived, so a
  // write cut short leaves the old content.
  const CallBound bound = callBound(timing::kFileCall);
  size_t offset = 0;
  while (offset < bytes.size()) {
    // For example, with a chunk limit of 1024, a 2500-byte file goes as three requests at offsets
    // 0, 1024 and 2048, each stating the same total of 2500.
    const size_t n = std::min(bytes.size() - offset, wire::kMaxChunkBytes);
    wire::FileWrite m;
    m.name = std::string(name);
    m.offset = static_cast<uint32_t>(offset);
    m.total = static_cast<uint32_t>(bytes.size());
    m.chunk.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                   bytes.begin() + static_cast<std::ptrdiff_t>(offset + n));
    // Each chunk waits only for what is left of the shared bound.
    const auto r = roundTrip(m, boundNow(bound));
    // The first chunk that fails or is not acknowledged ends the write with false.
    if (!r || !r->ok) return false;
    offset += n;
  }
  return true;
}

int32_t NetPlatform::read(std::string_view name, std::span<uint8_t> buffer) {
  // Any failure, including a missing file, returns 0, which is also what an empty read returns.
  if (!lobby::IsValidFileName(name) || !cloudEnabledForAccount()) return 0;
  const CallBound bound = callBound(timing::kFileCall);
  size_t got = 0;
  for (;;) {
    wire::FileRead m;
    m.name = std::string(name);
    m.offset = static_cast<uint32_t>(got);
    // Each request asks for no more than the buffer's remaining space or the chunk limit,
    // whichever is smaller.
    m.maxBytes = static_cast<uint32_t>(std::min(buffer.size() - got, wire::kMaxChunkBytes));
    const auto r = roundTrip(m, boundNow(bound));
    // The reply must continue exactly where the last chunk ended and fit the remaining space, or
    // the whole read yields 0.
    if (!r || !r->found || r->offset != got || r->chunk.size() > buffer.size() - got) return 0;
    std::memcpy(buffer.data() + got, r->chunk.data(), r->chunk.size());
    got += r->chunk.size();
    // Always from the start: min(size, capacity) bytes.
    if (got >= std::min<size_t>(r->total, buffer.size()) || r->chunk.empty()) break;
  }
  return static_cast<int32_t>(got);
}

bool NetPlatform::remove(std::string_view name) {
  if (!lobby::IsValidFileName(name) || !cloudEnabledForAccount()) return false;
  // Blocks until the service answers or the file-call bound passes; no answer counts as failure.
  const auto r = roundTrip(wire::FileRemove{std::string(name)}, timing::kFileCall);
  return r && r->ok;
}

bool NetPlatform::exists(std::string_view name) {
  if (!lobby::IsValidFileName(name) || !cloudEnabledForAccount()) return false;
  const auto r = roundTrip(wire::FileStat{std::string(name)}, timing::kFileCall);
  return r && r->exists;
}

int32_t NetPlatform::size(std::string_view name) {
  if (!lobby::IsValidFileName(name) || !cloudEnabledForAccount()) return -1;
  const auto r = roundTrip(wire::FileStat{std::string(name)}, timing::kFileCall);
  if (!r) return -1;
  // -1 means the question could not be asked or answered. A missing file reports 0, the same as an
  // empty one.
  return r->exists ? static_cast<int32_t>(r->size) : 0;
}

bool NetPlatform::quota(uint64_t& total, uint64_t& available) {
  // The outputs are zeroed first, so every failing path leaves them at 0.
  total = available = 0;
  if (!cloudEnabledForAccount()) return false;
  const auto r = roundTrip(wire::FileQuota{}, timing::kFileCall);
  if (!r || !r->ok) return false;
  total = r->total;
  available = r->available;
  return true;
}

CallHandle NetPlatform::share(std::string_view name, CallResult<FileShared>& result) {
  // Only the name is checked; cloud availability is not tested before sharing.
  if (!lobby::IsValidFileName(name)) return 0;
  return call<wire::FileShare, FileShared>(
      wire::FileShare{std::string(name)}, timing::kShareCall, result,
      [](const wire::FileShare::Reply& r) {
        return FileShared{r.result, r.ugc};
      },
      [](Result reason) {
        return FileShared{reason, 0};
      });
}

CallHandle NetPlatform::download(UgcHandle ugc, int32_t, CallResult<UgcDownloaded>& result) {
  // Handles 0 and all-ones are refused, as is a call made while logged off. The second argument is
  // ignored.
  if (ugc == 0 || ugc == ~UgcHandle{0} || !loggedOn_.load()) return 0;
  // The content comes in chunks, each its own request; the call completes with the last one or
  // fails with the first that fails, within one bound for the whole download.
  const CallHandle handle = dispatcher().bind(result);
  struct Progress {
    std::vector<uint8_t> bytes;
    CallBound bound;
  };
  // The received bytes and the single bound are shared by every chunk's handler.
  auto progress = std::make_shared<Progress>();
  progress->bound = callBound(timing::kShareCall);
  Dispatcher* d = &dispatcher();
  const uint64_t serial = markCall();
  // Every failure, at any chunk, completes the call through completeAfterMark with the serial
  // taken above and no bytes.
  auto fail = [this, d, handle, ugc, serial](Result reason) {
    completeAfterMark(serial, [d, handle, ugc, reason] {
      d->complete(handle, UgcDownloaded{reason, ugc, 0, 0, {}});
    });
  };
  auto next = std::make_shared<std::function<bool(uint32_t)>>();
  // The chain holds itself only weakly, so it does not own itself. Once no reply handler holds it,
  // it is freed.
  std::weak_ptr<std::function<bool(uint32_t)>> weak = next;
  *next = [this, d, handle, ugc, serial, progress, fail, weak](uint32_t offset) -> bool {
    // The pending request's handler holds the chain while a chunk is on its way.
    auto self = weak.lock();
    auto onReply = [this, d, handle, ugc, serial, progress, fail, self](std::span<const uint8_t> payload) {
      const auto r = wire::DecodePayload<wire::UgcDownload::Reply>(payload);
      if (!r) return fail(Result::Fail);
      if (r->result != Result::Ok) return fail(r->result);
      // A chunk that does not start where the previous one ended, or that would pass the stated
      // total, fails the download.
      if (r->offset != progress->bytes.size() || progress->bytes.size() + r->chunk.size() > r->total)
        return fail(Result::Fail);
      progress->bytes.insert(progress->bytes.end(), r->chunk.begin(), r->chunk.end());
      if (progress->bytes.size() < r->total && !r->chunk.empty()) {
        // If the next chunk cannot be sent, the download fails with NoConnection.
        if (!(*self)(static_cast<uint32_t>(progress->bytes.size()))) fail(Result::NoConnection);
        return;
      }
      {
        std::lock_guard<std::mutex> guard(sharedMutex_);
        // The assembled bytes replace any earlier copy for this handle, ready for readShared.
        downloaded_[ugc] = progress->bytes;
      }
      UgcDownloaded done{Result::Ok, ugc, static_cast<int32_t>(r->total), r->owner, r->name};
      completeAfterMark(serial, [d, handle, done] { d->complete(handle, done); });
    };
    return request(wire::UgcDownload{ugc, offset}, boundNow(progress->bound), onReply, fail);
  };
  // When even the first chunk cannot be sent, the bound result is cancelled and handle 0 tells the
  // caller nothing is pending.
  if (!(*next)(0)) {
    result.cancel();
    return 0;
  }
  return handle;
}

int32_t NetPlatform::readShared(UgcHandle ugc, std::span<uint8_t> buffer, uint32_t offset, bool closeAfter) {
  std::lock_guard<std::mutex> guard(sharedMutex_);
  auto it = downloaded_.find(ugc);
  // Content not downloaded, or already closed, reads as 0 bytes.
  if (it == downloaded_.end()) return 0;
  const int32_t n = lobby::ReadSharedBytes(it->second, buffer, offset);
  // With closeAfter, the whole stored copy is dropped after this read, so later reads return 0.
  if (closeAfter) downloaded_.erase(it);
  return n;
}

// Overlay ---------------------------------------------------------------------------------------

bool NetPlatform::chooseInvitee(UserId to) {
  // The lobby is the one last passed to showInviteOverlay; 0 means no invite panel was opened.
  const LobbyId lobby = inviteLobby_.load();
  if (lobby == 0) return false;
  // Blocks for at most the file-call bound, unlike invite(), which reports through a CallResult.
  const auto r = roundTrip(wire::Invite{to, lobby}, timing::kFileCall);
  if (r && r->ok) noteInvited(lobby, to);
  return r && r->ok;
}

void NetPlatform::noteInvited(LobbyId lobby, UserId user) {
  std::lock_guard<std::mutex> guard(mirrorMutex_);
  // An answer that comes after the lobby was left or closed adds nothing to forget later.
  auto it = joined_.find(lobby);
  if (it != joined_.end() && !it->second.closed) invited_.insert({lobby, user});
}

void NetPlatform::forgetInvitations(LobbyId lobby) {
  // Takes no lock: the caller must hold mirrorMutex_, as leave does.
  std::erase_if(invited_, [lobby](const std::pair<LobbyId, UserId>& entry) { return entry.first == lobby; });
}

bool NetPlatform::invited(LobbyId lobby, UserId user) const {
  std::lock_guard<std::mutex> guard(mirrorMutex_);
  return invited_.count({lobby, user}) != 0;
}

// Friends ---------------------------------------------------------------------------------------

CallHandle NetPlatform::call(Friends::Call what, UserId user, CallResult<FriendCallDone>& result) {
  // Each friend message type gets the same mappers. The outer result is Ok whenever the service
  // answered, and its verdict travels in the third field.
  auto send = [&](auto message) {
    message.user = user;
    using M = decltype(message);
    return this->template call<M, FriendCallDone>(
        message, timing::kLobbyCall, result,
        [user](const wire::FriendRequest::Reply& r) {
          return FriendCallDone{Result::Ok, user, r.result};
        },
        [user](Result reason) {
          // A call that got no answer reports UnknownUser beside the transport reason.
          return FriendCallDone{reason, user, FriendResult::UnknownUser};
        },
        {});
  };
  switch (what) {
    case Friends::Call::Request:
      return send(wire::FriendRequest{});
    case Friends::Call::Accept:
      return send(wire::FriendAccept{});
    case Friends::Call::Decline:
      return send(wire::FriendDecline{});
    case Friends::Call::Remove:
      return send(wire::FriendRemove{});
  }
  // Reached only for a value outside the enumerated calls; nothing is sent.
  return 0;
}

std::vector<FriendInfo> NetPlatform::list() const {
  std::vector<FriendInfo> out;
  {
    std::lock_guard<std::mutex> guard(mirrorMutex_);
    // Entries are copied under the lock and sorted after it is released.
    for (const auto& [user, info] : friends_) out.push_back(info);
  }
  // Friends who are online rank 0 and offline friends 1. Incoming requests rank 2 and every other
  // relation 3. The stable sort keeps friends_ iteration order within a rank.
  auto rank = [](const FriendInfo& f) {
    if (f.relation == FriendRelation::Friend) return f.presence != Presence::Offline ? 0 : 1;
    return f.relation == FriendRelation::RequestIn ? 2 : 3;
  };
  std::stable_sort(out.begin(), out.end(),
                   [&](const FriendInfo& a, const FriendInfo& b) { return rank(a) < rank(b); });
  return out;
}

int32_t NetPlatform::captureDeviceCount() {
  // A scripted microphone always reports exactly one device, whatever hardware is present.
  return options_.scriptedMicrophone ? 1 : captureDevices_.count();
}

void NetPlatform::showInviteOverlay(LobbyId lobby) {
  // The lobby is remembered before the panel is asked for, so chooseInvitee and invite called from
  // the panel find it.
  inviteLobby_.store(lobby);
  dispatcher().post(Queue::Client, PanelRequested{PanelRequested::Kind::Invite, lobby, 0});
}

void NetPlatform::showStatsOverlay(UserId user) {
  dispatcher().post(Queue::Client, PanelRequested{PanelRequested::Kind::Player, 0, user});
}

CallHandle NetPlatform::invite(UserId to, CallResult<InviteSent>& result) {
  const LobbyId lobby = inviteLobby_.load();
  if (lobby == 0) return 0;
  // The reply's ok flag decides whether the invitation is recorded. A reply always reports
  // Result::Ok, with acceptance in the last field.
  return this->template call<wire::Invite, InviteSent>(
      wire::Invite{to, lobby}, timing::kLobbyCall, result,
      [this, to, lobby](const wire::Invite::Reply& r) {
        if (r.ok) noteInvited(lobby, to);
        return InviteSent{Result::Ok, to, r.ok};
      },
      [to](Result reason) {
        return InviteSent{reason, to, false};
      },
      {});
}

}  // namespace vt::online::net
