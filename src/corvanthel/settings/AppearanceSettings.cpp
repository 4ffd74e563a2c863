/*
 * Lets the user pick a theme, font and size, and keeps the controls in step with the model. A
 * control's signal calls a model setter, which updates its field, writes the preference, posts the
 * change and emits changed; the pane's refresh then copies the model back into the controls.
 * Signals of the font and size controls are blocked during that copy, so showing a value never
 * stores it. The theme isn't held in the model but read from the theme manager, whose
 * currentChanged is passed on as changed.
 */
#include "corvanthel/settings/AppearanceSettings.h"

#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "corvanthel/settings/SettingsForm.h"
#include "corvanthel/shell/AppPreferences.h"
#include "corvanthel/shell/ThemeManager.h"
#include "platform/Preferences.h"

namespace corvanthel::settings {
namespace {

// fitPreview measures this same string, so the label must show exactly this text for the fit to
// hold.
const QString kPreviewText = QStringLiteral("The quick brown fox 0123 ()[]{} => != <= ~/.ssh");

}  // namespace

AppearanceSettingsModel::AppearanceSettingsModel(shell::ThemeManager& theme,
                                                 platform::Preferences& prefs, QObject* parent)
    : QObject(parent),
      theme_(theme),
      prefs_(prefs),
      fontName_(shell::terminalFontName(prefs)),
      fontSize_(shell::terminalFontSize(prefs)) {
  // Passes on theme changes made outside this model too, so listeners need only the one signal.
  connect(&theme_, &shell::ThemeManager::currentChanged, this, &AppearanceSettingsModel::changed);
}

QStringList AppearanceSettingsModel::monospacedFontFamilies() {
  QStringList families;
  for (const QString& family : QFontDatabase::families()) {
    if (QFontDatabase::isFixedPitch(family)) {
      families << family;
    }
  }
  // std::unique drops only neighbouring duplicates, so the list must be sorted first.
  std::sort(families.begin(), families.end());
  families.erase(std::unique(families.begin(), families.end()), families.end());
  return families;
}

QString AppearanceSettingsModel::systemMonospacedFamily() {
  // The alias ("monospace") resolved to the family that draws it.
  return QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
}

void AppearanceSettingsModel::setFontName(const QString& name) {
  if (name == fontName_) {
    return;
  }
  // The order matters: the field and the store hold the new name before anyone is told, so a
  // listener that reads either one finds it. An empty name stands for the system's fixed font.
  fontName_ = name;
  prefs_.setText(shell::prefkeys::terminalFontName, name);
  prefs_.postTerminalPrefsChanged();
  emit changed();
}

// The size isn't limited here; the range is kept by the pane's spin box. Equal values return
// early, without a write or a signal.
void AppearanceSettingsModel::setFontSize(double size) {
  if (size == fontSize_) {
    return;
  }
  fontSize_ = size;
  prefs_.setNumber(shell::prefkeys::terminalFontSize, size);
  prefs_.postTerminalPrefsChanged();
  emit changed();
}

// Emits nothing itself; changed follows when the manager reports currentChanged.
void AppearanceSettingsModel::chooseTheme(shell::ThemeID theme) { theme_.setCurrent(theme); }

shell::ThemeID AppearanceSettingsModel::currentTheme() const { return theme_.current(); }

ThemeSwatch::ThemeSwatch(shell::ThemeID theme, QWidget* parent) : QWidget(parent), theme_(theme) {
  setFixedSize(sizeHint());
  // Presses on the picture go through to the ThemeRow beneath, which keeps the whole row
  // clickable.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ThemeSwatch::paintEvent(QPaintEvent*) {
  // Takes the colours of the swatch's own theme, not the current one, so a swatch looks the same
  // whichever theme is active.
  const shell::Palette& p = corvanthel::shell::palette(theme_);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the 1-wide outline on pixel centres: 56 by 19 becomes 55 by 18
  // starting at (0.5, 0.5). Without it half of the stroke would fall outside the widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(p.borderStrong, 1));
  painter.setBrush(p.terminalBackground);
  painter.drawRoundedRect(box, 6, 6);
  painter.setPen(Qt::NoPen);
  // The dots start at x = 7, 17, 27 and 37; the last ends at 44, inside the width of 56.
  qreal x = 7;
  for (const QColor& dot : {p.accent, p.connected, p.reconnecting, p.dangerText}) {
    painter.setBrush(dot);
    painter.drawEllipse(QRectF(x, 6, 7, 7));
    x += 7 + 3;
  }
}

ThemeRow::ThemeRow(shell::ThemeID theme, QWidget* parent) : QAbstractButton(parent), theme_(theme) {
  setText(shell::displayName(theme));
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(sizeHint().height());
  auto* swatch = new ThemeSwatch(theme, this);
  // Placed by hand, as the row has no layout: (30 - 19) / 2 gives y = 5. The x of 4 and the swatch
  // width of 56 are counted again in textLeft in paintEvent, so they must change together.
  swatch->move(4, (sizeHint().height() - swatch->height()) / 2);
}

// The colours are invalid until this is called; the pane does so through applyTheme before it is
// first shown.
void ThemeRow::setColors(const QColor& text, const QColor& check, const QColor& hover) {
  text_ = text;
  check_ = check;
  hover_ = hover;
  update();
}

void ThemeRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (underMouse()) {
    painter.fillRect(rect(), hover_);
  }
  painter.setPen(text_);
  const int textLeft = 4 + 56 + 12;
  // In a row 300 wide the text gets 300 - 72 - 30 = 198. The 30 kept free at the right hold the
  // check mark, which spans from 23 to 12 short of the edge.
  painter.drawText(QRect(textLeft, 0, width() - textLeft - 30, height()),
                   Qt::AlignVCenter | Qt::AlignLeft, text());
  if (isChecked()) {
    painter.setPen(QPen(check_, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal cx = width() - 18;
    const qreal cy = height() / 2.0;
    painter.drawPolyline(
        QPolygonF({QPointF(cx - 5, cy), QPointF(cx - 1.5, cy + 4), QPointF(cx + 6, cy - 5)}));
  }
}

AppearanceSettingsPane::AppearanceSettingsPane(shell::ThemeManager& theme,
                                               platform::Preferences& prefs, QWidget* parent)
    : QWidget(parent), model_(theme, prefs), theme_(theme) {
  QVBoxLayout* pane = scrollingPane(this);
  QGroupBox* themes = settingsSection(tr("Theme"), pane, this);
  sectionRows(themes)->setSpacing(2);
  for (shell::ThemeID id : shell::kAllThemes) {
    auto* row = new ThemeRow(id, themes);
    row->setCheckable(true);
    // A checkable button toggles itself on a click, so clicking the current theme's row would
    // clear its mark. The refresh sets the marks from the model again even when the theme didn't
    // change.
    connect(row, &ThemeRow::clicked, this, [this, id] {
      model_.chooseTheme(id);
      refresh();
    });
    rows_.push_back(row);
    sectionRows(themes)->addWidget(row);
  }

  QGroupBox* font = settingsSection(tr("Terminal font"), pane, this);
  auto* fontRow = new QHBoxLayout;
  fontRow->addWidget(new QLabel(tr("Font"), font));
  font_ = new QComboBox(font);
  fontRow->addWidget(font_, 1);
  sectionRows(font)->addLayout(fontRow);
  auto* sizeRow = new QHBoxLayout;
  sizeRow->addWidget(new QLabel(tr("Size"), font));
  sizeRow->addStretch(1);
  size_ = new QSpinBox(font);
  size_->setRange(AppearanceSettingsModel::kMinimumSize, AppearanceSettingsModel::kMaximumSize);
  size_->setSuffix(tr(" pt"));
  sizeRow->addWidget(size_);
  sectionRows(font)->addLayout(sizeRow);
  preview_ = new QLabel(kPreviewText, font);
  preview_->setTextFormat(Qt::PlainText);
  // The line takes the width the section gives it, whatever its font asks for.
  preview_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // The label's own resize is what counts for the fit, and the pane sees it only through this
  // filter.
  preview_->installEventFilter(this);
  sectionRows(font)->addWidget(preview_);

  note_ = settingsNote(tr("Theme and font apply everywhere immediately, including open terminals."),
                       this);
  pane->addWidget(note_);
  pane->addStretch(1);

  // The name comes from the item's data, not its text: the system entry reads "System (…)" but
  // carries an empty name. Index -1 means no selection and is ignored.
  connect(font_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) {
      model_.setFontName(font_->itemData(index).toString());
    }
  });
  connect(size_, &QSpinBox::valueChanged, this, [this](int value) { model_.setFontSize(value); });
  connect(&model_, &AppearanceSettingsModel::changed, this, &AppearanceSettingsPane::refresh);
  connect(&theme_, &shell::ThemeManager::currentChanged, this, &AppearanceSettingsPane::applyTheme);
  fillFonts();
  applyTheme();
}

