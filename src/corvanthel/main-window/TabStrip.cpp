/*
 * Merges the open terminals, managers, file tabs and editors into one ordered strip and carries
 * out what the user does to its chips. sync() gathers the live tabs, reconciles the stored order
 * with them and signals what changed; chips() then builds the display values afresh from that
 * order. File and editor tabs are reached only through their registered hooks, any of which may be
 * empty. A rename lives in three members that beginRename fills, while commit, cancel or the tab's
 * closing ends it.
 */
#include "corvanthel/main-window/TabStrip.h"

#include <algorithm>

#include "corvanthel/main-window/MainWindowModel.h"
#include "corvanthel/terminal/SessionsModel.h"
#include "corvanthel/terminal/TerminalText.h"

namespace corvanthel::main_window {

using corvanthel::tabs::StripRef;

// Asks for the list afresh, so a tab closed since the last sync is not found. Callers check first
// that the hook is set, because calling an empty std::function throws.
bool TabStrip::listed(const std::function<std::vector<QUuid>()>& open, const QUuid& id) {
  const auto ids = open();
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

TabStrip::TabStrip(MainWindowModel& window, corvanthel::terminal::SessionsModel* sessions)
    : window_(window), sessions_(sessions) {
  if (sessions_) {
    connect(sessions_, &corvanthel::terminal::SessionsModel::tabsChanged, this, &TabStrip::sync);
  }
  connect(&window_, &MainWindowModel::openManagersChanged, this, &TabStrip::sync);
  // The first pass finds terminals and managers only, as no hooks are registered yet. The window's
  // list of open managers must already be usable when the strip is built.
  sync();
}

void TabStrip::setFileTabs(FileTabHooks hooks) {
  files_ = std::move(hooks);
  // The constructor connects no signal for hooked tabs, so those already open at registration are
  // picked up by this call.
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
  // The kind and the identifier of the renamed tab are set and cleared together, so the kind can
  // be read whenever the identifier is present.
  if (editingTabID_ && std::none_of(live.begin(), live.end(), [&](const StripRef& ref) {
        return ref.kind == *editingKind_ && ref.id == *editingTabID_;
      })) {
    editingTabID_.reset();  // the renamed tab closed
    editingKind_.reset();
  }
  const bool reordered = order_.sync(live);
  // An editor's chip follows its unsaved text; the kind's notices come at every edit, the
  // chips are rebuilt only when a mark comes or goes.
  std::vector<QUuid> unsaved = unsavedEditors();
  const bool marksChanged = unsaved != unsavedShown_;
  unsavedShown_ = std::move(unsaved);
  // When order and marks change at once, only orderChanged is sent, so a listener that draws the
  // chips must follow both signals.
  if (reordered) {
    emit orderChanged();
  } else if (marksChanged) {
    emit chipsChanged();
  }
}

// Keeps the order in which the tabs are listed, since sync() compares the result element by
// element with the previous one. Without the dirty hook no editor is ever marked.
std::vector<QUuid> TabStrip::unsavedEditors() const {
  std::vector<QUuid> unsaved;
  if (!editors_.open || !editors_.isDirty) return unsaved;
  for (const QUuid& id : editors_.open()) {
    if (editors_.isDirty(id)) unsaved.push_back(id);
  }
  return unsaved;
}

// The given order may name tabs that are not open and lack some that are, so it is reconciled at
// once. The signal is sent whatever that finds, because the order as a whole was replaced.
void TabStrip::setOrder(corvanthel::tabs::StripOrder order) {
  order_ = std::move(order);
  order_.sync(liveRefs());
  emit orderChanged();
}

// Walks the stored order, which can hold an entry whose tab is gone. Such an entry keeps a chip
// with a substitute title if it is compact, and is left out otherwise.
std::vector<corvanthel::tabs::StripChip> TabStrip::chips() const {
  std::vector<corvanthel::tabs::StripChip> chips;
  const auto activeTab = sessions_ ? sessions_->activeTabID() : std::nullopt;
  for (const StripRef& ref : order_.ordered()) {
    corvanthel::tabs::StripChip chip;
    chip.ref = ref;
    chip.icon = corvanthel::tabs::stripRefIcon(ref);
    chip.active = corvanthel::tabs::isStripRefActive(ref, window_.pane(), activeTab);
    chip.compact = !corvanthel::tabs::showsFullChip(ref, order_.isPinned(ref), editingTabID_);
    // Managers and editors cannot be renamed, so their chips never show the field.
    chip.renaming = editingTabID_ && *editingTabID_ == ref.id &&
                    (ref.kind == StripRef::Kind::terminal || ref.kind == StripRef::Kind::sftp);
    if (chip.renaming) chip.renameText = editText_;
    switch (ref.kind) {
      case StripRef::Kind::terminal:
        if (const auto* tab = sessions_ ? sessions_->tab(ref.id) : nullptr) {
          chip.title = tab->title();
          chip.isTerminal = true;
          chip.connected = tab->controller().connected();
        } else if (chip.compact) {
          chip.title = corvanthel::tabs::missingTabTitle(ref.kind);
        } else {
          // This continues the loop over the entries, not the switch, so no untitled chip is
          // added; a break here would add one.
          continue;
        }
        break;
      case StripRef::Kind::manager:
        chip.title = corvanthel::tabs::paneTitle(ref.pane);
        break;
      case StripRef::Kind::sftp:
        if (files_.open && files_.title && listed(files_.open, ref.id)) {
          chip.title = files_.title(ref.id);
        } else if (chip.compact) {
          chip.title = corvanthel::tabs::missingTabTitle(ref.kind);
        } else {
          continue;
        }
        break;
      case StripRef::Kind::editor:
        if (editors_.open && editors_.fileName && listed(editors_.open, ref.id)) {
          chip.title = editors_.fileName(ref.id);
          // A missing dirty hook counts as saved.
          chip.unsaved = editors_.isDirty && editors_.isDirty(ref.id);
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
      // The terminal is made active before the pane changes, so whoever reacts to the pane already
      // finds the right one.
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
  // Only an open tab can be pinned, but a pinned entry can be unpinned even after its tab has
  // gone.
  if (!order_.isPinned(ref) && !corvanthel::tabs::makeStripRefSet(liveRefs()).count(ref)) return;
  order_.togglePin(ref);
  emit orderChanged();
}

void TabStrip::beginDrag(const StripRef& ref) { drag_.begin(ref); }

void TabStrip::dragEntered(const StripRef& target) {
  // The order changes while the chip is being dragged, not at the drop, so endDrag has nothing to
  // signal. Entering a target that moves nothing stays silent.
  if (drag_.enter(order_, target)) emit orderChanged();
}

void TabStrip::endDrag() { drag_.end(); }

// A file tab qualifies only if its name can be both read and stored, so no rename begins that
// could not be committed. Managers and editors leave the text empty and end at the check below. A
// rename already under way is replaced without being committed.
void TabStrip::beginRename(const StripRef& ref) {
  std::optional<QString> text;
  if (ref.kind == StripRef::Kind::terminal) {
    if (const auto* tab = sessions_ ? sessions_->tab(ref.id) : nullptr) text = tab->title();
  } else if (ref.kind == StripRef::Kind::sftp && files_.nameForRename && files_.setCustomName &&
             files_.open && listed(files_.open, ref.id)) {
    text = files_.nameForRename(ref.id);
  }
  if (!text) return;
  editingTabID_ = ref.id;
  editingKind_ = ref.kind;
  editText_ = *text;
  emit chipsChanged();
}

void TabStrip::commitRename(const QString& text) {
  // A second commit, or one that comes after a cancel or after the tab closed, does nothing.
  if (!editingTabID_) return;
  const QUuid id = *editingTabID_;
  const auto kind = *editingKind_;
  editText_ = text;
  // Cleared before the new name is passed on, so a sync or a chip rebuild set off by it no longer
  // sees a rename. The identifier and kind were copied above because the reset destroys them.
  editingTabID_.reset();
  editingKind_.reset();
  if (kind == StripRef::Kind::terminal) {
    if (sessions_) sessions_->rename(id, text);
    // The keyboard goes to the terminal only if the terminals are showing; with another pane in
    // front, the focus is left alone.
    if (window_.pane() == corvanthel::tabs::ContentPane::sessions()) emit terminalFocusWanted();
  } else if (files_.setCustomName && files_.open && listed(files_.open, id)) {
    // A terminal gets the text as typed, while a file tab's is trimmed here. If nothing remains,
    // none is passed on, which brings back the automatic label.
    const QString trimmed =
        QString::fromStdString(corvanthel::terminal::trimHorizontalSpace(text.toStdString()));
    files_.setCustomName(id, trimmed.isEmpty() ? std::nullopt : std::optional(trimmed));
  }
  emit chipsChanged();
}

// Only a terminal's rename hands the keyboard back; a file tab's leaves it where it is.
void TabStrip::cancelRename() {
  if (!editingTabID_) return;
  // Read before the reset, which would leave no kind to compare.
  const bool terminal = editingKind_ == StripRef::Kind::terminal;
  editingTabID_.reset();
  editingKind_.reset();
  if (terminal && window_.pane() == corvanthel::tabs::ContentPane::sessions()) {
    emit terminalFocusWanted();
  }
  emit chipsChanged();
}

}  // namespace corvanthel::main_window
