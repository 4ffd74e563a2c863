#pragma once
// The row of tab chips above the content area: one chip per open tab in strip order, a
// dot and the title for a terminal (its connection state in the dot's colour), the title
// for a manager pane; a click selects, the close glyph closes. A thin widget: the owner
// hands in the chips and acts on the signals.

#include <QUuid>
#include <QWidget>
#include <vector>

#include "Corvanthel/tabs/ContentPane.h"

class QHBoxLayout;

namespace shell {
class ThemeManager;
}

namespace tabs {

struct StripChip {
  StripRef ref;
  QString title;
  bool active = false;
  bool isTerminal = false;
  bool connected = false;  // terminals: a live session
};

class StripView : public QWidget {
  Q_OBJECT

 public:
  explicit StripView(shell::ThemeManager& theme, QWidget* parent = nullptr);
  void setChips(std::vector<StripChip> chips);
  const std::vector<StripChip>& chips() const { return chips_; }
  // The chip widget of a reference, for tests that click it.
  QWidget* chipWidget(const StripRef& ref) const;

 signals:
  void selectRequested(const tabs::StripRef& ref);
  void closeRequested(const tabs::StripRef& ref);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();

  shell::ThemeManager& theme_;
  QHBoxLayout* row_;
  std::vector<StripChip> chips_;
  std::vector<QWidget*> chipWidgets_;
};

}  // namespace tabs
