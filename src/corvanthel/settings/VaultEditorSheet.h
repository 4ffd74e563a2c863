#pragma once
// The vault editor: the name and colour tag of a new vault or of an existing one.
// "Create" (or "Save") writes on a worker and is disabled meanwhile; the sheet closes
// once the vault is stored and says why when it was not.

#include <QAbstractButton>
#include <vector>

#include "corvanthel/settings/Sheet.h"
#include "corvanthel/settings/VaultEditorModel.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvanthel::settings {

// One colour tag: a filled circle, ringed while it is the chosen one.
class ColorSwatch : public QAbstractButton {
  Q_OBJECT

 public:
  ColorSwatch(vault_core::VaultColor color, QWidget* parent = nullptr);
  vault_core::VaultColor color() const { return color_; }
  void setColors(const QColor& fill, const QColor& ring);
  QSize sizeHint() const override { return {28, 28}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  vault_core::VaultColor color_;
  QColor fill_;
  QColor ring_;
};

class VaultEditorSheet : public Sheet {
  Q_OBJECT

 public:
  static constexpr int kWidth = 380;

  VaultEditorSheet(std::shared_ptr<vault_store::VaultDatabase> database,
                   std::optional<vault_store::VaultRecord> existing, shell::ThemeManager& theme,
                   QWidget* parent = nullptr);

  VaultEditorModel& model() { return model_; }
  QLineEdit* nameField() const { return name_; }
  const std::vector<ColorSwatch*>& swatches() const { return swatches_; }
  QLabel* errorLabel() const { return error_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }

 signals:
  // After every successful save, before the sheet closes.
  void saved(const vault_store::VaultRecord& record);

 protected:
  void applyTheme() override;

 private:
  void refresh();

  VaultEditorModel model_;
  QLabel* nameCaption_;
  shell::FieldFrame* nameFrame_;
  QLineEdit* name_;
  QLabel* colorCaption_;
  std::vector<ColorSwatch*> swatches_;
  QLabel* error_;
  QLabel* progress_;
  QPushButton* cancel_;
  QPushButton* save_;
};

}  // namespace corvanthel::settings
