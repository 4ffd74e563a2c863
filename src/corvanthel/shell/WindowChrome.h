#pragma once
// Makes the window that shows it follow the theme: the window background in the theme's
// window colour and the light or dark appearance of its controls. It remembers what it
// applied last, so redrawing with the same values does not touch the window again.

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace corvanthel::shell {

struct Palette;

struct WindowChrome {
  QColor background;
  bool isDark = false;
};

class WindowChromeCoordinator : public QObject {
  Q_OBJECT

 public:
  explicit WindowChromeCoordinator(QWidget* view, QObject* parent = nullptr);

  // Schedules an apply on the event loop unless `chrome` is what was applied last.
  // Returns whether an apply was scheduled.
  bool update(const WindowChrome& chrome, const Palette& palette);

  bool hasApplied() const { return hasApplied_; }
  std::optional<bool> appliedDark() const { return appliedDark_; }
  std::optional<QColor> appliedBackground() const { return appliedBG_; }

 private:
  void apply(const WindowChrome& chrome, const Palette& palette);

  QPointer<QWidget> view_;
  bool hasApplied_ = false;
  std::optional<bool> appliedDark_;
  std::optional<QColor> appliedBG_;
};

// The control colours of a theme: window, fields, buttons, text and selection.
QPalette controlPalette(const Palette& palette);

// Gives the whole application the theme's control colours. Menus, alerts and file
// dialogs are windows of their own and take no colours from the window they open over;
// a scroll bar or list that no screen colours itself takes them from here too.
void applyApplicationPalette(const Palette& palette);

}  // namespace corvanthel::shell
