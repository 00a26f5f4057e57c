// Classifying listen addresses.
#include "lobbyd/address_policy.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>

namespace vt::lobbyd {

namespace {

// Sorts a host string into loopback, private, public, wildcard or invalid, and decides from that
// whether --listen may use it. ClassifyHost tries IPv4 text first, then IPv6, and sends
// IPv4-mapped IPv6 addresses through ClassifyV4. CheckListenAddress parses "host:port", turns IPv6
// hosts away, then admits loopback in every mode and the other valid classes only when TLS is on,
// filling either `address` or `message`.
AddressClass ClassifyV4(const std::array<uint8_t, 4>& a) {
  if (a[0] == 127) return AddressClass::Loopback;
  if (a == std::array<uint8_t, 4>{0, 0, 0, 0}) return AddressClass::Wildcard;
  // (a[1] & 0xF0) == 16 picks 172.16 to 172.31: 31 & 0xF0 is 16, while 32 & 0xF0 is 32.
  if (a[0] == 10 || (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168) ||
      (a[0] == 169 && a[1] == 254))
    return AddressClass::Private;
  // "This network", multicast, reserved and broadcast are no address to serve on.
  if (a[0] == 0 || a[0] >= 224) return AddressClass::Invalid;
  return AddressClass::Public;
}

}  // namespace

AddressClass ClassifyHost(std::string_view host) {
  // "localhost" is the only name accepted; any other name fails both parses and is Invalid.
  if (host == "localhost") return AddressClass::Loopback;
  const std::string text(host);
  std::array<uint8_t, 4> v4{};
  if (inet_pton(AF_INET, text.c_str(), v4.data()) == 1) return ClassifyV4(v4);
  std::array<uint8_t, 16> v6{};
  if (inet_pton(AF_INET6, text.c_str(), v6.data()) != 1) return AddressClass::Invalid;
  bool zeroHead = true;  // the first ten bytes
  for (int i = 0; i < 10; ++i) zeroHead = zeroHead && v6[i] == 0;
  if (zeroHead && v6[10] == 0xFF && v6[11] == 0xFF) return ClassifyV4({v6[12], v6[13], v6[14], v6[15]});
  bool zeroTail = zeroHead && v6[10] == 0 && v6[11] == 0 && v6[12] == 0 && v6[13] == 0 && v6[14] == 0;
  if (zeroTail && v6[15] == 0) return AddressClass::Wildcard;
  if (zeroTail && v6[15] == 1) return AddressClass::Loopback;
  // fc00::/7 means the top seven bits are 1111110; fe80::/10 means the byte 0xFE followed by a
  // byte whose top two bits are 10.
  if ((v6[0] & 0xFE) == 0xFC || (v6[0] == 0xFE && (v6[1] & 0xC0) == 0x80)) return AddressClass::Private;
  // zeroHead here catches ::/96 forms other than :: and ::1, such as ::10.0.0.1.
  if (v6[0] == 0xFF || zeroHead) return AddressClass::Invalid;  // multicast, other compatibility forms
  return AddressClass::Public;
}

ListenDecision CheckListenAddress(std::string_view hostPort, bool plainTcp) {
  ListenDecision d;
  std::string problem;
  std::optional<lobby::HostPort> address = lobby::ParseHostPort(hostPort, &problem);
  const std::string quoted = "--listen " + std::string(hostPort) + ": ";
  if (!address) {
    // When the host was written as "*", a hint comes before the parser's own text.
    d.message = quoted + (hostPort.substr(0, 2) == "*:" ? "write the wildcard as 0.0.0.0; " : "") + problem;
    return d;
  }
  // The service's sockets are IPv4 ones: an IPv6 address would pass here and fail at the bind,
  // after the start-up had been reported.
  if (address->host.find(':') != std::string::npos) {
    d.message = quoted + "the service listens on IPv4 addresses only (0.0.0.0 for every address)";
    return d;
  }
  const AddressClass kind = ClassifyHost(address->host);
  if (kind == AddressClass::Loopback || (kind != AddressClass::Invalid && !plainTcp)) {
    d.address = address;
    return d;
  }
  if (kind != AddressClass::Invalid) {
    d.message = quoted +
                "--plain-tcp serves loopback only: logins and relay keys would cross the network unencrypted";
    return d;
  }
  d.message = quoted + "not a numeric unicast address (or \"localhost\")";
  return d;
}

}  // namespace vt::lobbyd
