#pragma once
// The known hosts pane: a thin widget over KnownHostsModel. One row per trusted key (host
// and port, fingerprint, first-seen date, key type, forget button) or the empty state,
// and a line for a failed read or forget. It reads the list each time it comes on screen.

#include <QWidget>

#include "corvanthel/key-manager/KnownHostsModel.h"

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::key_manager {

class KnownHostsPane : public QWidget {
  Q_OBJECT

 public:
  // Takes the model as its child.
  KnownHostsPane(KnownHostsModel* model, corvanthel::shell::ThemeManager& theme,
                 QWidget* parent = nullptr);

  KnownHostsModel& model() const { return *model_; }
  QLabel* emptyStateLabel() const { return emptyText_; }
  QLabel* errorLine() const { return error_; }
  bool showsList() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  QWidget* hostRow(const vault_store::KnownHostRecord& record);
  void applyTheme();

  KnownHostsModel* model_;
  corvanthel::shell::ThemeManager& theme_;
  QLabel* error_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QWidget* empty_ = nullptr;
  QLabel* emptySymbol_ = nullptr;
  QLabel* emptyText_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
};

}  // namespace corvanthel::key_manager
