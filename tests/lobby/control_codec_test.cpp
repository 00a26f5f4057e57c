// The control protocol's codec: the framing table (lengths 0, 3, 65537, a frame cut short, each
// type below its minimum, unknown requests and events), the byte layout of fields, round trips
// of messages with nested lists, and the login's signed bytes.
#include "lobby/control_codec.h"

#include <gtest/gtest.h>

#include <vector>

namespace vt::lobby::wire {
namespace {

// Builds a frame whose length field is written as given rather than computed from the payload, so
// rows can state lengths that disagree with the bytes that follow.
std::vector<uint8_t> RawFrame(uint32_t length, uint16_t type, uint16_t flags, uint32_t id,
                              std::vector<uint8_t> payload = {}) {
  std::vector<uint8_t> out;
  Writer w(out);
  // The Writer call emits the four header fields in wire order: a u32 length, u16 type, u16 flags
  // and u32 request id, twelve bytes in all.
  w(length, type, flags, id);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// The length counts every byte after its own four-byte field, so 8 is a bare header and anything
// below is TooShort. The largest frame, 65536, carries 65536 − 8 = 65528 payload bytes. The four
// bytes {0x01, 0x00, 0x01, 0x00} read little-endian as 0x00010001 = 65537, so an oversized frame
// is refused as soon as its length arrives, without waiting for the body.
TEST(ControlCodec, FramingTable) {
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    FrameStatus status;
  };
  const Row rows[] = {
      {"empty buffer", {}, FrameStatus::Incomplete},
      {"length field cut", {8, 0, 0}, FrameStatus::Incomplete},
      {"length 0", RawFrame(0, 0, 0, 0), FrameStatus::TooShort},
      {"length 3", RawFrame(3, 0, 0, 0), FrameStatus::TooShort},
      {"length 7", RawFrame(7, 0, 0, 0), FrameStatus::TooShort},
      {"length 65537", RawFrame(65537, 100, 0, 1), FrameStatus::TooLong},
      {"length 65537 judged before the rest arrives", {0x01, 0x00, 0x01, 0x00}, FrameStatus::TooLong},
      {"header only", RawFrame(8, 8, 0, 1), FrameStatus::Complete},
      {"cut mid-frame", RawFrame(20, 100, 0, 1, {1, 2, 3}), FrameStatus::Incomplete},
      {"length 65536 whole", RawFrame(65536, 150, 0, 1, std::vector<uint8_t>(65528)), FrameStatus::Complete},
  };
  for (const Row& row : rows) {
    // A fresh header for each row, so no row sees fields left from the one before.
    FrameHeader h;
    EXPECT_EQ(PeekFrame(row.bytes, h), row.status) << row.name;
  }
}

TEST(ControlCodec, HeaderAndFieldsAreLittleEndian) {
  std::vector<uint8_t> out;
  BoardFind find;
  find.name = "TEST";
  ASSERT_TRUE(AppendMessage(out, find, 0x01020304));
  // Traced: length 14 = 8 header bytes after the length + a 2-byte string prefix + 4 characters;
  // type 130 as a u16; flags 0; the request id 0x01020304 reversed; then the string's u16 length
  // and its bytes with no terminator.
  const std::vector<uint8_t> expected = {14, 0, 0, 0, 130, 0, 0, 0, 4, 3, 2, 1, 4, 0, 'T', 'E', 'S', 'T'};
  EXPECT_EQ(out, expected);
  FrameHeader h;
  ASSERT_EQ(PeekFrame(out, h), FrameStatus::Complete);
  EXPECT_EQ(h.type, static_cast<uint16_t>(MsgType::BoardFind));
  EXPECT_EQ(h.requestId, 0x01020304u);
}

TEST(ControlCodec, EveryRequestBelowItsMinimumIsMalformed) {
  // One byte short of each type's minimum is malformed; the minimum itself decodes; a longer tail
  // is ignored.
  auto check = [](auto probe, const char* name) {
    using M = decltype(probe);
    // MinimumSize is the payload size with every list and string empty, so it is the least a
    // sender can emit for the type.
    const size_t min = MinimumSize<M>();
    FrameHeader h;
    h.type = static_cast<uint16_t>(M::kType);
    // The guard keeps min − 1 from wrapping around for a type whose minimum is zero.
    if (min > 0) {
      EXPECT_EQ(CheckServiceBound(h, std::vector<uint8_t>(min - 1)), DecodeStatus::Malformed) << name;
    }
    EXPECT_EQ(CheckServiceBound(h, std::vector<uint8_t>(min)), DecodeStatus::Ok) << name;
    // Seven spare bytes past the minimum still decode Ok, so a decoder of this kind must not
    // demand that the payload be used up exactly.
    EXPECT_EQ(CheckServiceBound(h, std::vector<uint8_t>(min + 7)), DecodeStatus::Ok) << name;
  };
  Hello hello;  // its zero bytes are not a valid hello, but they are a well-formed one
  check(hello, "Hello");
  check(Login{}, "Login");
  check(LobbyCreate{}, "LobbyCreate");
  check(LobbyJoin{}, "LobbyJoin");
  check(LobbySetData{}, "LobbySetData");
  check(LobbySearch{}, "LobbySearch");
  check(SendPacket{}, "SendPacket");
  check(TicketBegin{}, "TicketBegin");
  check(BoardUpload{}, "BoardUpload");
  check(BoardDownload{}, "BoardDownload");
  check(StatsStore{}, "StatsStore");
  check(FileWrite{}, "FileWrite");
  check(FileRead{}, "FileRead");
  check(UgcDownload{}, "UgcDownload");
  check(Invite{}, "Invite");
  check(FriendRequest{}, "FriendRequest");
  check(FriendAccept{}, "FriendAccept");
  check(FriendDecline{}, "FriendDecline");
  check(FriendRemove{}, "FriendRemove");
  check(FriendList{}, "FriendList");
  // The Login minimum sums to 32 + 5 × 2 + 64 = 104 bytes.
  EXPECT_EQ(MinimumSize<Login>(), 32u + 2 + 2 + 2 + 2 + 2 + 64);
  // SendPacket's minimum is 8 + 1 + 2 = 11 bytes.
  EXPECT_EQ(MinimumSize<SendPacket>(), 8u + 1 + 2);
}

TEST(ControlCodec, UnknownTypesAndCutFields) {
  struct Row {
    const char* name;
    uint16_t type;
    uint16_t flags;
    std::vector<uint8_t> payload;
    DecodeStatus service;
    DecodeStatus client;
  };
  // Each row is judged from both ends. A frame without kFlagEvent and of an unknown type is
  // Unsupported, while an unknown event is Ignored so that it can be skipped. A type the other
  // side owns is Unsupported there. A cut field is Malformed only on the side that decodes that
  // type. The count {0xFF, 0xFF} reads as 65535 entries, far past a four-byte payload.
  const Row rows[] = {
      {"unknown request", 999, 0, {}, DecodeStatus::Unsupported, DecodeStatus::Unsupported},
      {"unknown event", 999, kFlagEvent, {1, 2}, DecodeStatus::Ignored, DecodeStatus::Ignored},
      {"a service message sent to the service",
       static_cast<uint16_t>(MsgType::LoginOk),
       0,
       {},
       DecodeStatus::Unsupported,
       DecodeStatus::Malformed},
      {"string longer than the payload",
       static_cast<uint16_t>(MsgType::BoardFind),
       0,
       {9, 0, 'A'},
       DecodeStatus::Malformed,
       DecodeStatus::Unsupported},
      {"list count beyond the payload",
       static_cast<uint16_t>(MsgType::StatsStore),
       0,
       {0xFF, 0xFF, 0, 0},
       DecodeStatus::Malformed,
       DecodeStatus::Unsupported},
      {"bool other than 0 or 1",
       static_cast<uint16_t>(MsgType::Invite),
       kFlagResponse,
       {2},
       DecodeStatus::Malformed,
       DecodeStatus::Malformed},
  };
  // Both directions are checked against the same header and payload, so each row states what
  // either side would make of the same bytes.
  for (const Row& row : rows) {
    FrameHeader h;
    h.type = row.type;
    h.flags = row.flags;
    EXPECT_EQ(CheckServiceBound(h, row.payload), row.service) << row.name;
    EXPECT_EQ(CheckClientBound(h, row.payload), row.client) << row.name;
  }
}

template <class M>
M RoundTrip(const M& m) {
  std::vector<uint8_t> out;
  // The header type is always Ping here; DecodePayload takes only the bytes after the header, so
  // the type never reaches it.
  EXPECT_TRUE(AppendFrame(out, MsgType::Ping, 0, 0, m));
  FrameHeader h;
  EXPECT_EQ(PeekFrame(out, h), FrameStatus::Complete);
  std::optional<M> back = DecodePayload<M>(std::span(out).subspan(kHeaderBytes));
  EXPECT_TRUE(back.has_value());
  // Falling back to a default message keeps the caller's checks running after a failed decode,
  // which has already been reported above.
  return back.value_or(M{});
}

TEST(ControlCodec, NestedMessagesRoundTrip) {
  LobbySearch search;
  search.query.distance = Distance::Close;
  // The two filters cover a signed 64-bit number beyond 32 bits and text bytes outside ASCII, both
  // of which must come back unchanged.
  search.query.filters = {{"PLAYER_PSR", FilterKind::Near, kEqual, "", -1234567890123},
                          {"HOST_NAME", FilterKind::String, kNotEqual, "\x82\xa0name", 0}};
  search.query.cap = 50;
  const LobbySearch s2 = RoundTrip(search);
  ASSERT_EQ(s2.query.filters.size(), 2u);
  EXPECT_EQ(s2.query.distance, Distance::Close);
  EXPECT_EQ(s2.query.filters[0].number, -1234567890123);
  EXPECT_EQ(s2.query.filters[1].text, "\x82\xa0name");
  EXPECT_EQ(s2.query.filters[1].cmp, kNotEqual);

  BoardDownload::Reply dl;
  dl.success = true;
  dl.total = 40;
  // The second entry has an empty details list and an empty name, checking that zero counts encode
  // and decode.
  dl.entries = {{0x0100000000000001, 1, -5, {1, -2, 3}, 7, "A"}, {0x0100000000000002, 2, -6, {}, 0, ""}};
  const BoardDownload::Reply dl2 = RoundTrip(dl);
  ASSERT_EQ(dl2.entries.size(), 2u);
  EXPECT_EQ(dl2.entries[0].details, (std::vector<int32_t>{1, -2, 3}));
  EXPECT_EQ(dl2.entries[0].score, -5);
  EXPECT_EQ(dl2.entries[1].user, 0x0100000000000002u);

  LobbyJoin::Reply join;
  join.response = JoinResponse::Full;
  join.data = {{"k", "v"}, {"x", ""}};
  join.members = {1, 2, 3};
  const LobbyJoin::Reply j2 = RoundTrip(join);
  EXPECT_EQ(j2.response, JoinResponse::Full);
  EXPECT_EQ(j2.data, join.data);
  EXPECT_EQ(j2.members, join.members);
}

TEST(ControlCodec, OverlongFieldsAreNotEncoded) {
  // The leading 0xAA is a sentinel: a refused message must leave the buffer exactly as it was.
  std::vector<uint8_t> out = {0xAA};
  FileWrite w;
  w.chunk.assign(70000, 1);  // over a u16 prefix
  EXPECT_FALSE(AppendMessage(out, w, 1));
  // 65530 bytes fit a u16 prefix, but with the header and the other fields the frame would pass
  // the 65536-byte length limit.
  w.chunk.assign(65530, 1);  // fits its prefix, but not a 64 KiB frame
  EXPECT_FALSE(AppendMessage(out, w, 1));
  EXPECT_EQ(out, std::vector<uint8_t>{0xAA}) << "nothing appended";
  // kMaxChunkBytes is the largest chunk that still fits a whole frame.
  w.chunk.assign(kMaxChunkBytes, 1);
  EXPECT_TRUE(AppendMessage(out, w, 1));
}

TEST(ControlCodec, LoginSignatureCoversNonceAndEveryField) {
  Seed seed{};
  seed[0] = 7;
  std::array<uint8_t, kNonceBytes> nonce{};
  nonce[5] = 9;
  Login login;
  login.publicKey = PublicKeyOf(seed);
  login.personaName = "Alice";
  login.country = "JP";
  login.region = "JP";
  login.friends = {0x0100000000000005};
  SignLogin(login, seed, nonce);
  // Verification runs on the decoded login, so the signature must survive encoding.
  EXPECT_TRUE(VerifyLogin(RoundTrip(login), nonce));

  // The signed bytes begin with the context string and then the nonce, so nonce[5] = 9 sits at
  // offset context.size() + 5.
  const std::vector<uint8_t> signedBytes = LoginSignedBytes(nonce, login);
  const std::string_view context = "vantorel-login-1";
  ASSERT_GT(signedBytes.size(), context.size() + kNonceBytes + kPublicKeyBytes);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(signedBytes.data()), context.size()), context);
  EXPECT_EQ(signedBytes[context.size() + 5], 9);

