// TLS 1.3 for the control connection: contexts, the self-signed certificate, pins, the exporter
// key, and non-blocking steps over a socket BIO of our own (send with MSG_NOSIGNAL, so a peer
// that went away never raises SIGPIPE in the game or the service).
#include "lobby/tls.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace vt::lobby::tls {

// Builds the TLS 1.3 contexts, makes or loads the service's self-signed identity, computes key
// pins, derives UDP keys, and drives sessions over a socket BIO of its own. The usual path is:
// IdentityBeside loads or makes the identity, ServerContext or ClientContext builds a context,
// Wrap ties a session to a connected descriptor, and Handshake, Read and Write step it without
// blocking. Those three zero errno before each OpenSSL call, and SocketRead zeroes it at end of
// stream, so that Outcome can tell a closed peer from a failed socket. Failed and LastError turn
// the OpenSSL error queue into text and leave the queue empty.
void ContextFree::operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
void SslFree::operator()(SSL* ssl) const { SSL_free(ssl); }

namespace tls_impl {
namespace {

// The label's bytes, without the terminating NUL, go into the exporter at ExportUdpKey, so both
// ends must use exactly these bytes.
constexpr char kExporterLabel[] = "vantorel-udp-1";

// Appends the drained OpenSSL queue to the reason when anything is queued, and always returns
// false so that callers can write `return Failed(...), value`.
bool Failed(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why + (ERR_peek_error() != 0 ? ": " + LastError() : std::string());
  // When `error` is null LastError never runs, so this is what empties the queue in that case.
  ERR_clear_error();
  return false;
}

// Copies a memory BIO's contents into a string; an empty BIO gives "".
std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

// Wrap stores the descriptor in the BIO's data pointer through intptr_t; this reverses that cast.
int SocketOf(BIO* b) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(b))); }

// Write callback: on progress it returns 1 and sets *written. On EAGAIN, EWOULDBLOCK or EINTR it
// sets the retry flag, so OpenSSL reports WANT_WRITE. Any other error returns 0 without the flag
// and with errno still set, which Outcome maps to Io::Failed.
int SocketWrite(BIO* b, const char* data, size_t size, size_t* written) {
  // Clearing first keeps a retry flag left by an earlier call from making a real failure look
  // retryable.
  BIO_clear_retry_flags(b);
  // MSG_DONTWAIT keeps the call non-blocking whatever the descriptor's own flags are.
  const ssize_t n = ::send(SocketOf(b), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_write(b);
    return 0;
  }
  *written = static_cast<size_t>(n);
  return 1;
}

// Read callback, the mirror of SocketWrite. A zero-byte recv returns 0 with no retry flag and
// errno 0, so Outcome maps the resulting SSL_ERROR_SYSCALL to Io::Closed.
int SocketRead(BIO* b, char* data, size_t size, size_t* read) {
  BIO_clear_retry_flags(b);
  const ssize_t n = ::recv(SocketOf(b), data, size, MSG_DONTWAIT);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_read(b);
    return 0;
  }
  if (n == 0) errno = 0;  // the end of the stream, not a failure of the call
  *read = static_cast<size_t>(n);
  return n > 0 ? 1 : 0;
}

// Sends go straight to the socket, so a flush succeeds at once; every other control command
// answers 0.
long SocketCtrl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

// The BIO counts as initialised at once; the descriptor arrives later through BIO_set_data in
// Wrap.
int SocketCreate(BIO* b) {
  BIO_set_init(b, 1);
  return 1;
}

// The method table is built once, on first use, through a function-local static, and every session
// shares it for the life of the process.
BIO_METHOD* SocketMethod() {
  static BIO_METHOD* method = [] {
    // A fresh type index keeps this BIO type apart from OpenSSL's built-in ones.
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vantorel socket");
    BIO_meth_set_write_ex(m, SocketWrite);
    BIO_meth_set_read_ex(m, SocketRead);
    BIO_meth_set_ctrl(m, SocketCtrl);
    BIO_meth_set_create(m, SocketCreate);
    return m;
  }();
  return method;
}

