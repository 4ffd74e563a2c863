#include "corvanthel/file-pane/NameCheck.h"

#include <QList>

namespace corvanthel::file_pane {

namespace {

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

bool isTrimmed(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

}  // namespace

std::optional<QString> typedNameProblem(const QString& name) {
  if (name == QLatin1String(".") || name == QLatin1String("..")) return name_texts::kDots;
  if (name.contains(QLatin1Char('/'))) return name_texts::kSlash;
  for (const char32_t c : name.toUcs4()) {
    if (isControl(c)) return name_texts::kControl;
  }
  return std::nullopt;
}

QString trimmedTypedName(const QString& typed) {
  qsizetype begin = 0;
  qsizetype end = typed.size();
  while (begin < end && isTrimmed(typed[begin])) ++begin;
  while (end > begin && isTrimmed(typed[end - 1])) --end;
  return typed.mid(begin, end - begin);
}

}  // namespace corvanthel::file_pane
