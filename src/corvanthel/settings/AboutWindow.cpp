/*
 * Builds a fixed-size window with an icon, name and version above a divider and two links. The
 * constructor creates the labels once, then applyTheme colours them and runs again on each
 * currentChanged of the theme manager. The version line is put together from the application
 * object while the window is built and isn't read again. The link labels stay empty until
 * applyTheme writes their text, so they must exist before it is called.
 */
#include "corvanthel/settings/AboutWindow.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/shell/WindowChrome.h"
#include "corvanthel/widgets/AppIcon.h"

namespace corvanthel::settings {
namespace {

// An empty text or a value of another type counts as absent, so versionText puts its fallback
// there. A "buildNumber" property holding the integer 42 gives nullopt and shows as "1"; the text
// "42" is kept.
std::optional<QString> textValue(const QVariant& value) {
  if (value.typeId() == QMetaType::QString && !value.toString().isEmpty()) {
    return value.toString();
  }
  return std::nullopt;
}

QLabel* link(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::RichText);
  label->setOpenExternalLinks(true);
  label->setTextInteractionFlags(Qt::TextBrowserInteraction);
  shell::setTextStyle(label, shell::TextStyle::callout);
  return label;
}

// The image stretched to exactly `side` points and clipped to rounded corners, drawn at
// the screen's pixel density.
QPixmap roundedIcon(const QIcon& icon, int side, int radius, qreal ratio) {
  // From here on sizes are in device pixels: side 64 at ratio 1.5 gives 96 pixels, and radius 12
  // becomes 18.
  const int pixels = qRound(side * ratio);
  const QPixmap source = icon.pixmap(QSize(pixels, pixels))
                             .scaled(pixels, pixels, Qt::IgnoreAspectRatio,
                                     Qt::SmoothTransformation);
  QPixmap clipped(pixels, pixels);
  // A new pixmap has undefined content; without this fill the corners outside the clip path would
  // show it.
  clipped.fill(Qt::transparent);
  QPainter painter(&clipped);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath corners;
  corners.addRoundedRect(QRectF(0, 0, pixels, pixels), radius * ratio, radius * ratio);
  painter.setClipPath(corners);
  painter.drawPixmap(0, 0, source);
  painter.end();
  // Set only after painting. Set earlier, it would make the painter scale the coordinates above a
  // second time. Now 96 pixels at ratio 1.5 take up 64 points.
  clipped.setDevicePixelRatio(ratio);
  return clipped;
}

}  // namespace

QString AboutWindow::versionText(const std::optional<QString>& shortVersion,
                                 const std::optional<QString>& build) {
  // Both markers are replaced in one pass, so a "%2" inside the version text stays as it is. "2.3"
  // without a build gives "Version 2.3 (1)".
  return QStringLiteral("Version %1 (%2)")
      .arg(shortVersion.value_or(QStringLiteral("1.0")), build.value_or(QStringLiteral("1")));
}

QString AboutWindow::applicationVersionText() {
  // Without an application object there is no property to read, and the build falls back.
  const QCoreApplication* app = QCoreApplication::instance();
  return versionText(textValue(QCoreApplication::applicationVersion()),
                     app ? textValue(app->property("buildNumber")) : std::nullopt);
}

AboutWindow::AboutWindow(shell::ThemeManager& theme, QWidget* parent)
    : AboutWindow(theme, widgets::applicationIcon(), parent) {}

AboutWindow::AboutWindow(shell::ThemeManager& theme, const QIcon& appIcon, QWidget* parent)
    : QWidget(parent, Qt::Window), theme_(theme) {
  setWindowTitle(tr("About Corvanthel"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(22, 22, 22, 22);
  outer->setSpacing(16);
  // The window follows the layout's size hint and can't be resized by the user. Its width comes
  // from the divider: 460 - 44 = 416, plus the 22-point margins on both sides.
  outer->setSizeConstraint(QLayout::SetFixedSize);
  auto* header = new QHBoxLayout;
  header->setSpacing(14);
  icon_ = new QLabel(this);
  // Without an application image the header starts with the name.
  if (!appIcon.isNull()) {
    icon_->setPixmap(roundedIcon(appIcon, kIconSize, kIconCornerRadius, devicePixelRatioF()));
    icon_->setFixedSize(kIconSize, kIconSize);
  }
  // A hidden label takes neither room nor spacing in the layout, which lets the name move to the
  // left edge.
  icon_->setVisible(!appIcon.isNull());
  header->addWidget(icon_);
  auto* names = new QVBoxLayout;
  names->setSpacing(3);
  name_ = shell::styledLabel(tr("Corvanthel"), shell::TextStyle::title2, this);
  version_ = shell::styledLabel(applicationVersionText(), shell::TextStyle::callout, this);
  names->addWidget(name_);
  names->addWidget(version_);
  header->addLayout(names);
  header->addStretch(1);
  outer->addLayout(header);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFixedWidth(kWidth - 44);
  outer->addWidget(divider);
  auto* links = new QHBoxLayout;
  links->setSpacing(16);
  website_ = link(this);
  help_ = link(this);
  links->addWidget(website_);
  links->addWidget(help_);
  links->addStretch(1);
  outer->addLayout(links);
  connect(&theme_, &shell::ThemeManager::currentChanged, this, &AboutWindow::applyTheme);
  applyTheme();
}

void AboutWindow::applyTheme() {
  const shell::Palette& p = theme_.palette();
  setPalette(shell::controlPalette(p));
  setAutoFillBackground(true);
  shell::setTextColor(name_, p.textPrimary);
  shell::setTextColor(version_, p.textMuted);
  // Texts, addresses and colour are constants of the application.
  const auto anchor = [&p](const QString& url, const QString& text) {
    // An anchor in rich text doesn't follow the label's text colour, so the accent is written into
    // the markup. A theme change therefore has to set the whole text again.
    return QStringLiteral("<a href=\"%1\" style=\"color: %2;\">%3</a>")
        .arg(url, p.accentLight.name(), text);
  };
  website_->setText(anchor(kWebsite, tr("Website")));
  help_->setText(anchor(kHelp, tr("Help")));
}

}  // namespace corvanthel::settings