void AppearanceSettingsPane::fillFonts() {
  // Clearing and refilling moves the current index. Unblocked, the first item added would become
  // current and store the empty name over the user's font.
  const QSignalBlocker blocked(font_);
  font_->clear();
  font_->addItem(tr("System (%1)").arg(AppearanceSettingsModel::systemMonospacedFamily()),
                 QString());
  font_->insertSeparator(1);
  for (const QString& family : AppearanceSettingsModel::monospacedFontFamilies()) {
    font_->addItem(family, family);
  }
  // A stored family that is not installed stays the choice; it is shown as it is stored.
  if (!model_.fontName().isEmpty() && font_->findData(model_.fontName()) < 0) {
    font_->addItem(model_.fontName(), model_.fontName());
  }
  refresh();
}

void AppearanceSettingsPane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  fillFonts();
}

bool AppearanceSettingsPane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == preview_ && event->type() == QEvent::Resize) {
    // Changing the font here can resize the label again, but its width doesn't depend on the font,
    // so the next fit finds the same size and it settles. The event is still passed on to the
    // label.
    fitPreview();
  }
  return QWidget::eventFilter(watched, event);
}

void AppearanceSettingsPane::refresh() {
  for (ThemeRow* row : rows_) {
    // setChecked doesn't emit clicked, so the rows need no signal blocker.
    row->setChecked(row->theme() == model_.currentTheme());
  }
  {
    const QSignalBlocker a(font_);
    const QSignalBlocker b(size_);
    // findData gives -1 for a name without an item; the index is then 0, the system entry, rather
    // than no selection.
    font_->setCurrentIndex(std::max(0, font_->findData(model_.fontName())));
    // A stored size outside the stepper's range stays the model's until the user steps.
    size_->setValue(static_cast<int>(model_.fontSize()));
  }
  fitPreview();
}

