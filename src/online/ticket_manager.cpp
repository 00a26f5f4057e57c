// The ticket exchange between the members of a room.
#include "online/ticket_manager.h"

#include <array>
#include <span>
#include <vector>

#include "platform/online/online_context.h"

namespace {

// Where 62 and 63 are posted: the local session server, reached through the loopback.
constexpr NetAddress kLoopback{kNetLoopbackUserId, kNetChannel, 0};

// Null when no context is current. The manager then runs without a platform and skips every
// platform call.
vt::online::Platform* ContextPlatform() {
  vt::online::OnlineContext* context = vt::online::CurrentContext();
  return context != nullptr ? &context->platform() : nullptr;
}

}  // namespace

SteamNetworkTicketManager::SteamNetworkTicketManager(vt::online::Platform* platform)
    : platform_(platform != nullptr ? platform : ContextPlatform()) {
  // Without a platform no subscription is made. OnVerdict is then never reached, so
  // responseReceived is set only by End's shortcuts.
  if (platform_ != nullptr)
    verdicts_ = platform_->subscribe<vt::online::TicketVerdict>(
        [this](const vt::online::TicketVerdict& v) { OnVerdict(v); });
}

SteamNetworkTicketManager::~SteamNetworkTicketManager() = default;

// 0 without a platform, so SenderOf maps local messages to 0 as well.
uint64_t SteamNetworkTicketManager::OwnId() const {
  return platform_ != nullptr ? platform_->identity().selfId() : 0;
}

uint64_t SteamNetworkTicketManager::SenderOf(const NetAddress& from) const {
  return IsLocalNetAddress(from) ? OwnId() : from.userId;
}

void SteamNetworkTicketManager::Begin(int toSelf) {
  // The guard holds until OnVerdictFromHost or RearmForJoin clears begun, so repeated calls during
  // one exchange post nothing.
  if (begun != 0) return;
  PostNetServerMessage(kNetMsgStartAuth, NetMsgStartAuth{.toSelf = static_cast<uint8_t>(toSelf != 0)},
                       kLoopback);
  validated = 0;
  responseReceived = 0;
  ended = 0;
  begun = 1;
  phase = 1;
}

void SteamNetworkTicketManager::RunCallbacks() {
  if (platform_ != nullptr) platform_->runVerifierCallbacks();
}

void SteamNetworkTicketManager::End(int toSelf, const NetAddress& hostAddress) {
  responseReceived = 0;
  authenticatedWithHost = 0;
  phase = 2;
  // With no held ticket nothing can raise a verdict, so the response counts as received at once.
  if (ownTicket == 0) {
    responseReceived = 1;
    return;
  }
  // Checked before ForgetOwnTicket cancels the ticket: a cancel raises a verdict only where this
  // verifier holds a session for the own id.
  if (!HasSession(OwnId())) responseReceived = 1;
  ForgetOwnTicket();
  const NetAddress to = toSelf != 0 ? NetAddress{OwnId(), kNetChannel, 0} : hostAddress;
  PostNetServerMessage(kNetMsgEndAuth, NetMsgEndAuth{.id = OwnId()}, to);
}

void SteamNetworkTicketManager::OnVerdict(const vt::online::TicketVerdict& verdict) {
  if (verdict.user != OwnId()) {
    // Another user's verdict only goes to the callback; the local flags stay untouched.
    if (onMemberVerdict) onMemberVerdict(verdict.user, static_cast<int>(verdict.response));
    return;
  }
  responseReceived = 1;
  // With phase 0 (no Begin or End yet) only responseReceived changes.
  if (phase == 1) {
    if (verdict.response == vt::online::TicketResponse::Ok) {
      validated = 1;
    } else {
      validated = 0;
      // A refused ticket is cancelled so that it does not stay live.
      ForgetOwnTicket();
    }
  } else if (phase == 2) {
    ended = 1;
  }
}

void SteamNetworkTicketManager::OnStartAuth(uint8_t toSelf) {
  NetMsgServerIdentity identity;
  identity.id = OwnId();
  // Without a platform the identity goes out as not secure.
  identity.secure = platform_ != nullptr && platform_->auth().secure() ? 1 : 0;
  identity.toSelf = toSelf;
  PostNetServerMessage(kNetMsgServerIdentity, identity, kLoopback);
}

