// TLS 1.3 around the control connection (OpenSSL), shared by the service, NetPlatform and the
// tests: the two contexts (TLS 1.3 only; the client checks the service by its pin, not by a
// certificate authority), the service's self-signed certificate, the pin of a certificate, and
// the UDP key both ends derive from the session's exporter so that it never crosses the wire.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "lobby/relay_datagram.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace vt::lobby::tls {

struct ContextFree {
  void operator()(SSL_CTX* ctx) const;
};
struct SslFree {
  void operator()(SSL* ssl) const;
};
using Context = std::unique_ptr<SSL_CTX, ContextFree>;
using Session = std::unique_ptr<SSL, SslFree>;

// A certificate and its private key, PEM.
struct Identity {
  std::string certificatePem;
  std::string keyPem;
};

// A fresh Ed25519 key and a self-signed certificate for it (valid for 20 years; nobody checks the
// dates, the pin is what counts).
std::optional<Identity> MakeSelfSigned(const std::string& commonName, std::string* error = nullptr);
// Reads both files; the key file must not be readable by others than its owner.
std::optional<Identity> LoadIdentity(const std::string& certFile, const std::string& keyFile,
                                     std::string* error = nullptr);
// The certificate beside a database: made at the first start (key mode 0600), read afterwards.
std::optional<Identity> IdentityBeside(const std::string& certFile, const std::string& keyFile,
                                       std::string* error = nullptr);

// TLS 1.3 only, no session tickets. The server's presents `identity`; the client's verifies
// nothing on its own (the caller compares PinOfPeer with the profile's pin).
Context ServerContext(const Identity& identity, std::string* error = nullptr);
Context ClientContext();
// A client context that offers TLS 1.2 and nothing newer (tests of the refusal).
Context Tls12OnlyClientContext();

// A session on a connected socket; the caller drives the handshake.
Session Wrap(SSL_CTX* ctx, int fd, bool server);

// The pin: base64 of the SHA-256 of the certificate's public key (SubjectPublicKeyInfo, DER).
std::string PinOfPeer(SSL* ssl);
std::string PinOfCertificate(const std::string& certificatePem);

// The session's UDP key: the exporter with label "vantorel-udp-1" and the session id (4 bytes,
// little-endian) as context. Both ends of one TLS session get the same key.
bool ExportUdpKey(SSL* ssl, uint32_t sessionId, relay::UdpKey& key);

// A plain test service's UDP key: SHA-256 of a label, the hello's nonce and the session id, all
// of which crossed the wire in the clear. Only for tests on loopback.
relay::UdpKey PlainUdpKey(std::span<const uint8_t, 32> nonce, uint32_t sessionId);

// What OpenSSL last complained about, for a log line (clears its error queue).
std::string LastError();

// How a non-blocking call ended.
enum class Io { Done, WantRead, WantWrite, Closed, Failed };
// The handshake step (accept or connect, as the session was made).
Io Handshake(SSL* ssl);
// At most `size` bytes; `done` gets what moved.
Io Read(SSL* ssl, void* buffer, size_t size, size_t& done);
Io Write(SSL* ssl, const void* data, size_t size, size_t& done);

}  // namespace vt::lobby::tls
