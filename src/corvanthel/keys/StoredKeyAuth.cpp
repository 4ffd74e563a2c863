#include "corvanthel/keys/StoredKeyAuth.h"

#include <array>

namespace corvanthel::keys {
namespace {

// The UTF-8 forms of the white-space and line-break characters beyond ASCII.
constexpr std::array<std::string_view, 18> kWideBlanks = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
    "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F",
};
constexpr std::string_view kIdeographicSpace = "\u3000";

std::size_t blankLengthAt(std::string_view text, std::size_t at) {
  const char c = text[at];
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  const auto rest = text.substr(at);
  for (auto blank : kWideBlanks) {
    if (rest.starts_with(blank)) return blank.size();
  }
  return rest.starts_with(kIdeographicSpace) ? kIdeographicSpace.size() : 0;
}

}  // namespace

bool isBlankText(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto length = blankLengthAt(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

base::Result<ssh_engine::SSHAuth, ssh_engine::PrivateKeyParseError> makeSSHAuth(
    const vault_store::KeyRecord& record) {
  using ssh_engine::SSHPrivateKeyImporter;
  std::optional<std::string_view> passphrase;
  if (record.passphrase) passphrase = *record.passphrase;
  auto key = SSHPrivateKeyImporter::parse(record.privatePem, passphrase);
  if (!key) return base::fail(key.error());
  if (!record.certificate || isBlankText(*record.certificate)) {
    return ssh_engine::SSHAuth(ssh_engine::PrivateKeyAuth{std::move(*key)});
  }
  auto certificate = SSHPrivateKeyImporter::parseCertificate(*record.certificate);
  if (!certificate) return base::fail(certificate.error());
  return ssh_engine::SSHAuth(ssh_engine::CertificateAuth{std::move(*key), std::move(*certificate)});
}

}  // namespace corvanthel::keys
