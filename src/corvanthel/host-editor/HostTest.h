#pragma once
// The connection test's request and answer between the host sheet and whoever runs it,
// and the request the sheet's state makes (SSH hosts only).

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "corvanthel/host-editor/HostEditorState.h"

namespace corvanthel::host_editor {

struct PasswordTestAuth {
  std::string username;
  std::string password;
};
struct KeyTestAuth {
  std::string username;
  std::string keyID;
  // The sheet's own record of that key: one just made or imported in the sheet is in
  // none of the lists the test is given.
  std::optional<vault_store::KeyRecord> sheetKey = std::nullopt;
};
struct SavedIdentityTestAuth {
  std::string identityID;
};
using HostTestAuth = std::variant<PasswordTestAuth, KeyTestAuth, SavedIdentityTestAuth>;

struct HostTestInput {
  std::string address;
  std::int64_t port = 22;
  HostTestAuth auth;
  std::optional<std::string> jumpHostID;
};

struct HostTestResult {
  enum class Kind { ok, failure };
  Kind kind;
  std::string message;
  friend bool operator==(const HostTestResult&, const HostTestResult&) = default;
};

// Nothing when the state cannot be tested (not SSH, no address, no usable login).
std::optional<HostTestInput> makeTestInput(const HostEditorState& s);

inline constexpr std::string_view kTestHint = "Set a saved password or key to test.";

}  // namespace corvanthel::host_editor
