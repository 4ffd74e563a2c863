#include "Corvanthel/tabs/StripView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include "Corvanthel/shell/ScreenStyle.h"
#include "Corvanthel/shell/ThemeManager.h"
#include "Corvanthel/widgets/IconTable.h"

namespace tabs {

namespace {

constexpr int kDot = 7;

// One chip: clicking anywhere but the close glyph selects it.
class Chip : public QWidget {
 public:
  Chip(const StripChip& chip, const shell::Palette& p, QWidget* parent)
      : QWidget(parent), chip_(chip) {
    background_ = chip.active ? p.terminalBackground : p.raisedSurface;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 6, 4);
    row->setSpacing(6);
    if (chip.isTerminal) {
      auto* dot = new QLabel(this);
      QPixmap pixmap(kDot, kDot);
      pixmap.fill(Qt::transparent);
      QPainter painter(&pixmap);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(chip.connected ? p.connected : p.idleDot);
      painter.drawEllipse(0, 0, kDot, kDot);
      dot->setPixmap(pixmap);
      row->addWidget(dot);
    }
    title_ = shell::styledLabel(chip.title, shell::TextStyle::callout, this);
    shell::setTextColor(title_, chip.active ? p.textPrimary : p.textMuted);
    row->addWidget(title_);
    close_ = new QToolButton(this);
    close_->setAutoRaise(true);
    close_->setIcon(widgets::tintedIcon(u"xmark", p.textFaint, 10, devicePixelRatioF()));
    close_->setIconSize(QSize(10, 10));
    close_->setToolTip(QObject::tr("Close"));
    row->addWidget(close_);
    setCursor(Qt::PointingHandCursor);
  }

  QToolButton* closeButton() const { return close_; }
  std::function<void()> onSelect;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && onSelect) onSelect();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background_);
    painter.drawRoundedRect(rect(), 6, 6);
  }

 private:
  StripChip chip_;
  QColor background_;
  QLabel* title_;
  QToolButton* close_;
};

}  // namespace

void StripView::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), theme_.palette().raisedSurface);
}

StripView::StripView(shell::ThemeManager& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(8, 6, 8, 0);
  row_->setSpacing(2);
  row_->addStretch(1);
  connect(&theme_, &shell::ThemeManager::currentChanged, this, &StripView::rebuild);
  rebuild();
}

void StripView::setChips(std::vector<StripChip> chips) {
  chips_ = std::move(chips);
  rebuild();
}

QWidget* StripView::chipWidget(const StripRef& ref) const {
  for (std::size_t i = 0; i < chips_.size() && i < chipWidgets_.size(); ++i) {
    if (chips_[i].ref == ref) return chipWidgets_[i];
  }
  return nullptr;
}

void StripView::rebuild() {
  const shell::Palette& p = theme_.palette();
  update();
  for (QWidget* widget : chipWidgets_) widget->deleteLater();
  chipWidgets_.clear();
  int position = 0;
  for (const StripChip& chip : chips_) {
    auto* widget = new Chip(chip, p, this);
    const StripRef ref = chip.ref;
    widget->onSelect = [this, ref] { emit selectRequested(ref); };
    connect(widget->closeButton(), &QToolButton::clicked, this,
            [this, ref] { emit closeRequested(ref); });
    row_->insertWidget(position++, widget);
    chipWidgets_.push_back(widget);
  }
}

}  // namespace tabs
