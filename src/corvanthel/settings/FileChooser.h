#pragma once
// How a sheet asks where to save or what to open: a file dialog of its own, shown
// window-modal without a nested event loop, or - in tests - a function that answers.

#include <QString>
#include <functional>

class QWidget;

namespace corvanthel::settings {

// Answers with the chosen path, or an empty text when the user cancelled.
using FileChooser = std::function<void(QWidget* over, const QString& suggestedName,
                                       std::function<void(const QString& path)> chosen)>;

// Save and open dialogs for export files (".corvanthel").
FileChooser exportFileSaver();
FileChooser exportFileOpener();

}  // namespace corvanthel::settings
