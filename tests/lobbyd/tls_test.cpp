// The service's TLS: who gets through the handshake, the certificate it keeps beside its
// database or takes from files, the UDP key both ends derive from the session (and that never
// crosses the wire), and the plain test mode held to loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "lobbyd/raw_client.h"
#include "lobbyd/service.h"

namespace vt::lobbyd {
namespace tls_test {

using testing::RawClient;
using testing::SeedOf;
using testing::Transport;
namespace wire = lobby::wire;
namespace relay = lobby::relay;
namespace fs = std::filesystem;

ServiceOptions LocalOptions() {
  ServiceOptions o;
  o.listen = "127.0.0.1:0";
  o.testMode = true;
  return o;
}

// A temporary folder of the test's own.
struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() / ("vt-tls-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

TEST(ServiceTls, OnlyTls13ClientsGetThroughAndTheServiceKeepsServing) {
  Service svc(LocalOptions());
  ASSERT_TRUE(svc.start());
  ASSERT_FALSE(svc.pin().empty());
  struct Row {
    const char* name;
    Transport transport;
    bool handshakes;
  };
  const Row rows[] = {
      {"TLS 1.3", Transport::Tls, true},
      {"TLS 1.2 only", Transport::Tls12, false},
      {"plain TCP", Transport::Plain, false},
  };
  uint64_t refusedBefore = svc.counters().tlsRefused;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RawClient c(svc.tcpPort(), nullptr, row.transport);
    if (row.transport == Transport::Plain) {
      // The hello in the clear is no ClientHello: the service closes without an answer.
      ASSERT_TRUE(c.connected());
      wire::Hello hello;
      c.send(hello);
      EXPECT_FALSE(c.next(2000).has_value());
      EXPECT_TRUE(c.closedWithin());
    } else {
      EXPECT_EQ(c.connected(), row.handshakes);
    }
    if (row.handshakes) {
      EXPECT_EQ(c.pin(), svc.pin()) << "the client sees the certificate the service presents";
      EXPECT_TRUE(c.login(SeedOf(1), "Alice"));
    } else {
      // Counted, and the next client is served.
      ASSERT_TRUE(testing::WaitUntil([&] { return svc.counters().tlsRefused == refusedBefore + 1; }));
      refusedBefore = svc.counters().tlsRefused;
      RawClient next(svc.tcpPort());
      EXPECT_TRUE(next.login(SeedOf(2), "Bob"));
    }
  }
}

TEST(ServiceTls, TheCertificateIsMadeOnceBesideTheDatabaseWithAPrivateKey) {
  TempDir dir;
  ServiceOptions o = LocalOptions();
  o.db = (dir.path / "svc.db").string();
  std::string first;
  {
    Service svc(o);
    ASSERT_TRUE(svc.start());
    first = svc.pin();
  }
  const fs::path key = dir.path / "svc.db.key.pem";
  ASSERT_TRUE(fs::exists(dir.path / "svc.db.cert.pem"));
  ASSERT_TRUE(fs::exists(key));
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A restart presents the same certificate, so players' pins hold.
  Service again(o);
  ASSERT_TRUE(again.start());
  EXPECT_EQ(again.pin(), first);
  RawClient c(again.tcpPort());
  EXPECT_EQ(c.pin(), first);
}

TEST(ServiceTls, CertificateFilesTable) {
  TempDir dir;
  const std::optional<lobby::tls::Identity> made = lobby::tls::MakeSelfSigned("test");
  const std::optional<lobby::tls::Identity> other = lobby::tls::MakeSelfSigned("other");
  ASSERT_TRUE(made && other);
  auto write = [&](const char* name, const std::string& text, fs::perms mode) {
    const fs::path p = dir.path / name;
    std::ofstream(p) << text;
    fs::permissions(p, mode);
    return p.string();
  };
  const auto owner = fs::perms::owner_read | fs::perms::owner_write;
  const std::string cert = write("cert.pem", made->certificatePem, owner);
  const std::string key = write("key.pem", made->keyPem, owner);
  const std::string openKey = write("open-key.pem", made->keyPem, owner | fs::perms::others_read);
  const std::string otherKey = write("other-key.pem", other->keyPem, owner);
  struct Row {
    const char* name;
    std::string cert;
    std::string key;
    const char* refusal;  // nullptr: starts
  };
  const Row rows[] = {
      {"a certificate and its key", cert, key, nullptr},
      {"a key others may read", cert, openKey, "read by others"},
      {"another certificate's key", cert, otherKey, "do not belong together"},
      {"a missing certificate", (dir.path / "none.pem").string(), key, "cannot read"},
      {"a key that is no key", cert, cert, "cannot be read"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ServiceOptions o = LocalOptions();
    o.certFile = row.cert;
    o.keyFile = row.key;
    Service svc(o);
    std::string error;
    const bool started = svc.start(&error);
    EXPECT_EQ(started, row.refusal == nullptr) << error;
    if (row.refusal != nullptr) {
      EXPECT_NE(error.find(row.refusal), std::string::npos) << error;
    } else {
      EXPECT_EQ(svc.pin(), lobby::tls::PinOfCertificate(made->certificatePem));
      RawClient c(svc.tcpPort());
      EXPECT_EQ(c.pin(), svc.pin());
    }
  }
}

TEST(ServiceTls, BothEndsDeriveOneUdpKeyThatNeverCrossesTheWire) {
  Service svc(LocalOptions());
  ASSERT_TRUE(svc.start());
  RawClient a(svc.tcpPort());
  RawClient b(svc.tcpPort());
  ASSERT_TRUE(a.login(SeedOf(1), "Alice"));
  ASSERT_TRUE(b.login(SeedOf(2), "Bob"));
  // The LoginOk as it arrived holds no part of the key (no 8-byte run of it).
  const relay::UdpKey key = a.udpKey();
  const std::vector<uint8_t>& bytes = a.last->payload;
  for (size_t at = 0; at + 8 <= key.size(); at += 8)
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), key.begin() + at, key.begin() + at + 8), bytes.end());
  // Two sessions, two keys.
  EXPECT_NE(a.udpKey(), b.udpKey());

