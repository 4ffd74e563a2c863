#pragma once
// What a pane drag carries and what a drop on a pane means. A row is dragged as its
// entry's path under a MIME type of this application (the path's bytes as they are,
// never a replaced form) and as plain text for other programs. A drop counts as pane
// paths only when it carries our type and the drag started in this process; files
// dragged in from another program (file URLs) are offered for a copy; anything else,
// plain text included, is refused, so nothing from outside ever moves a file.

#include <QString>
#include <string>
#include <vector>

class QMimeData;

namespace corvanthel::file_pane {

inline const QString kPanePathsMimeType = QStringLiteral("application/x-corvanthel-pane-paths");

QMimeData* makePaneDragData(const std::vector<std::string>& paths);

struct PaneDrop {
  enum class Kind { refused, panePaths, outsideFiles };
  Kind kind = Kind::refused;
  // Pane paths as their bytes; outside files as local absolute paths.
  std::vector<std::string> paths;
  bool operator==(const PaneDrop&) const = default;
};

PaneDrop readPaneDrop(const QMimeData* mime, bool fromThisProcess);

}  // namespace corvanthel::file_pane
