/*
 * Colours the window around a view, and the application as a whole, from a theme's palette. update
 * compares the wanted background and darkness with what was applied last and, if they differ,
 * posts apply to the event loop; apply finds the view's current window, paints it and records the
 * values. controlPalette turns a theme into a QPalette for both that window and
 * applyApplicationPalette.
 */
#include "corvanthel/shell/WindowChrome.h"

#include "corvanthel/shell/Palette.h"

#include <QApplication>
#include <QTimer>

namespace corvanthel::shell {

WindowChromeCoordinator::WindowChromeCoordinator(QWidget* view, QObject* parent)
    : QObject(parent), view_(view) {}

bool WindowChromeCoordinator::update(const WindowChrome& chrome, const Palette& palette) {
  if (hasApplied_ && appliedDark_ == chrome.isDark && appliedBG_ == chrome.background) {
    return false;
  }
  // The palette outlives the call: palettes are built once and never change.
  const Palette* colors = &palette;
  // The coordinator is the timer's context, so a pending apply is dropped if it is destroyed
  // first. The chrome is captured by value because the caller's reference may be gone by then.
  QTimer::singleShot(0, this, [this, chrome, colors] { apply(chrome, *colors); });
  return true;
}

void WindowChromeCoordinator::apply(const WindowChrome& chrome, const Palette& palette) {
  if (view_ == nullptr || view_->window() == nullptr) {
    return;  // not in a window yet: the next update tries again
  }
  QWidget* window = view_->window();
  QPalette colors = controlPalette(palette);
  // Without a colour group this sets Active, Inactive and Disabled alike, so the chrome's
  // background replaces the one controlPalette took from the theme.
  colors.setColor(QPalette::Window, chrome.background);
  window->setPalette(colors);
  window->setAutoFillBackground(true);
  // Recorded only once the window has its colours; the early return above records nothing, so the
  // next update is not taken as already applied.
  hasApplied_ = true;
  appliedDark_ = chrome.isDark;
  appliedBG_ = chrome.background;
}

QPalette controlPalette(const Palette& p) {
  QPalette colors;
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    colors.setColor(group, QPalette::Window, p.windowBackground);
    colors.setColor(group, QPalette::WindowText, p.textPrimary);
    colors.setColor(group, QPalette::Base, p.fieldBackground);
    colors.setColor(group, QPalette::AlternateBase, p.raisedSurface);
    colors.setColor(group, QPalette::Text, p.textPrimary);
    colors.setColor(group, QPalette::PlaceholderText, p.textFaint);
    colors.setColor(group, QPalette::Button, p.raisedSurface);
    colors.setColor(group, QPalette::ButtonText, p.textPrimary);
    colors.setColor(group, QPalette::Highlight, p.selectionBackground);
    colors.setColor(group, QPalette::HighlightedText, p.selectionText);
    colors.setColor(group, QPalette::ToolTipBase, p.raisedSurface);
    colors.setColor(group, QPalette::ToolTipText, p.textPrimary);
    colors.setColor(group, QPalette::Link, p.accentLight);
    colors.setColor(group, QPalette::Mid, p.borderStrong);
    colors.setColor(group, QPalette::Dark, p.borderStrong);
    colors.setColor(group, QPalette::Light, p.borderSubtle);
  }
  colors.setColor(QPalette::Disabled, QPalette::Window, p.windowBackground);
  colors.setColor(QPalette::Disabled, QPalette::Base, p.fieldBackground);
  colors.setColor(QPalette::Disabled, QPalette::Button, p.raisedSurface);
  colors.setColor(QPalette::Disabled, QPalette::WindowText, p.textFaint);
  colors.setColor(QPalette::Disabled, QPalette::Text, p.textFaint);
  colors.setColor(QPalette::Disabled, QPalette::ButtonText, p.textFaint);
  return colors;
}

void applyApplicationPalette(const Palette& palette) {
  // Every widget without colours of its own is told of the change and redraws.
  QApplication::setPalette(controlPalette(palette));
}

}  // namespace corvanthel::shell
