#pragma once
// The confirmation shown before a host, vault or group is deleted: a window-modal alert
// with "Delete" (destructive, never the default) and "Cancel".

#include <QString>

class QMessageBox;
class QWidget;

namespace corvanthel::sidebar {

QMessageBox* makeDeleteConfirmation(const QString& title, const QString& message, QWidget* parent);
// The alert's "Delete" button was the one pressed.
bool deleteChosen(const QMessageBox& box);

}  // namespace corvanthel::sidebar
