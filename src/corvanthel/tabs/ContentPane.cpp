/*
 * Hashes panes and strip references, and turns them into the short text of a saved layout and
 * back. stripRefText and activePaneText build the same prefixes and share managerText, so the text
 * of the shown tab equals that of its strip reference. parseStripRef goes the other way. Where
 * there is no text or no valid reference, the result is an empty optional.
 */
#include "corvanthel/tabs/ContentPane.h"

#include <QRegularExpression>

namespace corvanthel::tabs {

namespace {

// The shifted seed makes the order of the calls count, so both hashers must keep a fixed order.
// The unsigned sum may wrap.
std::size_t combine(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Only the canonical 36-character form, in either case: QUuid's own parser also takes
// braces and other spellings.
std::optional<QUuid> parseCanonicalUuid(const QString& text) {
  static const QRegularExpression form(QStringLiteral(
      "\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
  // This test comes first because QUuid::fromString reports bad text only as a null identifier.
  // The \z also refuses a trailing newline, which $ would let through.
  if (!form.match(text).hasMatch()) return std::nullopt;
  return QUuid::fromString(text);
}

std::optional<QString> managerText(const ContentPane& pane) {
  switch (pane.kind) {
    case ContentPane::Kind::keys:
      return QStringLiteral("m:keys");
    case ContentPane::Kind::knownHosts:
      return QStringLiteral("m:knownHosts");
    case ContentPane::Kind::forwarding:
      return QStringLiteral("m:forwarding");
    default:
      return std::nullopt;
  }
}

}  // namespace

std::size_t ContentPaneHash::operator()(const ContentPane& pane) const {
  // Uses the same two fields that operator== compares, so equal panes get equal hashes.
  return combine(static_cast<std::size_t>(pane.kind), qHash(pane.id));
}

std::size_t StripRefHash::operator()(const StripRef& ref) const {
  std::size_t seed = static_cast<std::size_t>(ref.kind);
  seed = combine(seed, qHash(ref.id));
  return combine(seed, ContentPaneHash{}(ref.pane));
}

// QUuid writes lower-case digits, hence toUpper; parseCanonicalUuid reads either case.
QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QString> stripRefText(const StripRef& ref) {
  switch (ref.kind) {
    case StripRef::Kind::terminal:
      return QStringLiteral("t:") + uuidText(ref.id);
    case StripRef::Kind::sftp:
      return QStringLiteral("s:") + uuidText(ref.id);
    case StripRef::Kind::editor:
      return QStringLiteral("e:") + uuidText(ref.id);
    case StripRef::Kind::manager:
      return managerText(ref.pane);
  }
  // Reached only when kind holds a value outside the enum.
  return std::nullopt;
}

std::optional<QString> activePaneText(const ContentPane& pane,
                                      const std::optional<QUuid>& activeTabID) {
  switch (pane.kind) {
    case ContentPane::Kind::sessions:
      if (!activeTabID) return std::nullopt;
      return QStringLiteral("t:") + uuidText(*activeTabID);
    case ContentPane::Kind::sftp:
      return QStringLiteral("s:") + uuidText(pane.id);
    case ContentPane::Kind::editor:
      return QStringLiteral("e:") + uuidText(pane.id);
    default:
      return managerText(pane);
  }
}

std::optional<StripRef> parseStripRef(const QString& text) {
  // Empty pieces are dropped: leading colons are skipped, and the kind is the first
  // non-empty run before a colon; the rest of the text after that colon is the payload.
  qsizetype start = 0;
  while (start < text.size() && text[start] == QLatin1Char(':')) ++start;
  // For "::m:keys" start is 2 and colon is 3, giving kind "m" and rest "keys". "m::keys" leaves
  // ":keys", which no branch accepts.
  const qsizetype colon = text.indexOf(QLatin1Char(':'), start);
  if (colon < 0) return std::nullopt;
  const QString kind = text.mid(start, colon - start);
  const QString rest = text.mid(colon + 1);
  if (rest.isEmpty()) return std::nullopt;

  if (kind == QLatin1String("t") || kind == QLatin1String("s") || kind == QLatin1String("e")) {
    const auto id = parseCanonicalUuid(rest);
    if (!id) return std::nullopt;
    if (kind == QLatin1String("t")) return StripRef::terminal(*id);
    if (kind == QLatin1String("s")) return StripRef::sftp(*id);
    return StripRef::editor(*id);
  }
  if (kind == QLatin1String("m")) {
    if (rest == QLatin1String("keys")) return StripRef::manager(ContentPane::keys());
    if (rest == QLatin1String("knownHosts")) return StripRef::manager(ContentPane::knownHosts());
    if (rest == QLatin1String("forwarding")) return StripRef::manager(ContentPane::forwarding());
  }
  return std::nullopt;
}

StripRefSet makeStripRefSet(const std::vector<StripRef>& refs) {
  return StripRefSet(refs.begin(), refs.end());
}

}  // namespace corvanthel::tabs
