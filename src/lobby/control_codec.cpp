// The control protocol's frame checks, the login's signed bytes and the per-direction decoding
// tables.
#include "lobby/control_codec.h"

#include <algorithm>

namespace vt::lobby::wire {

FrameStatus PeekFrame(std::span<const uint8_t> buffer, FrameHeader& header) {
  // Only the length is read until the frame is whole. The type, flags and request id are filled in
  // only on Complete.
  if (buffer.size() < kLengthBytes) return FrameStatus::Incomplete;
  Reader r(buffer);
  r(header.length);
  // A length that cannot hold the header or is over the limit is judged before waiting for the
  // rest, so a peer cannot make the reader wait for (or buffer) a frame that will never be valid.
  if (header.length < kMinFrameLength) return FrameStatus::TooShort;
  if (header.length > kMaxFrameLength) return FrameStatus::TooLong;
  // A length of 20 needs 24 buffered bytes. A length of exactly 8 is a Complete frame with an
  // empty payload.
  if (buffer.size() < kLengthBytes + header.length) return FrameStatus::Incomplete;
  // The Reader continues after the length, so these come from bytes 4 to 11.
  r(header.type, header.flags, header.requestId);
  return FrameStatus::Complete;
}

namespace {
// Placed ahead of the nonce, so the signature covers this context string as well as the fields.
constexpr std::string_view kLoginContext = "vantorel-login-1";

// Calls `fn(M{})`-typed probes for a type number; false when the number is not in the list.
template <class... M, class Fn>
bool WithType(uint16_t type, Fn&& fn) {
  bool found = false;
  ((!found && type == static_cast<uint16_t>(M::kType) ? (found = true, fn(static_cast<M*>(nullptr)), 0) : 0),
   ...);
  return found;
}

// Everything a client may send after (or as part of) the handshake.
template <class Fn>
bool WithServiceBound(uint16_t type, Fn&& fn) {
  // Hello and Login are listed, so handshake frames are known too. A client-sent type missing here
  // is reported as Unsupported.
  return WithType<Hello, Login, Ping, LobbyCreate, LobbyJoin, LobbyLeave, LobbySetData, LobbySetMemberData,
                  LobbySearch, SendPacket, TicketIssue, TicketCancel, TicketBegin, TicketEnd, BoardFind,
                  BoardUpload, BoardDownload, BoardAttachUgc, StatsRequest, StatsStore, FileWrite, FileRead,
                  FileRemove, FileStat, FileQuota, FileShare, UgcDownload, Invite, FriendRequest,
                  FriendAccept, FriendDecline, FriendRemove, FriendList>(type, fn);
}

// Requests whose replies a client reads.
template <class Fn>
bool WithReplies(uint16_t type, Fn&& fn) {
  // Only requests with a Reply type are listed. SendPacket has none, and the handshake's and
  // Ping's answers are messages of their own in WithClientMessages.
  return WithType<LobbyCreate, LobbyJoin, LobbyLeave, LobbySetData, LobbySetMemberData, LobbySearch,
                  TicketIssue, TicketCancel, TicketBegin, TicketEnd, BoardFind, BoardUpload, BoardDownload,
                  BoardAttachUgc, StatsRequest, StatsStore, FileWrite, FileRead, FileRemove, FileStat,
                  FileQuota, FileShare, UgcDownload, Invite, FriendRequest, FriendAccept, FriendDecline,
                  FriendRemove, FriendList>(type, fn);
}

// Messages the service sends as themselves.
template <class Fn>
bool WithClientMessages(uint16_t type, Fn&& fn) {
  // Error and Pong are listed here although they carry kFlagResponse, so a response flag on a type
  // with no Reply still resolves here.
  return WithType<HelloAck, Refused, LoginOk, Kicked, Error, Pong, LobbyDataChanged, LobbyMembers,
                  LobbyClosed, PeerUnreachable, Invited, TicketVerdictEvent, TimeChanged, Packet,
                  UdpRegistered, FriendChanged, LobbyOwnerLost>(type, fn);
}
// Bounds a field's u16 prefix cannot say, checked after the layout.
template <class M>
bool WithinBounds(const M&) {
  // The default for messages whose layout alone bounds them.
  return true;
}
bool WithinBounds(const Login& login) {
  // A 16-byte token or none passes; 15 bytes fails.
  return login.registrationToken.empty() || login.registrationToken.size() == kRegistrationTokenBytes;
}
bool WithinBounds(const FriendRequest::Reply& reply) {
  // The Reader stores any raw number in the enum. Values outside Ok..NotFriends are refused here,
  // which depends on the enum's order.
  return reply.result >= FriendResult::Ok && reply.result <= FriendResult::NotFriends;
}
bool WithinBounds(const FriendEntry& entry) {
  // A u16 prefix allows up to 65535 bytes; the persona limit is narrower.
  return IsValidPresence(entry.presence) && entry.name.size() <= limits::kMaxPersonaBytes;
}
bool WithinBounds(const FriendList::Reply& reply) {
  // A list fails on its size cap or on any one entry, and one failing list fails the whole reply.
  auto entries = [](const std::vector<FriendEntry>& list, int most) {
    return list.size() <= static_cast<size_t>(most) &&
           std::all_of(list.begin(), list.end(), [](const FriendEntry& e) { return WithinBounds(e); });
  };
  return entries(reply.friends, limits::kFriends) &&
         entries(reply.incoming, limits::kPendingFriendRequests) &&
         entries(reply.outgoing, limits::kPendingFriendRequests);
}
bool WithinBounds(const FriendChanged& event) {
  return IsValidRelation(event.relation) && IsValidPresence(event.presence) &&
         event.name.size() <= limits::kMaxPersonaBytes;
}
}  // namespace

std::string RegistrationTokenText(const RegistrationToken& token) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : token) {
    // High nibble first, lower case: the byte 0xA7 becomes "a7", and a 16-byte token gives 32
    // characters.
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::optional<RegistrationToken> ParseRegistrationToken(std::string_view text) {
  // The length check comes first, so the reads at 2*i and 2*i+1 stay in range.
  if (text.size() != 2 * kRegistrationTokenBytes) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  RegistrationToken token{};
  for (size_t i = 0; i < token.size(); ++i) {
    const int high = digit(text[2 * i]), low = digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "A7" and "a7" both give 0xA7.
    token[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return token;
}

std::vector<uint8_t> LoginSignedBytes(std::span<const uint8_t, kNonceBytes> nonce, const Login& login) {
  // Sized for the context and nonce only; the Writer appends the encoded fields behind them.
  std::vector<uint8_t> out(kLoginContext.size() + nonce.size());
  std::copy(nonce.begin(), nonce.end(), std::copy(kLoginContext.begin(), kLoginContext.end(), out.begin()));
  Writer w(out);
  // The signature field is not written, so the bytes are the same before and after SignLogin fills
  // it in.
  w(login.publicKey, login.personaName, login.country, login.region, login.friends, login.registrationToken);
  return out;
}

void SignLogin(Login& login, const Seed& seed, std::span<const uint8_t, kNonceBytes> nonce) {
  login.signature = Sign(seed, LoginSignedBytes(nonce, login));
}

bool VerifyLogin(const Login& login, std::span<const uint8_t, kNonceBytes> nonce) {
  // The same bytes are rebuilt from the received fields. Any changed field, or a different nonce,
  // makes verification fail.
  return Verify(login.publicKey, LoginSignedBytes(nonce, login), login.signature);
}

bool IsServiceBound(uint16_t type) {
  // The lambda does nothing; only whether the type is in the list matters.
  return WithServiceBound(type, [](auto*) {});
}

bool IsClientBound(uint16_t type, uint16_t flags) {
  // A reply type is known only with kFlagResponse. Type 100 without the flag falls through and is
  // not known.
  if ((flags & kFlagResponse) != 0 && WithReplies(type, [](auto*) {})) return true;
  return WithClientMessages(type, [](auto*) {});
}

DecodeStatus CheckServiceBound(const FrameHeader& header, std::span<const uint8_t> payload) {
  bool ok = false;
  if (!WithServiceBound(header.type, [&](auto* probe) {
        using M = std::remove_pointer_t<decltype(probe)>;
        const std::optional<M> message = DecodePayload<M>(payload);
        // The probe's pointer type selects M. The layout is decoded first, then checked with
        // WithinBounds; `ok` stays false for an unknown type.
        ok = message.has_value() && WithinBounds(*message);
      }))
    return (header.flags & kFlagEvent) != 0 ? DecodeStatus::Ignored : DecodeStatus::Unsupported;
  return ok ? DecodeStatus::Ok : DecodeStatus::Malformed;
}

DecodeStatus CheckClientBound(const FrameHeader& header, std::span<const uint8_t> payload) {
  bool ok = false;
  // Error frames carry kFlagResponse and kFlagError together. Excluding kFlagError sends them to
  // the Error message below, not to the request's Reply.
  const bool isReply = (header.flags & kFlagResponse) != 0 && (header.flags & kFlagError) == 0;
  bool known = false;
  if (isReply)
    known = WithReplies(header.type, [&](auto* probe) {
      using M = typename std::remove_pointer_t<decltype(probe)>::Reply;
      const std::optional<M> message = DecodePayload<M>(payload);
      ok = message.has_value() && WithinBounds(*message);
    });
  // Reached for non-replies, and for responses whose type has no Reply, such as Pong.
  if (!known)
    known = WithClientMessages(header.type, [&](auto* probe) {
      using M = std::remove_pointer_t<decltype(probe)>;
      const std::optional<M> message = DecodePayload<M>(payload);
      ok = message.has_value() && WithinBounds(*message);
    });
  // A newer service may send events this client does not know: they are skipped.
  if (!known) return (header.flags & kFlagEvent) != 0 ? DecodeStatus::Ignored : DecodeStatus::Unsupported;
  return ok ? DecodeStatus::Ok : DecodeStatus::Malformed;
}

}  // namespace vt::lobby::wire
