#pragma once
// One half of a file-manager tab as the tab view lays it out: the pane's view and, over
// it while the pane connects or after its connection failed, a card saying so (the failed
// card offers to try again). It hands the pane's requests to the tab: which pane is
// active, the Tab key, the pane actions, and drops, which it turns into copies into this
// pane's folder (or into the folder row they fell on). The tab's View and Edit requests
// run in the column of the active side, which opens the files through the window's
// editor opener.

#include <QWidget>

#include "Corvanthel/file-tab/EditorOpening.h"
#include "Corvanthel/file-tab/SFTPTab.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace corvanthel::shell {
class ThemeManager;
}
namespace corvanthel::file_pane {
class PaneView;
}

namespace corvanthel::file_tab {

class PaneColumnView : public QWidget {
  Q_OBJECT

 public:
  PaneColumnView(SFTPTab& tab, Side side, shell::ThemeManager& theme, QWidget* parent = nullptr);

  Side side() const { return side_; }
  file_pane::PaneView* paneView() const { return view_; }
  // The connecting or failed card, while one shows.
  QWidget* card() const { return card_; }
  QLabel* cardText() const { return cardText_; }
  QPushButton* retryButton() const { return retry_; }
  // Where View and Edit open files; without one they do nothing.
  void setOpenEditor(OpenEditor open) { openEditor_ = std::move(open); }
  // This side has the keyboard: it is the tab's active side and no question of the tab
  // is up.
  bool isKeyboardActive() const;

 signals:
  // The failed card's "Try Again".
  void retryRequested(corvanthel::file_tab::Side side);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void wireView();
  void showCard();
  void showInputs();
  void applyTheme();
  void copyHere(const std::vector<std::string>& paths, const std::string& folder);
  void copyOutsideFiles(const std::vector<std::string>& files, const std::string& folder);
  void runActionRequest();

  SFTPTab& tab_;
  const Side side_;
  shell::ThemeManager& theme_;
  file_pane::PaneView* view_;
  QWidget* card_;
  QLabel* cardText_;
  QProgressBar* busy_;
  QPushButton* retry_;
  OpenEditor openEditor_;
};

}  // namespace corvanthel::file_tab
