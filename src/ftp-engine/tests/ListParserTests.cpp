/*
 * Checks that directory listings in two formats, machine-readable fact lines and Unix `ls`-style
 * lines, turn into the expected entries. Each test feeds literal text to `parseMLSD` or
 * `parseList` and compares the resulting `FTPEntry` values. Dates without a year depend on the
 * current time, so tests that expect exact dates for them pass in a fixed now. Unusable lines must
 * vanish from the result, while a bad size, mode or date costs only that field and the entry
 * stays.
 */
#include "ftp-engine/FTPListParser.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;
using corvanthel::ftp_engine::FTPEntry;
using corvanthel::ftp_engine::FTPListParser::parseList;
using corvanthel::ftp_engine::FTPListParser::parseMLSD;

// The listings' "now": Dec 18 2026, 06:00 UTC.
const system_clock::time_point kNow = sys_days(2026y / December / 18) + 6h;

// Empty unless there is exactly one entry, so a dropped line and a surplus one both show up as a
// missing value.
std::optional<FTPEntry> only(const std::vector<FTPEntry>& entries) {
  if (entries.size() != 1) return std::nullopt;
  return entries.front();
}

TEST(ParseMLSD, ReadsTheFactsOfEachLine) {
  const auto docs = only(parseMLSD("type=dir;modify=20240102030405; docs\r\n"));
  ASSERT_TRUE(docs);
  EXPECT_EQ(docs->name, "docs");
  EXPECT_TRUE(docs->isDirectory);
  EXPECT_EQ(docs->modified, sys_days(2024y / January / 2) + 3h + 4min + 5s);
  EXPECT_EQ(docs->size, 0u);
  EXPECT_FALSE(docs->permissions);

  struct Case {
    std::string line;
    std::string name;
    bool dir, link;
    uint64_t size;
    std::optional<uint16_t> permissions;
  };
  // The facts end at the first space and the rest is the name, spaces included, so "x=a b;size=3;
  // f" is named "b;size=3; f" and has no size. `size` wins over `sizd` when both are given. Modes
  // are octal: 0755 is 7*64 + 5*8 + 5 = 493, while 0758 has a digit outside octal and gives no
  // permissions. The twenty-digit size exceeds 64 bits and becomes 0.
  const Case cases[] = {
      {"type=OS.unix=symlink;size=7; link", "link", false, true, 7, {}},
      {"type=file;size=10;sizd=20; f", "f", false, false, 10, {}},
      {"type=file;sizd=20; f", "f", false, false, 20, {}},
      {"type=file;size=12a; f", "f", false, false, 0, {}},
      {"type=file;size=+5; f", "f", false, false, 5, {}},
      {"type=file;size=99999999999999999999; f", "f", false, false, 0, {}},
      {"type=file;UNIX.mode=0755; f", "f", false, false, 0, 493},
      {"type=file;unix.mode=100644; f", "f", false, false, 0, 0100644},
      {"type=file;unix.mode=0758; f", "f", false, false, 0, {}},
      {" bare name", "bare name", false, false, 0, {}},
      {"type=file;  two  spaces ", " two  spaces ", false, false, 0, {}},
      {"type=file;x=a b;size=3; f", "b;size=3; f", false, false, 0, {}},
      {"=type=dir; leading", "leading", true, false, 0, {}},
      {"type=;size=4; empty-type", "empty-type", false, false, 4, {}},
  };
  for (const auto& c : cases) {
    const auto entry = only(parseMLSD(c.line));
    ASSERT_TRUE(entry) << c.line;
    EXPECT_EQ(entry->name, c.name) << c.line;
    EXPECT_EQ(entry->isDirectory, c.dir) << c.line;
    EXPECT_EQ(entry->isSymlink, c.link) << c.line;
    EXPECT_EQ(entry->size, c.size) << c.line;
    EXPECT_EQ(entry->permissions, c.permissions) << c.line;
  }
}

TEST(ParseMLSD, SkipsTheFolderItselfItsParentAndUnreadableLines) {
  // Type values match in any letter case. The last two lines have no space, hence no name.
  EXPECT_TRUE(parseMLSD("type=CDir; .\r\ntype=pDIR; ..\nnospace\r\ntype=file;\r\n").empty());
}

TEST(ParseMLSD, ReadsModifyTimesStrictly) {
  // Dereferences the result directly, so it relies on the line giving an entry even when its time
  // is unreadable.
  const auto at = [](const std::string& value) { return only(parseMLSD("modify=" + value + "; f"))->modified; };
  EXPECT_EQ(at("20240102030405.123"), at("20240102030405"));
  EXPECT_FALSE(at("202401020304"));
  // 2023 is not a leap year, so February 29 is refused here and accepted for 2024 below.
  EXPECT_FALSE(at("20230229000000"));
  EXPECT_TRUE(at("20240229000000"));
  EXPECT_FALSE(at("20241301000000"));
  EXPECT_FALSE(at("20240101246000"));
}

