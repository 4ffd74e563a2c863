/*
 * Keeps the strip's order in step with the open tabs and turns user actions into calls on whoever
 * owns each tab. Terminals belong to the sessions model and manager panes to the window model,
 * while file and editor tabs are reached through hooks that may be empty. sync() compares the
 * gathered live tabs with the stored order, and chips() builds the display from the result.
 * Closing goes through requestClose() or closeStripRefs(), which either close at once or raise one
 * pending question that answerClose() settles by id.
 */
#include "Corvanthel/main-window/TabStrip.h"

#include <QPointer>
#include <algorithm>

#include "Corvanthel/main-window/MainWindowModel.h"
#include "Corvanthel/terminal/SessionsModel.h"
#include "Corvanthel/terminal/TerminalText.h"

namespace corvanthel::main_window {

using corvanthel::tabs::StripRef;

namespace {

// Asks the hook for its ids afresh at each call. The hook must not be empty, as calling an empty
// std::function throws; callers test it first.
bool isOpen(const std::function<std::vector<QUuid>()>& open, const QUuid& id) {
  const auto ids = open();
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// The sessions model may be null, and every use of it checks. The closing sync() picks up tabs
// that were open before the strip existed.
TabStrip::TabStrip(MainWindowModel& window, corvanthel::terminal::SessionsModel* sessions)
    : window_(window), sessions_(sessions) {
  if (sessions_) {
    connect(sessions_, &corvanthel::terminal::SessionsModel::tabsChanged, this, &TabStrip::sync);
  }
  connect(&window_, &MainWindowModel::openManagersChanged, this, &TabStrip::sync);
  sync();
}

void TabStrip::setFileTabs(FileTabHooks hooks) {
  // No change signal comes with the hooks, so the tabs already open are taken in here; one opened
  // later appears at the next sync.
  files_ = std::move(hooks);
  sync();
}

void TabStrip::setEditorTabs(EditorTabHooks hooks) {
  editors_ = std::move(hooks);
  sync();
}

std::vector<StripRef> TabStrip::liveRefs() const {
  std::vector<StripRef> live;
  if (sessions_) {
    for (const auto& tab : sessions_->tabs()) live.push_back(StripRef::terminal(tab->id()));
  }
  for (const auto& pane : window_.openManagers()) live.push_back(StripRef::manager(pane));
  if (files_.open) {
    for (const QUuid& id : files_.open()) live.push_back(StripRef::sftp(id));
  }
  if (editors_.open) {
    for (const QUuid& id : editors_.open()) live.push_back(StripRef::editor(id));
  }
  return live;
}

void TabStrip::sync() {
  const auto live = liveRefs();
  // Kind and id must both match. The kind can be dereferenced because it is set and cleared
  // together with the id.
  if (editingTabID_ && std::none_of(live.begin(), live.end(), [&](const StripRef& ref) {
        return ref.kind == *editingKind_ && ref.id == *editingTabID_;
      })) {
    editingTabID_.reset();  // the renamed tab closed
    editingKind_.reset();
  }
  if (order_.sync(live)) emit orderChanged();
}

void TabStrip::setOrder(corvanthel::tabs::StripOrder order) {
  order_ = std::move(order);
  // The result is ignored because the whole order was replaced, which is announced whether or not
  // the sync altered it.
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
    chip.compact = !corvanthel::tabs::showsFullChip(ref, order_.isPinned(ref), editingTabID_);
    // Only terminals and file tabs can show the rename field. The kind is tested because the
    // stored id alone doesn't say what sort of tab it names.
    chip.renaming = editingTabID_ && *editingTabID_ == ref.id &&
                    (ref.kind == StripRef::Kind::terminal || ref.kind == StripRef::Kind::sftp);
    if (chip.renaming) chip.renameText = editText_;
    switch (ref.kind) {
      case StripRef::Kind::terminal:
        if (const auto* tab = sessions_ ? sessions_->tab(ref.id) : nullptr) {
          chip.title = tab->title();
          chip.isTerminal = true;
          chip.connected = tab->isConnected();
        } else if (chip.compact) {
          chip.title = corvanthel::tabs::missingTabTitle(ref.kind);
        } else {
          // Inside the switch, continue goes on to the next tab of the loop and so bypasses the
          // push_back below, which break would reach.
          continue;
        }
        break;
      case StripRef::Kind::manager:
        chip.title = corvanthel::tabs::paneTitle(ref.pane);
        break;
      case StripRef::Kind::sftp:
        // The title hook is asked only about an id its owner still lists as open.
        if (files_.open && files_.title && isOpen(files_.open, ref.id)) {
          chip.title = files_.title(ref.id);
        } else if (chip.compact) {
          chip.title = corvanthel::tabs::missingTabTitle(ref.kind);
        } else {
          continue;
        }
        break;
      case StripRef::Kind::editor:
        if (editors_.open && editors_.fileName && isOpen(editors_.open, ref.id)) {
          chip.title = editors_.fileName(ref.id);
        } else if (chip.compact) {
          chip.title = corvanthel::tabs::missingTabTitle(ref.kind);
        } else {
          continue;
        }
        break;
    }
    chips.push_back(chip);
  }
  return chips;
}

void TabStrip::select(const StripRef& ref) {
  switch (ref.kind) {
    case StripRef::Kind::terminal:
      // The active tab is set before the pane, so a listener to the pane change already sees the
      // right terminal.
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
  // A tab that is gone can still be unpinned, but only an open one can be pinned.
  if (!order_.isPinned(ref) && !corvanthel::tabs::makeStripRefSet(liveRefs()).count(ref)) return;
  order_.togglePin(ref);
  emit orderChanged();
}

void TabStrip::beginDrag(const StripRef& ref) { drag_.begin(ref); }

void TabStrip::dragEntered(const StripRef& target) {
  // The order changes during the drag, not at the drop; endDrag() only ends the drag state.
  if (drag_.enter(order_, target)) emit orderChanged();
}

void TabStrip::endDrag() { drag_.end(); }

// Starts a rename with the tab's current name as the text. Manager panes, editors, closed tabs and
// file tabs without the needed hooks yield no text; the call then does nothing, and a rename
// already under way goes on.
void TabStrip::beginRename(const StripRef& ref) {
  std::optional<QString> text;
  if (ref.kind == StripRef::Kind::terminal) {
    if (const auto* tab = sessions_ ? sessions_->tab(ref.id) : nullptr) text = tab->title();
  } else if (ref.kind == StripRef::Kind::sftp && files_.nameForRename && files_.setCustomName &&
             files_.open && isOpen(files_.open, ref.id)) {
    text = files_.nameForRename(ref.id);
  }
  if (!text) return;
  editingTabID_ = ref.id;
  editingKind_ = ref.kind;
  editText_ = *text;
  emit chipsChanged();
}

void TabStrip::commitRename(const QString& text) {
  if (!editingTabID_) return;
  const QUuid id = *editingTabID_;
  const auto kind = *editingKind_;
  editText_ = text;
  // Cleared before the model or hook is called, so signals they raise find no rename in progress,
  // and a second commit returns at the top.
  editingTabID_.reset();
  editingKind_.reset();
  if (kind == StripRef::Kind::terminal) {
    if (sessions_) sessions_->rename(id, text);
    // The keyboard goes back to the terminal only while the terminals are showing; on another pane
    // it would be taken from what the user sees.
    if (window_.pane() == corvanthel::tabs::ContentPane::sessions()) emit terminalFocusWanted();
  } else if (files_.setCustomName && files_.open && isOpen(files_.open, id)) {
    const QString trimmed =
        QString::fromStdString(corvanthel::terminal::trimHorizontalSpace(text.toStdString()));
    // A name of nothing but blanks is passed as no custom name: "  logs " gives "logs", while "
    // " gives nullopt.
    files_.setCustomName(id, trimmed.isEmpty() ? std::nullopt : std::optional(trimmed));
  }
  emit chipsChanged();
}

// Only a terminal's rename hands the keyboard back; a file tab's leaves it where it is.
void TabStrip::cancelRename() {
  if (!editingTabID_) return;
  // Read before the reset below, which would lose the kind.
  const bool terminal = editingKind_ == StripRef::Kind::terminal;
  editingTabID_.reset();
  editingKind_.reset();
  if (terminal && window_.pane() == corvanthel::tabs::ContentPane::sessions()) {
    emit terminalFocusWanted();
  }
  emit chipsChanged();
}

}  // namespace corvanthel::main_window

namespace corvanthel::main_window {

// Decides what the tab's kind and the registered hooks can do; the shared menu builder then makes
// the items from that offer, the pin state and the tab's place in the strip. An action whose hook
// is missing isn't offered.
std::vector<corvanthel::tabs::StripMenuItem> TabStrip::menu(const StripRef& ref) const {
  corvanthel::tabs::StripMenuOffer offer;
  switch (ref.kind) {
    case StripRef::Kind::terminal: {
      const auto* tab = sessions_ ? sessions_->tab(ref.id) : nullptr;
      // SSH and Telnet tabs offer it whatever their state; a local shell never does.
      offer.reconnect = tab && corvanthel::terminal::kindOf(tab->source()) !=
                                   corvanthel::terminal::SourceKind::local;
      offer.rename = offer.duplicate = offer.closeMultiple = true;
      break;
    }
    case StripRef::Kind::manager:
      break;
    case StripRef::Kind::sftp:
      // The hooks are tested before canReconnect is called, so an empty one is never invoked.
      offer.reconnect = files_.canReconnect && files_.reconnect && files_.canReconnect(ref.id);
      offer.rename = static_cast<bool>(files_.setCustomName);
      offer.duplicate = static_cast<bool>(files_.openLocal);
      offer.closeMultiple = true;
      break;
    case StripRef::Kind::editor:
      offer.closeMultiple = true;
      break;
  }
  const auto ordered = order_.ordered();
  return corvanthel::tabs::stripMenuItems(offer, order_.isPinned(ref), ordered,
                                          corvanthel::tabs::makeStripRefSet(order_.pinnedOrder),
                                          ref);
}

void TabStrip::runMenuAction(const StripRef& ref, corvanthel::tabs::StripMenuAction action) {
  using corvanthel::tabs::StripMenuAction;
  switch (action) {
    case StripMenuAction::reconnect:
      if (ref.kind == StripRef::Kind::terminal) {
        if (auto* tab = sessions_ ? sessions_->tab(ref.id) : nullptr) tab->reconnect();
      } else if (ref.kind == StripRef::Kind::sftp && files_.reconnect) {
        files_.reconnect(ref.id);
      }
      break;
    case StripMenuAction::rename:
      beginRename(ref);
      break;
    case StripMenuAction::duplicate:
      if (ref.kind == StripRef::Kind::terminal && sessions_) sessions_->duplicate(ref.id);
      // The hook takes no id, so nothing of the chosen tab is passed on to the new one.
      if (ref.kind == StripRef::Kind::sftp && files_.openLocal) files_.openLocal();
      break;
    case StripMenuAction::togglePin:
      togglePin(ref);
      break;
    case StripMenuAction::close:
      requestClose(ref);
      break;
    case StripMenuAction::closeOthers:
    case StripMenuAction::closeLeft:
    case StripMenuAction::closeRight:
    case StripMenuAction::closeAll:
      // The strip as it is now, not as it was when the menu opened.
      closeStripRefs(corvanthel::tabs::closeList(
          action, order_.ordered(), corvanthel::tabs::makeStripRefSet(order_.pinnedOrder), ref));
      break;
  }
}

// Closes one tab, asking first where work could be lost. Terminals and manager panes are passed
// straight to their models; a file tab with pending transfers or an editor with unsaved text
// raises a question and stays open until it is answered.
void TabStrip::requestClose(const StripRef& ref) {
  switch (ref.kind) {
    case StripRef::Kind::terminal:
      if (sessions_) sessions_->close(ref.id);
      break;
    case StripRef::Kind::manager:
      window_.closeManagerPane(ref.pane);
      break;
    case StripRef::Kind::sftp: {
      if (!files_.open || !isOpen(files_.open, ref.id)) return;
      // Without the hook the count is 0 and the tab closes unasked; with 2 pending transfers the
      // question carries that count.
      const int pending = files_.pendingTransfers ? files_.pendingTransfers(ref.id) : 0;
      if (pending == 0) return closeStripRef(ref);
      CloseRequest request;
      request.kind = CloseRequest::Kind::transfers;
      request.tab = ref;
      request.count = pending;
      request.text = corvanthel::tabs::transfersQuestion(pending);
      raise(std::move(request));
      break;
    }
    case StripRef::Kind::editor: {
      if (!editors_.open || !isOpen(editors_.open, ref.id)) return;
      if (!editors_.isDirty || !editors_.isDirty(ref.id)) return closeStripRef(ref);
      CloseRequest request;
      request.kind = CloseRequest::Kind::unsavedEditor;
      request.tab = ref;
      request.text = corvanthel::tabs::unsavedEditorQuestion(
          editors_.fileName ? editors_.fileName(ref.id) : QString());
      raise(std::move(request));
      break;
    }
  }
}

// Closes a group with at most one question. For a terminal, a changed editor and an unchanged one,
// the question names only the changed editor, but all three stay open until the answer.
void TabStrip::closeStripRefs(const std::vector<StripRef>& refs) {
  std::vector<QUuid> dirty;
  std::vector<QString> names;
  for (const StripRef& ref : refs) {
    if (ref.kind != StripRef::Kind::editor || !editors_.open || !editors_.isDirty) continue;
    if (!isOpen(editors_.open, ref.id) || !editors_.isDirty(ref.id)) continue;
    dirty.push_back(ref.id);
    names.push_back(editors_.fileName ? editors_.fileName(ref.id) : QString());
  }
  // Nothing unsaved, so the group closes without a question.
  if (dirty.empty()) {
    for (const StripRef& ref : refs) closeStripRef(ref);
    return;
  }
  CloseRequest request;
  request.kind = CloseRequest::Kind::unsavedGroup;
  request.refs = refs;
  request.dirty = std::move(dirty);
  request.text = corvanthel::tabs::unsavedGroupQuestion(names);
  raise(std::move(request));
}

void TabStrip::raise(CloseRequest request) {
  // Only one question is held at a time: a newer one replaces an unanswered one.
  closeRequest_ = std::move(request);
  emit closeRequestChanged();
}

void TabStrip::answerClose(const QUuid& request, corvanthel::tabs::CloseAnswer answer) {
  // An answer counts only for the question now pending; a late or repeated one is ignored.
  if (!closeRequest_ || closeRequest_->id != request) return;
  // Moved out and cleared before any tab closes, so a question raised while closing isn't wiped
  // afterwards.
  const CloseRequest asked = std::move(*closeRequest_);
  closeRequest_.reset();
  emit closeRequestChanged();
  using corvanthel::tabs::CloseAnswer;
  switch (answer) {
    case CloseAnswer::closeTab:
    case CloseAnswer::discard:
      // Single-tab questions fill in the tab, group questions the refs; each answer reads the
      // field its question set.
      closeStripRef(asked.tab);
      break;
    case CloseAnswer::discardAll:
      for (const StripRef& ref : asked.refs) closeStripRef(ref);
      break;
    case CloseAnswer::saveAll:
      saveThenClose(asked.dirty, asked.refs, {});
      break;
    case CloseAnswer::keepOpen:
    case CloseAnswer::keepEditing:
    case CloseAnswer::cancel:
      break;
  }
}

// One save after another; until the last has finished every tab of the group stays open.
// An editor whose save failed stays open with its failure showing, so that no text is
// lost; the rest of the group closes.
void TabStrip::saveThenClose(std::vector<QUuid> dirty, std::vector<StripRef> refs,
                             std::vector<QUuid> failed) {
  if (dirty.empty() || !editors_.save) {
    // Reached once the saves are over. With editors a and b to save and a failing, failed holds a,
    // so b and the rest of the group close and a stays.
    for (const StripRef& ref : refs) {
      const bool keep = ref.kind == StripRef::Kind::editor &&
                        std::find(failed.begin(), failed.end(), ref.id) != failed.end();
      if (!keep) closeStripRef(ref);
    }
    return;
  }
  // Copied out, since the erase below would invalidate a reference to the front element.
  const QUuid id = dirty.front();
  dirty.erase(dirty.begin());
  // A save may finish after the strip is destroyed; the guarded pointer then ends the chain.
  QPointer<TabStrip> self(this);
  editors_.save(id, [self, id, dirty = std::move(dirty), refs = std::move(refs),
                     failed = std::move(failed)](bool saved) mutable {
    if (!self) return;
    if (!saved) failed.push_back(id);
    self->saveThenClose(std::move(dirty), std::move(refs), std::move(failed));
  });
}

// Closes without asking, so callers settle any question first. Each tab is checked to be open
// still, because it may have closed while a question or a save was pending.
void TabStrip::closeStripRef(const StripRef& ref) {
  // Unpinned first, so that the pin doesn't outlast the tab.
  if (order_.unpin(ref)) emit orderChanged();
  switch (ref.kind) {
    case StripRef::Kind::terminal:
      if (sessions_ && sessions_->tab(ref.id)) sessions_->close(ref.id);
      break;
    case StripRef::Kind::manager:
      window_.closeManagerPane(ref.pane);
      break;
    case StripRef::Kind::sftp:
      if (files_.open && files_.close && isOpen(files_.open, ref.id)) {
        files_.close(ref.id);
        // The closed tab's pane can't stay on show, so the window falls back to the terminals.
        if (window_.pane() == corvanthel::tabs::ContentPane::sftp(ref.id)) {
          window_.setPane(corvanthel::tabs::ContentPane::sessions());
        }
        // The hooks bring no change signal, so the strip syncs itself here; closing a terminal or
        // manager pane reaches sync() through the models' signals.
        sync();
      }
      break;
    case StripRef::Kind::editor:
      if (editors_.open && editors_.close && isOpen(editors_.open, ref.id)) {
        editors_.close(ref.id);
        sync();
      }
      break;
  }
}

}  // namespace corvanthel::main_window
