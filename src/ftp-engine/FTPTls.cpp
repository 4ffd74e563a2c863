/*
 * Sets up TLS for FTP connections and decides whether the server's certificate is accepted.
 * create() makes one shared context; secureStream() takes a client object from it, runs the
 * handshake, and then puts the certificate and the system's verdict to the configured trust
 * callback. OpenSSL hands new sessions to onNewSession(), which stores them under a mutex, and
 * newClient() offers the newest to a data connection for resumption. Each stored session holds one
 * reference that the context must release.
 */
#include "ftp-engine/FTPTls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <vector>

namespace corvanthel::ftp_engine {
namespace {

// Sized for IPv6, the buffer also holds the shorter IPv4 form.
bool isAddressLiteral(const std::string& host) {
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

struct StoreContextFree {
  void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};

std::optional<std::vector<uint8_t>> derOf(X509* certificate) {
  const int length = i2d_X509(certificate, nullptr);
  if (length <= 0) return std::nullopt;
  std::vector<uint8_t> der(static_cast<size_t>(length));
  // i2d_X509 moves the pointer it is given past the written bytes, so it gets a copy and der keeps
  // its start.
  unsigned char* out = der.data();
  if (i2d_X509(certificate, &out) != length) return std::nullopt;
  return der;
}

}  // namespace

FTPResult<std::shared_ptr<FTPTlsContext>> FTPTlsContext::create() {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (!context) return base::fail(FTPError::transport("TLS setup failed: " + takeOpenSSLError("no context")));
  // The shared pointer owns the context from here on, so the error return below frees it.
  std::shared_ptr<FTPTlsContext> tls(new FTPTlsContext(context));
  if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1) {
    return base::fail(FTPError::transport("TLS setup failed: " + takeOpenSSLError("version")));
  }
  // Fills the certificate store that systemTrusts() later verifies against.
  SSL_CTX_set_default_verify_paths(context);
  // The certificate is judged after the handshake (secureStream), not by OpenSSL.
  SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
  SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
  // A write may succeed with only part of the data, which is why FTPStream::writeAll() loops and
  // advances by the count written.
  SSL_CTX_set_mode(context, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
  // OpenSSL keeps no copies of its own; sessions reach the deque through the callback alone, so
  // that takeSession() controls their reuse.
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_set_app_data(context, tls.get());
  SSL_CTX_sess_set_new_cb(context, &FTPTlsContext::onNewSession);
  return tls;
}

FTPTlsContext::FTPTlsContext(SSL_CTX* context) : context_(context) {}

FTPTlsContext::~FTPTlsContext() {
  for (SSL_SESSION* session : sessions_) SSL_SESSION_free(session);
  SSL_CTX_free(context_);
}

// Called by OpenSSL during handshakes or reads, since TLS 1.3 tickets arrive after the handshake.
// Returning 1 keeps the reference passed in; returning 0 would have OpenSSL release it and leave a
// dangling pointer in the deque.
int FTPTlsContext::onNewSession(SSL* ssl, SSL_SESSION* session) {
  auto* self = static_cast<FTPTlsContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  SSL_SESSION* dropped = nullptr;
  {
    std::lock_guard lock(self->mutex_);
    self->sessions_.push_back(session);
    if (self->sessions_.size() > maxSessions) {
      // The oldest goes first, as takeSession() uses the newest.
      dropped = self->sessions_.front();
      self->sessions_.pop_front();
    }
  }
  if (dropped) SSL_SESSION_free(dropped);
  return 1;  // the reference is ours now
}

// The caller owns one reference to the result in either case: a TLS 1.3 session gives up the
// deque's own, an older one gets an extra. Null means there is nothing to resume.
SSL_SESSION* FTPTlsContext::takeSession() {
  std::lock_guard lock(mutex_);
  if (sessions_.empty()) return nullptr;
  SSL_SESSION* newest = sessions_.back();
  // A TLS 1.3 ticket may be good for one resumption only; every connection brings
  // fresh ones. An older session (TLS 1.2) serves any number of resumptions.
  if (SSL_SESSION_get_protocol_version(newest) >= TLS1_3_VERSION) {
    sessions_.pop_back();
  } else {
    SSL_SESSION_up_ref(newest);
  }
  return newest;
}

FTPResult<SslPtr> FTPTlsContext::newClient(const std::string& host, bool isControl) {
  SslPtr ssl(SSL_new(context_));
  if (!ssl) return base::fail(FTPError::transport("TLS setup failed: " + takeOpenSSLError("no TLS object")));
  if (const auto name = serverNameFor(host)) {
    if (SSL_set_tlsext_host_name(ssl.get(), name->c_str()) != 1) {
      return base::fail(FTPError::transport("TLS setup failed: " + takeOpenSSLError("server name")));
    }
  }
  // The control connection starts a full handshake; data connections try to resume, which many FTP
  // servers demand as proof that both belong to the same client.
  if (!isControl) {
    if (SSL_SESSION* session = takeSession()) {
      SSL_set_session(ssl.get(), session);
      // SSL_set_session takes its own reference, so the one from takeSession() is released here.
      SSL_SESSION_free(session);
    }
  }
  return ssl;
}

std::optional<std::string> serverNameFor(const std::string& host) {
  if (isAddressLiteral(host)) return std::nullopt;
  return host;
}

// Verifies the chain, the server purpose and the host against the system store. Any setup failure
// counts as not trusted.
bool systemTrusts(SSL* ssl, const std::string& host) {
  X509* leaf = SSL_get0_peer_certificate(ssl);
  STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
  if (!leaf) return false;
  std::unique_ptr<X509_STORE_CTX, StoreContextFree> context(X509_STORE_CTX_new());
  if (!context) return false;
  if (X509_STORE_CTX_init(context.get(), SSL_CTX_get_cert_store(SSL_get_SSL_CTX(ssl)), leaf, chain) != 1) {
    return false;
  }
  X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
  X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
  // An address must match an IP entry in the certificate and a name a DNS one, so the two need
  // different calls. If the expected host can't be set, the chain is not verified at all, as the
  // check would pass for a certificate of any host.
  const bool hostSet = isAddressLiteral(host) ? X509_VERIFY_PARAM_set1_ip_asc(parameters, host.c_str()) == 1
                                              : X509_VERIFY_PARAM_set1_host(parameters, host.c_str(), 0) == 1;
  const bool trusted = hostSet && X509_verify_cert(context.get()) == 1;
  // A failed verification leaves errors queued, which a later SSL_get_error on this thread could
  // mistake for its own.
  ERR_clear_error();
  return trusted;
}

// Must succeed before anything confidential is sent, because the handshake itself accepts any
// certificate. On failure the stream is left open, and closing it is up to the caller.
base::Status<std::string> secureStream(FTPStream& stream, FTPTlsContext& tls, const FTPClientConfig& config,
                                       bool isControl, base::Deadline deadline) {
  auto ssl = tls.newClient(config.host, isControl);
  if (!ssl) return base::fail(ssl.error().text());
  if (auto shaken = stream.startTLS(std::move(*ssl), deadline); !shaken) {
    return base::fail("TLS handshake failed: " + shaken.error().message());
  }
  X509* leaf = SSL_get0_peer_certificate(stream.ssl());
  if (!leaf) return base::fail(std::string("the server presented no certificate"));
  const auto der = derOf(leaf);
  if (!der) return base::fail(std::string("the server certificate could not be encoded"));
  if (!config.trust) return base::fail(std::string("no trust decision is available for the server certificate"));
  const bool verdict = systemTrusts(stream.ssl(), config.host);
  // The verdict is only advice: the callback may accept a certificate the system rejects, or
  // refuse one it trusts. Any answer other than accept fails.
  if (config.trust(config.host, config.port, *der, verdict) != FTPTrustDecision::accept) {
    return base::fail(std::string("the server certificate was rejected"));
  }
  return base::Done{};
}

}  // namespace corvanthel::ftp_engine