TEST(ParseList, ReadsUnixLines) {
  const std::string listing =
      "total 12\r\n"
      "-rw-r--r--    1 user     group        1024 Jan 02 03:04 notes.txt\r\n"
      "drwxr-xr-x    2 user     group        4096 Jan 02  2023 my  folder\n"
      "lrwxrwxrwx    1 user     group           7 Jan 02 03:04 link -> target\r"
      "-rw-r--r--    1 user     group           7 Jan 02 03:04 a -> b\r\n"
      "crw-rw----    1 root     tty        4,  64 Jan 02 03:04 ttyS0\r\n"
      "\r\n"
      "drwxr-xr-x    2 user     group        4096 Jan 02 03:04 .\r\n"
      "drwxr-xr-x    2 user     group        4096 Jan 02 03:04 ..\r\n"
      "-rw-r--r--    1 user     group        1024 Jan 02 eight\r\n"
      "Dr-xr-xr-x    1 user     group        1024 Jan 02 03:04 upper\r\n"
      "-rw-r--r--+   1 user     group          12 Jan 02 03:04 acl\r\n";
  // Six of the twelve lines survive: the total, the blank line, both dot folders, the line with no
  // name after its eight columns, and the one with a capital D are dropped.
  const auto entries = parseList(listing, kNow);
  ASSERT_EQ(entries.size(), 6u);
  const sys_seconds jan2 = sys_days(2026y / January / 2) + 3h + 4min;
  EXPECT_EQ(entries[0], (FTPEntry{"notes.txt", false, false, 1024, jan2, 420}));
  // A run of spaces inside the name shrinks to one here, whereas `parseMLSD` keeps it.
  EXPECT_EQ(entries[1],
            (FTPEntry{"my folder", true, false, 4096, sys_days(2023y / January / 2), 493}));
  EXPECT_EQ(entries[2], (FTPEntry{"link", false, true, 7, jan2, 511}));
  // Only a line of type `l` loses the arrow and target; a regular file keeps them in its name.
  EXPECT_EQ(entries[3].name, "a -> b");
  // A device line has "4,  64" where the size would be, so the size stays 0.
  EXPECT_EQ(entries[4].size, 0u);
  EXPECT_EQ(entries[5].permissions, 420);
}

TEST(ParseList, LineEndsDoNotChangeTheEntries) {
  const std::string a = "-rw-r--r-- 1 u g 1 Jan 02 03:04 a";
  const std::string b = "drwsr-sr-t 1 u g 2 Jan 02 03:04 b";
  // No now is passed, so the listings are compared with each other rather than with fixed dates.
  const auto crlf = parseList(a + "\r\n" + b + "\r\n");
  EXPECT_EQ(parseList(a + "\n" + b + "\n"), crlf);
  EXPECT_EQ(parseList(a + "\r" + b), crlf);
  ASSERT_EQ(crlf.size(), 2u);
  EXPECT_EQ(crlf[1].permissions, 493);  // s, s and t count as execute bits
}

// As ls writes them: a time for the last six months, the year for older dates. A date
// without a year is in the year that puts it no more than a day after now (the server's
// clock and zone may be a little ahead); a date that cannot be read is left out.
TEST(ParseList, DatesWithAndWithoutAYear) {
  const auto date = [](const std::string& columns) {
    // A missing entry and an unreadable date both come back empty, which is why the loop below
    // checks the entry itself.
    const auto entry = only(parseList("-rw-r--r-- 1 u g 5 " + columns + " f\r\n", kNow));
    return entry ? entry->modified : std::optional<sys_seconds>{};
  };
  EXPECT_EQ(date("Dec 18 05:12"), sys_days(2026y / December / 18) + 5h + 12min);
  EXPECT_EQ(date("Dec 18 2025"), sys_days(2025y / December / 18));
  EXPECT_EQ(date("dec 19 05:12"), sys_days(2026y / December / 19) + 5h + 12min) << "within a day";
  // In 2026 this would be 47 hours and 12 minutes after now, past the one-day allowance; December
  // 19 is only 23 hours and 12 minutes ahead.
  EXPECT_EQ(date("Dec 20 05:12"), sys_days(2025y / December / 20) + 5h + 12min) << "last year's";
  EXPECT_EQ(date("Jan  1 00:00"), sys_days(2026y / January / 1));
  EXPECT_EQ(date("Feb 29 2024"), sys_days(2024y / February / 29));
  for (const char* unreadable : {"Feb 30 2025", "Foo 18 05:12", "Dec 32 05:12", "Dec 18 25:00",
                                 "Dec 18 05:60", "Dec 18 202"}) {
    const auto entry =
        only(parseList(std::string("-rw-r--r-- 1 u g 5 ") + unreadable + " f", kNow));
    ASSERT_TRUE(entry) << unreadable;
    EXPECT_EQ(entry->name, "f");
    EXPECT_FALSE(entry->modified) << unreadable;
  }
  // On New Year's Eve a file of "Jan 1" shortly after midnight is this coming one.
  const auto eve = sys_days(2026y / December / 31) + 23h;
  // 00:30 is 90 minutes after this now, so the year moves on to 2027.
  const auto early = only(parseList("-rw-r--r-- 1 u g 5 Jan  1 00:30 f", eve));
  ASSERT_TRUE(early);
  EXPECT_EQ(early->modified, sys_days(2027y / January / 1) + 30min);
}

}  // namespace
