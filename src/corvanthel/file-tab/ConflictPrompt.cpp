/*
 * Builds the wording of the file-exists question from the name and the link flag, and keeps the
 * first real answer, sent out with the apply-to-all flag as it stands at that moment.
 */
#include "corvanthel/file-tab/ConflictPrompt.h"

namespace corvanthel::file_tab {

ConflictPrompt::ConflictPrompt(QString fileName, bool isLink, QObject* parent)
    : QObject(parent), fileName_(std::move(fileName)), isLink_(isLink) {}

QString ConflictPrompt::headline() const {
  const QString exists = QStringLiteral("\u201C") + fileName_ + QStringLiteral("\u201D already exists");
  return isLink_ ? exists + QStringLiteral(" as a symbolic link") : exists;
}

QString ConflictPrompt::detail() const {
  if (isLink_) {
    return QStringLiteral(
        "Choose what to do with the incoming file. Overwrite replaces the link itself; the "
        "file it points to is left as it is.");
  }
  return QStringLiteral("Choose what to do with the incoming file.");
}

void ConflictPrompt::answer(ConflictPolicy policy) {
  if (answer_ || policy == ConflictPolicy::ask) return;
  // Stored before the signal, so a slot that calls answer() again returns early.
  answer_ = policy;
  emit answeredWith(policy, applyToAll_);
}

}  // namespace corvanthel::file_tab
