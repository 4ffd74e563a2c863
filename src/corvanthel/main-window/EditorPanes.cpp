#include "corvanthel/main-window/EditorPanes.h"

#include <QMessageBox>

#include "corvanthel/editor/EditorTabView.h"
#include "corvanthel/main-window/EditorTabs.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/shell/WindowChrome.h"
#include "corvanthel/tabs/CloseQuestionBox.h"

namespace corvanthel::main_window {

EditorPanes::EditorPanes(EditorTabs& tabs, corvanthel::shell::ThemeManager& theme, QWidget* parent)
    : QStackedWidget(parent), tabs_(tabs), theme_(theme) {
  connect(&tabs_, &EditorTabs::tabsChanged, this, &EditorPanes::syncViews);
  connect(&tabs_, &EditorTabs::closeRequestChanged, this, &EditorPanes::askAboutClose);
}

corvanthel::editor::EditorTabView* EditorPanes::view(const QUuid& id) const {
  const auto found = views_.find(id);
  return found == views_.end() ? nullptr : found->second;
}

void EditorPanes::show(const QUuid& id) {
  auto* tab = tabs_.find(id);
  if (!tab) return;
  auto* shown = view(id);
  if (!shown) {
    shown = new corvanthel::editor::EditorTabView(*tab, theme_, this);
    connect(shown, &corvanthel::editor::EditorTabView::backToDirRequested, this,
            [this, id] { tabs_.returnFromEditor(id); });
    connect(shown, &corvanthel::editor::EditorTabView::closeRequested, this,
            [this, id] { tabs_.requestClose(id); });
    addWidget(shown);
    views_[id] = shown;
  }
  shown->setCanBackToDir(tabs_.canBackToDir(id));
  setCurrentWidget(shown);
}

void EditorPanes::syncViews() {
  for (auto it = views_.begin(); it != views_.end();) {
    if (tabs_.find(it->first)) {
      it->second->setCanBackToDir(tabs_.canBackToDir(it->first));
      ++it;
      continue;
    }
    // The tab goes right after this: its view stops reading now and goes once the
    // event that closed it has returned.
    removeWidget(it->second);
    it->second->hide();
    it->second->deleteLater();
    it = views_.erase(it);
  }
}

void EditorPanes::askAboutClose() {
  const auto id = tabs_.closeRequest();
  if (!id) {
    if (alert_) alert_->close();
    return;
  }
  auto* tab = tabs_.find(*id);
  if (!tab || alert_) return;
  QPointer<EditorPanes> self(this);
  alert_ = corvanthel::tabs::showCloseQuestion(
      window(), corvanthel::tabs::unsavedEditorQuestion(tab->fileName()),
      [self](corvanthel::tabs::CloseAnswer answer) {
        if (self && self->tabs_.closeRequest()) self->tabs_.answerCloseRequest(answer);
      });
  alert_->setPalette(corvanthel::shell::controlPalette(theme_.palette()));
}

}  // namespace corvanthel::main_window