// Changes only the label's font, never the model's size. If the label's inner width is 1 or less,
// 400 is used instead.
void AppearanceSettingsPane::fitPreview() {
  QFont font = model_.fontName().isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                           : QFont(model_.fontName());
  const double size = model_.fontSize();
  font.setPointSizeF(size);
  // Too long for the line: drawn smaller, down to 0.7 of the size, on one line. Glyphs
  // do not scale evenly, so the size steps down until the line fits.
  const double available =
      preview_->contentsRect().width() > 1 ? preview_->contentsRect().width() : 400;
  // For size 12 the tries are 12, 11.75 and so on to 8.5, as 8.25 is below the limit of 8.4. If
  // even 8.5 is too wide, it is kept.
  for (double step = size; step >= size * 0.7; step -= 0.25) {
    font.setPointSizeF(step);
    if (QFontMetricsF(font).horizontalAdvance(kPreviewText) <= available) {
      break;
    }
  }
  font.setPointSizeF(std::max(font.pointSizeF(), size * 0.7));
  preview_->setFont(font);
}

void AppearanceSettingsPane::applyTheme() {
  const shell::Palette& p = theme_.palette();
  for (ThemeRow* row : rows_) {
    // The rows paint themselves, so their colours are handed over here; the last one fills the row
    // under the mouse.
    row->setColors(p.textPrimary, p.accent, p.borderSubtle);
  }
  colorNote(note_, p);
  refresh();
}

}  // namespace corvanthel::settings
