/*
 * Reads private keys and certificates from OpenSSH text and derives what a login needs from them.
 * libssh parses the keys, and each raw key goes straight to a shared owner that frees it.
 * Certificates are decoded here, just far enough to reach the key identifier, and one is returned
 * only when that succeeds. Unreadable input gives an empty result.
 */
#include "ssh-engine/ConnectionRecords.h"

#include <libssh/libssh.h>

#include <sstream>

#include "base/Base64.h"

namespace corvanthel::ssh_engine {
namespace {

// Copies of an SSHPrivateKey share this owner, so the key is freed with its last holder.
std::shared_ptr<ssh_key_struct> own(ssh_key key) { return {key, ssh_key_free}; }

// Reads the fields of a certificate blob up to its key identifier.
class BlobReader {
 public:
  explicit BlobReader(const std::vector<std::uint8_t>& b) : b_(b) {}
  std::optional<std::string> string() {
    // at_ never passes b_.size(), so the subtraction cannot wrap below zero. The length check
    // after it also compares with what remains, as adding a hostile n to at_ could overflow where
    // size_t is narrow.
    if (b_.size() - at_ < 4) return std::nullopt;
    std::uint32_t n = 0;
    // The length is big-endian: bytes 0, 0, 0, 11 give n = 11, the size of "ssh-ed25519".
    for (int i = 0; i < 4; ++i) n = (n << 8) | b_[at_++];
    if (n > b_.size() - at_) return std::nullopt;
    std::string out(b_.begin() + static_cast<std::ptrdiff_t>(at_), b_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
    return out;
  }
  bool skip(std::size_t n) {
    if (b_.size() - at_ < n) return false;
    at_ += n;
    return true;
  }

 private:
  const std::vector<std::uint8_t>& b_;
  std::size_t at_ = 0;
};

std::optional<std::string> certificateKeyID(const std::vector<std::uint8_t>& blob) {
  BlobReader r(blob);
  auto type = r.string();
  if (!type || !r.string()) return std::nullopt;  // type, nonce
  // Counts the length-prefixed key fields between the nonce and the serial: the key alone for
  // ed25519, curve name and point for ecdsa, exponent and modulus for RSA. A wrong count would
  // make the reader take other bytes for the identifier.
  int publicFields = 0;
  if (type->rfind("ssh-ed25519", 0) == 0) {
    publicFields = 1;
  } else if (type->rfind("ecdsa-sha2-", 0) == 0) {
    publicFields = 2;
  } else if (type->rfind("ssh-rsa", 0) == 0) {
    publicFields = 2;
  } else {
    return std::nullopt;
  }
  for (int i = 0; i < publicFields; ++i) {
    if (!r.string()) return std::nullopt;
  }
  if (!r.skip(8 + 4)) return std::nullopt;  // serial, certificate type
  return r.string();
}

}  // namespace

std::optional<SSHPrivateKey> SSHPrivateKey::fromOpenSSHText(const std::string& text) {
  ssh_key key = nullptr;
  if (ssh_pki_import_privkey_base64(text.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK || !key) {
    return std::nullopt;
  }
  return SSHPrivateKey(own(key));
}

std::vector<std::uint8_t> SSHPrivateKey::publicBlob() const {
  ssh_key pub = nullptr;
  if (ssh_pki_export_privkey_to_pubkey(key_.get(), &pub) != SSH_OK) return {};
  // Owned before the export below, so that its early return still frees the public key.
  auto owned = own(pub);
  char* b64 = nullptr;
  if (ssh_pki_export_pubkey_base64(pub, &b64) != SSH_OK || !b64) return {};
  auto decoded = base::base64Decode(b64);
  ssh_string_free_char(b64);
  return decoded.value_or(std::vector<std::uint8_t>{});
}

std::optional<SSHPrivateKey> SSHPrivateKey::copy() const {
  // Duplicated inside the library, whose key memory is wiped when freed: exporting the key
  // as text would leave a copy of the secret in ordinary heap memory.
  ssh_key key = ssh_key_dup(key_.get());
  if (!key) return std::nullopt;
  return SSHPrivateKey(own(key));
}

std::optional<SSHCertificate> SSHCertificate::fromOpenSSHText(const std::string& line) {
  std::istringstream in(line);
  SSHCertificate cert;
  // Extraction splits at whitespace, so a trailing comment on the line is left unread.
  if (!(in >> cert.type_ >> cert.base64_)) return std::nullopt;
  if (cert.type_.find("-cert-v01@openssh.com") == std::string::npos) return std::nullopt;
  auto blob = base::base64Decode(cert.base64_);
  if (!blob) return std::nullopt;
  auto id = certificateKeyID(*blob);
  if (!id) return std::nullopt;
  cert.keyID_ = *id;
  return cert;
}

std::string authMethodName(const SSHAuth& auth) {
  // A certificate login is also named "key".
  return std::holds_alternative<PasswordAuth>(auth) ? "password" : "key";
}

}  // namespace corvanthel::ssh_engine
