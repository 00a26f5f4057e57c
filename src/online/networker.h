// The peer-to-peer networker of one online context: it drains the send buffer to the peers (or
// straight into the receive buffer for the local member), reads the waiting packets into the
// receive buffer, keeps the lobby join-request state the overlay's invitations set, and answers
// the logged-on test and the persona name.
//
// A packet is untrusted: the u16 length prefix, the message header's size and the sender are
// checked before a message reaches the receive buffer, each sender has a per-frame byte budget,
// and every refused packet is counted by reason.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "online/lobby_keys.h"
#include "online/net_send_queue.h"
#include "platform/online/platform.h"

// The operations in the order the game's networker table lists them. The fixed-answer operations
// mean nothing beyond their answers; they keep their place by number.
class QZ_CNetworker {
 public:
  virtual ~QZ_CNetworker() = default;
  virtual int RegisterJoinCallback() = 0;
  virtual void* UnregisterJoinCallback() = 0;
  virtual void* Send() = 0;
  virtual void Receive() = 0;
  virtual int Fixed5() = 0;
  virtual int Fixed6() = 0;
  virtual int Fixed7() = 0;
  virtual int Fixed8() = 0;
  virtual int IsLoggedOn(int ignored) = 0;
  virtual int IsLoggedOn2(int ignored) = 0;
  virtual int Fixed11() { return 1; }
  virtual void Fixed12() {}
  virtual int Fixed13() { return 0; }
  virtual const char* GetPersonaName() = 0;
  virtual uint32_t GetMemberEntry(int n) = 0;
  virtual int GetLinkFlag() = 0;
  virtual int Fixed17() { return 0; }
  virtual int Fixed18() { return -1; }
  virtual int GetJoinState(int ignored) = 0;
  virtual void SetJoinState(int ignored, int state) = 0;
  virtual void ClearJoinState(int ignored) = 0;
  virtual int Fixed22() { return 0; }
  virtual void Fixed23() {}
  virtual int Fixed24() { return 0; }
  virtual int Fixed25() { return 0; }
};

// Join-request states.
inline constexpr int kJoinStateNone = 0;
inline constexpr int kJoinStateCommandLine = 1;  // +connect_lobby named a lobby
inline constexpr int kJoinStateInvited = 3;      // an invitation was accepted in the overlay

inline constexpr size_t kNetSendStagingBytes = 1266;     // u16 length + one message
inline constexpr size_t kNetReceiveStagingBytes = 1274;  // u16 length + one message
inline constexpr size_t kNetPacketPrefixBytes = 2;
// A packet must hold its prefix and a message header.
inline constexpr size_t kNetMinPacketBytes = kNetPacketPrefixBytes + 4;
// No peer sends more in one packet (the platform's payload limit).
inline constexpr size_t kNetMaxPacketBytes = 1200;
// What one frame's Receive keeps, counted as message bytes + 16 (the entry it takes in the
// receive buffer): per member, and for every non-member together.
inline constexpr uint32_t kNetSenderBudgetBytes = 32 * 1024;
inline constexpr uint32_t kNetNonMemberBudgetBytes = 16 * 1024;
inline constexpr int kNetBudgetSenders = 8;

// Why a received packet was dropped.
enum class NetReceiveLoss : uint8_t {
  kOversize,         // larger than the receive staging area: the platform dropped it whole
  kTooLong,          // longer than any peer sends
  kShort,            // no room for the prefix and a message header
  kBadPrefix,        // the u16 prefix is not the packet's length - 2
  kBadHeaderSize,    // the message header's size is not the prefix
  kLocalSender,      // from 0, the loopback form or the own id: only Send speaks as the local member
  kBadVoice,         // a voice message its check refuses
  kSenderBudget,     // past a member's bytes of the frame
  kNonMemberBudget,  // past the non-members' bytes of the frame
  kReceiveFull,      // the receive buffer lacks room
  kCount,
};

struct NetPacketRead {
  bool ok = false;
  uint32_t size = 0;
  uint64_t from = 0;
  bool oversize = false;
};

class QZSTEAM_CNetworker;

// Owns the subscription to the overlay's join requests while registered.
class QZSTEAM_CJoinCallback {
 public:
  QZSTEAM_CJoinCallback(vt::online::Platform& platform, QZSTEAM_CNetworker& networker);

 private:
  vt::online::Subscription<vt::online::JoinRequested> subscription_;
};

// The transport callbacks, which the session server makes for a new session: every remote's
// session is accepted (the networker filters by sender and message itself); a failed session
// needs nothing here.
class GAMESTEAM_CNetworkTransport {
 public:
  explicit GAMESTEAM_CNetworkTransport(vt::online::Platform& platform);

 private:
  vt::online::Subscription<vt::online::P2PSessionRequest> request_;
  vt::online::Subscription<vt::online::P2PSessionFail> fail_;
};

