#include "corvanthel/file-tab/ConflictPrompt.h"

namespace corvanthel::file_tab {

ConflictPrompt::ConflictPrompt(QString fileName, QObject* parent)
    : QObject(parent), fileName_(std::move(fileName)) {}

QString ConflictPrompt::headline() const {
  return QStringLiteral("\u201C") + fileName_ + QStringLiteral("\u201D already exists");
}

void ConflictPrompt::answer(ConflictPolicy policy) {
  if (answer_ || policy == ConflictPolicy::ask) return;
  answer_ = policy;
  emit answeredWith(policy, applyToAll_);
}

}  // namespace corvanthel::file_tab
