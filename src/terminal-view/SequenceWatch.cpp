/*
 * Scans terminal output for the control sequences that change character sets, faint text, margins
 * and a few modes, or that ask the terminal for a report. next() runs a byte-by-byte state machine
 * and hands the final byte of a sequence to escapeFinal() or csiFinal(), which update the tracked
 * state and name an event; next() then stops just past that byte, so the caller can act before it
 * goes on. Parser state lives in members, so a sequence may be split between blocks as long as the
 * blocks arrive in order. setRows() has to follow the screen height, because margin requests are
 * checked against it.
 */
#include "terminal-view/SequenceWatch.h"

#include <algorithm>

namespace corvanthel::terminal_view {
namespace {

constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kCancel = 0x18;
constexpr unsigned char kSubstitute = 0x1A;
constexpr unsigned char kBell = 0x07;
constexpr unsigned char kShiftOut = 0x0E;
constexpr unsigned char kShiftIn = 0x0F;
// Arguments saturate here while digits are still coming in: the largest step, 99999 * 10 + 9, fits
// an int, so a long run of digits cannot overflow.
constexpr int kMaxArgValue = 99999;

// The intermediate byte that designates a set into G0..G3, or -1.
int designatedSet(char intermediate) {
  switch (intermediate) {
    case '(': return 0;
    case ')': case '-': return 1;
    case '*': case '.': return 2;
    case '+': case '/': return 3;
    default: return -1;
  }
}

}  // namespace

// To go on after an event, pass the returned position as `from` with the same bytes. An event of
// None means the block was used up, perhaps in the middle of a sequence, which the next call
// continues.
WatchStop SequenceWatch::next(std::string_view bytes, std::size_t from) {
  std::size_t at = from;
  while (at < bytes.size()) {
    if (state_ == State::ground) {
      // Text needs no look: only controls can change what is watched.
      while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) >= 0x20) {
        ++at;
      }
      // The text may run to the end of the block, and the read below needs a byte to be there.
      if (at == bytes.size()) {
        break;
      }
    }
    const auto c = static_cast<unsigned char>(bytes[at++]);
    WatchEvent event = WatchEvent::None;
    switch (state_) {
      case State::ground:
        event = control(c);
        break;
      case State::escape:
        if (c < 0x20) {
          event = control(c);
        } else if (c <= 0x2F) {
          // Bytes past the third intermediate are dropped but do not end the sequence, so a
          // malformed one cannot grow the string without bound.
          if (intermediates_.size() < 3) intermediates_ += static_cast<char>(c);
        } else if (c == '[' && intermediates_.empty()) {
          startSequence();
          state_ = State::csi;
        } else if ((c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') &&
                   intermediates_.empty()) {
          state_ = State::string;
        } else {
          // The state returns to ground before the final byte is handled, so the next call starts
          // afresh even when this one stops at an event.
          state_ = State::ground;
          if (c <= 0x7E) event = escapeFinal(c);
        }
        break;
      case State::csi:
        if (c < 0x20) {
          event = control(c);
        } else if (c <= 0x2F) {
          if (intermediates_.size() < 3) intermediates_ += static_cast<char>(c);
        } else if (c <= 0x3F) {
          // A leader such as ? or > counts only ahead of the first digit or separator; later bytes
          // from 0x3C to 0x3F are ignored.
          if (c >= 0x3C && !argStarted_ && argCount_ == 1 && leader_ == 0) {
            leader_ = static_cast<char>(c);
          } else if (c >= '0' && c <= '9') {
            int& a = args_[static_cast<std::size_t>(argCount_ - 1)];
            // A slot holds -1 until its first digit, which is taken as 0 here: "12" goes from -1
            // to 1 to 12.
            a = std::min((a < 0 ? 0 : a) * 10 + (c - '0'), kMaxArgValue);
            argStarted_ = true;
          } else if (c == ';' || c == ':') {
            argStarted_ = true;
            if (argCount_ < kMaxArgs) {
              ++argCount_;
              subArg_[static_cast<std::size_t>(argCount_ - 1)] = c == ':';
            }
          }
        } else {
          state_ = State::ground;
          if (c <= 0x7E) event = csiFinal(c);
        }
        break;
      case State::string:
        if (c == kEscape) {
          // An escape ends the string and may begin its terminator, ESC \, whose backslash then
          // reaches escapeFinal() and yields no event. Shifts inside a string are skipped as
          // content.
          intermediates_.clear();
          state_ = State::escape;
        } else if (c == kBell || c == kCancel || c == kSubstitute) {
          state_ = State::ground;
        }
        break;
    }
    if (event != WatchEvent::None) {
      return WatchStop{at, event};
    }
  }
  return WatchStop{bytes.size(), WatchEvent::None};
}

