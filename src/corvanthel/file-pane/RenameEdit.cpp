/*
 * Decides how an inline rename ends from plain values alone, testing the row first, then whether
 * anything changed, then whether the name is usable.
 */
#include "corvanthel/file-pane/RenameEdit.h"

#include "corvanthel/file-pane/NameCheck.h"

namespace corvanthel::file_pane {

RenameOutcome commitRename(const std::optional<std::string>& renamingPath,
                           const std::string& entryPath, const QString& entryName,
                           const QString& typed, std::optional<std::size_t> maxNameBytes) {
  using Kind = RenameOutcome::Kind;
  if (!renamingPath || *renamingPath != entryPath) return {};
  const QString name = trimmedTypedName(typed);
  // Tested before the name check, so an unchanged name is never refused.
  if (name.isEmpty() || name == entryName) return {Kind::ended, {}, {}};
  if (const auto problem = typedNameProblem(name, maxNameBytes)) return {Kind::refused, {}, *problem};
  return {Kind::renamed, name, {}};
}

}  // namespace corvanthel::file_pane
