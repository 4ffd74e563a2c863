/*
 * Turns one Qt key press into a KeyAction without sending anything or keeping state.
 * translateKey() tries its cases in a fixed order: the view's own commands, Backtab, keypad keys,
 * named keys, function keys, characters under Ctrl, and last the text Qt gives for the key. The
 * first match wins, so a specific case has to stand before a general one. The view carries out the
 * result, and the core does the encoding.
 */
#include "terminal-view/TerminalKeys.h"

#include <optional>

namespace corvanthel::terminal_view {
namespace {

struct KeyMap {
  int qt;
  VTermKey vterm;
};

// Keypad presses that kKeypad does not list, such as its arrows, are looked up here too.
constexpr KeyMap kKeys[] = {
    {Qt::Key_Return, VTERM_KEY_ENTER},   {Qt::Key_Enter, VTERM_KEY_ENTER},
    {Qt::Key_Tab, VTERM_KEY_TAB},        {Qt::Key_Backspace, VTERM_KEY_BACKSPACE},
    {Qt::Key_Escape, VTERM_KEY_ESCAPE},  {Qt::Key_Up, VTERM_KEY_UP},
    {Qt::Key_Down, VTERM_KEY_DOWN},      {Qt::Key_Left, VTERM_KEY_LEFT},
    {Qt::Key_Right, VTERM_KEY_RIGHT},    {Qt::Key_Insert, VTERM_KEY_INS},
    {Qt::Key_Delete, VTERM_KEY_DEL},     {Qt::Key_Home, VTERM_KEY_HOME},
    {Qt::Key_End, VTERM_KEY_END},        {Qt::Key_PageUp, VTERM_KEY_PAGEUP},
    {Qt::Key_PageDown, VTERM_KEY_PAGEDOWN},
};

// Searched only for presses with KeypadModifier; a 5 from the main row goes on to the text path
// instead.
constexpr KeyMap kKeypad[] = {
    {Qt::Key_0, VTERM_KEY_KP_0},           {Qt::Key_1, VTERM_KEY_KP_1},
    {Qt::Key_2, VTERM_KEY_KP_2},           {Qt::Key_3, VTERM_KEY_KP_3},
    {Qt::Key_4, VTERM_KEY_KP_4},           {Qt::Key_5, VTERM_KEY_KP_5},
    {Qt::Key_6, VTERM_KEY_KP_6},           {Qt::Key_7, VTERM_KEY_KP_7},
    {Qt::Key_8, VTERM_KEY_KP_8},           {Qt::Key_9, VTERM_KEY_KP_9},
    {Qt::Key_Asterisk, VTERM_KEY_KP_MULT}, {Qt::Key_Plus, VTERM_KEY_KP_PLUS},
    {Qt::Key_Comma, VTERM_KEY_KP_COMMA},   {Qt::Key_Minus, VTERM_KEY_KP_MINUS},
    {Qt::Key_Period, VTERM_KEY_KP_PERIOD}, {Qt::Key_Slash, VTERM_KEY_KP_DIVIDE},
    {Qt::Key_Enter, VTERM_KEY_KP_ENTER},   {Qt::Key_Equal, VTERM_KEY_KP_EQUAL},
};

KeyAction command(ViewCommand c) {
  KeyAction a;
  a.kind = KeyAction::Kind::Command;
  a.command = c;
  return a;
}

// The character a key with Ctrl stands for, as X gives it before Ctrl: Qt's code of an
// ASCII key is that character (upper case for letters). The core turns it into its control
// code, or sends it as it is.
std::optional<std::uint32_t> controlledCharacter(int key, const QString& text) {
  // Letters go in lower case whatever Shift says: Key_C is 'a' + 2, so 'c'.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) {
    return static_cast<std::uint32_t>('a' + (key - Qt::Key_A));
  }
  if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) {
    return static_cast<std::uint32_t>(key);
  }
  // Keys outside ASCII are judged by their text, which must be a single code point and no control
  // character.
  const QList<uint> codePoints = text.toUcs4();
  if (codePoints.size() == 1 && codePoints[0] >= 0x20 && codePoints[0] != 0x7F) {
    return codePoints[0];
  }
  return std::nullopt;
}

}  // namespace