void SteamNetworkTicketManager::OnServerIdentity(uint8_t toSelf, const NetAddress& host) {
  // A verifier keeps one session per user, and a held ticket would stay live: both go before
  // the new ticket is made.
  EndSessionOf(OwnId());
  ForgetOwnTicket();
  NetMsgTicket ticket;
  ticket.toSelf = toSelf;
  if (platform_ != nullptr) {
    const vt::online::TicketIssued issued = platform_->auth().getTicket(ticket.bytes);
    ownTicket = issued.handle;
    // The length is kept only when a handle came back and the ticket fits in ticket.bytes;
    // otherwise 0, which the verifier refuses.
    ticket.length = issued.handle != 0 && issued.length <= kNetTicketBytes ? issued.length : 0;
  }
  const NetAddress to = toSelf != 0 ? NetAddress{OwnId(), kNetChannel, 0} : host;
  PostNetServerMessage(kNetMsgTicket, ticket, to);
  // Only host-bound tickets are kept, since ResendTicket sends to a host.
  if (toSelf == 0) sentToHost_ = std::make_unique<NetMsgTicket>(ticket);
}

void SteamNetworkTicketManager::ResendTicket(const NetAddress& host) {
  if (sentToHost_ != nullptr && ownTicket != 0) PostNetServerMessage(kNetMsgTicket, *sentToHost_, host);
}

// Each pass erases the first entry, so the loop ends.
void SteamNetworkTicketManager::EndAllSessions() {
  while (!sessions_.empty()) EndSessionOf(sessions_.begin()->first);
}

void SteamNetworkTicketManager::EndMemberSessions() {
  // Ids are collected first because EndSessionOf erases from sessions_, which would invalidate the
  // loop's iterator.
  std::vector<uint64_t> members;
  for (const auto& [user, result] : sessions_)
    if (user != OwnId()) members.push_back(user);
  for (uint64_t user : members) EndSessionOf(user);
}

int SteamNetworkTicketManager::OnTicket(const NetMsgTicket& ticket, const NetAddress& from) {
  const uint64_t user = SenderOf(from);
  auto kept = sessions_.find(user);
  int result;
  if (kept != sessions_.end()) {
    result = kept->second;
  } else {
    // The default result when there is no platform or the length exceeds the buffer.
    result = static_cast<int>(vt::online::BeginSessionResult::InvalidTicket);
    if (platform_ != nullptr && ticket.length <= kNetTicketBytes)
      result = static_cast<int>(
          platform_->auth().beginSession(std::span<const uint8_t>(ticket.bytes, ticket.length), user));
    // Failed results are kept as well, so a repeated ticket gets the same answer without a second
    // beginSession.
    sessions_[user] = result;
  }
  NetMsgTicketVerdict verdict;
  verdict.ok = result == 0 ? 1 : 0;
  verdict.toSelf = ticket.toSelf;
  // Only results 1 to 5 are passed as the caller's result. For example, result 7 gives
  // callerResult 0 and rawResult 7.
  verdict.callerResult = result >= 1 && result <= 5 ? static_cast<uint32_t>(result) : 0;
  verdict.rawResult = static_cast<uint32_t>(result);
  PostNetServerMessage(kNetMsgTicketVerdict, verdict, from);
  return result;
}

// The session ended is the sender's, taken from the address, not an id in the message.
void SteamNetworkTicketManager::OnEndAuth(const NetAddress& from) { EndSessionOf(SenderOf(from)); }

void SteamNetworkTicketManager::OnVerdictFromHost(bool accepted, uint8_t toSelf) {
  begun = 0;
  // A verdict on the own ticket only clears begun.
  if (toSelf != 0) return;
  mayBegin = 1;
  if (accepted) authenticatedWithHost = 1;
}

void SteamNetworkTicketManager::EndSessionOf(uint64_t user) {
  auto kept = sessions_.find(user);
  if (kept == sessions_.end()) return;
  // Only a result of 0 began a platform session. Failed entries are just forgotten.
  if (kept->second == 0 && platform_ != nullptr) platform_->auth().endSession(user);
  sessions_.erase(kept);
}

bool SteamNetworkTicketManager::HasSession(uint64_t user) const {
  auto kept = sessions_.find(user);
  return kept != sessions_.end() && kept->second == 0;
}

void SteamNetworkTicketManager::ForgetOwnTicket() {
  if (ownTicket == 0) return;
  if (platform_ != nullptr) platform_->auth().cancelTicket(ownTicket);
  ownTicket = 0;
}

void SteamNetworkTicketManager::RearmForJoin() {
  mayBegin = 1;
  begun = 0;
}
