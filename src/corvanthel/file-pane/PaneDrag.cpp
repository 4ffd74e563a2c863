/*
 * A drag leaves through makePaneDragData and comes back through readPaneDrop, which sorts it by
 * format and by the process it started in. The paths travel as bytes in the application's own
 * format, and the text beside them is never read back.
 */
#include "corvanthel/file-pane/PaneDrag.h"

#include <QDataStream>
#include <QFile>
#include <QIODevice>
#include <QMimeData>
#include <QStringList>
#include <QUrl>

#include "file-transfer/ProviderPaths.h"

namespace corvanthel::file_pane {

namespace {

// A count, then each path as a length-prefixed byte string: names may hold line breaks.
QByteArray encodePaths(const std::vector<std::string>& paths) {
  QByteArray data;
  QDataStream out(&data, QIODevice::WriteOnly);
  out << static_cast<quint32>(paths.size());
  for (const auto& path : paths) out << QByteArray::fromStdString(path);
  return data;
}

std::vector<std::string> decodePaths(const QByteArray& data) {
  // The reads must mirror encodePaths: a quint32 count, then one QByteArray for each path.
  QDataStream in(data);
  quint32 count = 0;
  in >> count;
  std::vector<std::string> paths;
  // The status test ends the loop at the first failed read, however large the count claims to be.
  for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
    QByteArray path;
    in >> path;
    if (in.status() != QDataStream::Ok) break;
    paths.push_back(path.toStdString());
  }
  // Data cut short yields no paths at all, so a drop can't act on just part of what was dragged.
  if (in.status() != QDataStream::Ok) return {};
  return paths;
}

}  // namespace

// The returned object has no owner yet; the caller takes it over.
QMimeData* makePaneDragData(const std::vector<std::string>& paths) {
  auto* mime = new QMimeData;
  mime->setData(kPanePathsMimeType, encodePaths(paths));
  QStringList lines;
  for (const auto& path : paths) {
    lines << QString::fromStdString(file_transfer::decodeUTF8Text(path));
  }
  mime->setText(lines.join(QLatin1Char('\n')));
  return mime;
}

PaneDrop readPaneDrop(const QMimeData* mime, bool fromThisProcess) {
  if (!mime) return {};
  if (mime->hasFormat(kPanePathsMimeType)) {
    if (!fromThisProcess) return {};
    auto paths = decodePaths(mime->data(kPanePathsMimeType));
    if (paths.empty()) return {};
    return {PaneDrop::Kind::panePaths, std::move(paths)};
  }
  if (fromThisProcess || !mime->hasUrls()) return {};
  std::vector<std::string> files;
  for (const QUrl& url : mime->urls()) {
    // Other URLs are skipped one by one, so a mixed drop still offers its local files.
    if (!url.isLocalFile()) continue;
    files.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
  }
  if (files.empty()) return {};
  return {PaneDrop::Kind::outsideFiles, std::move(files)};
}

}  // namespace corvanthel::file_pane