// Setting both the minimum and the maximum to `version` makes a context speak exactly one protocol
// version. Partial writes let SSL_write_ex report fewer bytes than asked instead of waiting for
// all of them. A moving write buffer lets a retried write pass a different pointer to the same
// pending bytes.
Context NewContext(const SSL_METHOD* method, int version) {
  Context ctx(SSL_CTX_new(method));
  if (!ctx) return ctx;
  SSL_CTX_set_min_proto_version(ctx.get(), version);
  SSL_CTX_set_max_proto_version(ctx.get(), version);
  // An idle connection holds no record buffers, so hundreds of them cost little.
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                                  SSL_MODE_RELEASE_BUFFERS);
  return ctx;
}

// Hashes the DER SubjectPublicKeyInfo rather than the whole certificate, so a certificate reissued
// for the same key keeps its pin. A null certificate or any encoding or digest failure gives "".
// The 32-byte digest encodes to 44 base64 characters plus a NUL, which fits the 64-byte buffer.
std::string PinOfKey(X509* cert) {
  unsigned char* der = nullptr;
  // Given a pointer to null, i2d allocates `der` itself; it is released after hashing.
  const int n = cert != nullptr ? i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der) : -1;
  if (n <= 0) return {};
  unsigned char digest[32];
  unsigned int size = 0;
  const bool ok = EVP_Digest(der, static_cast<size_t>(n), digest, &size, EVP_sha256(), nullptr) == 1;
  OPENSSL_free(der);
  if (!ok) return {};
  unsigned char text[64];
  const int length = EVP_EncodeBlock(text, digest, static_cast<int>(size));
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

// Reads the whole file as bytes; it fails only when the file cannot be opened.
bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

// Written whole under a temporary name with the mode set before anything goes in, then renamed.
bool WriteFileMode(const std::string& path, const std::string& text, mode_t mode) {
  // The temporary sits in the same directory, so the rename stays within one filesystem and
  // readers see either the old file or the complete new one.
  const std::string temporary = path + ".tmp";
  // O_TRUNC drops bytes left in a temporary by an earlier failed run. The mode argument applies
  // only when the file is created, and the umask reduces it.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  ::fchmod(fd, mode);
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    // A short write loops on. Zero or an error stops the loop with `written` short, which makes
    // `ok` false.
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // Syncing before the rename keeps the final name from pointing at data that has not reached the
  // disk.
  const bool ok = written == text.size() && ::fsync(fd) == 0;
  ::close(fd);
  // On any failure the temporary is removed and the target is left as it was.
  if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace
}  // namespace tls_impl

using namespace tls_impl;

// Drains the whole OpenSSL error queue, oldest entry first, joined by "; "; an empty queue gives
// "".
std::string LastError() {
  std::string text;
  for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(e, buffer, sizeof(buffer));
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text;
}

