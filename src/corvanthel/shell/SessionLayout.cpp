/*
 * Writes a window's tab layout as JSON text and reads it back, strictly or by salvage. The strict
 * reader parses the whole text and lets small decoders walk the value, each handing down the path
 * of where it is; the first to object throws a DecodeFailure, which becomes the returned error.
 * The salvaging reader runs the same entry decoders over a value that PrefixBuilder gathers up to
 * the first syntax error, and catches failures entry by entry. The encoder writes the member names
 * the decoders look up, so the two must change together.
 */
#include "corvanthel/shell/SessionLayout.h"

#include "base/Base64.h"
#include "base/JsonWriter.h"
#include "base/Uuid.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace corvanthel::shell {
namespace {

using Json = nlohmann::ordered_json;
using Error = LayoutDecodeError;

// Decoding reports the first failure through an exception internal to this file; the
// public function turns it into a value.
struct DecodeFailure {
  Error error;
};

[[noreturn]] void failWith(Error::Kind kind, const std::string& path, const std::string& what) {
  throw DecodeFailure{Error{kind, path, what}};
}

const Json& object(const Json& value, const std::string& path) {
  if (!value.is_object()) {
    failWith(Error::Kind::typeMismatch, path, "Expected an object.");
  }
  return value;
}

// A missing member is reported at the path of the object, a null one at the path of the member
// itself. The reference points into `obj`, which must outlive it.
const Json& required(const Json& obj, const char* name, const std::string& path) {
  const auto it = obj.find(name);
  if (it == obj.end()) {
    failWith(Error::Kind::missingMember, path, std::string("No value for key \"") + name + "\".");
  }
  if (it->is_null()) {
    failWith(Error::Kind::missingValue, path + "." + name, "Expected a value but found null.");
  }
  return *it;
}

const Json* optional(const Json& obj, const char* name) {
  const auto it = obj.find(name);
  return it == obj.end() || it->is_null() ? nullptr : &*it;
}

std::string string(const Json& value, const std::string& path) {
  if (!value.is_string()) {
    failWith(Error::Kind::typeMismatch, path, "Expected a string.");
  }
  return value.get<std::string>();
}

std::string uuid(const Json& value, const std::string& path) {
  const auto canonical = base::canonicalUuid(string(value, path));
  if (!canonical) {
    failWith(Error::Kind::corruptValue, path, "Attempted to decode UUID from invalid UUID string.");
  }
  return *canonical;
}

std::int64_t int64(const Json& value, const std::string& path) {
  if (value.is_number_integer()) {
    // The library keeps a non-negative literal as unsigned, so 9223372036854775808 is a valid
    // integer there but would turn negative in the conversion below.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
      failWith(Error::Kind::corruptValue, path, "The number does not fit a 64-bit integer.");
    }
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // 23.0 is taken as 23, while 23.5 fails the trunc test. The upper bound is exclusive because
    // the largest 64-bit integer, 2^63 - 1, has no exact double: it rounds to 2^63, which no
    // longer fits. The range is tested before the cast, which is undefined outside it.
    if (std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
      return static_cast<std::int64_t>(d);
    }
    failWith(Error::Kind::corruptValue, path, "The number is not a whole 64-bit integer.");
  }
  failWith(Error::Kind::typeMismatch, path, "Expected a number.");
}

std::vector<std::string> strings(const Json& value, const std::string& path) {
  if (!value.is_array()) {
    failWith(Error::Kind::typeMismatch, path, "Expected an array.");
  }
  std::vector<std::string> out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    out.push_back(string(value[i], path + "[" + std::to_string(i) + "]"));
  }
  return out;
}

// The index goes into the path, so a failure in the second terminal is reported under
// "terminals[1]". One failing element throws out of the loop and the whole list is lost;
// salvageList is the tolerant counterpart.
template <class T, class F>
std::vector<T> list(const Json& value, const std::string& path, F decodeOne) {
  if (!value.is_array()) {
    failWith(Error::Kind::typeMismatch, path, "Expected an array.");
  }
  std::vector<T> out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    out.push_back(decodeOne(value[i], path + "[" + std::to_string(i) + "]"));
  }
  return out;
}

