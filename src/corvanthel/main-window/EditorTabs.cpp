#include "corvanthel/main-window/EditorTabs.h"

#include <QPointer>
#include <algorithm>
#include <set>

namespace corvanthel::main_window {

using corvanthel::editor::EditorTab;
using corvanthel::tabs::ContentPane;

EditorTabs::EditorTabs(Window window, corvanthel::editor::EditorTabOptions options, QObject* parent)
    : QObject(parent), window_(std::move(window)), options_(options) {}

EditorTabs::~EditorTabs() {
  std::set<file_transfer::RemoteSession*> closed;
  for (auto& [id, session] : sessions_) {
    if (closed.insert(session.get()).second) disconnectLater(std::move(session));
  }
}

EditorTab* EditorTabs::find(const QUuid& id) const {
  for (const auto& tab : tabs_) {
    if (tab->id() == id) return tab.get();
  }
  return nullptr;
}

std::string EditorTabs::fileKey(const file_transfer::FileProvider& provider,
                                const std::string& path) {
  return provider.origin() + "|" + path;
}

EditorTab* EditorTabs::findByFileKey(const std::string& key) const {
  for (const auto& tab : tabs_) {
    if (fileKey(*tab->provider(), tab->path()) == key) return tab.get();
  }
  return nullptr;
}

EditorTab& EditorTabs::open(std::shared_ptr<file_transfer::FileProvider> provider,
                            const std::string& path, bool readOnly,
                            std::optional<QString> resumeHostId,
                            std::optional<ReturnAction> onReturn) {
  if (EditorTab* found = findByFileKey(fileKey(*provider, path))) {
    // Edit on a file shown read-only turns its viewer into the editor (View never makes
    // an editor read-only again).
    if (!readOnly) found->setReadOnly(false);
    if (onReturn)
      return_[found->id()] = std::move(*onReturn);
    else
      return_.erase(found->id());
    window_.showPane(ContentPane::editor(found->id()));
    return *found;
  }
  auto tab = EditorTab::create(std::move(provider), path, readOnly, QUuid::createUuid(),
                               std::move(resumeHostId), options_);
  EditorTab& created = *tab;
  origin_[created.id()] = window_.shownPane();
  if (onReturn) return_[created.id()] = std::move(*onReturn);
  connect(&created, &EditorTab::changed, this, &EditorTabs::tabsChanged);
  tabs_.push_back(std::move(tab));
  emit tabsChanged();
  window_.showPane(ContentPane::editor(created.id()));
  return created;
}

EditorTab& EditorTabs::restore(std::shared_ptr<file_transfer::FileProvider> provider,
                               const std::string& path, const QUuid& id,
                               std::optional<QString> resumeHostId,
                               std::shared_ptr<file_transfer::RemoteSession> session) {
  auto tab = EditorTab::create(std::move(provider), path, true, id, std::move(resumeHostId), options_);
  EditorTab& created = *tab;
  if (session) sessions_[id] = std::move(session);
  connect(&created, &EditorTab::changed, this, &EditorTabs::tabsChanged);
  tabs_.push_back(std::move(tab));
  emit tabsChanged();
  return created;
}

bool EditorTabs::isPaneOpen(const ContentPane& pane) const {
  switch (pane.kind) {
    case ContentPane::Kind::editor:
      return find(pane.id) != nullptr;
    case ContentPane::Kind::sessions:
      return true;
    default:
      return window_.isOtherPaneOpen && window_.isOtherPaneOpen(pane);
  }
}

bool EditorTabs::canBackToDir(const QUuid& id) const {
  const auto origin = origin_.find(id);
  return origin != origin_.end() && isPaneOpen(origin->second);
}

void EditorTabs::returnFromEditor(const QUuid& id) {
  const EditorTab* tab = find(id);
  if (!tab || !canBackToDir(id)) return;
  window_.showPane(origin_.at(id));
  if (const auto action = return_.find(id); tab->savedOnce() && action != return_.end()) {
    const ReturnAction run = action->second;  // the action may reopen this very file
    run();
  }
}

void EditorTabs::requestClose(const QUuid& id) {
  EditorTab* tab = find(id);
  if (!tab) return;
  if (!tab->isDirty()) {
    close(id);
    return;
  }
  closeRequest_ = id;
  emit closeRequestChanged();
}

void EditorTabs::answerCloseRequest(corvanthel::tabs::CloseAnswer answer) {
  const auto id = closeRequest_;
  closeRequest_.reset();
  emit closeRequestChanged();
  if (!id) return;
  using corvanthel::tabs::CloseAnswer;
  if (answer == CloseAnswer::discard) {
    close(*id);
  } else if (answer == CloseAnswer::save) {
    EditorTab* tab = find(*id);
    if (!tab) return;
    QPointer<EditorTabs> self(this);
    tab->save([self, id = *id](bool saved) {
      if (self && saved) self->close(id);
    });
  }
}

void EditorTabs::close(const QUuid& id) {
  const auto at =
      std::find_if(tabs_.begin(), tabs_.end(), [&](const auto& tab) { return tab->id() == id; });
  if (at == tabs_.end()) return;
  std::optional<ContentPane> origin;
  if (const auto o = origin_.find(id); o != origin_.end()) origin = o->second;
  std::optional<ReturnAction> action;
  if (const auto r = return_.find(id); r != return_.end()) action = r->second;
  const bool savedOnce = (*at)->savedOnce();
  // The tab goes after the window stopped showing it.
  std::unique_ptr<EditorTab> closing = std::move(*at);
  tabs_.erase(at);
  origin_.erase(id);
  return_.erase(id);
  if (const auto kept = sessions_.find(id); kept != sessions_.end()) {
    auto session = std::move(kept->second);
    sessions_.erase(kept);
    // Two files of one pane share its connection: it closes with the last of them.
    const bool shared = std::any_of(sessions_.begin(), sessions_.end(),
                                    [&](const auto& other) { return other.second == session; });
    if (!shared) disconnectLater(std::move(session));
  }
  if (closeRequest_ == id) {
    closeRequest_.reset();
    emit closeRequestChanged();
  }
  const bool wasShown = window_.shownPane() == ContentPane::editor(id);
  if (wasShown) {
    if (origin && isPaneOpen(*origin)) {
      window_.showPane(*origin);
      if (savedOnce && action) (*action)();
    } else {
      window_.showPane(ContentPane::sessions());
    }
  }
  emit tabsChanged();
  closing.reset();
}

std::vector<EditorTab*> EditorTabs::dirtyTabs() const {
  std::vector<EditorTab*> out;
  for (const auto& tab : tabs_) {
    if (tab->isDirty()) out.push_back(tab.get());
  }
  return out;
}

void EditorTabs::adopt(KeptEditor editor) {
  if (!editor.tab) return;
  EditorTab& adopted = *editor.tab;
  if (editor.session) sessions_[adopted.id()] = std::move(editor.session);
  connect(&adopted, &EditorTab::changed, this, &EditorTabs::tabsChanged);
  tabs_.push_back(std::move(editor.tab));
  emit tabsChanged();
}

KeptEditor EditorTabs::take(const QUuid& id) {
  const auto at =
      std::find_if(tabs_.begin(), tabs_.end(), [&](const auto& tab) { return tab->id() == id; });
  if (at == tabs_.end()) return {};
  KeptEditor taken{std::move(*at), nullptr};
  tabs_.erase(at);
  taken.tab->disconnect(this);
  origin_.erase(id);
  return_.erase(id);
  if (const auto kept = sessions_.find(id); kept != sessions_.end()) {
    taken.session = std::move(kept->second);
    sessions_.erase(kept);
  }
  if (closeRequest_ == id) {
    closeRequest_.reset();
    emit closeRequestChanged();
  }
  emit tabsChanged();
  return taken;
}

}  // namespace corvanthel::main_window
