#pragma once
// Draws one sidebar row from the model's roles: the vault header (chevron, colour tag,
// name, count), the group row (chevron, folder, name, count) and the host row (idle dot,
// label, kind symbol or warning triangle), indented by level, with the drop outline.
// Colours are read from the current theme at every paint.

#include <QStyledItemDelegate>
#include <functional>

namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::sidebar {

class SidebarRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 26;

  // `typed` hears every edit of the rename field, so that the text outlives the field.
  SidebarRowDelegate(corvanthel::shell::ThemeManager& theme,
                     std::function<void(const QString&)> typed, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The inline rename field: a plain line edit over the row's name, caret at the end.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
  // Over a host's warning triangle the tooltip is the warning.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  // Where the content of a row starts: 16 + 14 per level for groups and hosts.
  static int leadingPadding(const QModelIndex& index);
  // The trailing symbol of a host row (its kind or the warning triangle).
  static QRect trailingSymbolRect(const QRect& row);

 private:
  corvanthel::shell::ThemeManager& theme_;
  std::function<void(const QString&)> typed_;
};

}  // namespace corvanthel::sidebar
