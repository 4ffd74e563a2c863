/*
 * Boils down everything a host's login depends on to one digest, so two states of the vault can be
 * compared without holding their secrets. The walk starts at the host and follows its jump hosts,
 * and each hop's fields go into one running text that is hashed at the end. The order of the
 * fields is part of the result.
 */
#include "corvanthel/forwarding/ConnectionSignature.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <span>

#include "ssh-engine/HostKeyVerifier.h"

namespace corvanthel::forwarding {
namespace {

// Null means either no id or an id not in the list; otherwise the pointer is into the caller's
// vector.
template <class Record>
const Record* byId(const std::vector<Record>& records, const std::optional<std::string>& id) {
  if (!id) return nullptr;
  const auto found =
      std::find_if(records.begin(), records.end(), [&](const Record& r) { return r.id == *id; });
  return found == records.end() ? nullptr : &*found;
}

// Each field with its length, so that no two different records read the same.
class Fields {
 public:
  // "ab" then "c" reads 2:ab,1:c, while "a" then "bc" reads 1:a,2:bc, and an absent value reads
  // "-," where an empty one reads "0:,".
  void add(const std::string& text) { text_ += std::to_string(text.size()) + ':' + text + ','; }
  void add(const std::optional<std::string>& text) {
    if (text) {
      add(*text);
    } else {
      text_ += "-,";
    }
  }
  void add(std::int64_t number) { add(std::to_string(number)); }

  std::string digest() const {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text_.data());
    return ssh_engine::sha256Fingerprint(std::span(bytes, text_.size()));
  }

 private:
  std::string text_;
};

void addLogin(Fields& fields, const vault_store::HostRecord& host,
              const host_routing::VaultLists& lists) {
  fields.add(static_cast<std::int64_t>(host.connType));
  fields.add(host.address);
  fields.add(host.port);
  fields.add(host.identityId);
  fields.add(host.jumpHostId);
  const auto* identity = byId(lists.identities, host.identityId);
  if (!identity) return;
  fields.add(identity->username);
  fields.add(static_cast<std::int64_t>(identity->authMethod));
  fields.add(identity->keyId);
  fields.add(identity->password);
  const auto* key = byId(lists.keys, identity->keyId);
  if (!key) return;
  fields.add(key->privatePem);
  fields.add(key->passphrase);
  fields.add(key->certificate);
}

}  // namespace

std::string connectionSignature(const vault_store::HostRecord& host,
                                const host_routing::VaultLists& lists) {
  Fields fields;
  std::set<std::string> passed;
  // A repeated id ends the walk, so a loop of jump hosts A, B, A adds A and B once each and stops.
  for (const auto* hop = &host; hop && passed.insert(hop->id).second;
       hop = byId(lists.hosts, hop->jumpHostId)) {
    addLogin(fields, *hop, lists);
  }
  return fields.digest();
}

}  // namespace corvanthel::forwarding
