// The end of an inline rename and the check of a typed name, without a window.
#include <gtest/gtest.h>

#include "corvanthel/file-pane/NameCheck.h"
#include "corvanthel/file-pane/RenameEdit.h"

namespace {

using namespace corvanthel::file_pane;
using Kind = RenameOutcome::Kind;

// Checks which typed names are turned down and with what text, and what committing an inline
// rename comes to. The name cases call typedNameProblem with a byte limit and compare the optional
// text it returns. The commit cases call commitRename, whose refusals must carry the same
// name_texts. Table rows hold their own input and expected result, so a new case is usually just a
// new row.
struct NameCase {
  // Read with QString::fromUtf8, which stops at the first NUL here, so a name holding one can't be
  // a row and has its own test.
  const char* typed;
  // The exact text expected, or nullopt when the name is accepted.
  std::optional<QString> problem;
};

class TypedNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(TypedNames, AreRefusedForTheirReason) {
  EXPECT_EQ(typedNameProblem(QString::fromUtf8(GetParam().typed), kFileSystemNameBytes),
            GetParam().problem)
      << GetParam().typed;
}

// Dots are refused only as the whole name: "..report" and "..." pass, while "../etc" fails for its
// slash. DEL and U+0085 count as control characters too.
INSTANTIATE_TEST_SUITE_P(
    Names, TypedNames,
    ::testing::Values(NameCase{"report.pdf", std::nullopt}, NameCase{"..report", std::nullopt},
                      NameCase{"...", std::nullopt},
                      NameCase{"r\u00e9sum\u00e9 \U0001F600", std::nullopt},
                      NameCase{".", name_texts::kDots}, NameCase{"..", name_texts::kDots},
                      NameCase{"a/b", name_texts::kSlash}, NameCase{"../etc", name_texts::kSlash},
                      NameCase{"/", name_texts::kSlash}, NameCase{"a\nb", name_texts::kControl},
                      NameCase{"tab\tinside", name_texts::kControl},
                      NameCase{"esc\x1b[31m", name_texts::kControl},
                      NameCase{"del\x7f", name_texts::kControl},
                      NameCase{"c1\u0085", name_texts::kControl}));

TEST(TypedNames, ANulIsRefused) {
  // Joined as a QChar, the NUL stays inside a string of length 3.
  const QString withNul = QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b");
  EXPECT_EQ(typedNameProblem(withNul, kFileSystemNameBytes), name_texts::kControl);
}

// The limit counts the bytes a name has on disk, not its characters: 127 two-byte letters
// and one more byte fit, one more letter does not.
TEST(TypedNames, AreRefusedPastTheBytesOneNameHolds) {
  const QString ascii255(255, QLatin1Char('a'));
  EXPECT_EQ(typedNameProblem(ascii255, kFileSystemNameBytes), std::nullopt);
  // 255 + 3 = 258; tooLong takes the limit first, then the name's own size.
  EXPECT_EQ(typedNameProblem(ascii255 + QStringLiteral("bcd"), kFileSystemNameBytes),
            name_texts::tooLong(255, 258));
  const QString accents(127, QChar(u'\u00e9'));
  // 127 * 2 + 1 = 255, exactly the limit.
  EXPECT_EQ(typedNameProblem(accents + QLatin1Char('x'), kFileSystemNameBytes), std::nullopt);
  EXPECT_EQ(typedNameProblem(accents + QChar(u'\u00e9'), kFileSystemNameBytes),
            name_texts::tooLong(255, 256));
  // Spells the text out once, since the checks above compare tooLong with itself and would pass
  // with any wording.
  EXPECT_EQ(name_texts::tooLong(255, 258),
            QStringLiteral("A name can\u2019t be longer than 255 bytes; this one has 258."));
  // An object store takes it; its keys are limited only as a whole.
  EXPECT_EQ(typedNameProblem(ascii255 + QStringLiteral("bcd"), std::nullopt), std::nullopt);
}

TEST(TypedNames, TheLimitIsAFileSystemsOnly) {
  corvanthel::file_transfer::ProviderCapabilities disk;
  EXPECT_EQ(nameByteLimit(disk), kFileSystemNameBytes);
  corvanthel::file_transfer::ProviderCapabilities store;
  // The only difference from the default capabilities, so this flag alone must lift the limit.
  store.hasRealDirectories = false;
  EXPECT_EQ(nameByteLimit(store), std::nullopt);
}

struct CommitCase {
  const char* what;
  std::optional<std::string> renaming;
  const char* typed;
  // In the rows, the name is filled only for renamed and the text only for refused.
  RenameOutcome outcome;
};

class RenameCommits : public ::testing::TestWithParam<CommitCase> {};

TEST_P(RenameCommits, EndAsTheyShould) {
  const auto& c = GetParam();
  EXPECT_EQ(commitRename(c.renaming, "/d/old.txt", "old.txt", QString::fromUtf8(c.typed),
                         kFileSystemNameBytes),
            c.outcome)
      << c.what;
}

const std::optional<std::string> kThisRow = "/d/old.txt";

// Trimming comes before the checks, so " .. " is refused as ".." and "  old.txt " counts as
// unchanged. A line break is not trimmed and is refused as a control character. The long name is 3
// * 70 + 48 = 258 bytes. The last two rows expect a default outcome although "new.txt" is valid,
// because the committed row is not the one being renamed.
INSTANTIATE_TEST_SUITE_P(
    Commits, RenameCommits,
    ::testing::Values(
        CommitCase{"a new name renames", kThisRow, "new.txt", {Kind::renamed, "new.txt", {}}},
        CommitCase{"spaces and tabs are trimmed",
                   kThisRow,
                   " \tnew.txt\u00a0 ",
                   {Kind::renamed, "new.txt", {}}},
        CommitCase{
            "the old name with spaces asks nothing", kThisRow, "  old.txt ", {Kind::ended, {}, {}}},
        CommitCase{"an empty name asks nothing", kThisRow, "", {Kind::ended, {}, {}}},
        CommitCase{"spaces only ask nothing", kThisRow, "   ", {Kind::ended, {}, {}}},
        CommitCase{
            "a slash is refused", kThisRow, "../old.txt", {Kind::refused, {}, name_texts::kSlash}},
        CommitCase{"dot-dot is refused", kThisRow, " .. ", {Kind::refused, {}, name_texts::kDots}},
        CommitCase{"a trailing line break is kept and refused",
                   kThisRow,
                   "new.txt\n",
                   {Kind::refused, {}, name_texts::kControl}},
        CommitCase{"a name longer than the disk holds is refused",
                   kThisRow,
                   "0123456789012345678901234567890123456789012345678901234567890123456789"
                   "0123456789012345678901234567890123456789012345678901234567890123456789"
                   "0123456789012345678901234567890123456789012345678901234567890123456789"
                   "012345678901234567890123456789012345678901234567",
                   {Kind::refused, {}, name_texts::tooLong(255, 258)}},
        CommitCase{"no rename under way", std::nullopt, "new.txt", {}},
        CommitCase{"another row is being renamed", std::string("/d/other"), "new.txt", {}}));

}  // namespace
