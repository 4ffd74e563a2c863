#pragma once
// The key manager pane: a thin widget over KeyManagerModel. The header row (Generate…,
// Choose File…, New Key…), a line for a failed read or write, then the key rows (type,
// name, fingerprint, the hosts using the key, edit and delete) or the empty state, and
// the keys of ~/.ssh not in the vault yet, each with its Import… button. It reads the list
// each time it comes on screen and opens the sheets and the delete question the model
// asks for.

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "corvanthel/key-manager/KeyManagerModel.h"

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

namespace corvanthel::key_manager {

class KeyManagerPane : public QWidget {
  Q_OBJECT

 public:
  // Takes the model as its child.
  KeyManagerPane(KeyManagerModel* model, corvanthel::shell::ThemeManager& theme,
                 QWidget* parent = nullptr);

  KeyManagerModel& model() const { return *model_; }
  QPushButton* generateButton() const { return generate_; }
  QPushButton* chooseFileButton() const { return chooseFile_; }
  QPushButton* newKeyButton() const { return newKey_; }
  QLabel* emptyStateLabel() const { return emptyText_; }
  QLabel* errorLine() const { return error_; }
  // The open sheet (key form or generation) or delete question, if any.
  QDialog* openSheet() const { return sheet_; }
  QMessageBox* deleteQuestion() const { return question_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  QWidget* keyRow(const KeyRow& row);
  QWidget* folderSection();
  void chooseFile();
  void openForm(const KeyFormRequest& request);
  void openGenerator();
  void askDelete();
  void applyTheme();

  KeyManagerModel* model_;
  corvanthel::shell::ThemeManager& theme_;
  QPushButton* generate_ = nullptr;
  QPushButton* chooseFile_ = nullptr;
  QPushButton* newKey_ = nullptr;
  QLabel* error_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QWidget* empty_ = nullptr;
  QLabel* emptySymbol_ = nullptr;
  QLabel* emptyText_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QWidget* folderHolder_ = nullptr;
  QVBoxLayout* folderRows_ = nullptr;
  QPointer<QDialog> sheet_;
  QPointer<QMessageBox> question_;
  corvanthel::widgets::ListRebuild* rebuildRows_ = nullptr;
};

}  // namespace corvanthel::key_manager
