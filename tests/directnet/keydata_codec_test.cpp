// The key-data datagram codec: every type read back as built, and the datagrams a peer must not
// send (sizes, counts, kinds, side words) refused whole.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "directnet/net_keydata_codec.h"
#include "directnet/net_wire.h"

namespace keydata_codec_test {
namespace {

using Bytes = std::vector<uint8_t>;
using net::KeyDatagram;
using net::KeyDatagramError;
using net::KeyRecord;

// The same side value goes to the builders and to the decoder, so every built datagram carries the
// side word the decoder expects from the peer. Writing 0 (the receiver's own side) or 2 into a
// side word is refused as kSide.
constexpr int32_t kPeer = 1;  // the receiver is the host

// Each record differs from its neighbours in every field, includes INT32_MIN, and only the last
// one carries 0x40. A codec that reorders records, drops a field or loses a sign therefore fails
// the comparison below.
std::vector<KeyRecord> Records(int n) {
  std::vector<KeyRecord> out;
  for (int i = 0; i < n; ++i) out.push_back({{i, i + 1, -i, INT32_MIN}, 0, i == n - 1 ? 0x40 : 0});
  return out;
}

TEST(KeyDatagramCodec, EveryTypeReadsBackAsBuilt) {
  KeyDatagram d;
  // Counts 0, 1 and 41 cover the empty frame, a single record and the largest frame. Each size is
  // 28 header bytes plus 24 per record, so 41 records make 1012 bytes.
  for (int n : {0, 1, 41}) {
    for (int32_t type : {net::kKeyTypeFrame, net::kKeyTypeResentFrame}) {
      const Bytes b = net::BuildKeyFrameDatagram(kPeer, type, 1234, net::kKeyKindRecords, Records(n));
      ASSERT_EQ(b.size(), 28u + 24u * static_cast<size_t>(n));
      ASSERT_EQ(net::DecodeKeyDatagram(b, kPeer, &d), KeyDatagramError::kNone) << n;
      EXPECT_EQ(d.type, type);
      EXPECT_EQ(d.frame, 1234);
      EXPECT_EQ(d.kind, net::kKeyKindRecords);
      ASSERT_EQ(d.count, n);
      const auto want = Records(n);
      for (int i = 0; i < n; ++i) EXPECT_EQ(d.records[static_cast<size_t>(i)], want[static_cast<size_t>(i)]);
    }
  }
  // With 42 records the datagram would be 28 + 24 × 42 = 1036 bytes, so the builder returns an
  // empty vector instead.
  EXPECT_TRUE(net::BuildKeyFrameDatagram(kPeer, 0, 0, 1, Records(42)).empty());  // 1036 bytes: never built

  // A kind-End frame holds one record whose flag word carries the end flag; the refusal cases
  // below clear that flag or change the count.
  const KeyRecord end{{0, 0, 0, 0}, 0, static_cast<int32_t>(net::kKeyRecordEndFlag)};
  ASSERT_EQ(
      net::DecodeKeyDatagram(net::BuildKeyFrameDatagram(kPeer, 0, 7, net::kKeyKindEnd, {&end, 1}), kPeer, &d),
      KeyDatagramError::kNone);
  EXPECT_EQ(d.kind, net::kKeyKindEnd);

  // A negative frame number reads back unchanged in these two types, so the decoder does not
  // range-check the frame here.
  for (int32_t type : {net::kKeyTypeResendRequest, net::kKeyTypeFrameNotYet}) {
    ASSERT_EQ(net::DecodeKeyDatagram(net::BuildFrameNumberDatagram(kPeer, type, -5), kPeer, &d),
              KeyDatagramError::kNone);
    EXPECT_EQ(d.type, type);
    EXPECT_EQ(d.frame, -5);
  }
  ASSERT_EQ(net::DecodeKeyDatagram(net::BuildProbeDatagram(kPeer), kPeer, &d), KeyDatagramError::kNone);
  EXPECT_EQ(d.type, net::kKeyTypeProbe);

  // The start stamp has a different value in every byte, so a swapped or truncated 64-bit field
  // would not read back equal.
  const net::PingPayload ping{3, 0, {0, 0, 0x0123456789ABCDEFull}};
  for (int32_t type : {net::kKeyTypePing, net::kKeyTypePingReply}) {
    ASSERT_EQ(net::DecodeKeyDatagram(net::BuildPingDatagram(kPeer, type, ping), kPeer, &d),
              KeyDatagramError::kNone);
    EXPECT_EQ(d.type, type);
    EXPECT_EQ(d.ping.index, 3);
    EXPECT_EQ(d.ping.timer.mode, 0);
    EXPECT_EQ(d.ping.timer.start, 0x0123456789ABCDEFull);
  }
}

// Writes an int32 into a copy of a datagram.
Bytes With(Bytes b, size_t at, int32_t v) {
  // The word is overwritten at its offset in the copy and the length stays the same, so each case
  // alters one field of an otherwise valid datagram.
  net::wire::PutI32(b, at, v);
  return b;
}

TEST(KeyDatagramCodec, RefusedDatagrams) {
  const Bytes one = net::BuildKeyFrameDatagram(kPeer, 0, 10, net::kKeyKindRecords, Records(1));  // 52 bytes
  const Bytes three = net::BuildKeyFrameDatagram(kPeer, 0, 10, net::kKeyKindRecords, Records(3));
  const KeyRecord endRec{{0, 0, 0, 0}, 0, static_cast<int32_t>(net::kKeyRecordEndFlag)};
  const Bytes end = net::BuildKeyFrameDatagram(kPeer, 0, 10, net::kKeyKindEnd, {&endRec, 1});
  const auto shortened = [](const Bytes& b, size_t n) {
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
  };
  const auto lengthened = [](Bytes b, size_t n) {
    b.resize(b.size() + n, 0);
    return b;
  };
  // Copies each builder's result into a vector so shortened, lengthened and With can work on it.
  const auto A = [](const auto& a) { return Bytes(a.begin(), a.end()); };
  const Bytes resend = A(net::BuildFrameNumberDatagram(kPeer, 1, 3));
  const Bytes notYet = A(net::BuildFrameNumberDatagram(kPeer, 3, 3));
  const Bytes probe = A(net::BuildProbeDatagram(kPeer));
  const Bytes ping = A(net::BuildPingDatagram(kPeer, 5, {}));
  const Bytes reply = A(net::BuildPingDatagram(kPeer, 6, {}));
  Bytes full41 = net::BuildKeyFrameDatagram(kPeer, 0, 10, net::kKeyKindRecords, Records(41));
  struct Case {
    const char* what;
    Bytes bytes;
    KeyDatagramError error;
  };
  // The offsets follow the built layout: side words at 0 and 20, type at 4, kind at 12, size word
  // at 16, count at 24, and in the end frame the first record's flag at 48. A count such as -1 or
  // 42 is refused as kCount even when the bytes would fit it. A count in range that disagrees with
  // the length is refused as kSize.
  const Case cases[] = {
      {"empty", {}, KeyDatagramError::kSize},
      {"7 bytes", Bytes(7, 0), KeyDatagramError::kSize},
      {"frame of 27 bytes", shortened(one, 27), KeyDatagramError::kSize},
      {"frame of 29 + 24n bytes", lengthened(one, 1), KeyDatagramError::kSize},
      {"frame one record short", shortened(three, three.size() - 24), KeyDatagramError::kSize},
      {"frame one byte short", shortened(one, one.size() - 1), KeyDatagramError::kSize},
      {"n = -1", With(one, 24, -1), KeyDatagramError::kCount},
      {"n = 42", With(full41, 24, 42), KeyDatagramError::kCount},
      {"n = 0x7FFFFFFF", With(one, 24, 0x7FFFFFFF), KeyDatagramError::kCount},
      {"n = INT32_MIN", With(one, 24, INT32_MIN), KeyDatagramError::kCount},
      {"n = 2 in 1 record's bytes", With(one, 24, 2), KeyDatagramError::kSize},
      {"size word disagrees with n", With(three, 16, 24 * 2 + 8), KeyDatagramError::kFrameSize},
      {"size word 0x7FFFFFFF", With(one, 16, 0x7FFFFFFF), KeyDatagramError::kFrameSize},
      {"kind 0", With(one, 12, 0), KeyDatagramError::kKind},
      {"kind 3", With(one, 12, 3), KeyDatagramError::kKind},
      {"kind 2 with n = 3", With(three, 12, net::kKeyKindEnd), KeyDatagramError::kCount},
      {"kind 2 without the end flag", With(end, 48, 0), KeyDatagramError::kEndRecord},
      {"head side word the receiver's", With(one, 0, 0), KeyDatagramError::kSide},
      {"frame side word the receiver's", With(one, 20, 0), KeyDatagramError::kSide},
      {"side 2", With(With(one, 0, 2), 20, 2), KeyDatagramError::kSide},
      {"type 7", With(resend, 4, 7), KeyDatagramError::kType},
      {"type -1", With(resend, 4, -1), KeyDatagramError::kType},
      {"short type 1", shortened(resend, 11), KeyDatagramError::kSize},
      {"long type 1", lengthened(resend, 1), KeyDatagramError::kSize},
      {"short type 3", shortened(notYet, 8), KeyDatagramError::kSize},
      {"short type 4", shortened(probe, 8), KeyDatagramError::kSize},
      {"short type 5", shortened(ping, 31), KeyDatagramError::kSize},
      {"long type 6", lengthened(reply, 4), KeyDatagramError::kSize},
      {"type 1 from the receiver's side", With(resend, 0, 0), KeyDatagramError::kSide},
      {"type 5 from the receiver's side", With(ping, 0, 0), KeyDatagramError::kSide},
      {"1025 bytes", lengthened(full41, 13), KeyDatagramError::kSize},
  };
  // Each decode starts from a count of 99, so the check after it shows that a refused datagram
  // leaves the output untouched rather than half-filled.
  for (const Case& c : cases) {
    KeyDatagram d;
    d.count = 99;
    EXPECT_EQ(net::DecodeKeyDatagram(c.bytes, kPeer, &d), c.error) << c.what;
    EXPECT_EQ(d.count, 99) << c.what << ": nothing is written out of a refused datagram";
  }
}

}  // namespace
}  // namespace keydata_codec_test
