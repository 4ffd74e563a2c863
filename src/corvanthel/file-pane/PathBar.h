#pragma once
// The path line under a pane's toolbar: a plain field holding the folder's path, which
// submits the text exactly as typed on Return. Typing changes only the field.

#include <QWidget>

class QLabel;
class QLineEdit;

namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::file_pane {

class PathBar : public QWidget {
  Q_OBJECT

 public:
  explicit PathBar(corvanthel::shell::ThemeManager& theme, QWidget* parent = nullptr);

  void setPathText(const QString& text);
  QLineEdit* field() const { return field_; }

 signals:
  void submitted(const QString& typed);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyTheme();

  corvanthel::shell::ThemeManager& theme_;
  QLabel* symbol_;
  QLineEdit* field_;
};

}  // namespace corvanthel::file_pane
