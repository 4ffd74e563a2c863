#pragma once
// The view of one file-manager tab: the two pane columns side by side, and under them a
// panel showing the transfer queue or the tab's console (a header switches between them,
// clears the console and folds the panel to its header). The conflict question of the tab
// shows as a sheet that closes only through an answer; afterwards the pane that was
// active when it was asked takes the keyboard again. The queue's "Reconnect & retry"
// connects the pane of that connection again through `connect`.
//
// A thin widget: everything it shows lives in the tab, which must outlive it.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "corvanthel/file-tab/ConflictPromptSheet.h"
#include "corvanthel/file-tab/EditorOpening.h"
#include "corvanthel/file-tab/PaneReconnect.h"
#include "corvanthel/file-tab/SFTPTab.h"

class QAbstractButton;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::file_ops {
class FunctionRowView;
}

namespace corvanthel::file_tab {

class ConsoleView;
class PaneColumnView;
class TransferQueueModel;
class TransferQueuePanel;

class SFTPTabView : public QWidget {
  Q_OBJECT

 public:
  enum class BottomTab { transfers, console };
  static constexpr int kPageHeight = 150;

  // `hosts`: the saved hosts a pane may connect to, read when they are needed.
  SFTPTabView(SFTPTab& tab, shell::ThemeManager& theme,
              std::function<std::vector<vault_store::HostRecord>()> hosts, ConnectHost connectHost,
              QWidget* parent = nullptr);
  ~SFTPTabView() override;

  SFTPTab& tab() const { return tab_; }
  // Where the panes' View and Edit open files (both columns).
  void setOpenEditor(const OpenEditor& open);
  // The saved hosts changed: a chooser on screen shows the new list.
  void reloadHosts();
  PaneColumnView* column(Side side) const { return side == Side::left ? left_ : right_; }
  file_ops::FunctionRowView* functionRow() const { return functionRow_; }
  TransferQueueModel& queue() const { return *queue_; }
  TransferQueuePanel* queuePanel() const { return queuePanel_; }
  ConsoleView* consoleView() const { return consoleView_; }
  QAbstractButton* bottomTabButton(BottomTab tab) const;
  QPushButton* clearButton() const { return clear_; }
  QToolButton* collapseButton() const { return collapse_; }
  BottomTab bottomTab() const { return bottomTab_; }
  bool bottomCollapsed() const { return collapsed_; }
  void setBottomTab(BottomTab tab);
  void setBottomCollapsed(bool collapsed);
  // The conflict sheet while it shows.
  ConflictPromptSheet* conflictSheet() const { return sheet_; }

 private:
  QWidget* buildBottomPanel();
  void showBottom();
  void showConflict();
  void applyTheme();
  void retryPane(Side side);

  SFTPTab& tab_;
  shell::ThemeManager& theme_;
  std::function<std::vector<vault_store::HostRecord>()> hosts_;
  ConnectHost connect_;
  std::unique_ptr<TransferQueueModel> queue_;
  PaneColumnView* left_ = nullptr;
  PaneColumnView* right_ = nullptr;
  file_ops::FunctionRowView* functionRow_ = nullptr;
  QWidget* header_ = nullptr;
  QAbstractButton* transfersButton_ = nullptr;
  QAbstractButton* consoleButton_ = nullptr;
  QPushButton* clear_ = nullptr;
  QToolButton* collapse_ = nullptr;
  QWidget* pageDivider_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  TransferQueuePanel* queuePanel_ = nullptr;
  ConsoleView* consoleView_ = nullptr;
  BottomTab bottomTab_ = BottomTab::transfers;
  bool collapsed_ = false;
  QPointer<ConflictPromptSheet> sheet_;
};

}  // namespace corvanthel::file_tab