// The single case member of a tagged union object, among the given case names.
std::pair<std::string, const Json*> unionCase(const Json& value, const std::string& path,
                                              std::initializer_list<const char*> cases) {
  // Members outside `cases` are not counted: {"ssh":{...},"note":1} passes as ssh, whereas two
  // known cases, or none, fail.
  object(value, path);
  std::pair<std::string, const Json*> found{"", nullptr};
  int count = 0;
  for (const char* name : cases) {
    if (const auto it = value.find(name); it != value.end()) {
      found = {name, &*it};
      ++count;
    }
  }
  if (count != 1) {
    failWith(Error::Kind::typeMismatch, path, "Invalid number of keys found, expected one.");
  }
  // The payload has to be an object even for a case without fields, so {"unset":{}} passes and
  // {"unset":null} does not.
  return {found.first, &object(*found.second, path + "." + found.first)};
}

TermKind decodeTermKind(const Json& value, const std::string& path) {
  const auto [name, payload] = unionCase(value, path, {"ssh", "telnet", "localShell"});
  const std::string at = path + "." + name;
  if (name == "ssh") {
    return TermKindSSH{string(required(*payload, "hostId", at), at + ".hostId")};
  }
  if (name == "telnet") {
    return TermKindTelnet{string(required(*payload, "host", at), at + ".host"),
                          int64(required(*payload, "port", at), at + ".port")};
  }
  return TermKindLocalShell{};
}

PaneSnap decodePane(const Json& value, const std::string& path) {
  const auto [name, payload] = unionCase(value, path, {"unset", "local", "remote"});
  const std::string at = path + "." + name;
  if (name == "local") {
    PaneLocal local{string(required(*payload, "path", at), at + ".path"), std::nullopt};
    // A bookmark that is absent or null leaves the field empty, but one that is present and
    // malformed fails the whole pane, and with it the tab that holds it.
    if (const Json* bookmark = optional(*payload, "bookmark")) {
      local.bookmark = base::base64Decode(string(*bookmark, at + ".bookmark"));
      if (!local.bookmark) {
        failWith(Error::Kind::corruptValue, at + ".bookmark", "Encountered Data is not valid Base64.");
      }
    }
    return local;
  }
  if (name == "remote") {
    return PaneRemote{string(required(*payload, "hostId", at), at + ".hostId"),
                      string(required(*payload, "path", at), at + ".path")};
  }
  return PaneUnset{};
}

TerminalSnap decodeTerminal(const Json& value, const std::string& path) {
  object(value, path);
  // Braced initialisers are evaluated left to right, so with several bad members the first in
  // field order is the one reported. The values go in by position and must follow the order of the
  // struct's fields.
  return TerminalSnap{uuid(required(value, "id", path), path + ".id"),
                      string(required(value, "title", path), path + ".title"),
                      decodeTermKind(required(value, "kind", path), path + ".kind")};
}

SFTPSnap decodeSFTP(const Json& value, const std::string& path) {
  object(value, path);
  SFTPSnap snap{uuid(required(value, "id", path), path + ".id"), std::nullopt,
                decodePane(required(value, "left", path), path + ".left"),
                decodePane(required(value, "right", path), path + ".right")};
  if (const Json* name = optional(value, "name")) {
    snap.name = string(*name, path + ".name");
  }
  return snap;
}

EditorSnap decodeEditor(const Json& value, const std::string& path) {
  object(value, path);
  return EditorSnap{uuid(required(value, "id", path), path + ".id"),
                    string(required(value, "fileName", path), path + ".fileName"),
                    decodePane(required(value, "source", path), path + ".source")};
}

