// Authentication of the members of a room to each other with the platform's tickets. A guest
// sends its ticket to the host, whose verifier checks it before the join completes; the host and
// the online mode's start check the local user's own ticket the same way. There is no game
// server of our own: the "server id" of messages 63 and 66 is the sender's user id, sessions are
// kept per user id, and ticket verdicts arrive through the platform's verifier queue.
//
// The session server owns the join state and the authority checks; it calls the On* helpers
// with messages it has accepted.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "online/net_records.h"
#include "online/server_messages.h"
#include "platform/online/platform.h"

class NetworkTicketManager {
 public:
  virtual ~NetworkTicketManager() = default;
  virtual void Begin(int toSelf) = 0;
  virtual void RunCallbacks() = 0;
  // `hostAddress` is where the end notice goes when toSelf is 0.
  virtual void End(int toSelf, const NetAddress& hostAddress) = 0;
  virtual int IsResponseReceived() const = 0;
  virtual int IsValidated() const = 0;
};

class SteamNetworkTicketManager : public NetworkTicketManager {
 public:
  // Over `platform`, or the current context's when null (without either every platform call is
  // skipped). Messages go through the current context's send queue.
  explicit SteamNetworkTicketManager(vt::online::Platform* platform = nullptr);
  ~SteamNetworkTicketManager() override;
  SteamNetworkTicketManager(const SteamNetworkTicketManager&) = delete;
  SteamNetworkTicketManager& operator=(const SteamNetworkTicketManager&) = delete;

  // Nothing while begun; otherwise posts 62 to the loopback, clears validated, response received
  // and ended, sets begun and phase 1.
  void Begin(int toSelf) override;
  // Delivers the verifier queue's verdicts.
  void RunCallbacks() override;
  // Clears response received and authenticated-with-host, phase 2. A held ticket is cancelled
  // and 66 goes to the own id (toSelf) or the host. Response received is set at once when no
  // verdict can follow: no ticket was held, or this verifier had no session for the own id (a
  // cancel raises a verdict only where a session exists).
  void End(int toSelf, const NetAddress& hostAddress) override;
  int IsResponseReceived() const override { return responseReceived; }
  int IsValidated() const override { return validated; }

  // 62: posts 63 (own id, secure, to-self) to the loopback.
  void OnStartAuth(uint8_t toSelf);
  // 63: ends the own id's session on this verifier and cancels a held ticket, then takes a new
  // ticket, keeps its handle and posts 64 to the own id (toSelf) or to `host`. A ticket that
  // cannot be made goes out with length 0, which the verifier refuses at once.
  void OnServerIdentity(uint8_t toSelf, const NetAddress& host);
  // 64: begins a session for the sender (never twice: a repeated ticket is answered from the kept
  // result) and posts 65 back to it. Returns the begin result.
  int OnTicket(const NetMsgTicket& ticket, const NetAddress& from);
  // 66 from `from`: ends the sender's own session whatever id the message names.
  void OnEndAuth(const NetAddress& from);
  // 65 from the host (or from oneself): begun 0; from the host also may-begin 1, and
  // authenticated-with-host 1 when `accepted` (the verdict ok with the room data received).
  void OnVerdictFromHost(bool accepted, uint8_t toSelf);

  // The ticket last sent to a host, again (a guest whose ticket or verdict may have been lost);
  // nothing once the ticket is no longer held.
  void ResendTicket(const NetAddress& host);
  // Ends every session of this verifier (the host's room is closed).
  void EndAllSessions();
  // Ends every session but the local user's own: the members' of a room that ended.
  void EndMemberSessions();
  // Ends the session of `user` on this verifier when one was begun, and forgets its result.
  void EndSessionOf(uint64_t user);
  bool HasSession(uint64_t user) const;
  // Cancels a held own ticket (a join that ended in failure).
  void ForgetOwnTicket();
  // A new join order: may begin again, not begun.
  void RearmForJoin();
  uint32_t OwnTicket() const { return ownTicket; }

  // A verdict for another user than the local one (the host removes a member whose verdict is
  // not ok; response 0 is ok).
  std::function<void(uint64_t user, int response)> onMemberVerdict;

  uint8_t ended = 0;
  uint8_t validated = 0;
  uint8_t responseReceived = 0;
  uint8_t begun = 0;
  uint8_t mayBegin = 1;
  uint8_t authenticatedWithHost = 0;
  uint8_t roomSelfCheckStarted = 0;  // cleared by a new room, set at the first join request
  uint32_t ownTicket = 0;
  uint32_t phase = 0;  // 1 after Begin, 2 after End

 private:
  uint64_t OwnId() const;
  // The user a message came from: the loopback and id 0 stand for the local user.
  uint64_t SenderOf(const NetAddress& from) const;
  void OnVerdict(const vt::online::TicketVerdict& verdict);

  vt::online::Platform* platform_;
  vt::online::Subscription<vt::online::TicketVerdict> verdicts_;
  std::map<uint64_t, int> sessions_;          // user -> begin result of its ticket
  std::unique_ptr<NetMsgTicket> sentToHost_;  // the ticket last sent to a host
};