  // The service accepts what the client tags, and the client accepts what the service tags:
  // a packet from Alice reaches Bob through the relay, checked under each end's own key.
  ASSERT_TRUE(a.registerUdp());
  ASSERT_TRUE(b.registerUdp());
  a.sendUdp(a.datagram(relay::Kind::Data, b.ok.user, {1, 2, 3}));
  const auto got = b.receiveUdp();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->first.peer, a.ok.user);
  EXPECT_EQ(got->second, (std::vector<uint8_t>{1, 2, 3}));

  // A datagram tagged with a key that came in LoginOk, as before (any key but the derived
  // one), is dropped and counted, never forwarded.
  const uint64_t dropped = svc.counters().udpDrops[static_cast<size_t>(relay::Drop::BadTag)];
  std::vector<uint8_t> forged(relay::kMaxDatagramBytes);
  relay::UdpKey sent{};
  sent.fill(0x42);
  forged.resize(relay::Encode(
      {relay::Kind::Data, 0, a.ok.sessionId, ++a.counter, b.ok.user, std::vector<uint8_t>{9}}, sent, forged));
  a.sendUdp(forged);
  EXPECT_TRUE(testing::WaitUntil(
      [&] { return svc.counters().udpDrops[static_cast<size_t>(relay::Drop::BadTag)] == dropped + 1; }));
  EXPECT_FALSE(b.receiveUdp(200).has_value());
}

TEST(ServiceTls, ThePlainTestModeServesLoopbackOnly) {
  struct Row {
    const char* name;
    const char* listen;
    bool testMode;
    bool starts;
  };
  const Row rows[] = {
      {"test mode on loopback", "127.0.0.1:0", true, true},
      {"without test mode", "127.0.0.1:0", false, false},
      {"on the wildcard address", "0.0.0.0:0", true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ServiceOptions o = LocalOptions();
    o.listen = row.listen;
    o.testMode = row.testMode;
    o.plainTcp = true;
    Service svc(o);
    std::string error;
    ASSERT_EQ(svc.start(&error), row.starts) << error;
    if (!row.starts) continue;
    EXPECT_TRUE(svc.pin().empty());
    // A plain client logs in and its datagrams pass under the key derived from the hello.
    RawClient c(svc.tcpPort(), nullptr, Transport::Plain);
    ASSERT_TRUE(c.login(SeedOf(3), "Carol"));
    EXPECT_TRUE(c.registerUdp());
    // A TLS client meets no TLS there.
    EXPECT_FALSE(RawClient(svc.tcpPort()).connected());
  }
}

}  // namespace tls_test
}  // namespace vt::lobbyd