ManagerSnap decodeManager(const Json& value, const std::string& path) {
  object(value, path);
  const auto kind = parseManagerKind(string(required(value, "kind", path), path + ".kind"));
  if (!kind) {
    failWith(Error::Kind::corruptValue, path + ".kind", "Cannot initialize Kind from invalid String value.");
  }
  return ManagerSnap{*kind};
}

Json encodeTermKind(const TermKind& kind) {
  Json out = Json::object();
  if (const auto* ssh = std::get_if<TermKindSSH>(&kind)) {
    // A list of pairs that each start with a string becomes a JSON object, not an array of arrays;
    // the inner braces are what makes {{"hostId", x}} one member.
    out["ssh"] = {{"hostId", ssh->hostId}};
  } else if (const auto* telnet = std::get_if<TermKindTelnet>(&kind)) {
    out["telnet"] = {{"host", telnet->host}, {"port", telnet->port}};
  } else {
    out["localShell"] = Json::object();
  }
  return out;
}

Json encodePane(const PaneSnap& pane) {
  Json out = Json::object();
  if (const auto* local = std::get_if<PaneLocal>(&pane)) {
    Json payload = {{"path", local->path}};
    if (local->bookmark) {
      payload["bookmark"] = base::base64Encode(std::span<const std::uint8_t>(*local->bookmark));
    }
    out["local"] = std::move(payload);
  } else if (const auto* remote = std::get_if<PaneRemote>(&pane)) {
    out["remote"] = {{"hostId", remote->hostId}, {"path", remote->path}};
  } else {
    out["unset"] = Json::object();
  }
  return out;
}

// Text that canonicalUuid does not accept is written unchanged.
std::string upperUuid(const std::string& id) { return base::canonicalUuid(id).value_or(id); }

