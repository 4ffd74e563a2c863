/*
 * Converts a vault payload to JSON and back. Writing goes through one encode overload per row type
 * into a sorted json object. Reading walks an order-preserving JSON value with a Reader, whose
 * read overloads mirror the encoders, so a field added on one side needs its counterpart on the
 * other. Reader methods return false on the first problem, and the && chains carry that up to
 * decodePayload, which returns the recorded error with its path instead of a partly filled
 * payload.
 */
#include "vault-format/PayloadJson.h"

#include "base/JsonWriter.h"

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace corvanthel::vault_format {
namespace {

using nlohmann::json;
using Json = nlohmann::ordered_json;
using Kind = PayloadDecodeError::Kind;

// ---- writing ----

template <class E>
std::string enumText(E value) {
  // The name written here must be one that vault_core::parse accepts for the same type, or
  // enumeration cannot read the document back.
  return std::string(vault_core::text(value));
}

// An absent value leaves its key out instead of writing null. The reader treats both alike, so
// nothing is lost on the way back.
void putOptional(json& object, const char* key, const std::optional<std::string>& value) {
  if (value) object[key] = *value;
}

json encode(const PayloadVault& v) {
  return json{{"id", v.id},
              {"name", v.name},
              {"color", enumText(v.color)},
              {"sortOrder", v.sortOrder},
              {"createdAt", v.createdAt},
              {"updatedAt", v.updatedAt}};
}

json encode(const PayloadIdentity& v) {
  // Braces around pairs that begin with a string make a JSON object, not an array. nlohmann::json
  // keeps its keys sorted, so the order of the pairs here, and of the optional keys added later,
  // has no effect on the output.
  json o{{"id", v.id},
         {"label", v.label},
         {"username", v.username},
         {"authMethod", enumText(v.authMethod)},
         {"createdAt", v.createdAt},
         {"updatedAt", v.updatedAt}};
  putOptional(o, "keyId", v.keyId);
  putOptional(o, "password", v.password);
  putOptional(o, "secret", v.secret);
  putOptional(o, "tokenMeta", v.tokenMeta);
  return o;
}

json encode(const PayloadKey& v) {
  json o{{"id", v.id},
         {"name", v.name},
         {"type", enumText(v.type)},
         {"privatePem", v.privatePem},
         {"publicLine", v.publicLine},
         {"passphrasePolicy", enumText(v.passphrasePolicy)},
         {"createdAt", v.createdAt},
         {"updatedAt", v.updatedAt}};
  putOptional(o, "passphrase", v.passphrase);
  putOptional(o, "certificate", v.certificate);
  return o;
}

// Tags without entries become [] and not null, which matters because textList insists on an array.
// The references to identity, jump host and group are left out when unset.
json encode(const PayloadHost& v) {
  json o{{"id", v.id},
         {"vaultId", v.vaultId},
         {"label", v.label},
         {"connType", enumText(v.connType)},
         {"address", v.address},
         {"port", v.port},
         {"tags", json(v.tags)},
         {"sortOrder", v.sortOrder},
         {"createdAt", v.createdAt},
         {"updatedAt", v.updatedAt}};
  putOptional(o, "identityId", v.identityId);
  putOptional(o, "jumpHostId", v.jumpHostId);
  putOptional(o, "groupId", v.groupId);
  putOptional(o, "initialCommands", v.initialCommands);
  putOptional(o, "config", v.config);
  return o;
}

json encode(const PayloadHostGroup& v) {
  json o{{"id", v.id},
         {"vaultId", v.vaultId},
         {"name", v.name},
         {"sortOrder", v.sortOrder},
         {"createdAt", v.createdAt},
         {"updatedAt", v.updatedAt}};
  putOptional(o, "parentId", v.parentId);
  return o;
}

json encode(const PayloadForwardingRule& v) {
  json o{{"id", v.id},
         {"hostId", v.hostId},
         {"type", enumText(v.type)},
         {"bindAddr", v.bindAddr},
         {"bindPort", v.bindPort},
         {"enabled", v.enabled},
         {"createdAt", v.createdAt},
         {"updatedAt", v.updatedAt}};
  putOptional(o, "destAddr", v.destAddr);
  // putOptional takes only text, so the optional port is handled here by the same rule: no value,
  // no key.
  if (v.destPort) o["destPort"] = *v.destPort;
  return o;
}

json encode(const PayloadKnownHost& v) {
  return json{{"id", v.id},
              {"hostname", v.hostname},
              {"port", v.port},
              {"keyType", v.keyType},
              {"fingerprint", v.fingerprint},
              {"publicKey", v.publicKey},
              {"firstSeen", v.firstSeen}};
}

json encode(const PayloadTombstone& v) {
  return json{{"entity", v.entity}, {"id", v.id}, {"deletedAt", v.deletedAt}};
}

template <class T>
json encodeList(const std::vector<T>& items) {
  // Starting from an explicit array makes an empty list come out as []. A default json would stay
  // null, and the reader refuses null for the required lists.
  json list = json::array();
  for (const auto& item : items) list.push_back(encode(item));
  return list;
}

// ---- reading ----

std::string position(size_t index) {
  // Index 3 becomes "[3]". Such a segment joins the path without a dot, while a key gets one, as
  // in hosts[2].port.
  std::string text = "[";
  text.append(std::to_string(index)).push_back(']');
  return text;
}

// Walks a JSON value, remembering the path for the first error it meets.
class Reader {
 public:
  const std::optional<PayloadDecodeError>& error() const { return error_; }

  // Only the first error is kept, and its path is taken from path_ as it stands now, so this must
  // be called while the enclosing at calls are still active. It returns false so that callers can
  // report and leave in one statement.
  bool fail(Kind kind, std::string detail) {
    if (!error_) error_ = PayloadDecodeError{kind, pathText(), std::move(detail)};
    return false;
  }

  template <class F>
  bool at(std::string segment, F&& read) {
    // The segment is on the path only while read runs and is removed on success and on failure
    // alike, so the next sibling starts from the same parent. The error is not affected by the
    // removal, because fail has already made its own copy of the path text.
    path_.push_back(std::move(segment));
    const bool ok = read();
    path_.pop_back();
    return ok;
  }

  bool object(const Json& v) {
    return v.is_object() || fail(Kind::typeMismatch, "expected an object");
  }

  // The value under `key`, or nothing (after recording the error) when it is missing or null.
  const Json* required(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) {
      // The key is put on the path just for this report, so that the error names the missing
      // member and not only the object around it.
      at(key, [&] { return fail(Kind::keyNotFound, "missing key"); });
      return nullptr;
    }
    if (it->is_null()) {
      at(key, [&] { return fail(Kind::valueNotFound, "null value"); });
      return nullptr;
    }
    return &*it;
  }

  // Missing and null mean the same for an optional member. A value of the wrong type is still
  // passed on, and the caller's type check then reports it.
  static const Json* optional(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
  }

  bool textValue(const Json& v, std::string& out) {
    if (!v.is_string()) return fail(Kind::typeMismatch, "expected a string");
    out = v.get<std::string>();
    return true;
  }

  bool integerValue(const Json& v, std::int64_t& out) {
    // This test comes first because is_number_integer is true for unsigned numbers as well, and
    // reading a large one as signed would turn it negative. So 9223372036854775807 is accepted and
    // 9223372036854775808 is out of range.
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
        return fail(Kind::dataCorrupted, "number out of range");
      }
      out = std::int64_t(u);
      return true;
    }
    if (v.is_number_integer()) {
      out = v.get<std::int64_t>();
      return true;
    }
    // A number written with a fraction or exponent, even 8.0, is held as floating point and lands
    // here.
    return fail(Kind::typeMismatch, "expected a whole number");
  }

  // The type of out selects the overload: a plain string makes the key required, a std::optional
  // lets it be missing or null. Changing a payload field between the two types therefore also
  // changes which documents are accepted.
  bool text(const Json& o, const char* key, std::string& out) {
    const Json* v = required(o, key);
    return v && at(key, [&] { return textValue(*v, out); });
  }

  bool text(const Json& o, const char* key, std::optional<std::string>& out) {
    const Json* v = optional(o, key);
    // Cleared before anything is read, so an absent key cannot leave an earlier value in place.
    out.reset();
    if (!v) return true;
    std::string s;
    if (!at(key, [&] { return textValue(*v, s); })) return false;
    out = std::move(s);
    return true;
  }

  bool integer(const Json& o, const char* key, std::int64_t& out) {
    const Json* v = required(o, key);
    return v && at(key, [&] { return integerValue(*v, out); });
  }

  // Follows the same rule as the optional text: absent is fine and gives no value, but a present
  // value has to be a whole number in range.
  bool integer(const Json& o, const char* key, std::optional<std::int64_t>& out) {
    const Json* v = optional(o, key);
    out.reset();
    if (!v) return true;
    std::int64_t n = 0;
    if (!at(key, [&] { return integerValue(*v, n); })) return false;
    out = n;
    return true;
  }

  bool boolean(const Json& o, const char* key, bool& out) {
    const Json* v = required(o, key);
    return v && at(key, [&] {
             if (!v->is_boolean()) return fail(Kind::typeMismatch, "expected true or false");
             out = v->get<bool>();
             return true;
           });
  }

  template <class E>
  bool enumeration(const Json& o, const char* key, E& out) {
    const Json* v = required(o, key);
    return v && at(key, [&] {
             std::string s;
             if (!textValue(*v, s)) return false;
             const auto parsed = vault_core::parse<E>(s);
             // A name that parse does not know is dataCorrupted and quoted in the detail, whereas
             // a value that is not a string at all has already been reported as typeMismatch.
             if (!parsed) {
               std::string detail = "unknown value \"";
               detail.append(s).push_back('"');
               return fail(Kind::dataCorrupted, std::move(detail));
             }
             out = *parsed;
             return true;
           });
  }

  bool textList(const Json& o, const char* key, std::vector<std::string>& out) {
    const Json* v = required(o, key);
    return v && at(key, [&] {
             if (!v->is_array()) return fail(Kind::typeMismatch, "expected an array");
             out.clear();
             for (size_t i = 0; i < v->size(); ++i) {
               std::string s;
               // The index goes on the path below the key, so a bad third tag of the first host is
               // reported at hosts[0].tags[2].
               if (!at(position(i), [&] { return textValue((*v)[i], s); })) return false;
               out.push_back(std::move(s));
             }
             return true;
           });
  }

  template <class T>
  bool list(const Json& o, const char* key, std::vector<T>& out) {
    const Json* v = required(o, key);
    // The check of the array itself is kept apart in listValue so that the optional groups, which
    // must not go through required, can use it too.
    return v && at(key, [&] { return listValue(*v, out); });
  }

  template <class T>
  bool listValue(const Json& v, std::vector<T>& out) {
    if (!v.is_array()) return fail(Kind::typeMismatch, "expected an array");
    out.clear();
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      T item{};
      // The type of item picks the read overload. The first bad item ends the whole list; items
      // read before it stay in out, but decodePayload then drops the entire payload.
      if (!at(position(i), [&] { return read(v[i], item); })) return false;
      out.push_back(std::move(item));
    }
    return true;
  }

  bool scalar(const Json& v, std::optional<JSONScalar>& out) {
    // Keeps the kind that the JSON value has, so true, 1, 1.0 and "1" stay four different
    // settings.
    if (v.is_boolean()) {
      out = JSONScalar::boolean(v.get<bool>());
    } else if (v.is_number_unsigned()) {
      // Unsigned values go first for the same reason as in integerValue, but a number above the
      // signed range is not refused here: it becomes a double and may lose its low digits, as
      // 18446744073709551615 does.
      const auto u = v.get<std::uint64_t>();
      out = u <= std::uint64_t(std::numeric_limits<std::int64_t>::max())
                ? JSONScalar::integer(std::int64_t(u))
                : JSONScalar::real(double(u));
    } else if (v.is_number_integer()) {
      out = JSONScalar::integer(v.get<std::int64_t>());
    } else if (v.is_number_float()) {
      out = JSONScalar::real(v.get<double>());
    } else if (v.is_string()) {
      out = JSONScalar::string(v.get<std::string>());
    } else {
      // Null, arrays and objects end up here, so a setting with a null value fails the whole
      // payload and is not treated as absent.
      return fail(Kind::dataCorrupted, "unsupported settings scalar");
    }
    return true;
  }

  bool settings(const Json& o, const char* key, Settings& out) {
    const Json* v = required(o, key);
    return v && at(key, [&] {
             if (!object(*v)) return false;
             out.clear();
             for (auto it = v->begin(); it != v->end(); ++it) {
               std::optional<JSONScalar> s;
               // The setting's own key becomes the path segment, so a bad value under x is
               // reported at settings.x.
               if (!at(it.key(), [&] { return scalar(it.value(), s); })) return false;
               // A true result from scalar means that s has been filled, which is why it can be
               // dereferenced without a test.
               out.insert_or_assign(it.key(), std::move(*s));
             }
             return true;
           });
  }

  // The chain stops at the first failure, so the error reported is the first in this order of
  // fields, not in the order of the document. Members that are not asked for here are ignored.
  bool read(const Json& v, PayloadVault& out) {
    return object(v) && text(v, "id", out.id) && text(v, "name", out.name) &&
           enumeration(v, "color", out.color) && integer(v, "sortOrder", out.sortOrder) &&
           text(v, "createdAt", out.createdAt) && text(v, "updatedAt", out.updatedAt);
  }

  bool read(const Json& v, PayloadIdentity& out) {
    return object(v) && text(v, "id", out.id) && text(v, "label", out.label) &&
           text(v, "username", out.username) && enumeration(v, "authMethod", out.authMethod) &&
           text(v, "keyId", out.keyId) && text(v, "password", out.password) &&
           text(v, "secret", out.secret) && text(v, "tokenMeta", out.tokenMeta) &&
           text(v, "createdAt", out.createdAt) && text(v, "updatedAt", out.updatedAt);
  }

  bool read(const Json& v, PayloadKey& out) {
    return object(v) && text(v, "id", out.id) && text(v, "name", out.name) &&
           enumeration(v, "type", out.type) && text(v, "privatePem", out.privatePem) &&
           text(v, "publicLine", out.publicLine) && text(v, "passphrase", out.passphrase) &&
           enumeration(v, "passphrasePolicy", out.passphrasePolicy) &&
           text(v, "certificate", out.certificate) && text(v, "createdAt", out.createdAt) &&
           text(v, "updatedAt", out.updatedAt);
  }

  // Only presence and type are checked. A port of any 64-bit value passes, and so does a vaultId
  // or jumpHostId that names no row in the payload.
  bool read(const Json& v, PayloadHost& out) {
    return object(v) && text(v, "id", out.id) && text(v, "vaultId", out.vaultId) &&
           text(v, "label", out.label) && enumeration(v, "connType", out.connType) &&
           text(v, "address", out.address) && integer(v, "port", out.port) &&
           text(v, "identityId", out.identityId) && text(v, "jumpHostId", out.jumpHostId) &&
           text(v, "groupId", out.groupId) && text(v, "initialCommands", out.initialCommands) &&
           text(v, "config", out.config) && textList(v, "tags", out.tags) &&
           integer(v, "sortOrder", out.sortOrder) && text(v, "createdAt", out.createdAt) &&
           text(v, "updatedAt", out.updatedAt);
  }

  bool read(const Json& v, PayloadHostGroup& out) {
    return object(v) && text(v, "id", out.id) && text(v, "vaultId", out.vaultId) &&
           text(v, "parentId", out.parentId) && text(v, "name", out.name) &&
           integer(v, "sortOrder", out.sortOrder) && text(v, "createdAt", out.createdAt) &&
           text(v, "updatedAt", out.updatedAt);
  }

  // The destination address and port are independent optionals here; no rule ties them to each
  // other or to the type.
  bool read(const Json& v, PayloadForwardingRule& out) {
    return object(v) && text(v, "id", out.id) && text(v, "hostId", out.hostId) &&
           enumeration(v, "type", out.type) && text(v, "bindAddr", out.bindAddr) &&
           integer(v, "bindPort", out.bindPort) && text(v, "destAddr", out.destAddr) &&
           integer(v, "destPort", out.destPort) && boolean(v, "enabled", out.enabled) &&
           text(v, "createdAt", out.createdAt) && text(v, "updatedAt", out.updatedAt);
  }

  bool read(const Json& v, PayloadKnownHost& out) {
    return object(v) && text(v, "id", out.id) && text(v, "hostname", out.hostname) &&
           integer(v, "port", out.port) && text(v, "keyType", out.keyType) &&
           text(v, "fingerprint", out.fingerprint) && text(v, "publicKey", out.publicKey) &&
           text(v, "firstSeen", out.firstSeen);
  }

  bool read(const Json& v, PayloadTombstone& out) {
    return object(v) && text(v, "entity", out.entity) && text(v, "id", out.id) &&
           text(v, "deletedAt", out.deletedAt);
  }

  bool read(const Json& v, VaultPayload& out) {
    if (!object(v) || !integer(v, "schemaVersion", out.schemaVersion) ||
        !text(v, "installId", out.installId) || !list(v, "vaults", out.vaults) ||
        !list(v, "identities", out.identities) || !list(v, "keys", out.keys) ||
        !list(v, "hosts", out.hosts) || !list(v, "forwardingRules", out.forwardingRules) ||
        !list(v, "knownHosts", out.knownHosts) || !list(v, "tombstones", out.tombstones) ||
        !settings(v, "settings", out.settings)) {
      return false;
    }
    // Groups are the one list that may be missing or null, which then reads as an empty list; a
    // present value must still be a proper array. encodePayload writes the key even when there are
    // no groups.
    out.groups.clear();
    const Json* groups = optional(v, "groups");
    return !groups || at("groups", [&] { return listValue(*groups, out.groups); });
  }

 private:
  std::string pathText() const {
    std::string text;
    for (const auto& segment : path_) {
      if (!text.empty() && segment.front() != '[') text += '.';
      text += segment;
    }
    return text;
  }

  std::vector<std::string> path_;
  std::optional<PayloadDecodeError> error_;
};

}  // namespace

