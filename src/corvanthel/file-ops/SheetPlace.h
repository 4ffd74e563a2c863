#pragma once
// The line under a pane sheet's heading that names where it acts: the folder a new folder
// or file goes into, or the entry whose permissions change, and the pane's side (the
// local disk or the saved host). Plain text, cut in the middle to the sheet's width, the
// whole text in its tooltip.

#include <QString>
#include <string_view>

class QLabel;
class QWidget;

namespace corvanthel::shell {
struct Palette;
}

namespace corvanthel::file_ops {

// "In /srv/www on web-1".
QString createsInText(std::string_view folder, const QString& side);
// "/etc/nginx/nginx.conf on web-1".
QString actsOnText(std::string_view path, const QString& side);

QLabel* sheetPlaceLine(const QString& text, int width, const shell::Palette& palette,
                       QWidget* parent);

}  // namespace corvanthel::file_ops
