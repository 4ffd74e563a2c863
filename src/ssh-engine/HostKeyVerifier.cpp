/*
 * Decides whether a server's key is accepted, by comparing it with the stored entries and asking
 * the prompt when they do not settle it. verify() looks under the presented key type first, then
 * under the other types, and only then treats the host as new. Store failures come back as errors,
 * distinct from a rejected verdict, and a newly accepted key counts as trusted only after the
 * store reports it written.
 */
#include "ssh-engine/HostKeyVerifier.h"

#include <openssl/sha.h>

#include "base/Base64.h"
#include "base/IsoTime.h"
#include "base/Uuid.h"

namespace corvanthel::ssh_engine {

std::string sha256Fingerprint(std::span<const std::uint8_t> blob) {
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(blob.data(), blob.size(), digest);
  std::string text = base::base64Encode(std::span<const std::uint8_t>(digest, sizeof digest));
  // The 32-byte digest encodes to 44 characters ending in one '=', so 43 remain and the result has
  // 50 with its prefix.
  std::erase(text, '=');
  return "SHA256:" + text;
}

const std::vector<std::string>& hostKeyTypes() {
  // The order carries over to callers: trustedKeyTypes() reports in it, and trustedWithOtherType()
  // returns the first match in it.
  static const std::vector<std::string> types = {
      "ssh-ed25519", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521", "ssh-rsa"};
  return types;
}

HostKeyVerifier HostKeyVerifier::make(std::shared_ptr<KnownHostStore> store, std::shared_ptr<HostKeyPrompt> prompt) {
  return {std::move(store), std::move(prompt),
          [] { return base::recordTimestamp(std::chrono::system_clock::now()); }, [] { return base::newUuidText(); }};
}

namespace {

// A verifier made without a store trusts nothing and can remember nothing: every check
// fails, before the server is reached.
KnownHostStoreError noStore() { return {"No store of trusted host keys is open."}; }

}  // namespace

// A lookup that fails is an answer too: treating it as "not trusted" would turn a changed
// key type into a first-use question.
base::Result<std::optional<KnownHostEntry>, KnownHostStoreError> HostKeyVerifier::trustedWithOtherType(
    const std::string& hostname, int port, const std::string& keyType) const {
  for (const auto& type : hostKeyTypes()) {
    // verify() has already looked this type up and found nothing.
    if (type == keyType) continue;
    auto found = store->lookup(hostname, port, type);
    if (!found) return base::fail(found.error());
    // With ssh-ed25519 and ssh-rsa both stored and an ecdsa key presented, the ssh-ed25519 entry
    // is the one returned.
    if (*found) return *found;
  }
  return std::optional<KnownHostEntry>();
}

base::Result<std::vector<std::string>, KnownHostStoreError> HostKeyVerifier::trustedKeyTypes(
    const std::string& hostname, int port) const {
  if (!store) return base::fail(noStore());
  std::vector<std::string> out;
  for (const auto& type : hostKeyTypes()) {
    auto found = store->lookup(hostname, port, type);
    // One failed lookup discards the types collected so far, so a partial list is not mistaken for
    // the full one.
    if (!found) return base::fail(found.error());
    if (*found) out.push_back(type);
  }
  return out;
}

base::Result<HostKeyVerdict, KnownHostStoreError> HostKeyVerifier::verify(const std::string& hostname, int port,
                                                                          const std::string& keyType,
                                                                          std::span<const std::uint8_t> keyBlob) const {
  if (!store) return base::fail(noStore());
  const std::string fingerprint = sha256Fingerprint(keyBlob);
  const std::string publicKey = base::base64Encode(keyBlob);
  auto found = store->lookup(hostname, port, keyType);
  if (!found) return base::fail(found.error());
  if (*found) {
    const KnownHostEntry& stored = **found;
    // The whole encoded key decides, not the fingerprint, so stored keys must keep the exact
    // padded form produced above.
    if (stored.publicKey == publicKey) return HostKeyVerdict::trusted;
    if (!prompt->askChangedKey(hostname, port, keyType, fingerprint, stored.fingerprint, stored.firstSeen)) {
      return HostKeyVerdict::rejected;
    }
    // The id selects the entry to overwrite, and firstSeen is carried over, so it keeps dating the
    // first trust in the host rather than in this key.
    auto replaced = store->replace({stored.id, hostname, port, keyType, fingerprint, publicKey, stored.firstSeen});
    if (!replaced) return base::fail(replaced.error());
    return HostKeyVerdict::trusted;
  }
  // A host trusted with another key type presenting a new type is asked as a changed key:
  // a new key type is what a man in the middle would present.
  auto known = trustedWithOtherType(hostname, port, keyType);
  if (!known) return base::fail(known.error());
  if (const auto& other = *known) {
    if (!prompt->askChangedKey(hostname, port, keyType, fingerprint, other->fingerprint, other->firstSeen)) {
      return HostKeyVerdict::rejected;
    }
    // Reusing the other entry's id turns that record into one for the new type instead of adding a
    // second: a stored ssh-rsa entry becomes ssh-ed25519 when that is what was accepted.
    auto replaced = store->replace({other->id, hostname, port, keyType, fingerprint, publicKey, other->firstSeen});
    if (!replaced) return base::fail(replaced.error());
    return HostKeyVerdict::trusted;
  }
  if (!prompt->askNewKey(hostname, port, keyType, fingerprint)) return HostKeyVerdict::rejected;
  // The id and time are made only after a yes, so a refused key leaves no trace and firstSeen is
  // the moment after the answer.
  const std::string id = newID();
  const std::string seen = now();
  auto saved = store->save({id, hostname, port, keyType, fingerprint, publicKey, seen});
  if (!saved) return base::fail(saved.error());
  return HostKeyVerdict::trusted;
}

}  // namespace corvanthel::ssh_engine
