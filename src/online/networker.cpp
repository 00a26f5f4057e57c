// The networker of the current online context.
#include "online/networker.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "app/lib_debug.h"
#include "online/net_messages.h"
#include "online/online_objects.h"
#include "online/online_seams.h"
#include "platform/clock.h"

namespace {

// LogLosses writes at most one line per second; losses during the wait are kept and show as
// differences in the next line.
constexpr uint32_t kLossLogIntervalMs = 1000;

// Indexed by the NetReceiveLoss value; the static_assert stops compiling when a reason is added
// without a name.
constexpr const char* kReceiveLossNames[] = {
    "oversize",      "too-long",          "short",        "prefix", "header-size", "local-sender", "voice",
    "sender-budget", "non-member-budget", "receive-full",
};
static_assert(std::size(kReceiveLossNames) == static_cast<size_t>(NetReceiveLoss::kCount));

constexpr const char* kQueueLossNames[] = {
    "send-full",         "local-copy-full", "slot-too-large", "send-refused",
    "staging-too-large", "test-drop",       "bad-message",
};
static_assert(std::size(kQueueLossNames) == static_cast<size_t>(NetQueueLoss::kCount));

void CountLoss(NetSendQueue& queue, NetQueueLoss why) { ++queue.losses[static_cast<size_t>(why)]; }

// Little-endian: the bytes 0x2C 0x01 read as 300.
uint16_t ReadU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

}  // namespace

QZSTEAM_CJoinCallback::QZSTEAM_CJoinCallback(vt::online::Platform& platform, QZSTEAM_CNetworker& networker)
    : subscription_(platform.subscribe<vt::online::JoinRequested>(
          [&networker](const vt::online::JoinRequested& event) { networker.OnJoinRequested(event); })) {}

// Every incoming session request is accepted, and session failures are taken and ignored.
GAMESTEAM_CNetworkTransport::GAMESTEAM_CNetworkTransport(vt::online::Platform& platform)
    : request_(platform.subscribe<vt::online::P2PSessionRequest>(
          [&platform](const vt::online::P2PSessionRequest& event) {
            platform.peers().acceptSession(event.remote);
          })),
      fail_(platform.subscribe<vt::online::P2PSessionFail>([](const vt::online::P2PSessionFail&) {})) {}

QZSTEAM_CNetworker::QZSTEAM_CNetworker() {
  if (vt::online::OnlineContext* context = vt::online::CurrentContext()) platform_ = &context->platform();
}

QZSTEAM_CNetworker::~QZSTEAM_CNetworker() { UnregisterJoinCallback(); }

int QZSTEAM_CNetworker::RegisterJoinCallback() {
  // The old callback is released before a new one is made, so repeated registration keeps at most
  // one.
  joinCallback_.reset();
  if (platform_ != nullptr) joinCallback_ = std::make_unique<QZSTEAM_CJoinCallback>(*platform_, *this);
  return 0;
}

void* QZSTEAM_CNetworker::UnregisterJoinCallback() {
  joinCallback_.reset();
  return nullptr;
}

void QZSTEAM_CNetworker::OnJoinRequested(const vt::online::JoinRequested& event) {
  // Only records the invitation; whatever reads joinState_ acts on it later.
  invitedLobby_ = event.lobby;
  joinState_ = kJoinStateInvited;
}

bool QZSTEAM_CNetworker::SendP2PPacket(uint64_t to, std::span<const uint8_t> bytes, bool inOrderWithCalls) {
  if (platform_ == nullptr) return false;
  vt::online::Peers& peers = platform_->peers();
  return inOrderWithCalls ? peers.sendInOrderWithCalls(to, bytes, 0) : peers.send(to, bytes, 0);
}

uint32_t QZSTEAM_CNetworker::IsP2PPacketAvailable() {
  return platform_ != nullptr ? platform_->peers().nextPacketSize(0) : 0;
}

NetPacketRead QZSTEAM_CNetworker::ReadP2PPacket() {
  if (platform_ == nullptr) return {};
  // The packet lands in receiveStaging_, where CheckPacket and Receive read it, so it must be
  // checked before the next read overwrites it.
  const vt::online::PacketRead r = platform_->peers().read(0, receiveStaging_);
  return {r.ok, r.size, r.from, r.oversize};
}

uint64_t QZSTEAM_CNetworker::GetSteamID() {
  return platform_ != nullptr ? platform_->identity().selfId() : 0;
}

bool QZSTEAM_CNetworker::BLoggedOn() { return platform_ != nullptr && platform_->identity().loggedOn(); }

int QZSTEAM_CNetworker::IsLoggedOn(int) { return BLoggedOn() ? 0 : 100; }

const char* QZSTEAM_CNetworker::GetPersonaName() {
  const std::string name = platform_ != nullptr ? platform_->identity().personaName() : std::string("???");
  // Truncates to at most 39 characters. The returned pointer is the member buffer, which the next
  // call overwrites.
  std::snprintf(personaName_, sizeof personaName_, "%.39s", name.c_str());
  return personaName_;
}

