#pragma once
// The sidebar column: the search field, the "Vaults" header with its new-vault button,
// the tree of vaults, groups and hosts, and the three manager entries. A thin widget
// over SidebarModel: clicks, double clicks and the search text go to the model; the
// new-vault button and the manager entries are announced to the owner.

#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>

class QLineEdit;
class QToolButton;
class QTreeView;
class QPushButton;
class QLabel;
class QFrame;
class QMenu;
class QMessageBox;

namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::sidebar {

class SidebarActions;
class SidebarModel;
class SidebarRowDelegate;
class SidebarTreeView;

enum class ManagerEntry { keys, forwarding, knownHosts };
QString managerTitle(ManagerEntry entry);  // "Keys", "Port forwarding", "Known hosts"

class SidebarView : public QWidget {
  Q_OBJECT

 public:
  SidebarView(SidebarModel& model, corvanthel::shell::ThemeManager& theme,
              QWidget* parent = nullptr);

  // Turns on the context menus, drag and drop and inline rename, which act through
  // `actions`; without it the tree is read-only.
  void setActions(SidebarActions* actions);

  // Opens the context menu of the row (as a right click there does) and returns it.
  QMenu* openContextMenu(const std::string& rowId, const QPoint& globalPos);
  QMenu* contextMenu() const;
  // The delete confirmation while one is shown.
  QMessageBox* deleteConfirmation() const;

  // The manager pane the content area shows, drawn highlighted; nothing for none.
  void setShownManager(std::optional<ManagerEntry> entry);
  const std::optional<ManagerEntry>& shownManager() const { return shownManager_; }

  QLineEdit* searchField() const { return search_; }
  QToolButton* newVaultButton() const { return newVault_; }
  QTreeView* tree() const;
  QPushButton* managerButton(ManagerEntry entry) const;

 signals:
  void newVaultRequested();
  void managerRequested(corvanthel::sidebar::ManagerEntry entry);

 private:
  QWidget* buildManagerEntries();
  void applyTheme();
  void rememberSelection();
  void restoreSelection();
  void showDeleteConfirmation();
  void openRenameField(int row);

  SidebarModel& model_;
  corvanthel::shell::ThemeManager& theme_;
  SidebarRowDelegate* delegate_;
  QLineEdit* search_;
  QFrame* searchFrame_;
  QLabel* header_;
  QToolButton* newVault_;
  SidebarTreeView* tree_;
  SidebarActions* actions_ = nullptr;
  QPointer<QMenu> menu_;
  QPointer<QMessageBox> confirmation_;
  QFrame* divider_;
  QPushButton* managers_[3] = {};
  std::optional<ManagerEntry> shownManager_;
  std::optional<std::string> selectedRowId_;
};

}  // namespace corvanthel::sidebar

Q_DECLARE_METATYPE(corvanthel::sidebar::ManagerEntry)
