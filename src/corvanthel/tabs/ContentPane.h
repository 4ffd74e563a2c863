#pragma once
// What the content area shows (ContentPane) and the name of one tab of the strip
// (StripRef): plain values compared and hashed by case and payload. The identifiers they
// carry belong to objects owned elsewhere, which may be gone. The strip references have
// a text form for the saved session layout: "t:", "s:" or "e:" and an upper-case UUID,
// or "m:keys", "m:knownHosts", "m:forwarding".

#include <QHash>
#include <QString>
#include <QUuid>
#include <cstddef>
#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

namespace corvanthel::tabs {

struct ContentPane {
  enum class Kind { sessions, keys, knownHosts, forwarding, sftp, editor };

  Kind kind = Kind::sessions;
  QUuid id;  // sftp and editor only; null for the others

  static ContentPane sessions() { return {Kind::sessions, {}}; }
  static ContentPane keys() { return {Kind::keys, {}}; }
  static ContentPane knownHosts() { return {Kind::knownHosts, {}}; }
  static ContentPane forwarding() { return {Kind::forwarding, {}}; }
  static ContentPane sftp(const QUuid& id) { return {Kind::sftp, id}; }
  static ContentPane editor(const QUuid& id) { return {Kind::editor, id}; }

  bool isManager() const {
    return kind == Kind::keys || kind == Kind::knownHosts || kind == Kind::forwarding;
  }
  friend bool operator==(const ContentPane&, const ContentPane&) = default;
};

struct StripRef {
  enum class Kind { terminal, manager, sftp, editor };

  Kind kind = Kind::terminal;
  QUuid id;          // terminal, sftp and editor
  ContentPane pane;  // manager only: keys, knownHosts or forwarding

  static StripRef terminal(const QUuid& id) { return {Kind::terminal, id, {}}; }
  static StripRef manager(const ContentPane& pane) { return {Kind::manager, {}, pane}; }
  static StripRef sftp(const QUuid& id) { return {Kind::sftp, id, {}}; }
  static StripRef editor(const QUuid& id) { return {Kind::editor, id, {}}; }

  friend bool operator==(const StripRef&, const StripRef&) = default;
};

struct ContentPaneHash {
  std::size_t operator()(const ContentPane& pane) const;
};
struct StripRefHash {
  std::size_t operator()(const StripRef& ref) const;
};
using StripRefSet = std::unordered_set<StripRef, StripRefHash>;

// The upper-case 36-character text of an identifier.
QString uuidText(const QUuid& id);

// The reference's text; none for a manager reference around a pane that is no manager.
std::optional<QString> stripRefText(const StripRef& ref);
// The text of the shown tab: the pane's own, or for the sessions pane the active
// terminal's ("t:…"); none when the sessions pane shows no active terminal.
std::optional<QString> activePaneText(const ContentPane& pane,
                                      const std::optional<QUuid>& activeTabID);
// Reads a text written by stripRefText; anything else gives none.
std::optional<StripRef> parseStripRef(const QString& text);
StripRefSet makeStripRefSet(const std::vector<StripRef>& refs);

}  // namespace corvanthel::tabs
