#pragma once
// What a key press in the terminal view means: bytes for the remote side (encoded by the
// core through libvterm), or one of the view's own commands.

#include <QKeyEvent>
#include <QString>

#include <cstdint>
#include <string>

#include <vterm.h>

namespace corvanthel::terminal_view {

enum class ViewCommand { None, Copy, Paste, PageUp, PageDown };

struct KeyAction {
  enum class Kind { Ignore, Key, Character, Bytes, Command };
  Kind kind = Kind::Ignore;
  VTermKey key = VTERM_KEY_NONE;
  std::uint32_t character = 0;
  VTermModifier mods = VTERM_MOD_NONE;
  std::string bytes;  // Kind::Bytes: sent as they are
  ViewCommand command = ViewCommand::None;
};

VTermModifier toVTermMods(Qt::KeyboardModifiers mods);

KeyAction translateKey(int key, Qt::KeyboardModifiers mods, const QString& text);

// Keys the view takes before the application's shortcuts see them: everything but the
// Ctrl+Shift combinations, which belong to the application (except copy and paste).
bool viewOwnsShortcut(int key, Qt::KeyboardModifiers mods);

}  // namespace corvanthel::terminal_view
