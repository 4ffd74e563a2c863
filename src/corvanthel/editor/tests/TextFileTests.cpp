// The codec between a file's bytes and the editor's text: every file comes back byte for
// byte, an edited line changes only that line, and files that could not come back are
// refused with their reason.
#include <gtest/gtest.h>

#include <QStringList>

#include "corvanthel/editor/TextFile.h"
#include "corvanthel/editor/tests/TextFileCases.h"

namespace corvanthel::editor {
namespace {

std::vector<std::string> linesWithEndings(const std::string& bytes) {
  std::vector<std::string> out;
  std::string line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    line += bytes[i];
    const bool crlf = bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n';
    if (crlf) continue;
    if (bytes[i] == '\n' || bytes[i] == '\r') {
      out.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

std::string endingOf(const std::string& line) {
  const std::size_t at = line.find_first_of("\r\n");
  return at == std::string::npos ? std::string() : line.substr(at);
}

// The shown text with line `index` (0-based) given other content.
QString withLineReplaced(const QString& text, int index, const QString& content) {
  QStringList lines = text.split(QLatin1Char('\n'));
  lines[index] = content;
  return lines.join(QLatin1Char('\n'));
}

TEST(TextFile, EveryFileComesBackByteForByteWhenUnedited) {
  for (const auto& c : testing::fidelityCases()) {
    const TextFile file = decodeTextFile(c.bytes);
    EXPECT_TRUE(file.canBeSaved()) << c.name;
    EXPECT_FALSE(file.text.contains(QLatin1Char('\r'))) << c.name;
    EXPECT_EQ(encodeTextFile(file, file.text), c.bytes) << c.name;
  }
}

TEST(TextFile, TheTextShowsEveryBreakAsNewlineAndLeavesTheMarkOut) {
  const TextFile file = decodeTextFile(
      "\xEF\xBB\xBF"
      "a\r\nb\rc\n");
  EXPECT_TRUE(file.byteOrderMark);
  EXPECT_EQ(file.text, QStringLiteral("a\nb\nc\n"));
  EXPECT_EQ(file.endings,
            (std::vector<LineEnding>{LineEnding::crlf, LineEnding::cr, LineEnding::lf}));
}

TEST(TextFile, AnEditedLineIsTheOnlyLineThatChanges) {
  for (const auto& c : testing::fidelityCases()) {
    const TextFile file = decodeTextFile(c.bytes);
    const auto before = linesWithEndings(c.bytes);
    if (before.size() < 2) continue;
    const std::string out = encodeTextFile(file, withLineReplaced(file.text, 1, "EDITED"));
    const auto after = linesWithEndings(out);
    ASSERT_EQ(after.size(), before.size()) << c.name;
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (i == 1) {
        EXPECT_TRUE(after[i].starts_with("EDITED")) << c.name;
        // The edited line keeps its own ending.
        EXPECT_EQ(after[i].substr(6), endingOf(before[i])) << c.name;
      } else {
        EXPECT_EQ(after[i], before[i]) << c.name << " line " << i;
      }
    }
  }
}

TEST(TextFile, InsertedAndRemovedLinesLeaveTheOtherLinesAlone) {
  const std::string bytes = "one\r\ntwo\nthree\rfour\r\n";
  const TextFile file = decodeTextFile(bytes);
  // A line added after "two" takes the ending of the line it follows in the file.
  EXPECT_EQ(encodeTextFile(file, QStringLiteral("one\ntwo\nnew\nthree\nfour\n")),
            "one\r\ntwo\nnew\nthree\rfour\r\n");
  // A line removed takes its break with it.
  EXPECT_EQ(encodeTextFile(file, QStringLiteral("one\nthree\nfour\n")), "one\r\nthree\rfour\r\n");
  // Lines appended to a file without a final newline get its common ending.
  const TextFile open = decodeTextFile("a\r\nb\r\nc");
  EXPECT_EQ(encodeTextFile(open, QStringLiteral("a\nb\nc\nd")), "a\r\nb\r\nc\r\nd");
  // Removing the final newline is kept as typed.
  EXPECT_EQ(encodeTextFile(open, QStringLiteral("a\nb")), "a\r\nb");
}

TEST(TextFile, FilesThatCouldNotComeBackAreRefusedWithTheirReason) {
  struct Case {
    const char* name;
    std::string bytes;
    TextFile::Refusal refusal;
  } cases[] = {
      {"latin-1", "caf\xE9\n", TextFile::Refusal::notUTF8},
      {"truncated sequence", "ok \xE2\x82", TextFile::Refusal::notUTF8},
      {"overlong slash", "\xC0\xAF", TextFile::Refusal::notUTF8},
      {"encoded surrogate", "\xED\xA0\x80", TextFile::Refusal::notUTF8},
      {"past U+10FFFF", "\xF4\x90\x80\x80", TextFile::Refusal::notUTF8},
      {"nul bytes", std::string("PK\x03\x04\0\0\x14\0", 8), TextFile::Refusal::binary},
      {"paragraph separator",
       "a\xE2\x80\xA9"
       "b",
       TextFile::Refusal::unkeepable},
  };
  for (const auto& c : cases) {
    const TextFile file = decodeTextFile(c.bytes);
    EXPECT_EQ(file.refusal, c.refusal) << c.name;
    EXPECT_FALSE(file.canBeSaved()) << c.name;
    EXPECT_TRUE(refusalText(file.refusal).has_value()) << c.name;
  }
  EXPECT_FALSE(refusalText(TextFile::Refusal::none));
  // Shown with replacement characters, never with a cut-off text.
  EXPECT_EQ(decodeTextFile(std::string("a\0b", 3)).text, QStringLiteral("a\uFFFDb"));
}

}  // namespace
}  // namespace corvanthel::editor
