// Fuzz target: the host's decision on a join request (55). The first 96 bytes are the request as it
// came through the relay, the rest what the host knows: whether it hosts, the room's settings and
// counts, and what it knows of the sender (lobby member, invited, banned, already a member). The
// decision never admits a user that is not in the lobby, nor one kicked from the room, nor into a
// private slot without an invitation or past the room's counts; a refusal carries one of the
// reasons of message 56; a request in another user's name is never answered.
#include <cstdint>
#include <cstring>
#include <span>

#include "online/server_messages.h"
#include "online/session_server.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kRequestBytes = 96;
  if (size < kRequestBytes + 16) return 0;
  NetServerMessage m;
  if (DecodeNetServerMessage(std::span<const uint8_t>(data, kRequestBytes), m) != NetMsgVerdict::kAccepted ||
      m.type != kNetMsgJoinRequest)
    return 0;
  const NetMsgJoinRequest& request = std::get<NetMsgJoinRequest>(m.body);
  const uint8_t* v = data + kRequestBytes;
  // The sender: the request's own id, or another (a forged name).
  uint64_t sender = 0;
  std::memcpy(&sender, v, 8);
  if ((v[8] & 1) != 0) sender = request.userId;
  JoinHostView view;
  view.hosting = (v[9] & 1) != 0;
  view.lobbyMember = (v[9] & 2) != 0;
  view.strangerAnswerDue = (v[9] & 4) != 0;
  view.invited = (v[9] & 8) != 0;
  view.banned = (v[9] & 16) != 0;
  view.memberIndex = (v[9] & 32) != 0 ? v[10] % kNetMaxPeers : -1;
  view.protocolVersion = (v[9] & 64) != 0 ? request.protocolVersion : 256;
  view.room.maxMembers = v[11];
  view.room.privateSlots = v[12];
  view.room.maxWatchMembers = v[13];
  view.word.memberCount = v[14];
  view.word.privateMemberCount = v[15] & 0x0F;
  view.word.watchMemberCount = v[15] >> 4;

  const JoinDecision d = DecideJoinRequest(request, sender, view);
  const bool ownName = sender != 0 && request.userId == sender && request.platformId == sender;
  switch (d.kind) {
    case JoinDecision::kRefuse:
      Check(d.reason >= 1 && d.reason <= 6);
      Check((d.reason == 5) == (view.banned && view.hosting && view.lobbyMember && ownName &&
                                request.protocolVersion == view.protocolVersion));
      Check(d.reason == 1 ? !view.hosting : view.lobbyMember && ownName);
      break;
    case JoinDecision::kDropIdentity:
      Check(view.hosting && !ownName);
      break;
    case JoinDecision::kDropStranger:
      Check(view.hosting && ownName && !view.lobbyMember);
      Check(d.reason == (view.strangerAnswerDue ? 2 : 0));
      break;
    case JoinDecision::kAcceptAgain:
    case JoinDecision::kAdmit: {
      Check(view.hosting && ownName && view.lobbyMember && !view.banned);
      Check(request.protocolVersion == view.protocolVersion);
      if (d.kind == JoinDecision::kAcceptAgain) {
        Check(view.memberIndex >= 0);
        break;
      }
      Check(view.memberIndex < 0);
      Check(!(d.privateSeat && d.watchOnly));
      if (d.privateSeat) Check(view.invited && view.word.privateMemberCount < view.room.privateSlots);
      if (d.watchOnly) Check(view.word.watchMemberCount < view.room.maxWatchMembers);
      if (!d.privateSeat && !d.watchOnly) {
        const int normalFree =
            (view.room.maxMembers - view.room.privateSlots - view.room.maxWatchMembers) -
            (view.word.memberCount - view.word.privateMemberCount - view.word.watchMemberCount);
        Check(normalFree > 0);
      }
      break;
    }
  }
  Check(!d.privateNotInvited || !view.invited);
  return 0;
}