  // Each edit works on copies of the login and nonce, and every one below must make verification
  // fail.
  auto changed = [&](auto edit) {
    Login l = login;
    std::array<uint8_t, kNonceBytes> n = nonce;
    edit(l, n);
    return VerifyLogin(l, n);
  };
  EXPECT_FALSE(changed([](Login&, auto& n) { n[0] ^= 1; })) << "an old nonce";
  EXPECT_FALSE(changed([](Login& l, auto&) { l.personaName = "Mallory"; }));
  EXPECT_FALSE(changed([](Login& l, auto&) { l.country = "US"; }));
  EXPECT_FALSE(changed([](Login& l, auto&) { l.friends.push_back(1); }));
  EXPECT_FALSE(changed([](Login& l, auto&) { l.publicKey[3] ^= 1; }));
  EXPECT_FALSE(changed([](Login& l, auto&) { l.signature = {}; })) << "no signature";
  // A registration token set after signing fails too, so the token is among the signed bytes.
  EXPECT_FALSE(changed([](Login& l, auto&) { l.registrationToken.assign(kRegistrationTokenBytes, 1); }))
      << "a token added on the way";
}

// The login's token is none or exactly one token's bytes; the service never looks up another size.
TEST(ControlCodec, LoginTokenSizes) {
  const struct {
    size_t bytes;
    DecodeStatus status;
  } rows[] = {
      {0, DecodeStatus::Ok},
      {1, DecodeStatus::Malformed},
      {kRegistrationTokenBytes - 1, DecodeStatus::Malformed},
      {kRegistrationTokenBytes, DecodeStatus::Ok},
      {kRegistrationTokenBytes + 1, DecodeStatus::Malformed},
      {4000, DecodeStatus::Malformed},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bytes);
    Login login;
    login.personaName = "Alice";
    login.registrationToken.assign(row.bytes, 0xAB);
    std::vector<uint8_t> out;
    // Encoding accepts any token size; the size rule is enforced only when the service checks the
    // payload.
    ASSERT_TRUE(AppendMessage(out, login));
    FrameHeader h;
    ASSERT_EQ(PeekFrame(out, h), FrameStatus::Complete);
    const std::span<const uint8_t> payload = std::span<const uint8_t>(out).subspan(kHeaderBytes);
    EXPECT_EQ(CheckServiceBound(h, payload), row.status);
    if (row.status == DecodeStatus::Ok) {
      // Only the accepted sizes are round-tripped, and the token's bytes come back intact.
      EXPECT_EQ(RoundTrip(login).registrationToken, login.registrationToken);
    }
  }
}

