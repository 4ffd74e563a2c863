#pragma once
// Whether the server a connection reaches is the one the user trusts: key fingerprints,
// the trusted keys kept in the vault (trust on first use), and the question put to the
// user when a key is new or has changed.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/Result.h"

namespace corvanthel::ssh_engine {

// "SHA256:" and the unpadded standard base64 of the SHA-256 digest of a key blob.
std::string sha256Fingerprint(std::span<const std::uint8_t> blob);

struct KnownHostEntry {
  std::string id;
  std::string hostname;
  int port = 0;
  std::string keyType;
  std::string fingerprint;
  std::string publicKey;  // padded standard base64 of the key blob
  std::string firstSeen;

  bool operator==(const KnownHostEntry&) const = default;
};

enum class HostKeyVerdict { trusted, rejected };

// A failure of the trust store, with the store's own text.
struct KnownHostStoreError {
  std::string message;
};

// Where trusted keys are kept.
class KnownHostStore {
 public:
  virtual ~KnownHostStore() = default;
  virtual base::Result<std::optional<KnownHostEntry>, KnownHostStoreError> lookup(const std::string& hostname, int port,
                                                                                 const std::string& keyType) = 0;
  virtual base::Status<KnownHostStoreError> save(const KnownHostEntry& entry) = 0;
  // Replaces the stored entry with the same id.
  virtual base::Status<KnownHostStoreError> replace(const KnownHostEntry& entry) = 0;
};

// Who decides on new and changed keys. Both calls may wait for the user as long as they
// like; they answer yes (trust) or no.
class HostKeyPrompt {
 public:
  virtual ~HostKeyPrompt() = default;
  virtual bool askNewKey(const std::string& hostname, int port, const std::string& keyType,
                         const std::string& fingerprint) = 0;
  virtual bool askChangedKey(const std::string& hostname, int port, const std::string& keyType, const std::string& fingerprint,
                             const std::string& previous, const std::string& firstSeen) = 0;
};

// The key types a server may present, in the order the engine prefers them.
const std::vector<std::string>& hostKeyTypes();

struct HostKeyVerifier {
  std::shared_ptr<KnownHostStore> store;
  std::shared_ptr<HostKeyPrompt> prompt;
  std::function<std::string()> now;    // first-seen text of a new entry
  std::function<std::string()> newID;  // id of a new entry

  // A verifier with the vault's clock and random ids.
  static HostKeyVerifier make(std::shared_ptr<KnownHostStore> store, std::shared_ptr<HostKeyPrompt> prompt);

  base::Result<HostKeyVerdict, KnownHostStoreError> verify(const std::string& hostname, int port,
                                                           const std::string& keyType,
                                                           std::span<const std::uint8_t> keyBlob) const;

  // The key types already trusted for this host and port, so that negotiation can prefer
  // them; a store that cannot tell fails with its error.
  base::Result<std::vector<std::string>, KnownHostStoreError> trustedKeyTypes(const std::string& hostname,
                                                                             int port) const;

 private:
  base::Result<std::optional<KnownHostEntry>, KnownHostStoreError> trustedWithOtherType(
      const std::string& hostname, int port, const std::string& keyType) const;
};

}  // namespace corvanthel::ssh_engine
