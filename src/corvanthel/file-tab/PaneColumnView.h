#pragma once
// One half of a file-manager tab as the tab view lays it out: the pane's view, driven by
// the column's model (PaneColumn), and over it, when there is one, the face of a pane
// without a working connection (the connecting card, the failed card, or the chooser of
// a local folder or a saved host), the column's question, the progress of a permission
// change of a folder's content, and the name and permission sheets. View and Edit open
// files through the window's editor opener.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "corvanthel/file-tab/EditorOpening.h"
#include "corvanthel/file-tab/PaneCard.h"
#include "corvanthel/file-tab/PaneColumn.h"
#include "corvanthel/file-tab/SFTPTab.h"

class QLabel;
class QPushButton;

namespace corvanthel::shell {
class ThemeManager;
}
namespace corvanthel::file_pane {
class PaneView;
}
namespace corvanthel::file_ops {
class ConnectionChooserView;
}

namespace corvanthel::file_tab {

class KeyboardConfirmation;
class KeyboardConfirmationView;

class PaneColumnView : public QWidget {
  Q_OBJECT

 public:
  PaneColumnView(SFTPTab& tab, Side side, shell::ThemeManager& theme, QWidget* parent = nullptr);
  ~PaneColumnView() override;

  Side side() const { return side_; }
  PaneColumn& column() const { return *column_; }
  file_pane::PaneView* paneView() const { return view_; }
  // The connecting or failed card, while one shows.
  PaneCard* card() const { return card_; }
  QLabel* cardText() const { return card_->text(); }
  QPushButton* retryButton() const { return card_->retryButton(); }
  // Where View and Edit open files; without one they do nothing.
  void setOpenEditor(OpenEditor open);
  QPushButton* chooseButton() const { return card_->chooseButton(); }
  file_ops::ConnectionChooserView* chooser() const { return chooser_; }
  // The question over the column, while one shows.
  KeyboardConfirmationView* questionView() const;
  // The open name or permission sheet.
  QWidget* sheet() const;
  // The line showing a permission change of a folder's content.
  QWidget* progressLine() const { return progress_; }
  QPushButton* progressCancel() const { return progressCancel_; }

  // The saved hosts the chooser offers, read each time it shows and on reloadHosts().
  void setHostSource(std::function<std::vector<vault_store::HostRecord>()> hosts);
  // The vault's lists changed: a chooser on screen takes the new hosts.
  void reloadHosts();

 signals:
  // The failed card's "Try Again".
  void retryRequested(corvanthel::file_tab::Side side);
  // The failed card's way to the reason the connection failed.
  void consoleRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // A press anywhere in the column that no part of it took (a card, the ground around the
  // pane) makes its pane the active one.
  void mousePressEvent(QMouseEvent* event) override;

 private:
  // The pane's side for the sheets' place line: the saved host's label, or this computer.
  QString sideName() const;
  void wireView();
  void showCard();
  void showInputs();
  void showQuestion();
  void showSheet();
  void showProgress();
  void applyTheme();
  void copyOutsideFiles(const std::vector<std::string>& files, const std::string& folder);
  void layOver();

  SFTPTab& tab_;
  const Side side_;
  shell::ThemeManager& theme_;
  PaneColumn* column_;
  file_pane::PaneView* view_;
  PaneCard* card_;
  file_ops::ConnectionChooserView* chooser_;
  QWidget* progress_;
  QLabel* progressText_;
  QPushButton* progressCancel_;
  QPointer<KeyboardConfirmation> question_;
  QPointer<KeyboardConfirmationView> questionView_;
  QPointer<QWidget> sheet_;
  std::unique_ptr<file_ops::LocalFolderAccess> access_;
  std::function<std::vector<vault_store::HostRecord>()> hosts_;
};

}  // namespace corvanthel::file_tab
