/*
 * A key press and the pane's state go in and one outcome comes out; nothing is changed here. While
 * a name is being edited everything is passed on; otherwise decideKey tries the fixed keys, then
 * the Ctrl combinations, and last type-to-select. The helpers fill in only the fields their effect
 * uses and leave the rest at their defaults.
 */
#include "corvanthel/file-pane/PaneKeys.h"

#include <QChar>
#include <QList>
#include <Qt>

namespace corvanthel::file_pane {

namespace {

using Effect = KeyOutcome::Effect;

KeyOutcome effect(Effect e) {
  KeyOutcome out;
  out.effect = e;
  return out;
}

KeyOutcome request(PaneAction action, bool allowed = true) {
  // A missing capability still consumes the key, so it doesn't travel on to the parent widget.
  if (!allowed) return effect(Effect::nothing);
  KeyOutcome out = effect(Effect::action);
  out.action = action;
  return out;
}

KeyOutcome withPath(Effect e, const std::string& path) {
  KeyOutcome out = effect(e);
  out.path = path;
  return out;
}

KeyOutcome returnRule(const KeyContext& context) {
  // The parent row is tested first, as the next test passes the key on when there is no
  // cursorEntry. An empty cursorPath compares unequal to "..".
  if (context.cursorPath == "..") return effect(Effect::leaveToParent);
  if (!context.cursorPath || !context.cursorEntry) return effect(Effect::passOn);
  const auto& entry = *context.cursorEntry;
  if (entry.isDirectory) return withPath(Effect::openFolder, entry.path);
  if (!context.capabilities.canRename) return effect(Effect::nothing);
  return withPath(Effect::startRename, entry.path);
}

// F2 renames the entry under the cursor, whatever its kind; the parent row has no name.
KeyOutcome renameRule(const KeyContext& context) {
  if (!context.cursorPath || *context.cursorPath == ".." || !context.cursorEntry)
    return effect(Effect::nothing);
  if (!context.capabilities.canRename) return effect(Effect::nothing);
  return withPath(Effect::startRename, context.cursorEntry->path);
}

// Only the path is needed, so this works even when cursorEntry is empty, where F2 does nothing.
KeyOutcome spaceRule(const KeyContext& context) {
  if (!context.cursorPath || *context.cursorPath == "..") return effect(Effect::nothing);
  return withPath(Effect::toggleSelection, *context.cursorPath);
}

KeyOutcome typeToSelectRule(const KeyPress& key) {
  // Shift is not tested, so capital letters select too.
  if (key.ctrl || key.alt || key.meta || key.text.isEmpty()) return effect(Effect::passOn);
  // Whole code points, so a letter stored as a surrogate pair is tested and passed along as one
  // character.
  const QList<uint> scalars = key.text.toUcs4();
  if (scalars.isEmpty() || !QChar::isLetterOrNumber(scalars.front())) {
    return effect(Effect::passOn);
  }
  KeyOutcome out = effect(Effect::typeToSelect);
  out.typed = QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()), 1);
  return out;
}

}  // namespace

KeyOutcome decideKey(const KeyPress& key, const KeyContext& context) {
  if (context.renaming) return effect(Effect::passOn);
  const auto& caps = context.capabilities;
  switch (key.key) {
    case Qt::Key_Down:
    case Qt::Key_Up: {
      KeyOutcome out = effect(Effect::moveCursor);
      out.delta = key.key == Qt::Key_Down ? 1 : -1;
      out.extend = key.shift;
      return out;
    }
    // Either Enter key: with Ctrl it opens the editor, as the function row says.
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return key.ctrl ? request(PaneAction::edit) : returnRule(context);
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Key_Backtab, so both are needed for the key to work with Shift held.
    case Qt::Key_Backtab:
      return effect(Effect::switchPane);
    case Qt::Key_Space:
      return spaceRule(context);
    case Qt::Key_Backspace:
      // Tested before the plain key, or Ctrl+Backspace would go up a folder instead of deleting.
      if (key.ctrl) return request(PaneAction::remove, caps.canDelete);
      return effect(context.atRoot ? Effect::nothing : Effect::goUp);
    // The desktop's own keys: F2 renames, Delete deletes (after its confirmation).
    case Qt::Key_F2:
      return renameRule(context);
    case Qt::Key_Delete:
      return request(PaneAction::remove, caps.canDelete);
    default:
      break;
  }
  if (key.ctrl) {
    switch (key.key) {
      case Qt::Key_Y:
        return request(PaneAction::view);
      case Qt::Key_N:
        if (key.shift) return request(PaneAction::newFolder, caps.canCreateDirectory);
        // Ctrl+N without Shift falls through to typeToSelectRule, which passes it on because Ctrl
        // is down.
        break;
      case Qt::Key_D:
        // A move takes the entries away from their source, so it depends on canDelete; a copy is
        // requested without a capability test.
        return key.shift ? request(PaneAction::move, caps.canDelete) : request(PaneAction::copy);
      case Qt::Key_Period:
        return request(PaneAction::cancelSize);
      case Qt::Key_I:
        return request(PaneAction::calculateSize);
      case Qt::Key_R:
        return request(PaneAction::reset);
      default:
        break;
    }
  }
  return typeToSelectRule(key);
}

}  // namespace corvanthel::file_pane
