#pragma once
// What the content area shows for an editor tab: a header naming the file, the text (or
// a busy bar, or why the file could not be read), a status line and the action bar. A
// thin view over EditorTab: it draws the tab at each change and forwards the commands;
// Back to dir and Close go to the window through signals. The file is read when the
// view comes on screen; a read still running when it goes is dropped.

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <map>

#include "corvanthel/editor/EditorCommands.h"
#include "corvanthel/editor/EditorTab.h"

class QLabel;
class QProgressBar;
class QShortcut;
class QStackedWidget;

namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::editor {

class EditorFindBar;
class EditorTab;
class PlainTextEditor;

// One command of the bar: symbol, title and key hint on a rounded plate.
class EditorCommandButton : public QAbstractButton {
  Q_OBJECT

 public:
  EditorCommandButton(corvanthel::shell::ThemeManager& theme, QWidget* parent = nullptr);
  void setCommand(const EditorCommandState& state);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  corvanthel::shell::ThemeManager& theme_;
  QString symbol_;
  QString hint_;
};

class EditorTabView : public QWidget {
  Q_OBJECT

 public:
  EditorTabView(EditorTab& tab, corvanthel::shell::ThemeManager& theme, QWidget* parent = nullptr);

  EditorTab& tab() const { return tab_; }
  void setCanBackToDir(bool can);

  // Runs a command as its button would (nothing while it is hidden or disabled).
  void run(EditorCommand command);

  // For tests and screenshots.
  PlainTextEditor* editor() const { return editor_; }
  EditorFindBar* findBar() const { return findBar_; }
  EditorCommandButton* button(EditorCommand command) const { return buttons_.at(command); }
  QLabel* badge() const { return badge_; }
  QLabel* statusLine() const { return status_; }
  QLabel* failureText() const { return failureText_; }
  QWidget* shownBody() const;
  QMessageBox* discardAlert() const { return discardAlert_; }

 signals:
  void backToDirRequested();
  void closeRequested();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* buildHeader();
  QWidget* buildBody();
  QWidget* buildBar();
  void refresh();
  void showTabText();
  void applyTheme();

  EditorTab& tab_;
  QPointer<EditorTab> alive_;
  corvanthel::shell::ThemeManager& theme_;
  bool canBackToDir_ = false;
  QWidget* header_ = nullptr;
  QLabel* symbol_ = nullptr;
  QLabel* name_ = nullptr;
  QLabel* source_ = nullptr;
  QLabel* badge_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QProgressBar* busy_ = nullptr;
  QWidget* failure_ = nullptr;
  QLabel* failureSymbol_ = nullptr;
  QLabel* failureText_ = nullptr;
  QWidget* editorColumn_ = nullptr;
  PlainTextEditor* editor_ = nullptr;
  EditorFindBar* findBar_ = nullptr;
  QLabel* status_ = nullptr;
  QWidget* bar_ = nullptr;
  std::map<EditorCommand, EditorCommandButton*> buttons_;
  std::multimap<EditorCommand, QShortcut*> shortcuts_;
  std::vector<QWidget*> dividers_;
  QPointer<QMessageBox> discardAlert_;
  QString shownText_;  // the tab's text as this view last showed or handed it
};

}  // namespace corvanthel::editor