// The certificate's issuer is its own subject, CN=commonName. Its validity runs from one hour
// before now to 630,720,000 seconds after (20 × 365 days). X509_sign gets a null digest because
// Ed25519 signs the data without a separate hash.
std::optional<Identity> MakeSelfSigned(const std::string& commonName, std::string* error) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                                          EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  if (!key || !cert) return Failed(error, "cannot make a key"), std::nullopt;
  unsigned char serial[16];
  RAND_bytes(serial, sizeof(serial));
  // Keeps the 16-byte serial below 2^127, so its DER INTEGER is positive and needs no extra
  // leading zero byte.
  serial[0] &= 0x7F;
  BIGNUM* number = BN_bin2bn(serial, sizeof(serial), nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
  BN_free(number);
  X509_set_version(cert.get(), X509_VERSION_3);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 20L * 365 * 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key.get());
  if (X509_sign(cert.get(), key.get(), nullptr) <= 0)
    return Failed(error, "cannot sign the certificate"), std::nullopt;
  std::unique_ptr<BIO, decltype(&BIO_free)> certText(BIO_new(BIO_s_mem()), BIO_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> keyText(BIO_new(BIO_s_mem()), BIO_free);
  // The key is written as unencrypted PEM: no cipher and no passphrase.
  if (PEM_write_bio_X509(certText.get(), cert.get()) != 1 ||
      PEM_write_bio_PrivateKey(keyText.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return Failed(error, "cannot write the certificate"), std::nullopt;
  return Identity{BioText(certText.get()), BioText(keyText.get())};
}

// Refuses the pair before reading it when the key file has any group or other permission bit: mode
// 0640 fails and 0600 passes. If stat fails, the check is skipped and ReadFile reports the file.
// Neither file is parsed here; ServerContext finds a bad pair.
std::optional<Identity> LoadIdentity(const std::string& certFile, const std::string& keyFile,
                                     std::string* error) {
  Identity identity;
  struct stat st {};
  if (::stat(keyFile.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
    return Failed(error, "the key file " + keyFile + " may be read by others (chmod 600 it)"), std::nullopt;
  if (!ReadFile(certFile, identity.certificatePem))
    return Failed(error, "cannot read the certificate " + certFile), std::nullopt;
  if (!ReadFile(keyFile, identity.keyPem))
    return Failed(error, "cannot read the key " + keyFile), std::nullopt;
  return identity;
}

// If either file exists, the pair is loaded, so a lone survivor gives a read error instead of a
// new key, which would change the pin.
std::optional<Identity> IdentityBeside(const std::string& certFile, const std::string& keyFile,
                                       std::string* error) {
  std::error_code ec;
  if (std::filesystem::exists(certFile, ec) || std::filesystem::exists(keyFile, ec))
    return LoadIdentity(certFile, keyFile, error);
  std::optional<Identity> made = MakeSelfSigned("vantorel-lobbyd", error);
  if (!made) return std::nullopt;
  // The key first: a certificate without its key would be read back as a broken pair.
  if (!WriteFileMode(keyFile, made->keyPem, 0600) || !WriteFileMode(certFile, made->certificatePem, 0644))
    return Failed(error, "cannot write the certificate beside the database (" + certFile + ")"), std::nullopt;
  return made;
}

// With zero tickets no session can be resumed, so every connection makes a full handshake. The PEM
// texts are parsed from memory. Either failing to parse, or a key that SSL_CTX_check_private_key
// rejects for the certificate, gives a null context with the reason in `error`.
Context ServerContext(const Identity& identity, std::string* error) {
  Context ctx = NewContext(TLS_server_method(), TLS1_3_VERSION);
  if (!ctx) return Failed(error, "cannot make a TLS context"), nullptr;
  SSL_CTX_set_num_tickets(ctx.get(), 0);
  std::unique_ptr<BIO, decltype(&BIO_free)> certText(
      BIO_new_mem_buf(identity.certificatePem.data(), static_cast<int>(identity.certificatePem.size())),
      BIO_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> keyText(
      BIO_new_mem_buf(identity.keyPem.data(), static_cast<int>(identity.keyPem.size())), BIO_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(
      PEM_read_bio_X509(certText.get(), nullptr, nullptr, nullptr), X509_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(keyText.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  if (!cert || !key) return Failed(error, "the certificate or its key cannot be read"), nullptr;
  if (SSL_CTX_use_certificate(ctx.get(), cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1 || SSL_CTX_check_private_key(ctx.get()) != 1)
    return Failed(error, "the certificate and the key do not belong together"), nullptr;
  return ctx;
}

Context ClientContext() {
  Context ctx = NewContext(TLS_client_method(), TLS1_3_VERSION);
  // No authority vouches for a self-signed service: the pin does.
  if (ctx) SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
  return ctx;
}

// Like ClientContext but capped at TLS 1.2, so a service that accepts only TLS 1.3 refuses it.
Context Tls12OnlyClientContext() {
  Context ctx = NewContext(TLS_client_method(), TLS1_2_VERSION);
  if (ctx) SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
  return ctx;
}

// Returns null if either allocation fails. After SSL_set_bio the session owns the single BIO used
// for both directions and frees it with itself. No callback here closes the descriptor, which
// stays the caller's.
Session Wrap(SSL_CTX* ctx, int fd, bool server) {
  Session ssl(SSL_new(ctx));
  BIO* bio = BIO_new(SocketMethod());
  if (!ssl || bio == nullptr) {
    // BIO_free accepts null, so this also covers the case where only SSL_new failed.
    BIO_free(bio);
    return nullptr;
  }
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  SSL_set_bio(ssl.get(), bio, bio);
  // Sets which side SSL_do_handshake plays; no bytes move until the first Handshake call.
  if (server) {
    SSL_set_accept_state(ssl.get());
  } else {
    SSL_set_connect_state(ssl.get());
  }
  return ssl;
}

// get1 returns a new reference, freed here. A peer without a certificate gives "" through
// PinOfKey.
std::string PinOfPeer(SSL* ssl) {
  X509* cert = SSL_get1_peer_certificate(ssl);
  std::string pin = PinOfKey(cert);
  X509_free(cert);
  return pin;
}

// The same pin computed from PEM text; text that does not parse gives "".
std::string PinOfCertificate(const std::string& certificatePem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> text(
      BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size())), BIO_free);
  X509* cert = PEM_read_bio_X509(text.get(), nullptr, nullptr, nullptr);
  std::string pin = PinOfKey(cert);
  X509_free(cert);
  return pin;
}

// The context is the session id in little-endian order, so 0x01020304 becomes the bytes 04 03 02
// 01. The final 1 marks the context as used, so different ids give different keys from one TLS
// session.
bool ExportUdpKey(SSL* ssl, uint32_t sessionId, relay::UdpKey& key) {
  const unsigned char context[4] = {
      static_cast<unsigned char>(sessionId), static_cast<unsigned char>(sessionId >> 8),
      static_cast<unsigned char>(sessionId >> 16), static_cast<unsigned char>(sessionId >> 24)};
  return SSL_export_keying_material(ssl, key.data(), key.size(), kExporterLabel, sizeof(kExporterLabel) - 1,
                                    context, sizeof(context), 1) == 1;
}

// The digest input is the 18 label bytes without the NUL, the 32 nonce bytes and the id in
// little-endian order, 54 bytes in all.
relay::UdpKey PlainUdpKey(std::span<const uint8_t, 32> nonce, uint32_t sessionId) {
  static constexpr char kLabel[] = "vantorel-udp-plain";
  std::vector<uint8_t> input(kLabel, kLabel + sizeof(kLabel) - 1);
  input.insert(input.end(), nonce.begin(), nonce.end());
  for (int i = 0; i < 4; ++i) input.push_back(static_cast<uint8_t>(sessionId >> (8 * i)));
  relay::UdpKey key{};
  unsigned int size = 0;
  EVP_Digest(input.data(), input.size(), key.data(), &size, EVP_sha256(), nullptr);
  return key;
}

namespace tls_impl {
namespace {
// SSL_ERROR_SYSCALL comes from a BIO failure without a retry flag. Callers zero errno first, so
// errno 0 means end of stream and anything else means a socket error. The queue is cleared so that
// stale entries do not change the next SSL_get_error; other failures leave it for LastError.
Io Outcome(SSL* ssl, int result) {
  switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ:
      return Io::WantRead;
    case SSL_ERROR_WANT_WRITE:
      return Io::WantWrite;
    case SSL_ERROR_ZERO_RETURN:
      return Io::Closed;
    case SSL_ERROR_SYSCALL:
      ERR_clear_error();
      return errno == 0 ? Io::Closed : Io::Failed;
    default:
      return Io::Failed;
  }
}
}  // namespace
}  // namespace tls_impl

// Done only when the handshake is complete; WantRead or WantWrite means call again once the socket
// is ready in that direction.
Io Handshake(SSL* ssl) {
  errno = 0;
  const int r = SSL_do_handshake(ssl);
  return r == 1 ? Io::Done : Outcome(ssl, r);
}

// With the _ex calls, failure is passed on as result 0, which SSL_get_error reads as a failed
// call.
Io Read(SSL* ssl, void* buffer, size_t size, size_t& done) {
  done = 0;
  errno = 0;
  if (SSL_read_ex(ssl, buffer, size, &done) == 1) return Io::Done;
  return Outcome(ssl, 0);
}

// With partial writes enabled, Done can move fewer than `size` bytes, and the caller sends the
// rest in a later call.
Io Write(SSL* ssl, const void* data, size_t size, size_t& done) {
  done = 0;
  errno = 0;
  if (SSL_write_ex(ssl, data, size, &done) == 1) return Io::Done;
  return Outcome(ssl, 0);
}

}  // namespace vt::lobby::tls
