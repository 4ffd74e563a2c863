/*
 * Ties one terminal view to whichever session is attached. Output arrives through an OutputPump
 * and is fed to the view; typed bytes, emulator replies and size changes leave through the
 * callbacks given to attach(). The view outlives single sessions, so its state is reset when one
 * starts or ends. Preferences and theme changes are applied to the same view, and futile scrolling
 * drives a hint that a timer or typing hides again.
 */
#include "corvanthel/terminal/TerminalController.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <algorithm>
#include <string>
#include <utility>

#include "corvanthel/shell/AppPreferences.h"
#include "corvanthel/shell/BackgroundWork.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/terminal/OutputPump.h"
#include "platform/Preferences.h"
#include "terminal-view/TerminalView.h"

namespace corvanthel::terminal {

namespace {

// Off unless enabled (QT_LOGGING_RULES="corvanthel.terminal.debug=true"): how long a
// connection takes to reach the user can then be timed from outside the program. Its
// lines carry no terminal content.
Q_LOGGING_CATEGORY(terminalLog, "corvanthel.terminal", QtInfoMsg)

QColor colour(std::uint32_t rgb, double alpha = 1.0) {
  QColor c = corvanthel::shell::colorFromNumber(rgb);
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

}  // namespace

TerminalController::TerminalController(corvanthel::shell::ThemeManager& theme,
                                       platform::Preferences& prefs)
    : theme_(theme), prefs_(prefs), view_(new terminal_view::TerminalView) {
  view_->resize(640, 400);
  connect(view_, &terminal_view::TerminalView::sizeChanged, this,
          &TerminalController::terminalSizeChanged);
  connect(view_, &terminal_view::TerminalView::bytesTyped, this, [this](const QByteArray& bytes) {
    sendInput({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
               static_cast<std::size_t>(bytes.size())});
  });
  // The emulator's answers to the remote side's queries (cursor position, device
  // attributes) are part of the conversation, not typing: they must not hide the hint.
  connect(view_, &terminal_view::TerminalView::replyBytes, this, [this](const QByteArray& bytes) {
    sendToSession({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                   static_cast<std::size_t>(bytes.size())});
  });
  connect(view_, &terminal_view::TerminalView::futileScroll, this,
          &TerminalController::noteFutileScroll);
  hintFade_.setSingleShot(true);
  hintFade_.setInterval(kHintFadeMs);
  connect(&hintFade_, &QTimer::timeout, this, [this] {
    // The timer is single-shot: if it fires while the pointer is over the hint, the hint stays
    // until scheduleHintFade() starts it again or something else hides it.
    if (!hintHovered_) hideHint();
  });
  applyTheme();
  reapplyTerminalPrefs();
  connect(&prefs_, &platform::Preferences::terminalPrefsChanged, this,
          &TerminalController::reapplyTerminalPrefs);
  connect(&theme_, &corvanthel::shell::ThemeManager::currentChanged, this,
          &TerminalController::applyTheme);
}

TerminalController::~TerminalController() {
  // The pump goes first so that no batch is fed to a view being deleted.
  pump_.reset();
  delete view_.data();
}

void TerminalController::attach(Output output, InputCallback onInput, ResizeCallback onResize,
                                CloseCallback onClose) {
  onInput_ = std::move(onInput);
  onResize_ = std::move(onResize);
  onClose_ = std::move(onClose);
  // Ends the old session's deliveries before the view is reset, so its late output cannot land in
  // the new session.
  pump_.reset();
  // Emits nothing if a session was already attached, since the state does not change.
  setConnected(true);
  // Whatever the last connection's programs left set (the alternate screen, mouse
  // reporting, keypad modes...) belongs to them, not to the new session.
  if (view_) view_->startNewSession();
  pump_ = std::make_unique<OutputPump>(
      std::move(output), this,
      [this, first = true](const std::string& bytes) mutable {
        if (!view_) return;
        view_->feed(bytes);
        if (std::exchange(first, false))
          qCDebug(terminalLog, "first session output in the view (%zu bytes)", bytes.size());
      },
      [this] {
        // The session ended: what follows (our notices, the next session) is drawn on a
        // terminal in its initial state, not in the full-screen program that was running.
        if (view_) view_->startNewSession();
        setConnected(false);
      });
  // Tells the new session the current size at once; otherwise it would hear of it only at the next
  // sizeChanged.
  if (view_ && view_->columns() >= 1 && view_->rows() >= 1)
    terminalSizeChanged(view_->columns(), view_->rows());
}

// Dropping the pump means the end-of-stream callback does not run for this session, so the
// connected state is cleared here. `onClose_` runs while it is still set.
void TerminalController::detach() {
  if (onClose_) onClose_();
  pump_.reset();
  setConnected(false);
}

void TerminalController::setHintHovered(bool hovered) { hintHovered_ = hovered; }

void TerminalController::sendInput(std::span<const std::uint8_t> bytes) {
  if (hintVisible_) hideHint();
  sendToSession(bytes);
}

void TerminalController::sendToSession(std::span<const std::uint8_t> bytes) {
  if (onInput_) onInput_(bytes);
}

void TerminalController::print(const std::string& text) {
  if (view_) view_->feed(text);
}

void TerminalController::focus() {
  // The checks run on a later turn of the event loop, so a view that is only now being shown can
  // be visible by then. With `this` as context, the call is dropped if the controller is destroyed
  // first.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (view_ && view_->window() && view_->isVisible()) view_->setFocus(Qt::OtherFocusReason);
      },
      Qt::QueuedConnection);
}

