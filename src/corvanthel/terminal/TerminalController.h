#pragma once
// The controller of one terminal tab: it owns the tab's emulator view for the tab's whole
// life, binds it to whatever connection is attached (output into the view, typing, the
// view's answers to queries and size changes out to the connection), keeps colours, font
// and scrollback in step with the settings, and decides when the copy-mode hint shows.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <span>

#include "ssh-engine/DescriptorPump.h"
#include "ssh-engine/EventStream.h"
#include "vault-core/ScrollHintPolicy.h"
#include "terminal-view/TerminalView.h"

namespace corvanthel::platform {
class Preferences;
}
namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::terminal {

class OutputPump;

class TerminalController : public QObject {
  Q_OBJECT

 public:
  using Output = std::shared_ptr<ssh_engine::EventStream<ssh_engine::Bytes>>;
  using InputCallback = std::function<void(std::span<const std::uint8_t>)>;
  using ResizeCallback = std::function<void(int cols, int rows)>;
  using CloseCallback = std::function<void()>;

  static constexpr double kHintGestureGap = 0.3;
  static constexpr int kHintGestures = 2;
  static constexpr int kHintFadeMs = 6000;

  TerminalController(corvanthel::shell::ThemeManager& theme, platform::Preferences& prefs);
  ~TerminalController() override;

  // The view to place in the content area. It belongs to the controller: a container that
  // goes away must hand it back first (setParent(nullptr)), since tabs outlive windows.
  terminal_view::TerminalView* terminalView() const { return view_; }

  // Binds a new connection (replacing the callbacks and the output of an earlier one) and
  // sends it the view's current grid size, so the remote side never keeps a stale one.
  void attach(Output output, InputCallback onInput, ResizeCallback onResize, CloseCallback onClose);
  // Ends the attached connection (through its close callback) and stops its output.
  void detach();

  bool connected() const { return connected_; }
  bool hintVisible() const { return hintVisible_; }
  bool hintHovered() const { return hintHovered_; }
  void setHintHovered(bool hovered);
  bool hasInput() const { return static_cast<bool>(onInput_); }

  // Typed bytes: hides the hint, then hands them to the connection.
  void sendInput(std::span<const std::uint8_t> bytes);
  // Bytes for the connection that bypass the view (the hint's copy-mode prefix).
  void sendToSession(std::span<const std::uint8_t> bytes);
  // Plain text of the application itself, shown as if the peer had sent it.
  void print(const std::string& text);

  void focus();
  void applyTheme();
  void reapplyTerminalPrefs();
  QFont makeTerminalFont() const;

  void noteFutileScroll(double seconds);
  void scheduleHintFade();
  void hideHint();
  // Keeps the hint up while the pointer is on it; leaving restarts the fade.
  void pauseHintFade();

 signals:
  void connectedChanged(bool connected);
  void hintVisibleChanged(bool visible);

 private:
  void setConnected(bool connected);
  void terminalSizeChanged(int cols, int rows);

  corvanthel::shell::ThemeManager& theme_;
  platform::Preferences& prefs_;
  QPointer<terminal_view::TerminalView> view_;
  InputCallback onInput_;
  ResizeCallback onResize_;
  CloseCallback onClose_;
  std::unique_ptr<OutputPump> pump_;
  bool connected_ = false;
  bool hintVisible_ = false;
  bool hintHovered_ = false;
  vault_core::ScrollHintPolicy hintPolicy_{kHintGestureGap, kHintGestures};
  QTimer hintFade_;
};

// Every installed font family whose 12-point face is fixed-pitch, in code point order.
QStringList monospacedFontFamilies();

}  // namespace corvanthel::terminal
