#include "corvanthel/editor/TextFile.h"

#include <QObject>
#include <QStringDecoder>
#include <algorithm>
#include <array>

namespace corvanthel::editor {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Length of the well-formed UTF-8 sequence at `at`, or 0: no overlong forms, no
// surrogates, nothing past U+10FFFF.
std::size_t sequenceLength(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > bytes.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

// The text view makes a paragraph separator (U+2029) and its frame marks (U+FDD0,
// U+FDD1) into line breaks of its own, so a file holding them cannot come back as it was.
bool isUnkeepable(std::string_view bytes, std::size_t at, std::size_t length) {
  if (length != 3) return false;
  const std::string_view s = bytes.substr(at, 3);
  return s == "\xE2\x80\xA9" || s == "\xEF\xB7\x90" || s == "\xEF\xB7\x91";
}

TextFile::Refusal classify(std::string_view bytes) {
  TextFile::Refusal found = TextFile::Refusal::none;
  for (std::size_t at = 0; at < bytes.size();) {
    if (bytes[at] == '\0') return TextFile::Refusal::binary;
    const std::size_t length = sequenceLength(bytes, at);
    if (length == 0) {
      found = TextFile::Refusal::notUTF8;
      ++at;
      continue;
    }
    if (found == TextFile::Refusal::none && isUnkeepable(bytes, at, length))
      found = TextFile::Refusal::unkeepable;
    at += length;
  }
  return found;
}

// Every character as it is, a mark at the start included (the mark of the file itself
// was taken off before).
QString fromUTF8(std::string_view bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  return decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::vector<std::string_view> splitLines(std::string_view joined) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = joined.find('\n', start);
    if (end == std::string_view::npos) {
      out.push_back(joined.substr(start));
      return out;
    }
    out.push_back(joined.substr(start, end - start));
    start = end + 1;
  }
}

LineEnding commonEnding(const std::vector<LineEnding>& endings) {
  std::array<std::size_t, 3> counts{};
  for (LineEnding e : endings) ++counts[static_cast<std::size_t>(e)];
  const auto most = std::max_element(counts.begin(), counts.end());
  if (*most == 0) return LineEnding::lf;
  return static_cast<LineEnding>(most - counts.begin());
}

std::string_view endingBytes(LineEnding ending) {
  switch (ending) {
    case LineEnding::lf:
      return "\n";
    case LineEnding::crlf:
      return "\r\n";
    case LineEnding::cr:
      return "\r";
  }
  return "\n";
}

}  // namespace

TextFile decodeTextFile(std::string_view bytes) {
  TextFile file;
  if (bytes.starts_with(kByteOrderMark)) {
    file.byteOrderMark = true;
    bytes.remove_prefix(kByteOrderMark.size());
  }
  file.refusal = classify(bytes);
  // CR and LF never occur inside a longer UTF-8 sequence, so the breaks are found in the
  // bytes themselves.
  file.lines.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const char c = bytes[at];
    if (c == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') {
      file.endings.push_back(LineEnding::crlf);
      file.lines += '\n';
      ++at;
    } else if (c == '\r' || c == '\n') {
      file.endings.push_back(c == '\r' ? LineEnding::cr : LineEnding::lf);
      file.lines += '\n';
    } else {
      file.lines += c;
    }
  }
  if (file.refusal == TextFile::Refusal::binary) {
    // Shown, never saved: the NULs as replacement characters rather than cut-off text.
    std::string shown = file.lines;
    std::replace(shown.begin(), shown.end(), '\0', '\x1A');
    file.text = fromUTF8(shown).replace(QChar(0x1A), QChar::ReplacementCharacter);
  } else {
    file.text = fromUTF8(file.lines);
  }
  return file;
}

std::string encodeTextFile(const TextFile& file, const QString& edited) {
  const QByteArray editedBytes = edited.toUtf8();
  const std::string_view editedView(editedBytes.constData(),
                                    static_cast<std::size_t>(editedBytes.size()));
  const auto oldLines = splitLines(file.lines);
  const auto newLines = splitLines(editedView);
  const std::size_t n = oldLines.size() - 1;  // breaks of the file
  const std::size_t m = newLines.size() - 1;  // breaks of the edited text
  const LineEnding fallback = commonEnding(file.endings);

  // The lines before the first change and after the last one are the file's own.
  std::size_t prefix = 0;
  while (prefix <= std::min(n, m) && oldLines[prefix] == newLines[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix + prefix <= std::min(n, m) && oldLines[n - suffix] == newLines[m - suffix])
    ++suffix;

  // The break after old line `i`, when it had one.
  const auto oldEnding = [&](std::size_t i) -> std::optional<LineEnding> {
    if (i < n && i < file.endings.size()) return file.endings[i];
    return std::nullopt;
  };
  const auto breakAfter = [&](std::size_t j) -> LineEnding {
    if (j < prefix) return oldEnding(j).value_or(fallback);
    if (j + suffix > m) return oldEnding(j + n - m).value_or(fallback);
    // Inside the changed stretch: the line it took the place of, else the last break
    // of the old stretch, else the break before the stretch.
    const bool oldStretch = prefix + suffix <= n;  // old lines [prefix, n - suffix]
    if (oldStretch && j <= n - suffix) {
      if (auto e = oldEnding(j)) return *e;
    }
    if (oldStretch) {
      for (std::size_t k = n - suffix + 1; k-- > prefix;) {
        if (auto e = oldEnding(k)) return *e;
      }
    }
    if (prefix > 0) {
      if (auto e = oldEnding(prefix - 1)) return *e;
    }
    return fallback;
  };

  std::string out;
  out.reserve(editedView.size() + (file.byteOrderMark ? 3 : 0) + m);
  if (file.byteOrderMark) out += kByteOrderMark;
  for (std::size_t j = 0; j <= m; ++j) {
    out += newLines[j];
    if (j < m) out += endingBytes(breakAfter(j));
  }
  return out;
}

std::optional<QString> refusalText(TextFile::Refusal refusal) {
  switch (refusal) {
    case TextFile::Refusal::none:
      return std::nullopt;
    case TextFile::Refusal::notUTF8:
      return QObject::tr(
          "This file isn't valid UTF-8 text, so it opens read-only: saving it here would "
          "change bytes you didn't edit.");
    case TextFile::Refusal::binary:
      return QObject::tr(
          "This file looks binary (it holds NUL bytes), so it opens read-only and can't be "
          "saved here.");
    case TextFile::Refusal::unkeepable:
      return QObject::tr(
          "This file holds paragraph separators the editor can't keep as they are, so it "
          "opens read-only.");
  }
  return std::nullopt;
}

}  // namespace corvanthel::editor