void TerminalController::applyTheme() {
  if (!view_) return;
  const corvanthel::shell::Palette& p = theme_.palette();
  std::array<QColor, 16> ansi;
  // The target has sixteen slots, so the palette must not hold more colours than that.
  std::transform(p.ansi.begin(), p.ansi.end(), ansi.begin(),
                 [](std::uint32_t rgb) { return colour(rgb); });
  view_->setAnsiColors(ansi);
  view_->setBackgroundColor(colour(p.termBackground));
  view_->setForegroundColor(colour(p.termForeground));
  view_->setCaretColor(colour(p.termCaret));
  view_->setSelectedTextBackgroundColor(colour(p.termSelection, 0.7));
}

void TerminalController::reapplyTerminalPrefs() {
  if (!view_) return;
  view_->setFont(makeTerminalFont());
  // The limit is applied before narrowing to int: a setting of 5,000,000,000 becomes 1,000,000
  // instead of overflowing.
  view_->setScrollbackLines(static_cast<int>(
      std::min<long long>(corvanthel::shell::terminalScrollback(prefs_), 1'000'000)));
}

QFont TerminalController::makeTerminalFont() const {
  const QString name = corvanthel::shell::terminalFontName(prefs_);
  const double size = corvanthel::shell::terminalFontSize(prefs_);
  // Qt silently substitutes another font for an unknown family, perhaps a proportional one, so a
  // missing name falls through to the system's fixed font.
  if (!name.isEmpty() && QFontDatabase::families().contains(name)) {
    QFont font(name);
    font.setPointSizeF(size);
    return font;
  }
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSizeF(size);
  font.setWeight(QFont::Normal);
  return font;
}

void TerminalController::noteFutileScroll(double seconds) {
  // Gestures made while the hint is suppressed or already showing are not registered with the
  // policy.
  if (corvanthel::shell::copyModeHintSuppressed(prefs_) || hintVisible_) return;
  if (!hintPolicy_.registerGesture(seconds)) return;
  hintVisible_ = true;
  emit hintVisibleChanged(true);
  scheduleHintFade();
}

void TerminalController::scheduleHintFade() { hintFade_.start(); }

void TerminalController::pauseHintFade() { hintFade_.stop(); }

void TerminalController::hideHint() {
  hintFade_.stop();
  // Cleared here because a hover left set would make the next hint ignore its fade timer.
  hintHovered_ = false;
  hintPolicy_.reset();
  if (hintVisible_) {
    // Set before the signal, so a slot that calls back into hideHint() does not emit again.
    hintVisible_ = false;
    emit hintVisibleChanged(false);
  }
}

void TerminalController::setConnected(bool connected) {
  if (connected_ == connected) return;
  connected_ = connected;
  emit connectedChanged(connected);
}

void TerminalController::terminalSizeChanged(int cols, int rows) {
  // Drops sizes without a full cell, and any size reported before the first attach(), when no
  // callback is set.
  if (cols >= 1 && rows >= 1 && onResize_) onResize_(cols, rows);
}

QStringList monospacedFontFamilies() {
  QStringList out;
  for (const QString& family : QFontDatabase::families()) {
    QFont font(family, 12);
    // QFontInfo describes the font actually used, so comparing the family rejects names that
    // resolve to a substitute.
    if (QFontInfo(font).fixedPitch() && QFontInfo(font).family() == family) out << family;
  }
  std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
    // Case-sensitive order puts capitals first: "Zed" comes before "abc".
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
  });
  return out;
}

}  // namespace corvanthel::terminal