// A control byte outside a control string: an escape, a cancel or a substitute ends
// whatever was under way, as in libvterm; the shifts act at once, also inside a sequence.
WatchEvent SequenceWatch::control(unsigned char c) {
  switch (c) {
    case kEscape:
      intermediates_.clear();
      state_ = State::escape;
      return WatchEvent::None;
    case kCancel:
    case kSubstitute:
      state_ = State::ground;
      return WatchEvent::None;
    case kShiftOut:
      charsets_.gl = 1;
      return WatchEvent::CharsetChanged;
    case kShiftIn:
      charsets_.gl = 0;
      return WatchEvent::CharsetChanged;
    default:
      return WatchEvent::None;
  }
}

void SequenceWatch::startSequence() {
  intermediates_.clear();
  leader_ = 0;
  // An omitted argument stays -1, so arg() can tell it from an explicit 0. One slot is open from
  // the start, which is why a bare CSI m is seen as a single omitted argument.
  args_.fill(-1);
  subArg_.fill(false);
  argCount_ = 1;
  argStarted_ = false;
}

int SequenceWatch::arg(int i, int fallback) const {
  return i < argCount_ && args_[static_cast<std::size_t>(i)] >= 0
             ? args_[static_cast<std::size_t>(i)]
             : fallback;
}

WatchEvent SequenceWatch::escapeFinal(unsigned char c) {
  if (!intermediates_.empty()) {
    const int set = designatedSet(intermediates_[0]);
    if (set < 0) {
      return WatchEvent::None;
    }
    // Kept as intermediates plus final byte, for example "(0", so that charsetBytes() only has to
    // put an escape in front.
    charsets_.g[static_cast<std::size_t>(set)] = intermediates_ + static_cast<char>(c);
    return WatchEvent::CharsetChanged;
  }
  switch (c) {
    case 'c':
      reset();
      return WatchEvent::FullReset;
    case '7':
      saved_ = Saved{charsets_, faint_};
      return WatchEvent::None;
    case '8': {
      const bool otherSets = !(charsets_ == saved_.charsets);
      const bool otherFaint = faint_ != saved_.faint;
      charsets_ = saved_.charsets;
      faint_ = saved_.faint;
      // If both the sets and the faint flag differ, only CursorRestored is reported, though faint_
      // has been restored as well.
      return otherSets ? WatchEvent::CursorRestored
             : otherFaint ? WatchEvent::FaintChanged
                          : WatchEvent::None;
    }
    case 'n': charsets_.gl = 2; return WatchEvent::CharsetChanged;
    case 'o': charsets_.gl = 3; return WatchEvent::CharsetChanged;
    case '~': charsets_.gr = 1; return WatchEvent::CharsetChanged;
    case '}': charsets_.gr = 2; return WatchEvent::CharsetChanged;
    case '|': charsets_.gr = 3; return WatchEvent::CharsetChanged;
    default:
      return WatchEvent::None;
  }
}

WatchEvent SequenceWatch::csiFinal(unsigned char c) {
  const bool plain = intermediates_.empty();
  if (plain && c == 'c' && arg(0, 0) == 0) {
    switch (leader_) {
      case 0: return WatchEvent::PrimaryAttributes;
      case '>': return WatchEvent::SecondaryAttributes;
      case '=': return WatchEvent::TertiaryAttributes;
      default: return WatchEvent::None;
    }
  }
  if (plain && c == 'n' && arg(0, 0) == 6 && (leader_ == 0 || leader_ == '?')) {
    return leader_ == 0 ? WatchEvent::CursorReport : WatchEvent::DecCursorReport;
  }
  if (plain && (c == 'h' || c == 'l') && leader_ == '?') {
    return modes(c == 'h');
  }
  if (plain && leader_ == 0 && c == 'r') {
    // top_ is zero-based while the arguments count from 1. With 24 rows, CSI 5 r gives top 5 and
    // bottom 24, so top_ becomes 4; CSI 10;5 r is no valid region and leaves top_ as it was.
    const int top = std::max(arg(0, 1), 1);
    const int bottom = arg(1, 0) == 0 ? rows_ : std::min(arg(1, 0), rows_);
    if (top < bottom) top_ = top - 1;
    return WatchEvent::None;
  }
  // Without left-right mode this final byte sets no margin and falls through to None.
  if (plain && leader_ == 0 && c == 's' && leftRightMode_) {
    const int left = std::max(arg(0, 1), 1);
    if (arg(1, 0) == 0 || left < arg(1, 0)) left_ = left - 1;
    return WatchEvent::None;
  }
  if (intermediates_ == "!" && leader_ == 0 && c == 'p') {
    reset();
    return WatchEvent::SoftReset;
  }
  if (plain && leader_ == '>' && (c == 'm' || c == 'n')) {
    // modifyOtherKeys: CSI > 4 ; level m sets it, CSI > 4 m, CSI > m and CSI > 4 n end it.
    if (arg(0, -1) == 4) {
      extendedKeys_ = c == 'm' && arg(1, 0) >= 1;
    } else if (arg(0, -1) == -1) {
      extendedKeys_ = false;
    }
    return WatchEvent::None;
  }
  if (plain && leader_ == 0 && c == 'm') {
    return graphicRendition();
  }
  return WatchEvent::None;
}

