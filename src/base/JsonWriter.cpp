/*
 * Turns JSON values into text in one of several styles, and parses text back without exceptions. A
 * Writer walks the value recursively and appends to one string; the style decides key order, line
 * breaks and how a slash is written. Something JSON cannot express sets a flag during the walk,
 * and the finished text is then dropped as a whole. Arrays of strings take a shorter way through
 * the same Writer without building a JSON value.
 */
#include "base/JsonWriter.h"

#include "base/Utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace corvanthel::base {
namespace {

struct Writer {
  JsonStyle style;
  std::string out;
  // Once set it stays set. The walk goes on regardless, and write() discards the output at the
  // end.
  bool failed = false;

  bool sorted() const { return style != JsonStyle::compactFieldOrder; }
  bool pretty() const { return style == JsonStyle::prettySorted; }

  // Starts a line indented by two spaces per level; in the compact styles it does nothing, so
  // callers need not ask.
  void newline(int depth) {
    if (pretty()) {
      out.push_back('\n');
      out.append(size_t(depth) * 2, ' ');
    }
  }

  void escapedChar(unsigned char c) {
    switch (c) {
      case '"': out += "\\\""; return;
      case '\\': out += "\\\\"; return;
      case '\b': out += "\\b"; return;
      case '\f': out += "\\f"; return;
      case '\n': out += "\\n"; return;
      case '\r': out += "\\r"; return;
      case '\t': out += "\\t"; return;
      case '/':
        // Only the field-order style escapes the slash; both spellings mean the same character to
        // a JSON parser.
        out += style == JsonStyle::compactFieldOrder ? "\\/" : "/";
        return;
      default:
        if (c < 0x20) {
          static constexpr char hex[] = "0123456789abcdef";
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
        } else {
          out.push_back(char(c));
        }
    }
  }

  // Leaves out the slash because its spelling depends on the style, and bytes from 0x80 up because
  // they must be checked as UTF-8.
  static bool plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '/'; }

  void string(const std::string& s) {
    out.push_back('"');
    // Has no step of its own: each branch moves i past what it wrote.
    for (size_t i = 0; i < s.size();) {
      // Most texts are all plain characters: those go out a run at a time.
      size_t run = i;
      while (run < s.size() && plain(static_cast<unsigned char>(s[run]))) ++run;
      if (run > i) {
        out.append(s, i, run - i);
        i = run;
        continue;
      }
      const auto c = static_cast<unsigned char>(s[i]);
      if (c < 0x80) {
        escapedChar(c);
        ++i;
        continue;
      }
      // Each maximal invalid subpart becomes one U+FFFD, as everywhere else bytes are repaired.
      const int n = utf8SequenceAt(s, i);
      // The sign tells the cases apart: 3 means a valid sequence of three bytes, copied as it is;
      // -2 means two invalid bytes, replaced together by a single U+FFFD.
      if (n < 0) {
        out += "\xEF\xBF\xBD";
        i += static_cast<size_t>(-n);
      } else {
        out.append(s, i, static_cast<size_t>(n));
        i += static_cast<size_t>(n);
      }
    }
    out.push_back('"');
  }

  void number(double d) {
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(d)) {
      failed = true;
      return;
    }
    char buf[64];
    // Writes the shortest text that reads back as the same double, independent of locale: 0.1
    // stays "0.1", and 1.0 becomes "1".
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, r.ptr);
  }

  template <class J>
  void value(const J& v, int depth) {
    using T = nlohmann::json::value_t;
    switch (v.type()) {
      case T::null: out += "null"; break;
      case T::boolean: out += v.template get<bool>() ? "true" : "false"; break;
      case T::number_integer: out += std::to_string(v.template get<std::int64_t>()); break;
      case T::number_unsigned: out += std::to_string(v.template get<std::uint64_t>()); break;
      case T::number_float: number(v.template get<double>()); break;
      case T::string: string(v.template get_ref<const std::string&>()); break;
      case T::array: array(v, depth); break;
      case T::object: object(v, depth); break;
      // Neither kind has a JSON notation.
      case T::binary:
      case T::discarded: failed = true; break;
    }
  }

  template <class J>
  void array(const J& v, int depth) {
    arrayOf(v, depth, [&](const auto& item) { value(item, depth + 1); });
  }

  // Takes the item writer as a parameter, so JSON arrays and plain lists of strings share
  // brackets, commas and indentation.
  template <class Items, class WriteItem>
  void arrayOf(const Items& items, int depth, WriteItem writeItem) {
    // An empty array stays on one line, even in the pretty style.
    if (items.empty()) {
      out += "[]";
      return;
    }
    out.push_back('[');
    bool first = true;
    for (const auto& item : items) {
      if (!first) out.push_back(',');
      first = false;
      newline(depth + 1);
      writeItem(item);
    }
    newline(depth);
    out.push_back(']');
  }

  template <class J>
  void object(const J& v, int depth) {
    if (v.empty()) {
      out += "{}";
      return;
    }
    // Collects pointers, so sorting moves neither keys nor values; they stay valid because the
    // value is not changed during the walk.
    std::vector<std::pair<const std::string*, const J*>> members;
    for (auto it = v.begin(); it != v.end(); ++it) {
      members.emplace_back(&it.key(), &it.value());
    }
    if (sorted()) {
      // Compares keys byte by byte, so "Z" comes before "a".
      std::sort(members.begin(), members.end(),
                [](const auto& a, const auto& b) { return *a.first < *b.first; });
    }
    out.push_back('{');
    bool first = true;
    for (const auto& [key, item] : members) {
      if (!first) out.push_back(',');
      first = false;
      newline(depth + 1);
      string(*key);
      out += pretty() ? " : " : ":";
      value(*item, depth + 1);
    }
    newline(depth);
    out.push_back('}');
  }
};

template <class J>
std::optional<std::string> write(const J& v, JsonStyle style) {
  Writer w{style, {}};
  w.value(v, 0);
  if (w.failed) {
    return std::nullopt;
  }
  // Moved explicitly, because a member of a local object would otherwise be copied on return.
  return std::move(w.out);
}

}  // namespace

std::optional<std::string> writeJson(const nlohmann::ordered_json& value, JsonStyle style) {
  return write(value, style);
}

// nlohmann::json keeps its members sorted by key, so here even the field-order style writes sorted
// keys.
std::optional<std::string> writeJson(const nlohmann::json& value, JsonStyle style) {
  return write(value, style);
}

std::string writeJsonTextArray(std::span<const std::string> items, JsonStyle style) {
  Writer w{style, {}};
  // Two brackets, plus two quotes and a comma per item: for "a" and "b" this reserves 10 and the
  // compact text takes 9. Escapes and indentation may exceed it; the string then simply grows.
  std::size_t size = 2 + items.size() * 3;
  for (const auto& item : items) size += item.size();
  w.out.reserve(size);
  // Strings cannot set the failure flag, so the result needs no check and is not optional.
  w.arrayOf(items, 0, [&](const std::string& item) { w.string(item); });
  return std::move(w.out);
}

std::optional<nlohmann::ordered_json> parseJson(std::string_view text) {
  // The last argument turns exceptions off; invalid text then comes back as a discarded value,
  // which is tested below.
  auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
  if (parsed.is_discarded()) {
    return std::nullopt;
  }
  return parsed;
}

}  // namespace corvanthel::base
