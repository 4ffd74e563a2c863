#pragma once
// A text file as the editor holds it: the text shown (every line break a "\n", a leading
// byte order mark left out) and what that text alone does not say about the bytes - the
// mark, and each break's own ending - so that saving gives back the same bytes for every
// line the user left alone. A file whose bytes cannot come back that way (not UTF-8,
// binary, characters the text view turns into breaks) is shown but may not be saved.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanthel::editor {

enum class LineEnding : std::uint8_t { lf, crlf, cr };

struct TextFile {
  enum class Refusal { none, notUTF8, binary, unkeepable };

  QString text;                     // what the editor shows
  bool byteOrderMark = false;       // the bytes began with EF BB BF
  std::vector<LineEnding> endings;  // one per break of `text`, in order
  Refusal refusal = Refusal::none;  // why it may not be saved
  std::string lines;                // `text` as UTF-8, for matching edited lines

  bool canBeSaved() const { return refusal == Refusal::none; }
};

// The file's bytes as the editor holds them; never fails.
TextFile decodeTextFile(std::string_view bytes);

// The bytes of the edited text: each line matched to an unchanged line of the file
// keeps that line's ending, a changed line the ending of the line it replaces, a new
// line the nearest one's (the file's most common ending when there is none); the mark
// stays as it was. The file's own text gives back its bytes exactly.
std::string encodeTextFile(const TextFile& file, const QString& edited);

// The sentence a read-only file shows about why it cannot be saved; none when it can.
std::optional<QString> refusalText(TextFile::Refusal refusal);

}  // namespace corvanthel::editor
