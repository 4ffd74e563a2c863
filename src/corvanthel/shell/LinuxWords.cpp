/*
 * Replaces the table's phrases row by row, each row working on the text the earlier ones left.
 */
#include "corvanthel/shell/LinuxWords.h"

namespace corvanthel::shell {

QString linuxWords(const QString& text) {
  QString out = text;
  for (const auto& w : kLinuxWords) {
    const QString from = QString::fromUtf8(w.from);
    const QString to = QString::fromUtf8(w.to);
    qsizetype at = 0;
    while ((at = out.indexOf(from, at)) >= 0) {
      QString replacement = to;
      // "Done. Touch ID works" becomes "Done. Fingerprint works".
      const bool sentenceStart =
          at == 0 || (at >= 2 && out[at - 1] == u' ' &&
                      (out[at - 2] == u'.' || out[at - 2] == u'!' || out[at - 2] == u'?'));
      if (sentenceStart && !replacement.isEmpty()) {
        replacement[0] = replacement[0].toUpper();
      }
      out.replace(at, from.size(), replacement);
      // Skips the inserted words, so a replacement containing its own phrase cannot loop forever.
      at += replacement.size();
    }
  }
  return out;
}

}  // namespace corvanthel::shell
