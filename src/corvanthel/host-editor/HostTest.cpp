/*
 * Decides whether the form can be tested and, if so, builds the request. The checks on kind,
 * address and port come first, then the login is taken from the picked identity or from the form's
 * own fields. Any missing part gives nothing, which also disables the test button.
 */
#include "corvanthel/host-editor/HostTest.h"

#include <algorithm>

namespace corvanthel::host_editor {

namespace {

std::optional<HostTestAuth> savedAuth(const HostEditorState& s) {
  if (!s.identityID) return std::nullopt;
  auto it = std::find_if(s.identities.begin(), s.identities.end(),
                         [&](const auto& i) { return i.id == *s.identityID; });
  // An identity missing from the sheet's list, or one that prompts, gives a test nothing to log in
  // with.
  if (it == s.identities.end() || it->authMethod == vault_core::AuthMethod::prompt) return std::nullopt;
  return SavedIdentityTestAuth{*s.identityID};
}

std::optional<vault_store::KeyRecord> sheetKey(const HostEditorState& s, const std::string& id) {
  auto it = std::find_if(s.keys.begin(), s.keys.end(), [&](const auto& k) { return k.id == id; });
  if (it == s.keys.end()) return std::nullopt;
  return *it;
}

std::optional<HostTestAuth> inlineAuth(const HostEditorState& s) {
  switch (s.method) {
    case vault_core::AuthMethod::password:
      return PasswordTestAuth{s.username, s.password};
    case vault_core::AuthMethod::key:
      if (!s.authKeyID) return std::nullopt;
      // The key's record may be empty if the sheet does not list it; the id is sent either way.
      return KeyTestAuth{s.username, *s.authKeyID, sheetKey(s, *s.authKeyID)};
    case vault_core::AuthMethod::prompt:
    case vault_core::AuthMethod::s3Key:
    case vault_core::AuthMethod::oauth:
      break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<HostTestInput> makeTestInput(const HostEditorState& s) {
  if (s.connType != vault_core::ConnType::ssh || s.address.empty()) return std::nullopt;
  // A port the form refuses is not tried either: it would reach the socket wrapped.
  if (portProblem(s)) return std::nullopt;
  auto auth = s.authMode == AuthMode::saved ? savedAuth(s) : inlineAuth(s);
  if (!auth) return std::nullopt;
  // Port text that is no number passes the check above and is tried as 22, just as a save would
  // store it.
  return HostTestInput{s.address, effectivePort(s), std::move(*auth), s.jumpHostID};
}

}  // namespace corvanthel::host_editor