WatchEvent SequenceWatch::modes(bool set) {
  bool columns = false;
  // The whole list is walked before returning, so modes that share a sequence with 3 still take
  // effect.
  for (int i = 0; i < argCount_; ++i) {
    switch (arg(i, 0)) {
      case 3:
        columns = true;
        break;
      case 6:
        originMode_ = set;
        break;
      case 69:
        leftRightMode_ = set;
        if (!set) left_ = 0;
        break;
      default:
        break;
    }
  }
  if (!columns) {
    return WatchEvent::None;
  }
  top_ = 0;  // a change of column mode resets the margins
  left_ = 0;
  return WatchEvent::ColumnMode;
}

// Only faint text matters here: SGR 2 sets it, 0 and 22 end it. The arguments of an
// extended colour (38;5;n, 38;2;r;g;b) are skipped, so a 2 among them sets nothing.
WatchEvent SequenceWatch::graphicRendition() {
  const bool before = faint_;
  for (int i = 0; i < argCount_; ++i) {
    if (subArg_[static_cast<std::size_t>(i)]) {
      continue;  // a colon's sub-argument belongs to the argument before it
    }
    // An omitted argument counts as 0, so a bare CSI m ends faint text.
    const int value = arg(i, 0);
    if (value == 0 || value == 22) {
      faint_ = false;
    } else if (value == 2) {
      faint_ = true;
    } else if ((value == 38 || value == 48 || value == 58) && i + 1 < argCount_ &&
               !subArg_[static_cast<std::size_t>(i + 1)]) {
      const int kind = arg(i + 1, 0);
      // The loop's own increment steps over the last skipped argument. For 38;5;2 at i = 0, i
      // becomes 2 and then 3, so the colour index 2 is not read as faint; 38;2;r;g;b skips four in
      // the same way.
      i += kind == 5 ? 2 : kind == 2 ? 4 : 1;
    }
  }
  return faint_ != before ? WatchEvent::FaintChanged : WatchEvent::None;
}

void SequenceWatch::setRows(int rows) {
  rows_ = std::max(rows, 1);
  // A top margin below the new last row cannot stand: with top_ at 9, shrinking to 8 rows moves it
  // to 0, while 10 rows keep it.
  if (top_ >= rows_) top_ = 0;
}

// Leaves rows_ alone, since the screen height does not change with a terminal reset.
void SequenceWatch::reset() {
  charsets_ = Charsets{};
  saved_ = Saved{};
  faint_ = false;
  originMode_ = false;
  leftRightMode_ = false;
  top_ = 0;
  left_ = 0;
  extendedKeys_ = false;
}

bool SequenceWatch::lineDrawing() const {
  const std::string& set = charsets_.g[static_cast<std::size_t>(charsets_.gl)];
  // Exactly one intermediate and the final 0 must match, and the intermediates - . and / do not
  // qualify although designatedSet() accepts them. Only the set shifted into GL is looked at.
  return set.size() == 2 && set[1] == '0' && designatedSet(set[0]) >= 0 &&
         (set[0] == '(' || set[0] == ')' || set[0] == '*' || set[0] == '+');
}

std::string SequenceWatch::charsetBytes() const {
  std::string out;
  for (const std::string& set : charsets_.g) {
    out += '\x1b';
    out += set;
  }
  // Both tables are indexed by gl and gr, so their order must match the numbers that control() and
  // escapeFinal() assign: 0x0E sets gl to 1, ESC n sets it to 2, ESC } sets gr to 2.
  static constexpr std::string_view kLockingShifts[] = {"\x0f", "\x0e", "\x1bn", "\x1bo"};
  static constexpr std::string_view kRightShifts[] = {"", "\x1b~", "\x1b}", "\x1b|"};
  out += kLockingShifts[charsets_.gl];
  out += kRightShifts[charsets_.gr];
  return out;
}

}  // namespace corvanthel::terminal_view
