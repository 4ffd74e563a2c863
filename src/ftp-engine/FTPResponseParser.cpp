/*
 * Finds one FTP reply at the front of a text buffer, by reading the first line and, if a dash
 * follows its code, going on to the closing line. It keeps no state: an unfinished reply gives
 * nullopt, and the caller comes back with the same text plus more. The consumed count tells the
 * caller how much to remove.
 */
#include "ftp-engine/FTPResponseParser.h"

#include "ftp-engine/FTPNumbers.h"

namespace corvanthel::ftp_engine {
namespace {

constexpr std::string_view lineEnd = "\r\n";

// The complete line starting at `from`, and where the next one starts.
struct Line {
  std::string_view text;
  size_t next;
};

std::optional<Line> lineAt(std::string_view buffer, size_t from) {
  const size_t end = buffer.find(lineEnd, from);
  if (end == std::string_view::npos) return std::nullopt;
  return Line{buffer.substr(from, end - from), end + lineEnd.size()};
}

}  // namespace

std::optional<ParsedReply> FTPResponseParser::parse(std::string_view buffer) {
  const auto first = lineAt(buffer, 0);
  if (!first || first->text.size() <= 3) return std::nullopt;
  const std::string_view codeText = first->text.substr(0, 3);
  const auto code = parseSigned(codeText);
  if (!code) return std::nullopt;
  ParsedReply parsed{FTPResponse{*code, {std::string(first->text.substr(4))}}, first->next};
  const char form = first->text[3];
  if (form == ' ') return parsed;
  if (form != '-') return std::nullopt;
  for (size_t at = first->next;;) {
    const auto line = lineAt(buffer, at);
    if (!line) return std::nullopt;
    at = line->next;
    const std::string_view text = line->text;
    if (text.empty()) continue;
    // Only the opening code followed by a space ends the reply. After "211-Features", a line
    // "211-more" or "200 x" is kept whole as text.
    if (text.size() > 3 && text.substr(0, 3) == codeText && text[3] == ' ') {
      parsed.response.lines.emplace_back(text.substr(4));
      parsed.consumed = at;
      return parsed;
    }
    // One leading space is dropped, so " SIZE" becomes "SIZE"; deeper indentation keeps the rest.
    parsed.response.lines.emplace_back(text.front() == ' ' ? text.substr(1) : text);
  }
}

}  // namespace corvanthel::ftp_engine
