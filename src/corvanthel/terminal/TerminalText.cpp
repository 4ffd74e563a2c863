/*
 * Filters and splits text on its way to the emulator or the remote shell, and builds the notices
 * that carry a value. The scanners walk the bytes by sequenceLength and judge each character by
 * its decoded code point, so multi-byte controls, spaces and line breaks are recognised. Bytes
 * that form no sequence are kept and stepped over singly.
 */
#include "corvanthel/terminal/TerminalText.h"

#include <cstdint>

namespace corvanthel::terminal {

namespace {

// Length of the UTF-8 sequence starting at `s[i]` when it is well formed, else 0.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
  const auto lead = static_cast<std::uint8_t>(s[i]);
  std::size_t n = lead < 0x80           ? 1
                  : (lead >> 5) == 0x6  ? 2
                  : (lead >> 4) == 0xE  ? 3
                  : (lead >> 3) == 0x1E ? 4
                                        : 0;
  // Rejects a stray continuation byte and a sequence cut off by the end of the text. Beyond that
  // only the bit patterns are tested, so an overlong form passes and is judged by its value: C0 9B
  // decodes to 0x1B and is filtered as a control.
  if (n == 0 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<std::uint8_t>(s[i + k]) & 0xC0) != 0x80) return 0;
  }
  return n;
}

// Needs an n that sequenceLength returned for the same position, since it reads n bytes unchecked.
// For E2 80 A6 it joins 2, 0 and 0x26 into 0x2026.
std::uint32_t decode(std::string_view s, std::size_t i, std::size_t n) {
  const auto b = [&](std::size_t k) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[i + k]));
  };
  switch (n) {
    case 1:
      return b(0);
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// Tab counts as a control here and is removed. The C1 range is tested on the code point, so C2 9B
// is caught as 0x9B.
bool isControl(std::uint32_t c) {
  if (c == '\r' || c == '\n') return false;
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

bool isHorizontalSpace(std::uint32_t c) {
  return c == '\t' || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the line break at `i`, else 0.
std::size_t lineBreakAt(std::string_view s, std::size_t i) {
  const char c = s[i];
  // CR LF counts as one break of two bytes, so it leaves no empty piece between its halves.
  if (c == '\r') return (i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
  if (c == '\n' || c == '\v' || c == '\f') return 1;
  const std::size_t n = sequenceLength(s, i);
  if (n < 2) return 0;
  const std::uint32_t cp = decode(s, i, n);
  return (cp == 0x85 || cp == 0x2028 || cp == 0x2029) ? n : 0;
}

}  // namespace

std::string plainTerminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = sequenceLength(text, i);
    if (n == 0) {
      out.push_back(text[i]);
      // Moving on by a single byte lets the scan pick up the next valid sequence right after a
      // damaged one.
      ++i;
      continue;
    }
    if (!isControl(decode(text, i, n))) out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

std::string trimHorizontalSpace(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end) {
    const std::size_t n = sequenceLength(text, begin);
    if (n == 0 || !isHorizontalSpace(decode(text, begin, n))) break;
    begin += n;
  }
  while (end > begin) {
    // Step back to the start of the last sequence.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    const std::size_t n = sequenceLength(text, start);
    // The sequence must reach exactly to the end. With a space followed by a stray 0x80, start
    // lands on the space, its length of 1 falls short of the end, and trimming stops.
    if (n == 0 || start + n != end || !isHorizontalSpace(decode(text, start, n))) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> initialCommandLines(std::string_view commands) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  const auto take = [&](std::size_t end) {
    auto line = trimHorizontalSpace(commands.substr(start, end - start));
    if (!line.empty()) lines.push_back(std::move(line));
  };
  for (std::size_t i = 0; i < commands.size();) {
    const std::size_t br = lineBreakAt(commands, i);
    if (br == 0) {
      // Stepping by bytes is enough, because a continuation byte inside a longer character never
      // reads as a break.
      ++i;
      continue;
    }
    take(i);
    i += br;
    start = i;
  }
  // Takes the last command when no break follows it; after a final break the piece is empty and
  // dropped.
  take(commands.size());
  return lines;
}

namespace texts {

std::string connecting(const std::string& host, int port) {
  // The filter runs over the whole line because the host is free text.
  return plainTerminalText("Connecting to " + host + ":" + std::to_string(port) + "…") + "\r\n";
}

std::string backoff(int seconds) {
  return "\r\n[connection lost — reconnecting in " + std::to_string(seconds) + "s…]\r\n";
}

std::string retrying(int seconds, bool wasConnected) {
  return (wasConnected ? "[reconnecting in " : "[not connected — trying again in ") +
         std::to_string(seconds) + "s…]\r\n";
}

// The reason goes in unfiltered; the tab prints this text through printLine, which cleans it.
std::string localShellFailed(const std::string& reason) {
  return "\r\n[the local shell could not be started — " + reason + "]\r\n";
}

}  // namespace texts

}  // namespace corvanthel::terminal
