/*
 * Parses a reply into a tree of elements with expat, looks up children by local name, and escapes
 * text for XML being written. During a parse, the expat callbacks share one Builder, whose stack
 * holds the path of open elements from the root down. A callback that rejects the document records
 * a reason and stops the parser, and parseXml then returns no tree at all.
 */
#include "s3-engine/Xml.h"

#include <expat.h>

#include <memory>

namespace corvanthel::s3_engine {
namespace {

constexpr std::size_t kMaxDepth = 64;

// The stack points into the children of open elements. A child is added only to the innermost open
// element, whose earlier children are already closed, so growing that list moves nothing the stack
// points to.
struct Builder {
  XmlElement root;
  std::vector<XmlElement*> stack;
  bool sawRoot = false;
  std::string failure;
  XML_Parser parser = nullptr;

  void stop(std::string why) {
    // The first reason wins, since expat may still deliver some callbacks after being stopped.
    if (failure.empty()) failure = std::move(why);
    XML_StopParser(parser, XML_FALSE);
  }
};

std::string localName(const char* name) {
  std::string_view n(name);
  // With namespace processing expat gives "uri<sep>local".
  const auto sep = n.rfind('\x01');
  // The separator must be the one given to XML_ParserCreateNS. XML 1.0 does not allow this
  // character in a document, so it cannot be part of a name.
  if (sep != std::string_view::npos) n.remove_prefix(sep + 1);
  const auto colon = n.rfind(':');
  if (colon != std::string_view::npos) n.remove_prefix(colon + 1);
  return std::string(n);
}

void onStart(void* data, const XML_Char* name, const XML_Char**) {
  auto* b = static_cast<Builder*>(data);
  if (b->stack.size() >= kMaxDepth) {
    b->stop("the reply is nested too deeply");
    return;
  }
  XmlElement* element = nullptr;
  if (b->stack.empty()) {
    if (b->sawRoot) {
      b->stop("the reply has more than one root element");
      return;
    }
    b->sawRoot = true;
    element = &b->root;
  } else {
    element = &b->stack.back()->children.emplace_back();
  }
  element->name = localName(name);
  b->stack.push_back(element);
}

void onEnd(void* data, const XML_Char*) {
  auto* b = static_cast<Builder*>(data);
  if (!b->stack.empty()) b->stack.pop_back();
}

void onText(void* data, const XML_Char* text, int length) {
  auto* b = static_cast<Builder*>(data);
  // Expat may split one run of text over several calls, so pieces are appended rather than
  // assigned.
  if (!b->stack.empty()) b->stack.back()->text.append(text, static_cast<std::size_t>(length));
}

void onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  // Stopping here ends the parse before entities declared in the document type can be expanded.
  static_cast<Builder*>(data)->stop("the reply holds a document type declaration");
}

struct ParserDeleter {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

}  // namespace

const XmlElement* XmlElement::child(std::string_view childName) const {
  for (const auto& c : children) {
    if (c.name == childName) return &c;
  }
  return nullptr;
}

std::vector<const XmlElement*> XmlElement::all(std::string_view childName) const {
  std::vector<const XmlElement*> out;
  for (const auto& c : children) {
    if (c.name == childName) out.push_back(&c);
  }
  return out;
}

std::optional<std::string> XmlElement::childText(std::string_view childName) const {
  const auto* c = child(childName);
  // A missing child gives no value, while a present but empty one gives an empty string.
  if (c == nullptr) return std::nullopt;
  return c->text;
}

std::optional<XmlElement> parseXml(std::string_view document, std::string* error) {
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreateNS(nullptr, '\x01'));
  if (!parser) {
    if (error) *error = "out of memory";
    return std::nullopt;
  }
  Builder builder;
  builder.parser = parser.get();
  XML_SetUserData(parser.get(), &builder);
  XML_SetElementHandler(parser.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(parser.get(), onText);
  XML_SetStartDoctypeDeclHandler(parser.get(), onDoctype);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  // The whole document is passed as the final chunk, so one that breaks off early is an error.
  const auto status = XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()), XML_TRUE);
  if (status != XML_STATUS_OK || !builder.failure.empty() || !builder.sawRoot) {
    if (error) {
      // The recorded reason is checked first because expat itself would only report that parsing
      // was aborted.
      if (!builder.failure.empty()) {
        *error = builder.failure;
      } else if (!builder.sawRoot && status == XML_STATUS_OK) {
        *error = "the reply holds no XML element";
      } else {
        *error = std::string("the reply is not well-formed XML (") +
                 XML_ErrorString(XML_GetErrorCode(parser.get())) + ")";
      }
    }
    return std::nullopt;
  }
  return std::move(builder.root);
}

std::optional<std::string> xmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      // A parser turns a literal carriage return into a line feed, so it is written as a character
      // reference to survive the round trip.
      case '\r': out += "&#13;"; break;
      case '\n': out += "&#10;"; break;
      case '\t': out += "&#9;"; break;
      default:
        // XML 1.0 cannot express the remaining control characters even as references, so one of
        // them rejects the whole text.
        if (c < 0x20) return std::nullopt;
        out.push_back(ch);
    }
  }
  return out;
}

}  // namespace corvanthel::s3_engine
