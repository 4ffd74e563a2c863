#include "terminal-view/ControlSequenceLimit.h"

#include <algorithm>
#include <iterator>

namespace corvanthel::terminal_view {
namespace {

constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kCancel = 0x18;
constexpr unsigned char kSubstitute = 0x1A;
constexpr unsigned char kBell = 0x07;
constexpr unsigned char kDelete = 0x7F;

bool isLeader(unsigned char c) { return c >= 0x3C && c <= 0x3F; }
bool isIntermediate(unsigned char c) { return c >= 0x20 && c <= 0x2F; }
bool isFinal(unsigned char c) { return c >= 0x40 && c <= 0x7E; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isSeparator(unsigned char c) { return c == ';' || c == ':'; }

}  // namespace

std::size_t ControlSequenceLimit::append(std::string_view bytes, std::string& out) {
  std::size_t at = 0;
  while (at < bytes.size() && !repeat_) {
    if (state_ == State::ground) {
      // Text needs no look: it goes on whole up to the next escape.
      const std::size_t escape = bytes.find(static_cast<char>(kEscape), at);
      const std::size_t end = escape == std::string_view::npos ? bytes.size() : escape;
      out.append(bytes.substr(at, end - at));
      at = end;
      if (escape != std::string_view::npos) {
        out.push_back(static_cast<char>(kEscape));
        state_ = State::escape;
        ++at;
      }
      continue;
    }
    const int c = pass(static_cast<unsigned char>(bytes[at++]));
    out.append(emit_);
    emit_.clear();
    if (c >= 0) {
      out.push_back(static_cast<char>(c));
    }
  }
  return at;
}

int ControlSequenceLimit::pass(unsigned char c) {
  if (state_ == State::dcs || state_ == State::dcsEscape) {
    return passInDcs(c);
  }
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
      if (c == '[') {
        state_ = State::leader;
        separators_ = 0;
        firstArgument_ = 0;
        plain_ = true;
        intermediate_ = 0;
      } else if (c == 'P') {
        // The escape went on already: a cancel ends it, and the string is held.
        state_ = State::dcs;
        dcs_.clear();
        dcsLong_ = false;
        return kCancel;
      } else if (c == ']' || c == 'X' || c == '^' || c == '_') {
        state_ = State::string;
      } else if (c >= 0x30 && c <= 0x7E) {
        state_ = State::ground;  // a final byte; anything else leaves it going
        if (c == 'c') {
          insertMode_ = false;  // a reset (none behind an intermediate byte, but no matter)
        }
      }
      return c;
    case State::string:
      if (c == kBell) {
        state_ = State::ground;
      }
      return c;
    case State::leader:
    case State::arguments:
    case State::intermediates:
      // Other controls run inside the sequence and leave it going; NUL and DEL are
      // skipped.
      if (c < 0x20 || c == kDelete) {
        return c;
      }
      return passInSequence(c);
    case State::ground:
    case State::dcs:
    case State::dcsEscape:
      break;
  }
  return c;
}

int ControlSequenceLimit::passInSequence(unsigned char c) {
  if (state_ == State::leader) {
    if (isLeader(c)) {
      plain_ = false;
      return c;
    }
    state_ = State::arguments;
  }
  if (state_ == State::arguments) {
    if (isDigit(c)) {
      if (separators_ == 0) {
        firstArgument_ = std::min(firstArgument_ * 10 + (c - '0'), kMaxRepeat);
      }
      return separators_ <= kMaxSeparators ? c : -1;
    }
    if (isSeparator(c)) {
      return ++separators_ <= kMaxSeparators ? c : -1;
    }
    state_ = State::intermediates;
  }
  if (isIntermediate(c)) {
    if (intermediate_ == 0) {
      intermediate_ = static_cast<char>(c);
    }
    plain_ = false;
    return c;
  }
  if (isFinal(c)) {
    return finish(c);
  }
  state_ = State::ground;  // not a sequence after all: libvterm drops it here
  return c;
}

int ControlSequenceLimit::finish(unsigned char final) {
  state_ = State::ground;
  followInsertMode(final);
  if (final != 'b') {
    return final;
  }
  // Only the plain form repeats; libvterm ignores the others, so cancelling them too
  // shows the same.
  if (plain_) {
    repeat_ = std::max(firstArgument_, 1);
  }
  return kCancel;
}

int ControlSequenceLimit::passInDcs(unsigned char c) {
  constexpr std::size_t kLongestRequest = 4;  // "$q" and two bytes
  if (state_ == State::dcsEscape) {
    if (c == '\\') {
      state_ = State::ground;
      endDcs();
      return -1;
    }
    // Another sequence begins with the escape held back: the string is dropped.
    state_ = State::escape;
    emit_.push_back(static_cast<char>(kEscape));
    return pass(c);
  }
  if (c == kEscape) {
    state_ = State::dcsEscape;
    return -1;
  }
  if (c == kCancel || c == kSubstitute) {
    state_ = State::ground;
    return c;
  }
  if (c == kBell) {
    state_ = State::ground;
    endDcs();
    return -1;
  }
  // Other controls run apart from the string, as libvterm runs them.
  if (c < 0x20 || c == kDelete) {
    return c;
  }
  if (dcs_.size() < kLongestRequest) {
    dcs_.push_back(static_cast<char>(c));
  } else {
    dcsLong_ = true;
  }
  return -1;
}

// The settings whose state libvterm reports: SGR (m), the margins (r, s), the cursor's
// shape ( q) and protection ("q).
void ControlSequenceLimit::endDcs() {
  static constexpr std::string_view kAnswered[] = {"$qm", "$qr", "$qs", "$q q", "$q\"q"};
  if (dcsLong_ || std::find(std::begin(kAnswered), std::end(kAnswered), dcs_) == std::end(kAnswered)) {
    return;
  }
  emit_.append("\x1bP").append(dcs_).append("\x1b\\");
}

// libvterm reads the first argument of a plain ESC [ h or l as the mode to set or reset.
void ControlSequenceLimit::followInsertMode(unsigned char final) {
  constexpr int kInsert = 4;
  if (plain_ && final == 'h' && firstArgument_ == kInsert) {
    insertMode_ = true;
  } else if (plain_ && final == 'l' && (firstArgument_ == kInsert || firstArgument_ == kMaxRepeat)) {
    insertMode_ = false;
  } else if (intermediate_ == '!' && final == 'p') {
    insertMode_ = false;  // a soft reset
  }
}

}  // namespace corvanthel::terminal_view
