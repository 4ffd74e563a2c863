/*
 * Keeps a tab's log as a flat list model in which the row number is the index into the deque, so
 * row 0 is the oldest line kept. Engine lines take the same path as others once their level is
 * read and their bytes are decoded.
 */
#include "corvanthel/file-tab/SFTPConsole.h"

#include "file-transfer/ProviderPaths.h"

namespace corvanthel::file_tab {

ConsoleLevel engineLineLevel(std::string_view line) {
  // U+2717 and U+2713 in UTF-8.
  if (line.starts_with("\u2717")) return ConsoleLevel::error;
  if (line.starts_with("\u2713")) return ConsoleLevel::success;
  return ConsoleLevel::info;
}

QString consoleTimeText(const QDateTime& time) {
  return time.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

SFTPConsole::SFTPConsole(QObject* parent)
    : SFTPConsole([] { return QDateTime::currentDateTime(); }, parent) {}

SFTPConsole::SFTPConsole(Clock clock, QObject* parent)
    : QAbstractListModel(parent), clock_(std::move(clock)) {}

void SFTPConsole::log(const QString& text, ConsoleLevel level) {
  const int row = static_cast<int>(lines_.size());
  beginInsertRows({}, row, row);
  lines_.push_back(ConsoleLine{QUuid::createUuid(), clock_(), level, text});
  endInsertRows();
  // The trim waits until the insert is finished, since a model must announce one change at a time.
  // At 1001 lines `extra` is 1 and row 0 goes.
  if (lines_.size() > static_cast<std::size_t>(kMaxLines)) {
    const int extra = static_cast<int>(lines_.size() - kMaxLines);
    beginRemoveRows({}, 0, extra - 1);
    lines_.erase(lines_.begin(), lines_.begin() + extra);
    endRemoveRows();
  }
  emit changed();
}

void SFTPConsole::logEngineLine(const std::string& line) {
  // The level is read from the raw bytes, and the mark itself stays in the shown text.
  log(QString::fromStdString(file_transfer::decodeUTF8Text(line)), engineLineLevel(line));
}

void SFTPConsole::clear() {
  beginResetModel();
  lines_.clear();
  endResetModel();
  emit changed();
}

int SFTPConsole::rowCount(const QModelIndex& parent) const {
  // Lines hang under the invalid root index; a line has no children.
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant SFTPConsole::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ConsoleLine& line = lines_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return line.text;
    case levelRole:
      return static_cast<int>(line.level);
    case timeTextRole:
      return consoleTimeText(line.time);
    case idRole:
      return line.id;
    default:
      return {};
  }
}

}  // namespace corvanthel::file_tab
