/*
 * Builds the two file choosers from one function that differs only by accept mode. Calling a
 * chooser creates a fresh dialog over the given widget and returns at once; the answer arrives
 * later through the callback.
 */
#include "corvanthel/settings/FileChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>

namespace corvanthel::settings {
namespace {

const QString kFilter = QStringLiteral("Corvanthel export (*.corvanthel)");

FileChooser dialog(QFileDialog::AcceptMode mode) {
  return [mode](QWidget* over, const QString& suggestedName,
                std::function<void(const QString&)> chosen) {
    auto* panel = new QFileDialog(over);
    // The dialog frees itself on closing, so nothing here keeps or deletes the pointer.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAcceptMode(mode);
    panel->setNameFilter(kFilter);
    panel->setWindowModality(Qt::WindowModal);
    // Qt's own panel, which draws in the theme's colours; a desktop's panel draws in the
    // desktop's.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    if (mode == QFileDialog::AcceptSave) {
      // A name typed without a suffix gets this one: "vault" is saved as "vault.corvanthel".
      panel->setDefaultSuffix(QStringLiteral("corvanthel"));
      panel->setDirectory(QDir::home());
      panel->selectFile(suggestedName);
    } else {
      panel->setFileMode(QFileDialog::ExistingFile);
    }
    // Exactly one answer, whichever way the panel ends.
    auto answered = std::make_shared<bool>(false);
    // Accepting sets the shared flag, so the finished signal that follows stays silent. Cancelling
    // emits finished alone, which then answers with the empty path.
    QObject::connect(panel, &QFileDialog::fileSelected, panel,
                     [chosen, answered](const QString& path) {
                       *answered = true;
                       chosen(path);
                     });
    QObject::connect(panel, &QFileDialog::finished, panel, [chosen, answered](int) {
      if (!*answered) {
        *answered = true;
        chosen(QString());
      }
    });
    panel->open();
  };
}

}  // namespace

FileChooser exportFileSaver() { return dialog(QFileDialog::AcceptSave); }
FileChooser exportFileOpener() { return dialog(QFileDialog::AcceptOpen); }

}  // namespace corvanthel::settings