uint32_t QZSTEAM_CNetworker::GetMemberEntry(int n) {
  // An index outside memberBlock_ answers 0 instead of reading past it.
  return n >= 0 && n < static_cast<int>(std::size(memberBlock_)) ? memberBlock_[n] : 0;
}

bool QZSTEAM_CNetworker::IsLocalUser(uint64_t userId) {
  // User id 0 and the loopback id count as the local user alongside the platform's own id.
  return userId == 0 || userId == kNetLoopbackUserId || userId == GetSteamID();
}

void* QZSTEAM_CNetworker::Send() {
  SendQueued(false);
  return nullptr;
}

void QZSTEAM_CNetworker::SendLastWords() { SendQueued(true); }

// Drains the send buffer first, then the current delay buffer when the test mode has one. Only
// read positions advance; rewinding is left to ResetNetSendQueue.
void QZSTEAM_CNetworker::SendQueued(bool inOrderWithCalls) {
  NetSendQueue* queue = GetNetSendQueue();
  if (queue == nullptr) return;
  for (;;) {
    NetByteBuffer* from = nullptr;
    if (queue->send.read < queue->send.fill) {
      from = &queue->send;
    } else if (queue->delayCount > 0 && queue->delay.size() >= queue->delayCount) {
      NetByteBuffer& delayed = queue->delay[queue->delayCurrent];
      if (delayed.read < delayed.fill) from = &delayed;
    }
    if (from == nullptr) break;

    NetQueueEntry entry;
    if (!ReadNetQueueEntry({from->data.get() + from->read, from->fill - from->read}, entry)) {
      // Past a damaged entry nothing can be told apart: the rest of this buffer is given up.
      CountLoss(*queue, NetQueueLoss::kBadMessage);
      from->read = from->fill;
      continue;
    }
    // The read position moves past the entry before it is delivered, so a lost delivery below
    // (continue) never rereads it.
    from->read += static_cast<uint32_t>(kNetAddressBytes + entry.message.size());
    if (onSend) onSend(entry.address, entry.message);

    // Messages to the local user never reach the platform; they go straight into the receive
    // buffer.
    if (IsLocalUser(entry.address.userId)) {
      // Delivered whole, with the address as posted: the next frame's dispatch sees it as a
      // remote message would arrive.
      if (!queue->receive.Append(entry.address, entry.message))
        CountLoss(*queue, NetQueueLoss::kLocalCopyFull);
      continue;
    }
    const size_t size = entry.message.size();
    if (size > kNetSendStagingBytes - kNetPacketPrefixBytes) {
      CountLoss(*queue, NetQueueLoss::kStagingTooLarge);
      continue;
    }
    // The packet is a 2-byte little-endian size prefix followed by the message: a 300-byte message
    // goes out as 0x2C 0x01 and then the 300 bytes.
    sendStaging_[0] = static_cast<uint8_t>(size);
    sendStaging_[1] = static_cast<uint8_t>(size >> 8);
    std::memcpy(sendStaging_.data() + kNetPacketPrefixBytes, entry.message.data(), size);
    // A refused send is counted and not retried: the entry has already been consumed.
    if (!SendP2PPacket(entry.address.userId, std::span(sendStaging_).first(size + kNetPacketPrefixBytes),
                       inOrderWithCalls))
      CountLoss(*queue, NetQueueLoss::kSendRefused);
  }
  LogLosses();
}

// kCount is the "accepted" answer. The checks run from the read itself to its size, then the
// prefix, which must equal the size minus the prefix bytes, then the message header's size word,
// which must equal the prefix. A 22-byte packet with prefix 20 and header size 20 passes these
// checks.
NetReceiveLoss QZSTEAM_CNetworker::CheckPacket(const NetPacketRead& packet) {
  if (!packet.ok) return NetReceiveLoss::kOversize;
  if (packet.size > kNetMaxPacketBytes) return NetReceiveLoss::kTooLong;
  if (packet.size < kNetMinPacketBytes) return NetReceiveLoss::kShort;
  const uint16_t prefix = ReadU16(receiveStaging_.data());
  if (prefix != packet.size - kNetPacketPrefixBytes) return NetReceiveLoss::kBadPrefix;
  // The prefix is at least 4 here, so a header that matches it is a whole header.
  if (ReadU16(receiveStaging_.data() + kNetPacketPrefixBytes) != prefix)
    return NetReceiveLoss::kBadHeaderSize;
  if (IsLocalUser(packet.from)) return NetReceiveLoss::kLocalSender;
  return NetReceiveLoss::kCount;
}

