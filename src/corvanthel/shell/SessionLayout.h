#pragma once
// The snapshot of the main window's open tabs and its JSON form. A record is an object
// of its fields, a tagged union an object with exactly one member named after its case,
// and an empty optional field is left out. Decoding is all or nothing.

#include "base/Result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvanthel::shell {

struct TermKindSSH {
  std::string hostId;
  bool operator==(const TermKindSSH&) const = default;
};
struct TermKindTelnet {
  std::string host;
  std::int64_t port = 0;
  bool operator==(const TermKindTelnet&) const = default;
};
struct TermKindLocalShell {
  bool operator==(const TermKindLocalShell&) const = default;
};
using TermKind = std::variant<TermKindSSH, TermKindTelnet, TermKindLocalShell>;

struct PaneUnset {
  bool operator==(const PaneUnset&) const = default;
};
struct PaneLocal {
  std::string path;
  std::optional<std::vector<std::uint8_t>> bookmark;  // opaque bytes kept with the place
  bool operator==(const PaneLocal&) const = default;
};
struct PaneRemote {
  std::string hostId;
  std::string path;
  bool operator==(const PaneRemote&) const = default;
};
using PaneSnap = std::variant<PaneUnset, PaneLocal, PaneRemote>;

struct TerminalSnap {
  std::string id;  // UUID, written upper-case
  std::string title;
  TermKind kind;
};

struct SFTPSnap {
  std::string id;
  std::optional<std::string> name;
  PaneSnap left;
  PaneSnap right;
};

struct EditorSnap {
  std::string id;
  std::string fileName;
  PaneSnap source;
};

struct ManagerSnap {
  enum class Kind { keys, knownHosts, forwarding };
  Kind kind;
};

std::string text(ManagerSnap::Kind kind);
std::optional<ManagerSnap::Kind> parseManagerKind(const std::string& raw);

struct SessionLayout {
  std::vector<std::string> order;   // strip references: "t:", "s:", "e:" + UUID, "m:keys", ...
  std::vector<std::string> pinned;
  std::optional<std::string> active;
  std::vector<TerminalSnap> terminals;
  std::vector<SFTPSnap> sftps;
  std::vector<EditorSnap> editors;
  std::vector<ManagerSnap> managers;
};

struct LayoutDecodeError {
  enum class Kind { missingMember, missingValue, typeMismatch, corruptValue };
  Kind kind;
  std::string path;         // where in the value, e.g. "terminals[0].kind"
  std::string description;  // e.g. "Invalid number of keys found, expected one."
  std::string message() const;
};

// Compact JSON text.
std::string encodeSessionLayout(const SessionLayout& layout);
base::Result<SessionLayout, LayoutDecodeError> decodeSessionLayout(const std::string& json);

// What a layout that does not decode as a whole still gives: every entry that decodes on
// its own, from as much of the text as is whole (a file cut short keeps the entries
// before the cut). `skipped` names what was left out, one line each.
struct SalvagedLayout {
  SessionLayout layout;
  std::vector<LayoutDecodeError> skipped;
  // The text was not complete JSON, or held no object at all.
  bool unreadable = false;
  // The layout names a format version newer than this one.
  std::optional<std::int64_t> newerVersion;
  bool hasTabs() const;
};
// The version this program writes (it writes no version member: a layout without one
// is of this version).
inline constexpr std::int64_t kSessionLayoutVersion = 1;
SalvagedLayout salvageSessionLayout(const std::string& json);

}  // namespace corvanthel::shell
