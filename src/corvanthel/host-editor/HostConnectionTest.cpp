/*
 * Tries one SSH connection with the values from the host form and turns the outcome into a single
 * message. The credentials are resolved first, then the jump chain, then the port is checked, and
 * the first step that fails ends the test before a session is made. Key loading, host verification
 * and the vault lists are all passed in by the caller, so nothing is kept between calls.
 */
#include "corvanthel/host-editor/HostConnectionTest.h"

#include <algorithm>
#include <variant>

#include "ssh-engine/SSHSession.h"

namespace corvanthel::host_editor {

using corvanthel::tabs::RoutingServices;
using corvanthel::tabs::VaultLists;
using vault_store::HostRecord;
using vault_store::IdentityRecord;
using vault_store::KeyRecord;

namespace {

struct Login {
  std::string username;
  ssh_engine::SSHAuth auth;
};
using LoginResult = std::variant<Login, std::string>;  // the refusal text

// Returns a pointer into the given vector, valid only while that vector lives and is not changed.
// An unknown id gives null.
template <class T>
const T* findById(const std::vector<T>& records, const std::string& id) {
  auto it = std::find_if(records.begin(), records.end(), [&](const T& r) { return r.id == id; });
  return it == records.end() ? nullptr : &*it;
}

// No key id, an id absent from the lists and a failed load all come back as an empty optional, so
// the callers supply the wording of the refusal.
std::optional<ssh_engine::SSHAuth> loadKey(const VaultLists& lists, const RoutingServices& services,
                                          const std::optional<std::string>& keyID) {
  if (!keyID) return std::nullopt;
  const KeyRecord* key = findById(lists.keys, *keyID);
  if (key == nullptr) return std::nullopt;
  return services.loadKey(*key);
}

// Turns a stored identity into a login, or into the sentence shown to the user when it cannot be
// used without asking for something.
LoginResult savedLogin(const IdentityRecord& identity, const VaultLists& lists,
                       const RoutingServices& services) {
  switch (identity.authMethod) {
    case vault_core::AuthMethod::key: {
      auto auth = loadKey(lists, services, identity.keyId);
      if (!auth) return std::string("That login's key couldn't be loaded.");
      return Login{identity.username, std::move(*auth)};
    }
    case vault_core::AuthMethod::password:
      // A missing password and an empty one are refused alike, before any connection is tried.
      if (!identity.password || identity.password->empty())
        return std::string("That login has no stored password.");
      return Login{identity.username, ssh_engine::PasswordAuth{*identity.password}};
    // These methods leave the switch for the shared refusal below it.
    case vault_core::AuthMethod::prompt:
    case vault_core::AuthMethod::s3Key:
    case vault_core::AuthMethod::oauth:
      break;
  }
  return std::string("Ask-each-time logins can't be tested.");
}

// The first two kinds are probed with get_if and the last is taken with std::get, which throws on
// a mismatch. A new kind of test login therefore needs its own branch above that line.
LoginResult resolveLogin(const HostTestAuth& auth, const VaultLists& lists,
                         const RoutingServices& services) {
  if (const auto* typed = std::get_if<PasswordTestAuth>(&auth)) {
    if (typed->password.empty()) return std::string("Enter a password to test.");
    return Login{typed->username, ssh_engine::PasswordAuth{typed->password}};
  }
  if (const auto* key = std::get_if<KeyTestAuth>(&auth)) {
    // The key carried by the form wins only when its id is the selected one, so it need not be in
    // the lists. With a form key "K2", selecting "K2" loads it directly, while selecting "K1"
    // searches the lists.
    auto loaded = key->sheetKey && key->sheetKey->id == key->keyID
                      ? services.loadKey(*key->sheetKey)
                      : loadKey(lists, services, key->keyID);
    if (!loaded) return std::string("Couldn't load the selected key.");
    return Login{key->username, std::move(*loaded)};
  }
  const auto& saved = std::get<SavedIdentityTestAuth>(auth);
  const IdentityRecord* identity = findById(lists.identities, saved.identityID);
  if (identity == nullptr) return std::string("Saved login not found.");
  return savedLogin(*identity, lists, services);
}

// A host made only to walk the chosen jump host's chain.
HostRecord probeHost(const HostTestInput& input) {
  // The values are positional and must follow the field order of HostRecord. Only the jump host id
  // comes from the input; the real address and port go into the connection spec instead.
  return HostRecord{"test-probe",
                    "",
                    "",
                    vault_core::ConnType::ssh,
                    "",
                    22,
                    std::nullopt,
                    input.jumpHostID,
                    std::nullopt,
                    "",
                    "{}",
                    {},
                    0,
                    "",
                    ""};
}

HostTestResult failure(std::string message) {
  return {HostTestResult::Kind::failure, std::move(message)};
}

}  // namespace

HostTestResult testHostConnection(const HostTestInput& input, const VaultLists& lists,
                                  const RoutingServices& services) {
  auto login = resolveLogin(input.auth, lists, services);
  if (auto* refused = std::get_if<std::string>(&login)) return failure(*refused);
  auto chain = corvanthel::tabs::resolveHostChain(probeHost(input), lists, services);
  if (auto* broken = std::get_if<corvanthel::tabs::CannotConnect>(&chain))
    return failure(broken->message);
  // The sheet refuses such ports; one that arrives anyway never reaches a socket.
  if (input.port < 1 || input.port > 65535) return failure("Port must be between 1 and 65535.");

  // The refusal case has already returned, so this get cannot throw. The username and credentials
  // are moved out below, after which the login must not be read again.
  auto& typed = std::get<Login>(login);
  ssh_engine::ConnectionSpec spec{input.address,
                                 static_cast<int>(input.port),
                                 std::move(typed.username),
                                 std::move(typed.auth),
                                 80,
                                 24};
  // The verifier is made anew for each test, and the resolved jump chain is handed over with the
  // target's spec.
  auto session = corvanthel::host_routing::makeSessionChain(
      std::move(spec), services.makeVerifier(),
      std::get<std::shared_ptr<const corvanthel::host_routing::JumpSpec>>(chain));
  auto connected = session->connect();
  // Disconnecting before the result is examined closes the session on both the success and the
  // failure path.
  session->disconnect();
  if (!connected) return failure(connected.error().message());
  return {HostTestResult::Kind::ok, "Connected to " + input.address + " (auth OK)"};
}

}  // namespace corvanthel::host_editor
