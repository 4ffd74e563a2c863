/*
 * Keeps an ordered list of owned tabs and, apart from it, the id of the active one. open() builds
 * on makeTab() and ends by activating the new tab, duplicate() goes through open(), and close()
 * picks a successor when the active tab goes. Lookups by id are linear scans. setActiveTabID()
 * does not check the id against the list, so activeTab() can be null while an id is set.
 */
#include "corvanthel/terminal/SessionsModel.h"

#include "corvanthel/terminal/TerminalText.h"

namespace corvanthel::terminal {

SessionsModel::SessionsModel(TabServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

SessionsModel::~SessionsModel() {
  for (auto& tab : tabs_) tab->close();
}

void SessionsModel::setActiveTabID(std::optional<QUuid> id) {
  if (id == activeTabID_) return;
  activeTabID_ = id;
  emit activeTabChanged();
}

TerminalTab* SessionsModel::activeTab() const {
  return activeTabID_ ? tab(*activeTabID_) : nullptr;
}

std::unique_ptr<TerminalTab> SessionsModel::makeTab(const QString& title, TerminalSource source,
                                                    QUuid id,
                                                    std::optional<std::string> resumeHostId) const {
  return std::make_unique<TerminalTab>(services_, title, std::move(source), id,
                                       std::move(resumeHostId));
}

TerminalTab& SessionsModel::open(const QString& title, TerminalSource source,
                                 std::optional<int> after, std::optional<std::string> resumeHostId,
                                 QUuid id) {
  auto created = makeTab(title, std::move(source), id, std::move(resumeHostId));
  TerminalTab& tab = *created;
  // Runs before the insert, so whatever connect() triggers directly does not find the tab in the
  // list yet.
  tab.connect();
  const int count = static_cast<int>(tabs_.size());
  // With three tabs, `after` 0 gives the second place and 2 gives the end; -1 and 3 fail the range
  // test and append.
  const auto position =
      (after && *after >= 0 && *after < count) ? tabs_.begin() + *after + 1 : tabs_.end();
  tabs_.insert(position, std::move(created));
  emit tabAdded(&tab);
  emit tabsChanged();
  setActiveTabID(id);
  return tab;
}

// Neither connects nor activates the tab; both are left to the caller.
TerminalTab& SessionsModel::append(std::unique_ptr<TerminalTab> created) {
  TerminalTab& tab = *created;
  tabs_.push_back(std::move(created));
  emit tabAdded(&tab);
  emit tabsChanged();
  return tab;
}

void SessionsModel::duplicate(const QUuid& id) {
  const auto index = firstIndexOfObjectWhere([&](const TerminalTab& t) { return t.id() == id; });
  if (!index) return;
  // The reference survives the insert in open(), since the vector moves the pointers and not the
  // tabs.
  const TerminalTab& original = *tabs_[static_cast<std::size_t>(*index)];
  open(original.title(), original.source(), index, original.resumeHostId(), QUuid::createUuid());
}

void SessionsModel::close(const QUuid& id) {
  if (TerminalTab* found = tab(id)) found->close();
  bool removed = false;
  for (auto it = tabs_.begin(); it != tabs_.end();) {
    if ((*it)->id() != id) {
      ++it;
      continue;
    }
    // The tab is still in `tabs_` during this signal. Slots must not add or remove tabs, because
    // `it` is in use across the call.
    emit tabRemoved(id);
    // A signal of the tab may be what led here: let it return before the tab goes. Until
    // then the model holds it, so a model that goes first takes the tab with it while the
    // services the tab's destructor uses are still there.
    (*it)->setParent(this);
    (*it)->deleteLater();
    (void)it->release();
    // Erases only an emptied pointer; the tab itself now belongs to the model as a QObject child.
    it = tabs_.erase(it);
    removed = true;
  }
  if (!removed) return;
  emit tabsChanged();
  // The successor is the last tab, not the neighbour: closing active A in A, B, C activates C. An
  // empty list clears the active id.
  if (activeTabID_ == id) {
    setActiveTabID(tabs_.empty() ? std::nullopt : std::optional<QUuid>(tabs_.back()->id()));
  }
}

void SessionsModel::rename(const QUuid& id, const QString& name) {
  const std::string trimmed = trimHorizontalSpace(name.toStdString());
  if (trimmed.empty()) return;
  if (TerminalTab* found = tab(id)) {
    found->setTitle(QString::fromStdString(trimmed));
    emit tabsChanged();
  }
}

TerminalTab* SessionsModel::firstObjectWhere(
    const std::function<bool(const TerminalTab&)>& predicate) const {
  for (const auto& t : tabs_) {
    if (predicate(*t)) return t.get();
  }
  return nullptr;
}

std::optional<int> SessionsModel::firstIndexOfObjectWhere(
    const std::function<bool(const TerminalTab&)>& predicate) const {
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    if (predicate(*tabs_[i])) return static_cast<int>(i);
  }
  return std::nullopt;
}

TerminalTab* SessionsModel::tab(const QUuid& id) const {
  return firstObjectWhere([&](const TerminalTab& t) { return t.id() == id; });
}

}  // namespace corvanthel::terminal
