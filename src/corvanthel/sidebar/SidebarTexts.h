#pragma once
// The texts the sidebar makes: a duplicate's free name, a committed rename, and the
// titles and messages of the three delete confirmations.

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace corvanthel::sidebar {

// "web" -> "web copy", then "web copy 2", "web copy 3", ... : the first of these not in
// `takenLabels` (compared exactly). A trailing " copy" or " copy N" (lower-case, after
// whitespace) is replaced rather than extended.
std::string duplicateLabel(const std::string& label, const std::vector<std::string>& takenLabels);

// The typed name with spaces, tabs and other space separators removed from both ends;
// line breaks stay.
QString trimmedName(const QString& typed);

inline const QString kDeleteHostTitle = QStringLiteral("Delete this host?");
inline const QString kDeleteVaultTitle = QStringLiteral("Delete this vault?");
inline const QString kDeleteGroupTitle = QStringLiteral("Delete this group?");

QString hostDeleteMessage(const std::string& label);
QString vaultDeleteMessage(const std::string& name, std::int64_t hosts, std::int64_t groups);
QString groupDeleteMessage(const std::string& name);

}  // namespace corvanthel::sidebar
