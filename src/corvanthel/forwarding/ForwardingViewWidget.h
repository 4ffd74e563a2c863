#pragma once
// The port-forwarding pane: a thin widget over ForwardingView. The tool row with "Add
// rule", a line for a failed read or write, then the rules grouped by host (a status dot,
// the host's label and the line that says where its forwarding stands, over its rule rows)
// or the empty state. It tells the model when it comes on screen and leaves it, and opens
// the rule sheet the model asks for.

#include <QWidget>
#include <map>
#include <string>

#include "corvanthel/forwarding/ForwardingView.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::widgets {
class ListRebuild;
}

namespace corvanthel::forwarding {

class ForwardingRuleEditorDialog;

class ForwardingViewWidget : public QWidget {
  Q_OBJECT

 public:
  ForwardingViewWidget(ForwardingView& model, corvanthel::shell::ThemeManager& theme,
                       QWidget* parent = nullptr);

  ForwardingView& model() const { return model_; }
  QPushButton* addRuleButton() const { return add_; }
  QLabel* emptyStateLabel() const { return emptyText_; }
  QLabel* errorLine() const { return error_; }
  // The rule sheet while it is open.
  ForwardingRuleEditorDialog* ruleSheet() const;
  // The traffic text shown on a rule's row; empty when the row shows none.
  QString trafficShown(const std::string& ruleID) const;
  // The reason a rule does not run, as its row shows it; empty when it shows none.
  QString failureShown(const std::string& ruleID) const;
  // The line shown under a host's label; empty when it shows none.
  QString statusShown(const std::string& hostID) const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void rebuild();
  // What changes while nothing else does: the traffic and a wait's seconds.
  void refreshLive();
  void openSheet();
  QWidget* hostSection(const vault_store::HostRecord& host);
  QWidget* ruleRow(const vault_store::ForwardingRuleRecord& rule);
  void applyTheme();

  ForwardingView& model_;
  corvanthel::shell::ThemeManager& theme_;
  QPushButton* add_ = nullptr;
  QLabel* error_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QWidget* empty_ = nullptr;
  QLabel* emptySymbol_ = nullptr;
  QLabel* emptyText_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* sections_ = nullptr;
  std::map<std::string, QLabel*> traffic_;
  // Each rule's line that says why it does not run, hidden while it does.
  std::map<std::string, QLabel*> failures_;
  std::map<std::string, QLabel*> statusLines_;
  corvanthel::widgets::ListRebuild* rebuildRows_ = nullptr;
};

}  // namespace corvanthel::forwarding
