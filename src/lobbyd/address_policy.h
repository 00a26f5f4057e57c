// Where the service may listen. The control connection is TLS 1.3 and the relay's keys never
// cross the wire, so any unicast or wildcard address may be served; the loopback address stays
// the default. The plain test mode (no TLS) is held to loopback.
// Only numeric addresses and "localhost" are judged: a name would make the answer depend on
// whatever the resolver says at start-up.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lobby/host_port.h"

namespace vt::lobbyd {

// Where the service listens when --listen is not given.
constexpr std::string_view kDefaultListenAddress = "127.0.0.1:47800";

enum class AddressClass { Loopback, Private, Public, Wildcard, Invalid };

// The class of a numeric IPv4 or IPv6 host (no brackets, no port): loopback 127.0.0.0/8, ::1 and
// "localhost"; private 10/8, 172.16/12, 192.168/16, link-local 169.254/16, fc00::/7 and
// fe80::/10 (IPv4-mapped addresses take the class of the IPv4 address); wildcard 0.0.0.0 and ::;
// Invalid for names, multicast, broadcast and anything else that is not a unicast address;
// Public for the rest.
AddressClass ClassifyHost(std::string_view host);

struct ListenDecision {
  std::optional<lobby::HostPort> address;  // set when the service may listen there
  std::string message;                     // why not, for the operator
};

// Judges a --listen "host:port" (an IPv4 address or localhost; port 0 picks a free one);
// `plainTcp` for a service without TLS.
ListenDecision CheckListenAddress(std::string_view hostPort, bool plainTcp);

}  // namespace vt::lobbyd
