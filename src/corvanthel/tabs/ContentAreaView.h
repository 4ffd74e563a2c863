#pragma once
// The content area: every open terminal tab's view stacked in one place, only the active
// one shown and taking input, and the selected pane's own view or the empty state over
// them. The terminal views belong to their tabs, which outlive this widget: it hands
// each one back (without a parent) when the tab leaves or the widget goes.

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <map>
#include <optional>
#include <vector>

#include "corvanthel/tabs/ContentArea.h"

class QLabel;
class QStackedWidget;

namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::tabs {

// The "terminal" symbol over one sentence, centred.
class EmptyStateView : public QWidget {
  Q_OBJECT

 public:
  EmptyStateView(corvanthel::shell::ThemeManager& theme, QWidget* parent = nullptr);
  void setNoVaults(bool noVaults);
  QLabel* sentenceLabel() const { return sentence_; }
  QLabel* symbolLabel() const { return symbol_; }

 private:
  void applyTheme();

  corvanthel::shell::ThemeManager& theme_;
  QLabel* symbol_;
  QLabel* sentence_;
};

struct TerminalLayer {
  QUuid id;
  QWidget* view = nullptr;  // owned by the tab
};

class ContentAreaView : public QWidget {
  Q_OBJECT

 public:
  ContentAreaView(corvanthel::shell::ThemeManager& theme, QWidget* parent = nullptr);
  ~ContentAreaView() override;

  // The open terminal tabs in strip order; views already here stay (with their screen).
  void setTerminalLayers(const std::vector<TerminalLayer>& layers);
  // Shows the pane's content; the active terminal's layer for the terminals.
  void showContent(PaneContent content, const std::optional<QUuid>& activeTerminal, bool noVaults);

  // The view of a pane (a manager pane), shown in place of its placeholder; owned here.
  void setPaneView(PaneContent content, QWidget* view);
  // The view of the file-manager tab to show for PaneContent::fileTab: each tab has its
  // own, made by the window, kept here while the window keeps it (deleting it is enough).
  void setFileTabView(QWidget* view);

  // The widget shown now (a terminal view, the empty state or a pane).
  QWidget* shownWidget() const;
  EmptyStateView* emptyState() const { return empty_; }
  int terminalLayerCount() const { return static_cast<int>(layers_.size()); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Layer {
    QUuid id;
    QPointer<QWidget> view;
  };
  void release(Layer& layer);
  void applyTheme();
  void fitHiddenLayers();

  corvanthel::shell::ThemeManager& theme_;
  QStackedWidget* stack_;
  QWidget* blank_;  // terminals open, none active
  EmptyStateView* empty_;
  QLabel* pane_;  // a pane whose own view comes with a later screen
  std::map<PaneContent, QWidget*> paneViews_;
  QPointer<QWidget> fileTabView_;
  std::vector<Layer> layers_;
};

}  // namespace corvanthel::tabs
