/*
 * A typed name is trimmed by trimmedTypedName and judged by typedNameProblem, which answers with
 * the first rule broken: dots, slash, control characters, then length.
 */
#include "corvanthel/file-pane/NameCheck.h"

#include <QList>

namespace corvanthel::file_pane {

namespace {

// The upper range takes in DEL and 0x80 to 0x9F; the no-break space at 0xA0 passes.
bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

bool isTrimmed(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

}  // namespace

std::optional<std::size_t> nameByteLimit(const file_transfer::ProviderCapabilities& capabilities) {
  if (!capabilities.hasRealDirectories) return std::nullopt;
  return kFileSystemNameBytes;
}

std::optional<QString> typedNameProblem(const QString& name, std::optional<std::size_t> maxBytes) {
  if (name == QLatin1String(".") || name == QLatin1String("..")) return name_texts::kDots;
  if (name.contains(QLatin1Char('/'))) return name_texts::kSlash;
  for (const char32_t c : name.toUcs4()) {
    if (isControl(c)) return name_texts::kControl;
  }
  // The limit counts UTF-8 bytes, not characters: 128 letters of two bytes each make 256 and break
  // a limit of 255.
  const auto bytes = static_cast<std::size_t>(name.toUtf8().size());
  if (maxBytes && bytes > *maxBytes) return name_texts::tooLong(*maxBytes, bytes);
  return std::nullopt;
}

QString name_texts::tooLong(std::size_t maxBytes, std::size_t bytes) {
  return QStringLiteral("A name can\u2019t be longer than %1 bytes; this one has %2.")
      .arg(maxBytes)
      .arg(bytes);
}

QString trimmedTypedName(const QString& typed) {
  // A name of blanks alone ends with begin equal to end and gives an empty string.
  qsizetype begin = 0;
  qsizetype end = typed.size();
  while (begin < end && isTrimmed(typed[begin])) ++begin;
  while (end > begin && isTrimmed(typed[end - 1])) --end;
  return typed.mid(begin, end - begin);
}

}  // namespace corvanthel::file_pane
