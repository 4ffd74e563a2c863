/*
 * Builds the strings behind three sidebar operations: naming a duplicate, committing a rename and
 * confirming a deletion. The functions keep no state between calls apart from one compiled
 * pattern.
 */
#include "corvanthel/sidebar/SidebarTexts.h"

#include <QRegularExpression>
#include <algorithm>

namespace corvanthel::sidebar {

namespace {

bool taken(const std::vector<std::string>& labels, const std::string& candidate) {
  return std::find(labels.begin(), labels.end(), candidate) != labels.end();
}

// Tab is a control character, not a space separator, so it is tested by itself. Line breaks match
// neither test, while a no-break space matches the second.
bool isTrimmedSpace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QString plural(std::int64_t n) { return n == 1 ? QString() : QStringLiteral("s"); }

}  // namespace

std::string duplicateLabel(const std::string& label, const std::vector<std::string>& takenLabels) {
  static const QRegularExpression suffix(QStringLiteral("\\s+copy(\\s+\\d+)?$"),
                                         QRegularExpression::UseUnicodePropertiesOption);
  const QString text = QString::fromStdString(label);
  const QRegularExpressionMatch match = suffix.match(text);
  // Only one suffix is cut: "web copy 7" gives "web", but "web copy copy" gives "web copy".
  // Without a match the label's own bytes are used, not the text converted to UTF-16 and back.
  const std::string base =
      match.hasMatch() ? text.left(match.capturedStart()).toStdString() : label;
  std::string candidate = base + " copy";
  // The list is finite and each n gives a new name, so the search ends. With "web copy" and "web
  // copy 2" taken, n reaches 3.
  for (int n = 2; taken(takenLabels, candidate); ++n)
    candidate = base + " copy " + std::to_string(n);
  return candidate;
}

QString trimmedName(const QString& typed) {
  qsizetype begin = 0;
  qsizetype end = typed.size();
  while (begin < end && isTrimmedSpace(typed[begin])) ++begin;
  while (end > begin && isTrimmedSpace(typed[end - 1])) --end;
  return typed.mid(begin, end - begin);
}

QString hostDeleteMessage(const std::string& label) {
  return QStringLiteral("\u201C%1\u201D will be removed from this vault. This can't be undone.")
      .arg(QString::fromStdString(label));
}

QString vaultDeleteMessage(const std::string& name, std::int64_t hosts, std::int64_t groups) {
  // One arg call fills all the places in a single pass, so a vault whose name contains "%2" keeps
  // it as text. Zero takes the plural: "0 hosts".
  return QStringLiteral(
             "\u201C%1\u201D and everything inside it \u2014 %2 host%3 and %4 group%5 \u2014 will "
             "be "
             "permanently deleted. This can't be undone.")
      .arg(QString::fromStdString(name), QString::number(hosts), plural(hosts),
           QString::number(groups), plural(groups));
}

QString groupDeleteMessage(const std::string& name) {
  return QStringLiteral(
             "\"%1\" will be removed. Its subgroups are deleted and its hosts move to the vault "
             "root. Hosts are not deleted.")
      .arg(QString::fromStdString(name));
}

}  // namespace corvanthel::sidebar
