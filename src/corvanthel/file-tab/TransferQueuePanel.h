#pragma once
// The "Transfers" page of a file-manager tab: a thin widget over TransferQueueModel. A
// header with "Cancel all" (while work is unfinished) and "Clear finished", then the
// queue as one list view with a row delegate (a queue of thousands of jobs is one widget,
// not a widget per row) or "No transfers". A click on a group header folds it open or
// shut, a secondary click opens the row's menu, the "Reconnect & retry" text starts the
// reconnect; a clear of unfinished work asks in a window-modal alert first.

#include <QListView>
#include <QPointer>
#include <QWidget>

class QLabel;
class QMessageBox;
class QPushButton;
class QStackedWidget;

namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::file_tab {

class TransferQueueModel;
class QueueRowDelegate;

class TransferQueuePanel : public QWidget {
  Q_OBJECT

 public:
  TransferQueuePanel(TransferQueueModel& model, shell::ThemeManager& theme,
                     QWidget* parent = nullptr);

  TransferQueueModel& model() const { return model_; }
  QListView* list() const { return list_; }
  QPushButton* cancelAllButton() const { return cancelAll_; }
  QPushButton* clearFinishedButton() const { return clearFinished_; }
  QLabel* emptyStateLabel() const { return empty_; }
  // The clear question while it is open.
  QMessageBox* clearQuestion() const;
  // Where a line's "Reconnect & retry" text is drawn; empty when it has none.
  QRect reconnectRect(int line) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyTheme();
  void follow();
  void showQuestion();
  void openMenu(const QPoint& at);
  void clicked(const QPoint& at);

  TransferQueueModel& model_;
  shell::ThemeManager& theme_;
  QWidget* header_ = nullptr;
  QPushButton* cancelAll_ = nullptr;
  QPushButton* clearFinished_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QLabel* empty_ = nullptr;
  QListView* list_ = nullptr;
  QueueRowDelegate* delegate_ = nullptr;
  QPointer<QMessageBox> question_;
};

}  // namespace corvanthel::file_tab
