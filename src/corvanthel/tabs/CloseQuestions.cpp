#include "corvanthel/tabs/CloseQuestions.h"

#include <QObject>
#include <QStringList>

namespace corvanthel::tabs {

namespace {

QString plural(qsizetype n) { return n == 1 ? QString() : QStringLiteral("s"); }

}  // namespace

// Cancelling running transfers is destructive, so Return keeps the tab open instead of
// closing it.
CloseQuestionText transfersQuestion(int pendingTransfers) {
  return {QObject::tr("Cancel transfers?"),
          QObject::tr("This SFTP tab has %1 transfer%2 in progress. Closing it will disconnect "
                      "and cancel them.")
              .arg(pendingTransfers)
              .arg(plural(pendingTransfers)),
          {{QObject::tr("Close Tab"), CloseAnswer::closeTab, ButtonRole::destructive},
           {QObject::tr("Keep Open"), CloseAnswer::keepOpen, ButtonRole::cancel, true}}};
}

// Save comes first, so closing never has to cost the text; as in the group's question,
// Return presses nothing.
CloseQuestionText unsavedEditorQuestion(const QString& fileName) {
  return {QObject::tr("Discard unsaved changes?"),
          QObject::tr("“%1” has unsaved changes that will be lost.").arg(fileName),
          {{QObject::tr("Save"), CloseAnswer::save, ButtonRole::plain},
           {QObject::tr("Discard"), CloseAnswer::discard, ButtonRole::destructive},
           {QObject::tr("Keep Editing"), CloseAnswer::keepEditing, ButtonRole::cancel}}};
}

// The verb stays plural for a single file, as the other messages of the window have it.
CloseQuestionText unsavedGroupQuestion(const std::vector<QString>& fileNames) {
  const auto n = static_cast<qsizetype>(fileNames.size());
  QStringList names;
  for (const QString& name : fileNames) names << name;
  return {QObject::tr("Unsaved changes"),
          QObject::tr("%1 file%2 have unsaved changes: %3")
              .arg(n)
              .arg(plural(n))
              .arg(names.join(QStringLiteral(", "))),
          {{QObject::tr("Save All"), CloseAnswer::saveAll, ButtonRole::plain},
           {QObject::tr("Discard All"), CloseAnswer::discardAll, ButtonRole::destructive},
           {QObject::tr("Cancel"), CloseAnswer::cancel, ButtonRole::cancel}}};
}

}  // namespace corvanthel::tabs