// Each member found by isSessionMember gets its own byte allowance per frame. Non-members, and
// members past the first kNetBudgetSenders, share one pool. The limit is tested before adding, so
// a message that would overflow is refused while a smaller later one can still pass.
NetReceiveLoss QZSTEAM_CNetworker::ChargeBudget(uint64_t from, uint32_t bytes) {
  SenderBudget* member = nullptr;
  for (int i = 0; i < senderCount_ && member == nullptr; ++i)
    if (senders_[static_cast<size_t>(i)].userId == from) member = &senders_[static_cast<size_t>(i)];
  // Only members take a place: forged or stray senders cannot push a member out of the array.
  if (member == nullptr && senderCount_ < kNetBudgetSenders && isSessionMember && isSessionMember(from)) {
    member = &senders_[static_cast<size_t>(senderCount_++)];
    *member = {from, 0};
  }
  if (member != nullptr) {
    if (member->bytes + bytes > kNetSenderBudgetBytes) return NetReceiveLoss::kSenderBudget;
    member->bytes += bytes;
    return NetReceiveLoss::kCount;
  }
  if (nonMemberBytes_ + bytes > kNetNonMemberBudgetBytes) return NetReceiveLoss::kNonMemberBudget;
  nonMemberBytes_ += bytes;
  return NetReceiveLoss::kCount;
}

void QZSTEAM_CNetworker::Receive() {
  OnlineSeams& seams = GetOnlineSeams();
  // The seams are stepped even when there is no queue or platform.
  if (seams.stepLeaderboards) seams.stepLeaderboards();
  if (seams.stepVoice) seams.stepVoice();
  NetSendQueue* queue = GetNetSendQueue();
  if (queue == nullptr || platform_ == nullptr) return;
  // Budgets are per call to Receive, so a sender's allowance starts over each frame.
  senderCount_ = 0;
  nonMemberBytes_ = 0;

  // Read until the platform has nothing left: a zero-length packet, which the size query cannot
  // tell from none, is taken and refused instead of blocking the queue.
  for (;;) {
    const NetPacketRead packet = ReadP2PPacket();
    // A failed read that was oversize still enters the loop, where CheckPacket refuses it as
    // kOversize.
    if (!packet.ok && !packet.oversize) break;
    NetReceiveLoss why = CheckPacket(packet);
    const std::span<const uint8_t> message =
        why == NetReceiveLoss::kCount
            ? std::span<const uint8_t>(receiveStaging_)
                  .subspan(kNetPacketPrefixBytes, packet.size - kNetPacketPrefixBytes)
            : std::span<const uint8_t>();
    const bool voice = why == NetReceiveLoss::kCount && NetMsgTypeOf(message) == kNetMsgVoice;
    if (voice && CheckNetVoiceMessage(message) != NetMsgVerdict::kVoice) why = NetReceiveLoss::kBadVoice;
    // The charge includes the address bytes, since that is what an entry costs in the receive
    // buffer.
    if (why == NetReceiveLoss::kCount)
      why = ChargeBudget(packet.from, static_cast<uint32_t>(kNetAddressBytes + message.size()));
    if (why != NetReceiveLoss::kCount) {
      Drop(why);
      continue;
    }
    // A voice message the seam takes stops here; one it declines is queued like any other message.
    if (voice && seams.offerVoice && seams.offerVoice(packet.from, message)) continue;
    if (!queue->receive.Append({packet.from, kNetChannel, 0}, message)) Drop(NetReceiveLoss::kReceiveFull);
  }
  LogLosses();
}

void QZSTEAM_CNetworker::LogLosses() {
  NetSendQueue* queue = GetNetSendQueue();
  if (queue == nullptr) return;
  // Nothing is written when no counter changed since the last line. The unsigned subtraction stays
  // correct when the millisecond clock wraps.
  if (queue->losses == loggedQueueLosses_ && losses_ == loggedLosses_) return;
  const uint32_t now = vt::platform::GetClock().Milliseconds();
  if (lossLogged_ && now - lastLossLogMs_ < kLossLogIntervalMs) return;

  // One line for everything lost since the last one.
  std::string line = "networker losses:";
  auto add = [&line](const char* name, uint32_t total, uint32_t logged) {
    // Only changed counters appear, each with its increase: send-full going from 3 to 5 adds "
    // send-full 2".
    if (total != logged) line += " " + std::string(name) + " " + std::to_string(total - logged);
  };
  for (size_t i = 0; i < queue->losses.size(); ++i)
    add(kQueueLossNames[i], queue->losses[i], loggedQueueLosses_[i]);
  for (size_t i = 0; i < losses_.size(); ++i) add(kReceiveLossNames[i], losses_[i], loggedLosses_[i]);
  DebugPrint("%s\n", line.c_str());
  loggedQueueLosses_ = queue->losses;
  loggedLosses_ = losses_;
  lastLossLogMs_ = now;
  lossLogged_ = true;
}

bool QZSTEAM_CNetworker::PublishCardHandle(vt::online::LobbyId lobby) {
  // The pending flag is cleared whether or not the write succeeds.
  ownCardHandlePending = false;
  return platform_ != nullptr && WriteCardHandle(platform_->lobbies(), lobby, ownCardHandle);
}

QZSTEAM_CNetworker* GetContextNetworker() { return GetContextObject(&OnlineObjects::networker); }