// Builds the value of the JSON text as far as the text is whole: at the first error the
// containers still open are kept with what they hold, and a member whose value was cut
// off is left out.
// A number the text ends in may have been cut short ("2323" read as "23"), so it is
// left out as well.
class PrefixBuilder {
 public:
  Json root;
  bool complete = false;

  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(Json::number_integer_t value) { return addNumber(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return addNumber(value); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return addNumber(value); }
  bool string(Json::string_t& value) { return add(value); }
  bool binary(Json::binary_t&) { return add(nullptr); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  // Only remembers the name: the member comes into being when its value arrives, so a text cut
  // between the two leaves nothing behind.
  bool key(Json::string_t& name) {
    key_ = name;
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }
  // Called once the parse failed on `text`.
  void dropCutNumber(std::string_view text) {
    const auto last = text.find_last_not_of(" \t\r\n");
    // Trailing whitespace proves that the number had ended, so one is dropped only when the text
    // stops right on a character that can belong to a number.
    if (!lastNumber_ || last == std::string_view::npos || last + 1 != text.size()) return;
    if (std::string_view("0123456789.eE+-").find(text[last]) == std::string_view::npos) return;
    auto [parent, key] = *lastNumber_;
    // The text {"port":23 loses its "port" here, and [1,2 keeps only the 1.
    if (!parent) {
      root = Json();
    } else if (parent->is_object()) {
      parent->erase(key);
    } else if (!parent->empty()) {
      parent->erase(parent->size() - 1);
    }
  }

 private:
  bool addNumber(Json value) {
    // add() clears lastNumber_, so the position is recorded only after it has run.
    add(std::move(value));
    lastNumber_ = {open_.empty() ? nullptr : open_.back(), key_};
    return true;
  }
  // The address returned is never null, so the callbacks that return it as a bool tell the parser
  // to go on. A new value clears lastNumber_, so an earlier number is no longer a candidate for
  // dropCutNumber(). Where a name occurs twice in an object, the later value replaces the earlier
  // one.
  Json* add(Json value) {
    lastNumber_.reset();
    if (open_.empty()) {
      root = std::move(value);
      complete = true;
      return &root;
    }
    Json& top = *open_.back();
    if (top.is_object()) {
      top[key_] = std::move(value);
      return &top[key_];
    }
    top.push_back(std::move(value));
    return &top.back();
  }
  bool open(Json container) {
    Json* made = add(std::move(container));
    // add() has just marked a root container as complete, which it is not until close() has
    // emptied open_.
    complete = false;
    open_.push_back(made);
    return true;
  }
  bool close() {
    open_.pop_back();
    complete = open_.empty();
    return true;
  }

  // The containers open from the root down; only the innermost one grows, so the
  // pointers to the others stay valid.
  std::vector<Json*> open_;
  // One name is enough for every depth: it is used as soon as the value starts, and after a nested
  // object ends the next member brings its own key.
  std::string key_;
  // Where the last value went when it was a number: its container and member name.
  std::optional<std::pair<Json*, std::string>> lastNumber_;
};

// Each entry of the list that decodes on its own; the others are reported.
template <class T, class F>
std::vector<T> salvageList(const Json& root, const char* name, F decodeOne,
                           std::vector<Error>& skipped) {
  std::vector<T> out;
  // A list that is absent adds nothing to `skipped`, so lists that lay wholly behind the cut come
  // back empty without a report.
  const Json* value = optional(root, name);
  if (!value) return out;
  if (!value->is_array()) {
    skipped.push_back(Error{Error::Kind::typeMismatch, name, "Expected an array."});
    return out;
  }
  for (std::size_t i = 0; i < value->size(); ++i) {
    // The try sits inside the loop so that a bad entry costs only itself. A text cut within the
    // third terminal's ssh "hostId" keeps the first two and reports "terminals[2].kind.ssh".
    try {
      out.push_back(decodeOne((*value)[i], std::string(name) + "[" + std::to_string(i) + "]"));
    } catch (const DecodeFailure& failure) {
      skipped.push_back(failure.error);
    }
  }
  return out;
}

std::vector<std::string> salvageStrings(const Json& root, const char* name) {
  std::vector<std::string> out;
  const Json* value = optional(root, name);
  if (!value || !value->is_array()) return out;
  for (const auto& item : *value) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

std::string text(ManagerSnap::Kind kind) {
  switch (kind) {
    case ManagerSnap::Kind::keys:
      return "keys";
    case ManagerSnap::Kind::knownHosts:
      return "knownHosts";
    case ManagerSnap::Kind::forwarding:
      return "forwarding";
  }
  return "keys";
}

std::optional<ManagerSnap::Kind> parseManagerKind(const std::string& raw) {
  // Comparing against text() keeps both directions on one spelling, and the match is exact in
  // case. A new kind has to be added to this list as well as to the switch, or its own name would
  // not parse.
  for (auto kind : {ManagerSnap::Kind::keys, ManagerSnap::Kind::knownHosts,
                    ManagerSnap::Kind::forwarding}) {
    if (text(kind) == raw) {
      return kind;
    }
  }
  return std::nullopt;
}

std::string LayoutDecodeError::message() const {
  // Gives, for example, "terminals[0].title: Expected a string."; a failure of the text as a whole
  // has no path and starts with "layout".
  return (path.empty() ? std::string("layout") : path) + ": " + description;
}

std::string encodeSessionLayout(const SessionLayout& layout) {
  Json out = Json::object();
  // Json is the library's ordered type, so members keep the order in which they are set here.
  out["order"] = layout.order;
  out["pinned"] = layout.pinned;
  if (layout.active) {
    out["active"] = *layout.active;
  }
  // Written even when empty, since decodeSessionLayout requires the four lists as well as order
  // and pinned.
  out["terminals"] = Json::array();
  for (const auto& t : layout.terminals) {
    out["terminals"].push_back({{"id", upperUuid(t.id)}, {"title", t.title}, {"kind", encodeTermKind(t.kind)}});
  }
  out["sftps"] = Json::array();
  for (const auto& s : layout.sftps) {
    Json snap = {{"id", upperUuid(s.id)}};
    if (s.name) {
      snap["name"] = *s.name;
    }
    snap["left"] = encodePane(s.left);
    snap["right"] = encodePane(s.right);
    out["sftps"].push_back(std::move(snap));
  }
  out["editors"] = Json::array();
  for (const auto& e : layout.editors) {
    out["editors"].push_back({{"id", upperUuid(e.id)}, {"fileName", e.fileName}, {"source", encodePane(e.source)}});
  }
  out["managers"] = Json::array();
  for (const auto& m : layout.managers) {
    out["managers"].push_back({{"kind", text(m.kind)}});
  }
  return base::writeJson(out, base::JsonStyle::compactFieldOrder).value_or("{}");
}

base::Result<SessionLayout, LayoutDecodeError> decodeSessionLayout(const std::string& json) {
  const auto parsed = base::parseJson(json);
  if (!parsed) {
    return base::fail(Error{Error::Kind::corruptValue, "", "The given data was not valid JSON."});
  }
  try {
    const Json& root = object(*parsed, "");
    SessionLayout layout;
    layout.order = strings(required(root, "order", ""), "order");
    layout.pinned = strings(required(root, "pinned", ""), "pinned");
    if (const Json* active = optional(root, "active")) {
      layout.active = string(*active, "active");
    }
    layout.terminals = list<TerminalSnap>(required(root, "terminals", ""), "terminals", decodeTerminal);
    layout.sftps = list<SFTPSnap>(required(root, "sftps", ""), "sftps", decodeSFTP);
    layout.editors = list<EditorSnap>(required(root, "editors", ""), "editors", decodeEditor);
    layout.managers = list<ManagerSnap>(required(root, "managers", ""), "managers", decodeManager);
    return layout;
  } catch (const DecodeFailure& failure) {
    return base::fail(failure.error);
  }
}

// Only the lists that hold tabs count: a layout with nothing but order or pinned entries gives
// false.
bool SalvagedLayout::hasTabs() const {
  return !layout.terminals.empty() || !layout.sftps.empty() || !layout.editors.empty() ||
         !layout.managers.empty();
}

SalvagedLayout salvageSessionLayout(const std::string& json) {
  SalvagedLayout out;
  PrefixBuilder builder;
  // The builder's parse_error() takes the place of the library's exception, so bad text ends in a
  // false result with root filled as far as the parse got.
  if (!Json::sax_parse(json, &builder, Json::input_format_t::json, true, false))
    builder.dropCutNumber(json);
  out.unreadable = !builder.complete || !builder.root.is_object();
  if (!builder.root.is_object()) return out;
  const Json& root = builder.root;
  // A version above this program's is only noted: 2 sets newerVersion to 2 and the salvage goes
  // on. One that is missing, null or not a number leaves newerVersion empty.
  if (const Json* version = optional(root, "version");
      version && version->is_number() && version->get<double>() > double(kSessionLayoutVersion)) {
    out.newerVersion = version->is_number_integer() ? version->get<std::int64_t>()
                                                    : std::int64_t(version->get<double>());
  }
  out.layout.order = salvageStrings(root, "order");
  out.layout.pinned = salvageStrings(root, "pinned");
  if (const Json* active = optional(root, "active"); active && active->is_string()) {
    out.layout.active = active->get<std::string>();
  }
  out.layout.terminals = salvageList<TerminalSnap>(root, "terminals", decodeTerminal, out.skipped);
  out.layout.sftps = salvageList<SFTPSnap>(root, "sftps", decodeSFTP, out.skipped);
  out.layout.editors = salvageList<EditorSnap>(root, "editors", decodeEditor, out.skipped);
  out.layout.managers = salvageList<ManagerSnap>(root, "managers", decodeManager, out.skipped);
  return out;
}

}  // namespace corvanthel::shell
