#pragma once
// The "Console" page of a file-manager tab: a thin widget over SFTPConsole. One list view
// with a delegate (the time in a fixed column, the text wrapped beside it, coloured by
// level from the current theme at every paint), or "No log entries" when it is empty.
// A burst of lines scrolls once, 150 ms after the last of them, to the newest.

#include <QListView>
#include <QTimer>
#include <QWidget>

class QLabel;
class QStackedWidget;

namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::file_tab {

class SFTPConsole;

class ConsoleView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kScrollDelayMs = 150;
  static constexpr int kTimeColumnWidth = 58;

  ConsoleView(SFTPConsole& console, shell::ThemeManager& theme, QWidget* parent = nullptr);

  SFTPConsole& console() const { return console_; }
  QListView* list() const { return list_; }
  QLabel* emptyStateLabel() const { return empty_; }
  // How many scrolls to the newest line have been made, for tests of the debounce.
  int scrollsMade() const { return scrolls_; }

 private:
  void applyTheme();
  void consoleChanged();
  void scrollToNewest();

  SFTPConsole& console_;
  shell::ThemeManager& theme_;
  QStackedWidget* body_ = nullptr;
  QLabel* empty_ = nullptr;
  QListView* list_ = nullptr;
  QTimer scroll_;
  int scrolls_ = 0;
};

}  // namespace corvanthel::file_tab
