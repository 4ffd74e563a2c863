#pragma once
// The tab strip's state and operations, beside the window model that owns it: the order
// of the open tabs with its pinned zone, the drag that reorders them, what each chip
// shows, the inline rename of terminal and file-manager tabs, each chip's context menu
// and closing (TabStripActions.cpp). It follows the open tabs by itself (the terminal
// tabs of the sessions model, the window's manager panes, and the tabs of kinds
// registered later), so the order never names a closed tab and never misses an open one.
// User-interface thread only; no widget.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "corvanthel/main-window/TabKinds.h"
#include "corvanthel/tabs/CloseQuestions.h"
#include "corvanthel/tabs/StripChips.h"
#include "corvanthel/tabs/StripMenu.h"
#include "corvanthel/tabs/StripOrder.h"

namespace corvanthel::terminal {
class SessionsModel;
}

namespace corvanthel::main_window {

class MainWindowModel;

// A question pending before tabs close: one file-manager tab with transfers still to do
// (their number when asked), one editor with unsaved text, or a group of tabs with the
// unsaved editors among them (in the group's order).
struct CloseRequest {
  enum class Kind { transfers, unsavedEditor, unsavedGroup };
  QUuid id = QUuid::createUuid();
  Kind kind = Kind::transfers;
  corvanthel::tabs::StripRef tab;
  int count = 0;
  std::vector<corvanthel::tabs::StripRef> refs;
  std::vector<QUuid> dirty;
  corvanthel::tabs::CloseQuestionText text;
};

class TabStrip : public QObject {
  Q_OBJECT

 public:
  TabStrip(MainWindowModel& window, corvanthel::terminal::SessionsModel* sessions);

  // The file-manager and editor tabs, registered by their screens; each call replaces
  // the kind's hooks. Their screens call sync() when their tabs open or close.
  void setFileTabs(FileTabHooks hooks);
  void setEditorTabs(EditorTabHooks hooks);

  const corvanthel::tabs::StripOrder& order() const { return order_; }
  // What the strip shows, left to right: the pinned tabs, then the others.
  std::vector<corvanthel::tabs::StripRef> ordered() const { return order_.ordered(); }
  // Every open tab in its natural order: terminals, manager panes, file tabs, editors.
  std::vector<corvanthel::tabs::StripRef> liveRefs() const;
  // Follows the open tabs; runs by itself when they change.
  void sync();
  // Sets both lists at once (a restored layout); the next sync keeps what is still open.
  void setOrder(corvanthel::tabs::StripOrder order);

  // The chips in strip order; a full chip whose tab is gone is left out.
  std::vector<corvanthel::tabs::StripChip> chips() const;
  // Shows the tab: for a terminal, it becomes the active one and the terminals show.
  void select(const corvanthel::tabs::StripRef& ref);

  bool isPinned(const corvanthel::tabs::StripRef& ref) const { return order_.isPinned(ref); }
  void togglePin(const corvanthel::tabs::StripRef& ref);

  // A chip began to be dragged; the order follows the pointer from chip to chip.
  void beginDrag(const corvanthel::tabs::StripRef& ref);
  void dragEntered(const corvanthel::tabs::StripRef& target);
  // Dropped on the strip, or the drag ended anywhere else.
  void endDrag();
  const std::optional<corvanthel::tabs::StripRef>& dragging() const { return drag_.dragging(); }

  // The inline rename: one tab at a time; beginning another drops the first unapplied.
  // A terminal's name is trimmed of spaces and tabs and a blank one keeps the old title;
  // a file tab's blank name gives it back its automatic label.
  void beginRename(const corvanthel::tabs::StripRef& ref);
  void commitRename(const QString& text);
  void cancelRename();
  const std::optional<QUuid>& editingTabID() const { return editingTabID_; }
  const QString& editText() const { return editText_; }

  // The chip's context menu, decided each time it opens, and what its items do.
  std::vector<corvanthel::tabs::StripMenuItem> menu(const corvanthel::tabs::StripRef& ref) const;
  void runMenuAction(const corvanthel::tabs::StripRef& ref,
                     corvanthel::tabs::StripMenuAction action);

  // The chip's close glyph and the menu's "Close": terminals and manager panes close at
  // once; a file-manager tab with transfers still to do and an editor with unsaved text
  // ask first.
  void requestClose(const corvanthel::tabs::StripRef& ref);
  // A group of tabs, in the order given; asks once when editors among them have unsaved
  // text (file-manager tabs of a group close whatever their transfers).
  void closeStripRefs(const std::vector<corvanthel::tabs::StripRef>& refs);
  // The pending question, shown while it lasts; a new one replaces it.
  const std::optional<CloseRequest>& closeRequest() const { return closeRequest_; }
  // The question's answer (a cancel answer when it was dismissed); an answer to a
  // question that is gone does nothing.
  void answerClose(const QUuid& request, corvanthel::tabs::CloseAnswer answer);
  // Closes one tab of any kind without asking; a pinned one leaves the pinned zone.
  void closeStripRef(const corvanthel::tabs::StripRef& ref);

 signals:
  void orderChanged();
  // A chip changed: a title, the connection dot, an editor's unsaved mark, the rename
  // field.
  void chipsChanged();
  // A terminal's rename ended while the terminals show: they take the keyboard back.
  void terminalFocusWanted();
  void closeRequestChanged();

 private:
  // Whether a registered kind lists the tab among its open ones.
  static bool listed(const std::function<std::vector<QUuid>()>& open, const QUuid& id);
  // The editor tabs whose text is unsaved, in the kind's order.
  std::vector<QUuid> unsavedEditors() const;
  void raise(CloseRequest request);
  void saveThenClose(std::vector<QUuid> dirty, std::vector<corvanthel::tabs::StripRef> refs,
                     std::vector<QUuid> failed);

  MainWindowModel& window_;
  corvanthel::terminal::SessionsModel* sessions_;
  corvanthel::tabs::StripOrder order_;
  corvanthel::tabs::StripDrag drag_;
  FileTabHooks files_;
  EditorTabHooks editors_;
  std::optional<QUuid> editingTabID_;
  std::optional<corvanthel::tabs::StripRef::Kind> editingKind_;
  QString editText_;
  // The editors whose chips were last told to show the unsaved mark.
  std::vector<QUuid> unsavedShown_;
  std::optional<CloseRequest> closeRequest_;
};

}  // namespace corvanthel::main_window