std::string PayloadDecodeError::message() const {
  // The path is empty when the top-level value itself is at fault, giving "expected an object at
  // the payload"; otherwise it reads like "missing key at hosts[2].port".
  const std::string where = path.empty() ? std::string("the payload") : path;
  std::string text = detail;
  text.append(" at ").append(where);
  return text;
}

nlohmann::json encodeScalar(const JSONScalar& scalar) {
  if (const auto* s = scalar.asString()) return *s;
  if (const auto* i = scalar.asInt()) return *i;
  if (const auto* d = scalar.asDouble()) return *d;
  // String, integer and real have been ruled out by now, so the value is taken as a boolean
  // without a test. A further kind of scalar would need its own branch above this line.
  return *scalar.asBool();
}

nlohmann::json encodePayload(const VaultPayload& p) {
  // An explicit object makes empty settings come out as {}; a default json would be null, which
  // the reader refuses.
  json settings = json::object();
  for (const auto& [key, value] : p.settings) settings[key] = encodeScalar(value);
  return json{{"schemaVersion", p.schemaVersion},
              {"installId", p.installId},
              {"vaults", encodeList(p.vaults)},
              {"identities", encodeList(p.identities)},
              {"keys", encodeList(p.keys)},
              {"hosts", encodeList(p.hosts)},
              {"forwardingRules", encodeList(p.forwardingRules)},
              {"knownHosts", encodeList(p.knownHosts)},
              {"tombstones", encodeList(p.tombstones)},
              {"settings", std::move(settings)},
              {"groups", encodeList(p.groups)}};
}

