/*
 * Turns the text of a directory listing into FTPEntry values, either from MLSD facts or from the
 * columns of a Unix-style LIST. Both parsers cut the text into non-empty lines and convert each
 * line on its own; a line that yields no entry is skipped, so one odd line does not fail the
 * listing. The pieces are views into the caller's text, which must stay alive while parsing runs;
 * the entry names are copied out. Times are built as UTC.
 */
#include "ftp-engine/FTPListParser.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

#include "ftp-engine/FTPNumbers.h"

namespace corvanthel::ftp_engine::FTPListParser {
namespace {

// Pieces of `text` between `separator` characters, empty pieces dropped.
std::vector<std::string_view> splitDropEmpty(std::string_view text, char separator) {
  // With ';' as separator, "a;;b;" gives "a" and "b". After the last piece start becomes size + 1,
  // which ends the loop.
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// Lines cut at CR, LF or CR LF, empty lines dropped.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // i runs one past the last character so that a final line without a line end is kept too; the
  // size test comes first, so text[size] is not read. CR LF leaves an empty piece between its two
  // characters, which the length test drops.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
      if (i > start) out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // bytes above 127 would be where char is signed.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// "yyyyMMddHHmmss" at the start of `value`, in UTC.
std::optional<std::chrono::sys_seconds> parseModify(std::string_view value) {
  if (value.size() < 14) return std::nullopt;
  const auto field = [&](size_t at, size_t length) { return parseUnsigned(value.substr(at, length)); };
  // All 14 characters must be digits before the fields are read, because the optionals below are
  // dereferenced unchecked. Anything after them, such as a fraction of a second, is ignored.
  for (size_t i = 0; i < 14; ++i) {
    if (value[i] < '0' || value[i] > '9') return std::nullopt;
  }
  const auto year = field(0, 4), month = field(4, 2), day = field(6, 2);
  const auto hour = field(8, 2), minute = field(10, 2), second = field(12, 2);
  const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)),
                                         std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  return std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
         std::chrono::seconds(*second);
}

std::map<std::string, std::string_view> readFacts(std::string_view factsPart) {
  // Keys are lowercased, so lookups must use lowercase names; when a fact is repeated, the last
  // one wins.
  std::map<std::string, std::string_view> facts;
  for (const auto piece : splitDropEmpty(factsPart, ';')) {
    // At most two non-empty parts: empty parts before the first cut do not count.
    std::string_view rest = piece;
    while (!rest.empty() && rest.front() == '=') rest.remove_prefix(1);
    // The cut is at the first "=" after any leading ones: "type=OS.unix=symlink" gives the key
    // "type" and the value "OS.unix=symlink".
    const size_t cut = rest.find('=');
    if (cut == std::string_view::npos) continue;
    std::string_view key = rest.substr(0, cut);
    const std::string_view value = rest.substr(cut + 1);  // may itself hold "="
    if (key.empty() || value.empty()) continue;
    facts[lower(key)] = value;
  }
  return facts;
}

std::optional<FTPEntry> mlsdEntry(std::string_view line) {
  // The first space ends the facts; everything after it is the name, taken as it stands with any
  // further spaces. A line with nothing after that space gives no entry.
  const size_t space = line.find(' ');
  if (space == std::string_view::npos || space + 1 >= line.size()) return std::nullopt;
  const auto facts = readFacts(line.substr(0, space));
  const auto fact = [&](const char* key) -> std::optional<std::string_view> {
    const auto found = facts.find(key);
    if (found == facts.end()) return std::nullopt;
    return found->second;
  };
  const std::string type = fact("type") ? lower(*fact("type")) : std::string();
  // These stand for the listed folder itself and its parent, not for something inside it.
  if (type == "cdir" || type == "pdir") return std::nullopt;
  FTPEntry entry;
  entry.name = std::string(line.substr(space + 1));
  entry.isDirectory = type == "dir";
  entry.isSymlink = type.find("symlink") != std::string::npos;
  // "sizd" is read only when there is no "size"; a missing or unreadable number gives 0.
  const auto sizeText = fact("size") ? fact("size") : fact("sizd");
  entry.size = sizeText ? parseUnsigned(*sizeText).value_or(0) : 0;
  if (const auto modify = fact("modify")) entry.modified = parseModify(*modify);
  if (const auto mode = fact("unix.mode")) {
    if (const auto bits = parseUnsigned(*mode, 8, 65535)) entry.permissions = static_cast<uint16_t>(*bits);
  }
  return entry;
}

// "Dec" (any case) to its month.
std::optional<unsigned> monthOf(std::string_view name) {
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  const std::string wanted = lower(name);
  for (unsigned i = 0; i < 12; ++i)
    if (wanted == kMonths[i]) return i + 1;
  return std::nullopt;
}

// The date columns of a LIST line: month, day, and a year ("2025") or a time ("05:12").
std::optional<std::chrono::sys_seconds> parseListDate(std::string_view monthName,
                                                      std::string_view dayText,
                                                      std::string_view yearOrTime,
                                                      std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto month = monthOf(monthName);
  const auto day = parseUnsigned(dayText);
  // This only bounds the day; date.ok() below rejects days the month lacks, such as 30 February.
  if (!month || !day || *day < 1 || *day > 31) return std::nullopt;
  const auto at = [&](int year, unsigned hour, unsigned minute) -> std::optional<sys_seconds> {
    const year_month_day date{std::chrono::year(year), std::chrono::month(*month),
                              std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok()) return std::nullopt;
    return sys_days(date) + hours(hour) + minutes(minute);
  };
  const size_t colon = yearOrTime.find(':');
  // Without a colon the column is a year of exactly four characters, and the time becomes
  // midnight.
  if (colon == std::string_view::npos) {
    const auto year = parseUnsigned(yearOrTime);
    if (!year || yearOrTime.size() != 4) return std::nullopt;
    return at(static_cast<int>(*year), 0, 0);
  }
  const auto hour = parseUnsigned(yearOrTime.substr(0, colon));
  const auto minute = parseUnsigned(yearOrTime.substr(colon + 1));
  if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
  // A time column leaves the year out, so the latest year that puts the date at most one day after
  // now is taken. With now at 2 January 2025, "Dec 31 05:12" fails for 2026 and 2025 and becomes
  // 2024. The day of slack admits servers whose clock or time zone runs ahead: at noon on 31
  // December 2025, "Jan 1 05:12" becomes 2026. A year without 29 February is passed over.
  const int thisYear = static_cast<int>(year_month_day(floor<days>(now)).year());
  for (const int year : {thisYear + 1, thisYear, thisYear - 1}) {
    const auto when = at(year, static_cast<unsigned>(*hour), static_cast<unsigned>(*minute));
    if (when && *when <= floor<seconds>(now) + days(1)) return when;
  }
  return std::nullopt;
}

uint16_t listPermissions(std::string_view mode) {
  // One value per permission column, owner first, after the type character at index 0.
  // "-rwxr-xr-x" gives 256+128+64 + 32+8 + 4+1 = 493, octal 0755. The caller must pass at least 10
  // characters.
  static constexpr uint16_t values[9] = {256, 128, 64, 32, 16, 8, 4, 2, 1};
  uint16_t bits = 0;
  for (size_t i = 0; i < 9; ++i) {
    if (mode[i + 1] != '-') bits = static_cast<uint16_t>(bits | values[i]);
  }
  return bits;
}

std::optional<FTPEntry> listEntry(std::string_view line,
                                  std::chrono::system_clock::time_point now) {
  // The first character must be a known file type, which drops lines such as "total 12". front()
  // needs a non-empty line, which lines() guarantees.
  if (std::string_view("dl-bcps").find(line.front()) == std::string_view::npos) return std::nullopt;
  const auto fields = splitDropEmpty(line, ' ');
  // The columns are mode, links, owner, group, size, month, day, year or time, then the name from
  // index 8 on.
  if (fields.size() < 9) return std::nullopt;
  FTPEntry entry;
  entry.isDirectory = line.front() == 'd';
  entry.isSymlink = line.front() == 'l';
  entry.size = parseUnsigned(fields[4]).value_or(0);
  auto nameEnd = fields.end();
  // A link's name stops before the "->" piece: "a b -> c" gives "a b". Without an arrow the whole
  // rest is the name; for other types "->" stays part of it.
  if (entry.isSymlink) nameEnd = std::find(fields.begin() + 8, fields.end(), std::string_view("->"));
  for (auto field = fields.begin() + 8; field != nameEnd; ++field) {
    if (!entry.name.empty()) entry.name += ' ';
    entry.name += *field;
  }
  if (entry.name.empty() || entry.name == "." || entry.name == "..") return std::nullopt;
  // The length test keeps listPermissions() within the column; a shorter mode leaves the
  // permissions unset but keeps the entry.
  if (fields[0].size() >= 10) entry.permissions = listPermissions(fields[0]);
  entry.modified = parseListDate(fields[5], fields[6], fields[7], now);
  return entry;
}

}  // namespace

std::vector<FTPEntry> parseMLSD(std::string_view listing) {
  std::vector<FTPEntry> entries;
  for (const auto line : lines(listing)) {
    if (auto entry = mlsdEntry(line)) entries.push_back(std::move(*entry));
  }
  return entries;
}

std::vector<FTPEntry> parseList(std::string_view listing,
                                std::chrono::system_clock::time_point now) {
  std::vector<FTPEntry> entries;
  for (const auto line : lines(listing)) {
    if (auto entry = listEntry(line, now)) entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace corvanthel::ftp_engine::FTPListParser
