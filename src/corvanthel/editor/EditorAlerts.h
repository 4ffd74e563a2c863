#pragma once
// The two questions an editor asks before it throws typed text away: Discard in the
// editor ("Discard changes?") and closing a tab with unsaved changes ("Discard unsaved
// changes?"). Window-modal and non-blocking; the destructive answer is never the one
// Return gives. The texts are plain functions for the tests.

#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

namespace corvanthel::editor {

QString discardChangesTitle();
QString discardChangesMessage(const QString& fileName);
QString unsavedChangesTitle();
QString unsavedChangesMessage(const QString& fileName);

// "Discard" runs `onDiscard`; "Cancel" does nothing. The alert deletes itself.
QMessageBox* openDiscardChangesAlert(QWidget* over, const QString& fileName,
                                     std::function<void()> onDiscard);
// "Discard" runs `onDiscard`; "Keep Editing" does nothing. The alert deletes itself.
QMessageBox* openUnsavedChangesAlert(QWidget* over, const QString& fileName,
                                     std::function<void()> onDiscard);

}  // namespace corvanthel::editor
