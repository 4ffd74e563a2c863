#pragma once
// The About window: the application's icon (when it has one), name and version, and
// links to its web page and help page. One window; asking again raises it.

#include <QIcon>
#include <QWidget>
#include <optional>

class QLabel;

namespace corvanthel::shell {
class ThemeManager;
}  // namespace corvanthel::shell

namespace corvanthel::settings {

class AboutWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 460;
  static inline const QString kWebsite = QStringLiteral("https://corvanthel.example/");
  static inline const QString kHelp = QStringLiteral("https://corvanthel.example/help/");

  static constexpr int kIconSize = 64;
  static constexpr int kIconCornerRadius = 12;

  // With the application's own image ("AppIcon") unless given another; a null icon shows
  // none.
  explicit AboutWindow(shell::ThemeManager& theme, QWidget* parent = nullptr);
  AboutWindow(shell::ThemeManager& theme, const QIcon& appIcon, QWidget* parent = nullptr);

  // "Version " + short version + " (" + build + ")"; each falls back on its own, to
  // "1.0" and "1".
  static QString versionText(const std::optional<QString>& shortVersion,
                             const std::optional<QString>& build);
  // The running application's line: its version and the "buildNumber" property of the
  // application object, when they are texts.
  static QString applicationVersionText();

  QLabel* iconLabel() const { return icon_; }
  QLabel* nameLabel() const { return name_; }
  QLabel* versionLabel() const { return version_; }
  QLabel* websiteLink() const { return website_; }
  QLabel* helpLink() const { return help_; }

 private:
  void applyTheme();

  shell::ThemeManager& theme_;
  QLabel* icon_;
  QLabel* name_;
  QLabel* version_;
  QLabel* website_;
  QLabel* help_;
};

}  // namespace corvanthel::settings
