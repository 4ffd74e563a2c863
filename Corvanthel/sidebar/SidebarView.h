#pragma once
// The sidebar column: the search field, the "Vaults" header with its new-vault button,
// the tree of vaults, groups and hosts, and the three manager entries. A thin widget
// over SidebarModel: clicks, double clicks and the search text go to the model; the
// new-vault button and the manager entries are announced to the owner.

#include <QWidget>
#include <optional>
#include <string>

class QLineEdit;
class QToolButton;
class QTreeView;
class QPushButton;
class QLabel;
class QFrame;

namespace shell {
class ThemeManager;
}

namespace sidebar {

class SidebarModel;
class SidebarRowDelegate;

enum class ManagerEntry { keys, forwarding, knownHosts };
QString managerTitle(ManagerEntry entry);  // "Keys", "Port forwarding", "Known hosts"

class SidebarView : public QWidget {
  Q_OBJECT

 public:
  SidebarView(SidebarModel& model, shell::ThemeManager& theme, QWidget* parent = nullptr);

  // The manager pane the content area shows, drawn highlighted; nothing for none.
  void setShownManager(std::optional<ManagerEntry> entry);

  QLineEdit* searchField() const { return search_; }
  QToolButton* newVaultButton() const { return newVault_; }
  QTreeView* tree() const { return tree_; }
  QPushButton* managerButton(ManagerEntry entry) const;

 signals:
  void newVaultRequested();
  void managerRequested(sidebar::ManagerEntry entry);

 private:
  QWidget* buildManagerEntries();
  void applyTheme();
  void rememberSelection();
  void restoreSelection();

  SidebarModel& model_;
  shell::ThemeManager& theme_;
  SidebarRowDelegate* delegate_;
  QLineEdit* search_;
  QFrame* searchFrame_;
  QLabel* header_;
  QToolButton* newVault_;
  QTreeView* tree_;
  QFrame* divider_;
  QPushButton* managers_[3] = {};
  std::optional<ManagerEntry> shownManager_;
  std::optional<std::string> selectedRowId_;
};

}  // namespace sidebar

Q_DECLARE_METATYPE(sidebar::ManagerEntry)