class QZSTEAM_CNetworker : public QZ_CNetworker {
 public:
  // Over the current context's platform (none without a context: every call then does nothing).
  QZSTEAM_CNetworker();
  ~QZSTEAM_CNetworker() override;

  int RegisterJoinCallback() override;
  void* UnregisterJoinCallback() override;
  void* Send() override;
  // Sends what the send queue holds, as Send does, in order with the platform's calls made after
  // it (Peers::sendInOrderWithCalls): the last words of a game about to log off reach the relay
  // before its connection's end does.
  void SendLastWords();
  void Receive() override;
  int Fixed5() override { return 0; }
  int Fixed6() override { return 0; }
  int Fixed7() override { return 0; }
  int Fixed8() override { return 1; }
  int IsLoggedOn(int ignored) override;
  int IsLoggedOn2(int ignored) override { return IsLoggedOn(ignored); }
  const char* GetPersonaName() override;
  uint32_t GetMemberEntry(int n) override;
  int GetLinkFlag() override { return static_cast<int>(linkFlags_ & 1u); }
  int GetJoinState(int) override { return joinState_; }
  void SetJoinState(int, int state) override { joinState_ = state; }
  void ClearJoinState(int) override { joinState_ = kJoinStateNone; }

  // The overlay's invitation: the lobby becomes the invited lobby and the state 3, whatever
  // state was set.
  void OnJoinRequested(const vt::online::JoinRequested& event);
  void SetInvitedLobby(uint64_t lobby) { invitedLobby_ = lobby; }
  uint64_t InvitedLobby() const { return invitedLobby_; }

  // The platform's peer calls on channel 0.
  bool SendP2PPacket(uint64_t to, std::span<const uint8_t> bytes, bool inOrderWithCalls = false);
  uint32_t IsP2PPacketAvailable();
  NetPacketRead ReadP2PPacket();
  uint64_t GetSteamID();
  bool BLoggedOn();

  // Who takes part in the current session (a member's traffic has a budget of its own); set by
  // the start-up wiring. Nobody until then.
  std::function<bool(uint64_t userId)> isSessionMember;
  // Sees each message as Send takes it from the send buffer, with the address it goes to (the
  // local member's own come back through the receive buffer): everything this game sends, before
  // the link can lose it. Nothing until set.
  std::function<void(const NetAddress& to, std::span<const uint8_t> message)> onSend;

  uint32_t Losses(NetReceiveLoss why) const { return losses_[static_cast<size_t>(why)]; }

  // The card handles the members published: entry 0 for the lobby the local user created (cleared
  // when it creates one), entry 1 for the lobby it joined (cleared when it joins one).
  NetMemberCardTable memberCards[2];
  // The local player card's handle (-1 none), set when a room is created or joined; pending until
  // it is published in that lobby.
  int64_t ownCardHandle = -1;
  bool ownCardHandlePending = false;
  // Publishes the own card handle as the member data "hDCODE" of the lobby and ends its pending
  // state; false when the platform refused the write.
  bool PublishCardHandle(vt::online::LobbyId lobby);

 private:
  // One frame's bytes kept per member, and for every other sender together.
  struct SenderBudget {
    uint64_t userId = 0;
    uint32_t bytes = 0;
  };
  void Drop(NetReceiveLoss why) { ++losses_[static_cast<size_t>(why)]; }
  // Why the packet just read into the receive staging area is refused; kCount to keep it.
  NetReceiveLoss CheckPacket(const NetPacketRead& packet);
  // Charges `bytes` to the sender's budget of this frame; kCount when within it.
  NetReceiveLoss ChargeBudget(uint64_t from, uint32_t bytes);
  bool IsLocalUser(uint64_t userId);
  void LogLosses();
  void SendQueued(bool inOrderWithCalls);

  vt::online::Platform* platform_ = nullptr;
  int joinState_ = kJoinStateNone;
  uint64_t invitedLobby_ = 0;
  std::array<uint8_t, kNetSendStagingBytes> sendStaging_{};
  std::array<uint8_t, kNetReceiveStagingBytes> receiveStaging_{};
  std::unique_ptr<QZSTEAM_CJoinCallback> joinCallback_;
  uint32_t memberBlock_[4] = {};  // nothing fills it
  uint32_t linkFlags_ = 0;        // nothing fills it
  char personaName_[40] = {};

  std::array<SenderBudget, kNetBudgetSenders> senders_{};
  int senderCount_ = 0;
  uint32_t nonMemberBytes_ = 0;

  std::array<uint32_t, static_cast<size_t>(NetReceiveLoss::kCount)> losses_{};
  // The totals at the last loss line, and when it was written.
  std::array<uint32_t, static_cast<size_t>(NetReceiveLoss::kCount)> loggedLosses_{};
  std::array<uint32_t, static_cast<size_t>(NetQueueLoss::kCount)> loggedQueueLosses_{};
  uint32_t lastLossLogMs_ = 0;
  bool lossLogged_ = false;
};

// The current context's networker, made on first use (nullptr without a context).
QZSTEAM_CNetworker* GetContextNetworker();