// What a client reads about friends, as a hostile service could send it: the layout, then every
// bound the u16 prefixes cannot say (enums, name lengths, list sizes).
TEST(ControlCodec, FriendMessagesAClientRefuses) {
  auto entry = [](Presence presence, std::string name) {
    return FriendEntry{0x0100000000000007, presence, name};
  };
  // Counts are given per section, so each row can go one past a single limit: 100 friends and 20
  // requests each way are the largest lists accepted.
  auto list = [&](size_t friends, size_t incoming, size_t outgoing) {
    FriendList::Reply r;
    r.friends.assign(friends, entry(Presence::InMatch, "Friend"));
    r.incoming.assign(incoming, entry(Presence::Offline, "In"));
    r.outgoing.assign(outgoing, entry(Presence::Offline, "Out"));
    return r;
  };
  auto changed = [](uint8_t relation, uint8_t presence, size_t nameBytes) {
    return FriendChanged{0x0100000000000007, static_cast<FriendRelation>(relation),
                         static_cast<Presence>(presence), std::string(nameBytes, 'n')};
  };
  auto result = [](uint16_t code) { return FriendRequest::Reply{static_cast<FriendResult>(code)}; };
  struct Row {
    const char* name;
    std::vector<uint8_t> frame;
    DecodeStatus status;
  };
  auto reply = [](MsgType type, const auto& message) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(AppendFrame(out, type, kFlagResponse, 5, message));
    return out;
  };
  auto event = [](const FriendChanged& message) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(AppendMessage(out, message));
    return out;
  };
  // Three bytes are dropped from the end and the length's low byte is rewritten to match, so the
  // frame is complete but its last entry is short. Rewriting only the low byte is enough because
  // this one-entry frame is well under 256 bytes.
  std::vector<uint8_t> cut = reply(MsgType::FriendList, list(1, 0, 0));
  cut.resize(cut.size() - 3);
  cut[0] = static_cast<uint8_t>(cut.size() - kLengthBytes);
  // Presence 3 and relation 1 are accepted and 4 is refused for both; names stop at 31 bytes;
  // result codes 0 and 12 are refused while 1 and 10 are accepted.
  const Row rows[] = {
      {"a full list", reply(MsgType::FriendList, list(100, 20, 20)), DecodeStatus::Ok},
      {"101 friends", reply(MsgType::FriendList, list(101, 0, 0)), DecodeStatus::Malformed},
      {"21 requests received", reply(MsgType::FriendList, list(0, 21, 0)), DecodeStatus::Malformed},
      {"21 requests sent", reply(MsgType::FriendList, list(0, 0, 21)), DecodeStatus::Malformed},
      {"an entry cut short", cut, DecodeStatus::Malformed},
      {"a friend's presence past the last",
       reply(MsgType::FriendList, FriendList::Reply{{entry(static_cast<Presence>(4), "A")}, {}, {}}),
       DecodeStatus::Malformed},
      {"a 32-byte name",
       reply(MsgType::FriendList,
             FriendList::Reply{{}, {entry(Presence::Offline, std::string(32, 'n'))}, {}}),
       DecodeStatus::Malformed},
      {"a 31-byte name",
       reply(MsgType::FriendList,
             FriendList::Reply{{}, {entry(Presence::Offline, std::string(31, 'n'))}, {}}),
       DecodeStatus::Ok},
      {"result ok", reply(MsgType::FriendRequest, result(1)), DecodeStatus::Ok},
      {"result 0", reply(MsgType::FriendAccept, result(0)), DecodeStatus::Malformed},
      {"result past the last", reply(MsgType::FriendRemove, result(12)), DecodeStatus::Malformed},
      {"result of a decline", reply(MsgType::FriendDecline, result(10)), DecodeStatus::Ok},
      {"a change", event(changed(1, 3, 31)), DecodeStatus::Ok},
      {"relation past the last", event(changed(4, 1, 1)), DecodeStatus::Malformed},
      {"presence past the last", event(changed(1, 4, 1)), DecodeStatus::Malformed},
      {"a change with a 32-byte name", event(changed(1, 1, 32)), DecodeStatus::Malformed},
  };
  for (const Row& row : rows) {
    FrameHeader h;
    ASSERT_EQ(PeekFrame(row.frame, h), FrameStatus::Complete) << row.name;
    // The payload is cut to the frame's own length so that nothing past it is read. For the
    // 14-byte BoardFind frame above, 14 + 4 − 12 = 6 payload bytes.
    const auto payload =
        std::span<const uint8_t>(row.frame).subspan(kHeaderBytes, h.length + kLengthBytes - kHeaderBytes);
    EXPECT_EQ(CheckClientBound(h, payload), row.status) << row.name;
  }
  // Friend events and replies are the client's to read, and the requests the service's.
  EXPECT_TRUE(IsClientBound(static_cast<uint16_t>(MsgType::FriendChanged), kFlagEvent));
  EXPECT_TRUE(IsServiceBound(static_cast<uint16_t>(MsgType::FriendDecline)));
  // FriendChanged is not something the service accepts, so a client cannot send this event on to
  // others.
  EXPECT_FALSE(IsServiceBound(static_cast<uint16_t>(MsgType::FriendChanged)));

  // A list with entries in all three sections keeps each section's order and fields.
  const FriendList::Reply full = RoundTrip(list(2, 1, 1));
  ASSERT_EQ(full.friends.size(), 2u);
  EXPECT_EQ(full.friends[1].presence, Presence::InMatch);
  EXPECT_EQ(full.outgoing[0].name, "Out");
}

TEST(ControlCodec, RegistrationTokenText) {
  // Sixteen bytes print as 32 lowercase hex digits, two per byte, in order.
  const RegistrationToken token = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                   0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(RegistrationTokenText(token), "00112233445566778899aabbccddeeff");
  const struct {
    std::string text;
    bool ok;
  } rows[] = {
      {"00112233445566778899aabbccddeeff", true},
      {"00112233445566778899AABBCCDDEEFF", true},
      {"", false},
      {"00112233445566778899aabbccddeef", false},    // 31 digits
      {"00112233445566778899aabbccddeeff0", false},  // 33 digits
      {"00112233445566778899aabbccddeefg", false},
      {" 0112233445566778899aabbccddeeff", false},
      {std::string("0011223344556677\08899aabbccddeef", 32), false},
  };
  // Parsing accepts either case but needs exactly 32 hex digits, with no spaces and no embedded
  // NUL.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const std::optional<RegistrationToken> parsed = ParseRegistrationToken(row.text);
    ASSERT_EQ(parsed.has_value(), row.ok);
    // The token's value is compared only for texts that parse, since the others yield none.
    if (row.ok) {
      EXPECT_EQ(*parsed, token);
    }
  }
}

}  // namespace
}  // namespace vt::lobby::wire
