#pragma once
// The log of one file-manager tab: the newest 1000 timestamped lines, each with a level
// (plain information, a success, an error), as a list model the console view shows.
// Lines come from the transfer queue, the panes' file operations and the pane connectors.
//
// Used on the thread that owns it only; writers on other threads post to it.

#include <QAbstractListModel>
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <deque>
#include <functional>
#include <string_view>

namespace corvanthel::file_tab {

enum class ConsoleLevel { info, success, error };

struct ConsoleLine {
  QUuid id;
  QDateTime time;
  ConsoleLevel level = ConsoleLevel::info;
  QString text;  // shown unchanged, as plain text
};

// The level of one of the transfer engine's lines, read from its first character: "✗"
// marks a failure, "✓" a success, anything else is information.
ConsoleLevel engineLineLevel(std::string_view line);

// The time column of a line: "HH:mm:ss" on a 24-hour clock in the local time zone.
QString consoleTimeText(const QDateTime& time);

class SFTPConsole : public QAbstractListModel {
  Q_OBJECT

 public:
  static constexpr int kMaxLines = 1000;
  enum Role { levelRole = Qt::UserRole + 1, timeTextRole, idRole };
  using Clock = std::function<QDateTime()>;

  explicit SFTPConsole(QObject* parent = nullptr);
  // With a clock of its own, for tests that need fixed times.
  SFTPConsole(Clock clock, QObject* parent);

  // Appends one line; past 1000 lines the oldest go, so the newest 1000 remain.
  void log(const QString& text, ConsoleLevel level);
  // An engine line, its level taken from its first character, invalid UTF-8 repaired.
  void logEngineLine(const std::string& line);
  // Empties the console (its "Clear" button).
  void clear();

  const std::deque<ConsoleLine>& lines() const { return lines_; }
  bool isEmpty() const { return lines_.empty(); }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 signals:
  // After every log and every clear: the view scrolls to the newest line a moment later.
  void changed();

 private:
  Clock clock_;
  std::deque<ConsoleLine> lines_;
};

}  // namespace corvanthel::file_tab
