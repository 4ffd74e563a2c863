#include "Corvanthel/main-window/TabStrip.h"

#include "Corvanthel/main-window/MainWindowModel.h"
#include "Corvanthel/terminal/SessionsModel.h"

namespace corvanthel::main_window {

using corvanthel::tabs::StripRef;

TabStrip::TabStrip(MainWindowModel& window, corvanthel::terminal::SessionsModel* sessions)
    : window_(window), sessions_(sessions) {
  if (sessions_) {
    connect(sessions_, &corvanthel::terminal::SessionsModel::tabsChanged, this, &TabStrip::sync);
  }
  connect(&window_, &MainWindowModel::openManagersChanged, this, &TabStrip::sync);
  sync();
}

std::vector<StripRef> TabStrip::liveRefs() const {
  std::vector<StripRef> live;
  if (sessions_) {
    for (const auto& tab : sessions_->tabs()) live.push_back(StripRef::terminal(tab->id()));
  }
  for (const auto& pane : window_.openManagers()) live.push_back(StripRef::manager(pane));
  return live;
}

void TabStrip::sync() {
  if (order_.sync(liveRefs())) emit orderChanged();
}

void TabStrip::setOrder(corvanthel::tabs::StripOrder order) {
  order_ = std::move(order);
  order_.sync(liveRefs());
  emit orderChanged();
}

std::vector<corvanthel::tabs::StripChip> TabStrip::chips() const {
  std::vector<corvanthel::tabs::StripChip> chips;
  const auto activeTab = sessions_ ? sessions_->activeTabID() : std::nullopt;
  for (const StripRef& ref : order_.ordered()) {
    corvanthel::tabs::StripChip chip;
    chip.ref = ref;
    chip.icon = corvanthel::tabs::stripRefIcon(ref);
    chip.active = corvanthel::tabs::isStripRefActive(ref, window_.pane(), activeTab);
    chip.compact = !corvanthel::tabs::showsFullChip(ref, order_.isPinned(ref), std::nullopt);
    switch (ref.kind) {
      case StripRef::Kind::terminal:
        if (const auto* tab = sessions_ ? sessions_->tab(ref.id) : nullptr) {
          chip.title = tab->title();
          chip.isTerminal = true;
          chip.connected = tab->isConnected();
        } else if (chip.compact) {
          chip.title = corvanthel::tabs::missingTabTitle(ref.kind);
        } else {
          continue;
        }
        break;
      case StripRef::Kind::manager:
        chip.title = corvanthel::tabs::paneTitle(ref.pane);
        break;
      case StripRef::Kind::sftp:
      case StripRef::Kind::editor:
        // Their tabs are not open in this window yet.
        if (!chip.compact) continue;
        chip.title = corvanthel::tabs::missingTabTitle(ref.kind);
        break;
    }
    chips.push_back(chip);
  }
  return chips;
}

void TabStrip::select(const StripRef& ref) {
  switch (ref.kind) {
    case StripRef::Kind::terminal:
      if (sessions_) sessions_->setActiveTabID(ref.id);
      window_.setPane(corvanthel::tabs::ContentPane::sessions());
      break;
    case StripRef::Kind::manager:
      window_.setPane(ref.pane);
      break;
    case StripRef::Kind::sftp:
      window_.setPane(corvanthel::tabs::ContentPane::sftp(ref.id));
      break;
    case StripRef::Kind::editor:
      window_.setPane(corvanthel::tabs::ContentPane::editor(ref.id));
      break;
  }
}

void TabStrip::togglePin(const StripRef& ref) {
  if (!order_.isPinned(ref) && !corvanthel::tabs::makeStripRefSet(liveRefs()).count(ref)) return;
  order_.togglePin(ref);
  emit orderChanged();
}

void TabStrip::beginDrag(const StripRef& ref) { drag_.begin(ref); }

void TabStrip::dragEntered(const StripRef& target) {
  if (drag_.enter(order_, target)) emit orderChanged();
}

void TabStrip::endDrag() { drag_.end(); }

}  // namespace corvanthel::main_window
