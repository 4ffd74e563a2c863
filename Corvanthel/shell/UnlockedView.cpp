/*
 * Centres a column of labels above a Lock button and keeps the countdown text current. Each
 * secondsUntilAutoLockChanged signal leads to refresh, which reads the value back from the model
 * and words it through countdownText. A theme change recolours the widgets and ends in the same
 * refresh.
 */
#include "Corvanthel/shell/UnlockedView.h"

#include "Corvanthel/shell/AppModel.h"
#include "Corvanthel/shell/ScreenStyle.h"
#include "Corvanthel/shell/ThemeManager.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace shell {

// Above 60 seconds the text counts minutes, rounded up: 61 gives (61 + 59) / 60 = 2 min and 840
// gives 14 min. Exactly 60 still takes the seconds form, so "1 min" never appears.
QString countdownText(std::optional<int> seconds) {
  if (!seconds) {
    return QObject::tr("Automatic lock is off.");
  }
  if (*seconds > 60) {
    return QObject::tr("Locks after %1 min without activity.").arg((*seconds + 59) / 60);
  }
  return QObject::tr("Locks in %1 s without activity.").arg(*seconds);
}

UnlockedView::UnlockedView(AppModel& app, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), app_(app), theme_(theme) {
  auto* screen = new QVBoxLayout(this);
  screen->setContentsMargins(40, 40, 40, 40);
  screen->setSpacing(14);
  screen->setAlignment(Qt::AlignCenter);
  symbol_ = new QLabel(this);
  state_ = styledLabel(tr("The vault is unlocked."), TextStyle::title3, this);
  folder_ = styledLabel(QString::fromStdString(app_.supportDirectory().string()), TextStyle::footnote, this);
  countdown_ = styledLabel(QString(), TextStyle::callout, this);
  for (QLabel* label : {symbol_, state_, folder_, countdown_}) {
    label->setAlignment(Qt::AlignCenter);
    screen->addWidget(label, 0, Qt::AlignHCenter);
  }
  lock_ = new QPushButton(tr("Lock"), this);
  lock_->setFixedWidth(200);
  lock_->setAutoDefault(false);
  connect(lock_, &QPushButton::clicked, this, [this] { app_.lock(); });
  screen->addWidget(lock_, 0, Qt::AlignHCenter);
  connect(&app_, &AppModel::secondsUntilAutoLockChanged, this, &UnlockedView::refresh);
  connect(&theme_, &ThemeManager::currentChanged, this, &UnlockedView::applyTheme);
  // Needs the labels and the button in place, since it dereferences them, and gives the countdown
  // label, created empty, its first text.
  applyTheme();
}

void UnlockedView::refresh() { countdown_->setText(countdownText(app_.secondsUntilAutoLock())); }

void UnlockedView::applyTheme() {
  const Palette& p = theme_.palette();
  symbol_->setPixmap(symbolPixmap(Symbol::lockShield, p.connected, 42));
  setTextColor(state_, p.textPrimary);
  setTextColor(folder_, p.textFaint);
  setTextColor(countdown_, p.textSecondary);
  styleButton(lock_, p, false);
  refresh();
}

}  // namespace shell