std::optional<std::string> payloadText(const VaultPayload& payload) {
  // Sorted keys and the compact style make equal payloads give equal text. The optional from
  // writeJson is passed on, so callers have to handle an empty result.
  return base::writeJson(encodePayload(payload), base::JsonStyle::compactSorted);
}

base::Result<VaultPayload, PayloadDecodeError> decodePayload(const nlohmann::ordered_json& value) {
  Reader reader;
  VaultPayload payload{};
  // Each way for read to return false goes through fail, so an error is present here. A new check
  // in Reader that returns false without calling fail would break this dereference.
  if (!reader.read(value, payload)) return base::fail(*reader.error());
  return payload;
}

// Reads a single value outside a payload with the same rules as the settings. The path stays
// empty, so an error message ends in "at the payload".
base::Result<JSONScalar, PayloadDecodeError> decodeScalar(const nlohmann::ordered_json& value) {
  Reader reader;
  std::optional<JSONScalar> scalar;
  if (!reader.scalar(value, scalar)) return base::fail(*reader.error());
  return std::move(*scalar);
}

base::Result<VaultPayload, PayloadDecodeError> decodePayloadText(std::string_view text) {
  const auto parsed = base::parseJson(text);
  // Text that does not parse gets the same kind as a bad value inside the document; the empty path
  // and the detail tell the two apart.
  if (!parsed) return base::fail(PayloadDecodeError{Kind::dataCorrupted, "", "not valid JSON"});
  return decodePayload(*parsed);
}

}  // namespace corvanthel::vault_format
