#pragma once
// The content area's page for editor tabs: one editor view per open tab, the shown tab's
// in front, and the unsaved-changes question when a tab with unsaved text is closed.
// Views come and go with the tabs of EditorTabs.

#include <QMessageBox>
#include <QPointer>
#include <QStackedWidget>
#include <QUuid>
#include <map>


namespace corvanthel::shell {
class ThemeManager;
}
namespace corvanthel::editor {
class EditorTabView;
}

namespace corvanthel::main_window {

class EditorTabs;

class EditorPanes : public QStackedWidget {
  Q_OBJECT

 public:
  EditorPanes(EditorTabs& tabs, corvanthel::shell::ThemeManager& theme, QWidget* parent = nullptr);

  // Brings the tab's view to the front (made on first use).
  void show(const QUuid& id);
  corvanthel::editor::EditorTabView* view(const QUuid& id) const;
  QMessageBox* unsavedChangesAlert() const { return alert_; }

 private:
  void syncViews();
  void askAboutClose();

  EditorTabs& tabs_;
  corvanthel::shell::ThemeManager& theme_;
  std::map<QUuid, corvanthel::editor::EditorTabView*> views_;
  QPointer<QMessageBox> alert_;
};

}  // namespace corvanthel::main_window
