// Where the service may listen: with TLS any unicast or wildcard address, the plain test mode
// loopback only; names, multicast and broadcast never. Nothing here binds a socket.
#include "lobbyd/address_policy.h"

#include <gtest/gtest.h>

namespace vt::lobbyd {
namespace {

struct Row {
  const char* listen;
  bool allowedWithTls;
  bool allowedPlain;
  const char* message;  // part of the refusal (the plain one when only TLS allows it)
};

TEST(AddressPolicy, TlsServesEveryIPv4UnicastAddressAndThePlainTestModeOnlyLoopback) {
  const Row rows[] = {
      {"127.0.0.1:47800", true, true, ""},
      {"127.0.0.1:0", true, true, ""},
      {"127.1.2.3:5", true, true, ""},
      {"[::1]:47800", false, false, "IPv4 addresses only"},
      {"localhost:47800", true, true, ""},
      {"[::ffff:127.0.0.1]:1", false, false, "IPv4 addresses only"},
      {"192.168.1.20:47800", true, false, "loopback only"},
      {"10.0.0.1:47800", true, false, "loopback only"},
      {"169.254.3.4:47800", true, false, "loopback only"},
      {"[fd12:3456::1]:47800", false, false, "IPv4 addresses only"},
      {"[::ffff:192.168.0.9]:47800", false, false, "IPv4 addresses only"},
      {"198.51.100.1:47800", true, false, "loopback only"},
      {"8.8.8.8:47800", true, false, "loopback only"},
      {"[2001:db8::1]:47800", false, false, "IPv4 addresses only"},
      {"0.0.0.0:47800", true, false, "loopback only"},
      {"[::]:47800", false, false, "IPv4 addresses only"},
      {"*:47800", false, false, "0.0.0.0"},
      {"255.255.255.255:47800", false, false, "not a numeric unicast"},
      {"224.0.0.1:47800", false, false, "not a numeric unicast"},
      {"[ff02::1]:47800", false, false, "IPv4 addresses only"},
      {"lobby.example:47800", false, false, "not a numeric unicast"},
      {"127.0.0.1", false, false, "no port"},
      {"127.0.0.1:65536", false, false, "port"},
      {"::1:47800", false, false, "[address]:port"},
      {"", false, false, "no port"},
  };
  for (const Row& row : rows) {
    for (const bool plain : {false, true}) {
      // Failures name the listen string, with " --plain-tcp" added on the plain pass, so a failing
      // row and mode can be found in the table.
      SCOPED_TRACE(std::string(row.listen) + (plain ? " --plain-tcp" : ""));
      const ListenDecision d = CheckListenAddress(row.listen, plain);
      const bool allowed = plain ? row.allowedPlain : row.allowedWithTls;
      // A decision holds an address exactly when the mode allows the row. On a mismatch, the
      // service's own message is printed.
      EXPECT_EQ(d.address.has_value(), allowed) << d.message;
      if (allowed) {
        // An allowed decision carries no text; a non-empty message would mean a refusal.
        EXPECT_TRUE(d.message.empty());
      } else {
        // The refusal must hold the row's reason text and also the refused string itself. For the
        // empty listen row, find("") matches at 0, so only the "no port" check can fail there.
        EXPECT_NE(d.message.find(row.message), std::string::npos) << d.message;
        EXPECT_NE(d.message.find(row.listen), std::string::npos) << d.message;  // names what it refused
      }
    }
  }
}

TEST(AddressPolicy, KeepsTheHostAndPortItAllows) {
  EXPECT_TRUE(CheckListenAddress(kDefaultListenAddress, false).address.has_value());
  const ListenDecision v4 = CheckListenAddress("127.0.0.1:47800", false);
  ASSERT_TRUE(v4.address.has_value());
  EXPECT_EQ(v4.address->host, "127.0.0.1");
  EXPECT_EQ(v4.address->port, 47800);
}

}  // namespace
}  // namespace vt::lobbyd
