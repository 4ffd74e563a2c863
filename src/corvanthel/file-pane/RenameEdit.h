#pragma once
// What ending an inline rename does, decided without a window. A commit for a row that
// is no longer the one being renamed is ignored; an empty or unchanged name ends the
// rename without asking for anything; a refused name keeps the field open with the
// reason and sends nothing; any other name ends the rename and asks the owner to rename.

#include <QString>
#include <cstddef>
#include <optional>
#include <string>

namespace corvanthel::file_pane {

struct RenameOutcome {
  enum class Kind {
    ignored,  // no rename under way for this row: nothing changes
    ended,    // the rename ends, nothing is asked
    refused,  // the field stays, showing `message`
    renamed,  // the rename ends and the owner renames to `newName`
  };
  Kind kind = Kind::ignored;
  QString newName;
  QString message;
  bool operator==(const RenameOutcome&) const = default;
};

// `renamingPath` is the model's, `entryPath` and `entryName` the row's (the name as
// shown, decoded), `typed` the field's text, `maxNameBytes` the provider's limit on one
// name (none: no limit).
RenameOutcome commitRename(const std::optional<std::string>& renamingPath,
                           const std::string& entryPath, const QString& entryName,
                           const QString& typed, std::optional<std::size_t> maxNameBytes);

}  // namespace corvanthel::file_pane