// Modifiers other than Shift, Alt and Ctrl, such as the keypad flag, are dropped.
VTermModifier toVTermMods(Qt::KeyboardModifiers mods) {
  int m = VTERM_MOD_NONE;
  if (mods & Qt::ShiftModifier) m |= VTERM_MOD_SHIFT;
  if (mods & Qt::AltModifier) m |= VTERM_MOD_ALT;
  if (mods & Qt::ControlModifier) m |= VTERM_MOD_CTRL;
  return static_cast<VTermModifier>(m);
}

bool viewOwnsShortcut(int key, Qt::KeyboardModifiers mods) {
  const bool ctrlShift = (mods & Qt::ControlModifier) && (mods & Qt::ShiftModifier);
  return !ctrlShift || key == Qt::Key_C || key == Qt::Key_V;
}

KeyAction translateKey(int key, Qt::KeyboardModifiers mods, const QString& text) {
  const bool ctrl = mods & Qt::ControlModifier;
  const bool shift = mods & Qt::ShiftModifier;
  if (ctrl && shift && key == Qt::Key_C) return command(ViewCommand::Copy);
  if (ctrl && shift && key == Qt::Key_V) return command(ViewCommand::Paste);
  // With Ctrl held as well, these three keys are no commands and go to the remote side.
  if (shift && !ctrl && key == Qt::Key_Insert) return command(ViewCommand::Paste);
  if (shift && !ctrl && key == Qt::Key_PageUp) return command(ViewCommand::PageUp);
  if (shift && !ctrl && key == Qt::Key_PageDown) return command(ViewCommand::PageDown);

  KeyAction a;
  a.mods = toVTermMods(mods);
  // Qt reports Shift+Tab as a key of its own; the core expects Tab with Shift.
  if (key == Qt::Key_Backtab) {
    a.kind = KeyAction::Kind::Key;
    a.key = VTERM_KEY_TAB;
    a.mods = static_cast<VTermModifier>(a.mods | VTERM_MOD_SHIFT);
    return a;
  }
  // Must come before kKeys: Key_Enter is in both tables, and the keypad's Enter has its own code.
  if (mods & Qt::KeypadModifier) {
    for (const KeyMap& k : kKeypad) {
      if (k.qt == key) {
        a.kind = KeyAction::Kind::Key;
        a.key = k.vterm;
        return a;
      }
    }
  }
  for (const KeyMap& k : kKeys) {
    if (k.qt == key) {
      a.kind = KeyAction::Kind::Key;
      a.key = k.vterm;
      return a;
    }
  }
  // Qt numbers these keys in sequence, so F5 gives 4 + 1 = 5.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
    a.kind = KeyAction::Kind::Key;
    a.key = static_cast<VTermKey>(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1));
    return a;
  }
  // Comes before the text path because under Ctrl the text may already be a control character,
  // which that path turns away.
  if (ctrl) {
    if (const std::optional<std::uint32_t> c = controlledCharacter(key, text)) {
      a.kind = KeyAction::Kind::Character;
      a.character = *c;
      // The character already is the shifted one (Ctrl+Shift+2 is Ctrl+@).
      a.mods = static_cast<VTermModifier>(a.mods & ~VTERM_MOD_SHIFT);
      return a;
    }
  }
  const QList<uint> codePoints = text.toUcs4();
  if (codePoints.size() == 1 && codePoints[0] >= 0x20 && codePoints[0] != 0x7F) {
    a.kind = KeyAction::Kind::Character;
    a.character = codePoints[0];
    return a;
  }
  // A lone control character typed without Ctrl ends up here as well.
  if (!codePoints.isEmpty() && !ctrl) {
    a.kind = KeyAction::Kind::Bytes;  // composed text of several characters
    a.bytes = text.toStdString();
    return a;
  }
  // Still Kind::Ignore, as for a modifier pressed alone; the view hands such a key to QWidget.
  return a;
}

}  // namespace corvanthel::terminal_view
