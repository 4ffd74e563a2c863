#include "terminal-view/ControlSequenceLimit.h"

#include <algorithm>

namespace corvanthel::terminal_view {
namespace {

constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kCancel = 0x18;
constexpr unsigned char kSubstitute = 0x1A;
constexpr unsigned char kBell = 0x07;

// Whether `c` starts a character that is certainly no combining mark: ASCII text, U+0080
// to U+02FF (two-byte characters before the first combining block) and U+4000 to U+9FFF
// (CJK). Other characters may be combining; they do not count, which only keeps a repeat
// request cancelled until one of these is printed.
bool startsBaseCharacter(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 0x20 && b < 0x7F) || (b >= 0xC2 && b <= 0xCB) || (b >= 0xE4 && b <= 0xE9);
}

}  // namespace

void ControlSequenceLimit::append(std::string_view bytes, std::string& out) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (state_ == State::ground) {
      // Text needs no look: it goes on whole up to the next escape.
      const std::size_t escape = bytes.find(static_cast<char>(kEscape), at);
      const std::size_t end = escape == std::string_view::npos ? bytes.size() : escape;
      const std::string_view text = bytes.substr(at, end - at);
      printed_ = printed_ || std::any_of(text.begin(), text.end(), startsBaseCharacter);
      out.append(text);
      at = end;
      if (escape != std::string_view::npos) {
        out.push_back(static_cast<char>(kEscape));
        state_ = State::escape;
        ++at;
      }
      continue;
    }
    const int c = pass(static_cast<unsigned char>(bytes[at++]));
    if (c >= 0) {
      out.push_back(static_cast<char>(c));
    }
  }
}

int ControlSequenceLimit::pass(unsigned char c) {
  // An escape, a cancel or a substitute ends whatever was under way, as in libvterm.
  if (c == kEscape) {
    state_ = State::escape;
    return c;
  }
  if (c == kCancel || c == kSubstitute) {
    state_ = State::ground;
    return c;
  }
  switch (state_) {
    case State::escape:
      separators_ = 0;
      if (c == '[') {
        state_ = State::sequence;
      } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
        state_ = State::string;
      } else if (c >= 0x30 && c <= 0x7E) {
        state_ = State::ground;  // a final byte; anything else leaves it going
      }
      return c;
    case State::string:
      if (c == kBell) {
        state_ = State::ground;
      }
      return c;
    case State::sequence:
      if (c == ';' || c == ':') {
        return ++separators_ <= kMaxSeparators ? c : -1;
      }
      if (c >= 0x30 && c <= 0x3F) {
        return separators_ <= kMaxSeparators ? c : -1;
      }
      if (c >= 0x40 && c <= 0x7E) {
        state_ = State::ground;
        if (c == 'b' && !printed_) {
          return kCancel;
        }
      }
      return c;  // other controls run inside the sequence and leave it going
    case State::ground:
      break;
  }
  return c;
}

}  // namespace corvanthel::terminal_view
