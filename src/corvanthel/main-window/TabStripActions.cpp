// The strip's context menu and the closing of its tabs, with their questions.
#include <QPointer>
#include <algorithm>

#include "corvanthel/main-window/MainWindowModel.h"
#include "corvanthel/main-window/TabStrip.h"
#include "corvanthel/terminal/SessionsModel.h"

namespace corvanthel::main_window {

using corvanthel::tabs::StripRef;

// Decides what a chip's context menu offers, carries out the chosen item, and closes tabs, asking
// first where unsaved text or pending transfers stand in the way. A question is put in
// closeRequest_ by raise and stays there until answerClose takes it out by its id. Depending on
// the answer the tabs then go through closeStripRef at once, through saveThenClose first, or stay
// open. The file and editor hooks may be empty and sessions_ may be null, so each is tested before
// it is called.
std::vector<corvanthel::tabs::StripMenuItem> TabStrip::menu(const StripRef& ref) const {
  corvanthel::tabs::StripMenuOffer offer;
  switch (ref.kind) {
    // A terminal that closed in the meantime is not found, which only drops the reconnect offer;
    // the other three do not depend on the lookup.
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
      // Both hooks must be set before canReconnect is called, since calling an empty std::function
      // throws.
      offer.reconnect = files_.canReconnect && files_.reconnect && files_.canReconnect(ref.id);
      // The casts are needed because std::function converts to bool only explicitly; the offer
      // holds just whether the hook is there.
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
        // The tab is looked up again here because it may have closed since the menu was built.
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
      // openLocal gets no id, so nothing of the chosen file tab is passed on to the new one.
      if (ref.kind == StripRef::Kind::sftp && files_.openLocal) files_.openLocal();
      break;
    case StripMenuAction::togglePin:
      togglePin(ref);
      break;
    case StripMenuAction::close:
      requestClose(ref);
      break;
    // The four group actions share one path; closeList gets the action itself and works out from
    // it which tabs go.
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

void TabStrip::requestClose(const StripRef& ref) {
  switch (ref.kind) {
    case StripRef::Kind::terminal:
      if (sessions_) sessions_->close(ref.id);
      break;
    case StripRef::Kind::manager:
      window_.closeManagerPane(ref.pane);
      break;
    case StripRef::Kind::sftp: {
      // A tab that is no longer open raises no question, so a late click on its chip does nothing.
      if (!files_.open || !listed(files_.open, ref.id)) return;
      // Without the hook the count is 0 and the tab closes at once. With 3 transfers pending,
      // count is 3 and the text is worded for 3; both keep the number from this moment even if
      // transfers finish while the question shows.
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
      if (!editors_.open || !listed(editors_.open, ref.id)) return;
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

// The first pass only collects, so nothing has closed yet when a question turns out to be needed.
// For a terminal A, an unsaved editor B and a saved editor C, dirty is {B}, one question is
// raised, and A and C wait for its answer too.
void TabStrip::closeStripRefs(const std::vector<StripRef>& refs) {
  std::vector<QUuid> dirty;
  std::vector<QString> names;
  for (const StripRef& ref : refs) {
    if (ref.kind != StripRef::Kind::editor || !editors_.open || !editors_.isDirty) continue;
    if (!listed(editors_.open, ref.id) || !editors_.isDirty(ref.id)) continue;
    dirty.push_back(ref.id);
    names.push_back(editors_.fileName ? editors_.fileName(ref.id) : QString());
  }
  if (dirty.empty()) {
    for (const StripRef& ref : refs) closeStripRef(ref);
    return;
  }
  CloseRequest request;
  request.kind = CloseRequest::Kind::unsavedGroup;
  // The whole group is kept, not only the unsaved editors, because the answer decides about the
  // other tabs as well.
  request.refs = refs;
  request.dirty = std::move(dirty);
  request.text = corvanthel::tabs::unsavedGroupQuestion(names);
  raise(std::move(request));
}

void TabStrip::raise(CloseRequest request) {
  // The request replaced here loses its id with it, so a late answer to it no longer matches in
  // answerClose.
  closeRequest_ = std::move(request);
  emit closeRequestChanged();
}

void TabStrip::answerClose(const QUuid& request, corvanthel::tabs::CloseAnswer answer) {
  if (!closeRequest_ || closeRequest_->id != request) return;
  // The request is moved out and cleared before the signal and before any tab closes. Listeners
  // therefore see no pending question, and a new one raised by a listener or by a close below is
  // not wiped afterwards.
  const CloseRequest asked = std::move(*closeRequest_);
  closeRequest_.reset();
  emit closeRequestChanged();
  using corvanthel::tabs::CloseAnswer;
  switch (answer) {
    case CloseAnswer::closeTab:
    case CloseAnswer::discard:
      closeStripRef(asked.tab);
      break;
    case CloseAnswer::discardAll:
      for (const StripRef& ref : asked.refs) closeStripRef(ref);
      break;
    case CloseAnswer::save:
      // One editor is handled as a group of one, so a failed save keeps it open by the same rule
      // as in a group.
      saveThenClose({asked.tab.id}, {asked.tab}, {});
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
    for (const StripRef& ref : refs) {
      // With refs {A, B, C} and dirty {A, B}, if A fails to save and B succeeds, failed is {A}
      // here: B and C close and A stays.
      const bool keep = ref.kind == StripRef::Kind::editor &&
                        std::find(failed.begin(), failed.end(), ref.id) != failed.end();
      if (!keep) closeStripRef(ref);
    }
    return;
  }
  const QUuid id = dirty.front();
  // Each round takes one editor off the list, so the chain ends once the list is empty.
  dirty.erase(dirty.begin());
  // The save may answer after the strip has been destroyed; the QPointer is then null and the
  // chain stops.
  QPointer<TabStrip> self(this);
  // The lists travel inside the callback from round to round; it is mutable so that they can be
  // moved on instead of copied.
  editors_.save(id, [self, id, dirty = std::move(dirty), refs = std::move(refs),
                     failed = std::move(failed)](bool saved) mutable {
    if (!self) return;
    if (!saved) failed.push_back(id);
    self->saveThenClose(std::move(dirty), std::move(refs), std::move(failed));
  });
}

void TabStrip::closeStripRef(const StripRef& ref) {
  if (order_.unpin(ref)) emit orderChanged();
  switch (ref.kind) {
    case StripRef::Kind::terminal:
      // Tabs of a group may have closed while the question was showing, so the terminal is looked
      // up before it is closed.
      if (sessions_ && sessions_->tab(ref.id)) sessions_->close(ref.id);
      break;
    case StripRef::Kind::manager:
      window_.closeManagerPane(ref.pane);
      break;
    case StripRef::Kind::sftp:
      if (files_.open && files_.close && listed(files_.open, ref.id)) {
        files_.close(ref.id);
        // When the closed tab was the one on show, the window goes back to the terminals, so that
        // the shown pane does not name a closed tab.
        if (window_.pane() == corvanthel::tabs::ContentPane::sftp(ref.id)) {
          window_.setPane(corvanthel::tabs::ContentPane::sessions());
        }
        sync();
      }
      break;
    case StripRef::Kind::editor:
      if (editors_.open && editors_.close && listed(editors_.open, ref.id)) {
        editors_.close(ref.id);
        sync();
      }
      break;
  }
}

}  // namespace corvanthel::main_window
