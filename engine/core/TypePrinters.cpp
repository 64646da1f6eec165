// The ROZ, XML and JSON forms of event types.
#include "core/TypePrinters.h"

#include <string>

#include "engineclient/StringBuffer.h"
#include "events/ZavuvivivuEventType.h"
#include "http/JSONFormatter.h"
#include "types/NamedObject.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuOptionalType.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuStreamType.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

namespace {

// The full name of the package the type is declared in; null at the root.
const char* packageOf(const NamedObject* object) {
  // A parent that has no parent itself is the root, so a type declared directly under it yields
  // null and callers leave the package out.
  const NamedParent* parent = object->getParent();
  if (parent == nullptr || parent->getParent() == nullptr) return nullptr;
  return parent->getFullName().c_str();
}

// The item type of the three one-parameter containers, with the kind's
// name; null for every other type.
ZavuvivivuType* itemTypeOf(ZavuvivivuType* type, const char** kind) {
  // The kind is set only on a match, so callers start it at null and read it only in the branch
  // where an item type came back.
  if (auto* sequence = dynamic_cast<ZavuvivivuSequenceType*>(type)) {
    *kind = "sequence";
    return sequence->getElementType();
  }
  if (auto* stream = dynamic_cast<ZavuvivivuStreamType*>(type)) {
    *kind = "stream";
    return stream->elementType;
  }
  if (auto* optional = dynamic_cast<ZavuvivivuOptionalType*>(type)) {
    *kind = "optional";
    return optional->getElementType();
  }
  return nullptr;
}

// Types written by their full name alone.
bool isPlain(ZavuvivivuType* type) { return type->isPrimitive || type->getFullName() == "string"; }

// Two spaces a level: depth 2 gives four.
void indent(StringBuffer& out, int depth) {
  for (int i = 0; i < depth; ++i) out << "  ";
}

void attribute(StringBuffer& out, const char* name, const char* value) {
  out << ' ' << name << "=\"" << value << '"';
}

// Type names can carry angle brackets, which would otherwise read as markup inside the attribute;
// each is replaced by its entity and other characters pass unchanged.
void escapedAttribute(StringBuffer& out, const char* name, const std::string& value) {
  std::string escaped;
  for (char c : value) {
    if (c == '<') {
      escaped += "&lt;";
    } else if (c == '>') {
      escaped += "&gt;";
    } else {
      escaped += c;
    }
  }
  attribute(out, name, escaped.c_str());
}

// Ends an element that has children, on a line of its own; depth and tag must be those its start
// was written with.
void endElement(StringBuffer& out, int depth, const char* tag) {
  out << '\n';
  indent(out, depth);
  out << "</" << tag << '>';
}

// A nested element at depth: its start and what xmlPrintType completes.
void xmlChild(StringBuffer& out, ZavuvivivuType* type, int depth, const char* tag) {
  // Recursion runs through here: xmlPrintType calls this for each nested type one level deeper, so
  // a member at depth 1 that is a sequence of optional strings has its items at depths 2 and 3.
  out << '\n';
  indent(out, depth);
  out << '<' << tag;
  xmlPrintType(type, out, depth, tag);
}

// jsonPrintType only adds properties, so the map has to be opened before it and closed after it. A
// null name serves for an entry of a list.
void jsonChild(JSONFormatter& out, const char* name, ZavuvivivuType* type) {
  out.startMap(name);
  jsonPrintType(type, out);
  out.endMap();
}

}  // namespace

// Writes a declaration in source form. Member types appear by full name and are not expanded, so
// unlike the XML and JSON forms nothing recurses here.
void printType_vuzezezovuver(ZavuvivivuType* type, StringBuffer& out, bool /*actions*/) {
  if (const char* package = packageOf(type)) out << "package " << package << ";\n\n";
  out << "event " << type->getLocalName().c_str() << " {\n";
  for (unsigned i = 0; i < type->numMembers(); ++i) {
    ZavuvivivuMember* member = type->getMember(i);
    out << '\t';
    if (member->isWildcard()) out << "wildcard ";
    out << member->type->getFullName().c_str() << ' ' << member->name << ";\n";
  }
  out << "}\n";
}

// Writes one event element, starting on a new line so that several can follow each other in the
// same buffer. The flag chooses between two bodies: members when false, constants and actions when
// true, never both.
void printType_xml(ZavuvivivuType* type, StringBuffer& out, bool actions) {
  // Callable types have no element of their own and add nothing to the buffer.
  if (dynamic_cast<ZavuvivivuDynamicCallableType*>(type) != nullptr) return;
  out << "\n<event";
  escapedAttribute(out, "name", type->getLocalName());
  if (const char* package = packageOf(type)) attribute(out, "package", package);
  out << '>';
  if (!actions) {
    for (unsigned i = 0; i < type->numMembers(); ++i) {
      ZavuvivivuMember* member = type->getMember(i);
      out << '\n';
      indent(out, 1);
      out << "<member";
      attribute(out, "name", member->name);
      if (member->isWildcard()) attribute(out, "wildcard", "true");
      // This call closes the start tag, so the name and wildcard attributes must be written before
      // it.
      xmlPrintType(member->type, out, 1, "member");
    }
  } else {
    for (unsigned i = 0; i < type->numConstants(); ++i) {
      ZavuvivivuMember* constant = type->getConstantMember(i);
      // Slots without a constant or without a name are passed over.
      if (constant == nullptr || constant->name == nullptr) continue;
      out << '\n';
      indent(out, 1);
      auto* action = dynamic_cast<ZavuvivivuDynamicCallableType*>(constant->type);
      // A constant whose type is not callable is a plain value: its name and type are listed, and
      // the action part below is skipped.
      if (action == nullptr) {
        out << "<constant";
        attribute(out, "name", constant->name);
        escapedAttribute(out, "type", constant->type->getFullName());
        out << " />";
        continue;
      }
      // A built-in method's action type shared by event types names the
      // receiver by a stand-in: the type itself is listed in its place.
      const ZavuvivivuDynamicCallableType::Sig sig = action->getSig().forReceiver(type);
      out << "<action";
      attribute(out, "name", constant->name);
      // An action that returns nothing simply lacks this attribute.
      if (sig.returnType != nullptr) escapedAttribute(out, "returnType", sig.returnType->getFullName());
      out << " >";
      // The name attribute of a parameter holds the full name of its type, as the signature here
      // supplies types only.
      for (ZavuvivivuType* parameter : sig.paramTypes) {
        out << "<parameter";
        escapedAttribute(out, "name", parameter->getFullName());
        out << " />";
      }
      out << "</action>";
    }
  }
  out << "\n</event>";
}

// Completes an element whose start, without the closing bracket, is already in the buffer; tag and
// depth repeat that start so that the end can match it. A dictionary at depth 1 from strings to
// sequences of strings writes key and item at depth 2, the inner item at depth 3, then its own end
// at depth 1. An event is written by name and package without its members, so an event type that
// refers to itself ends the recursion.
void xmlPrintType(ZavuvivivuType* type, StringBuffer& out, int depth, const char* tag) {
  const char* kind = nullptr;
  if (isPlain(type)) {
    attribute(out, "type", type->getFullName().c_str());
    out << "/>";
  } else if (auto* event = dynamic_cast<ZavuvivivuEventType*>(type)) {
    attribute(out, "type", "event");
    attribute(out, "eventName", event->getLocalName().c_str());
    if (const char* package = packageOf(event)) attribute(out, "eventPackage", package);
    out << "/>";
  } else if (auto* dictionary = dynamic_cast<ZavuvivivuDictionaryType*>(type)) {
    attribute(out, "type", "dictionary");
    out << '>';
    xmlChild(out, dictionary->getKeyType(), depth + 1, "key");
    xmlChild(out, dictionary->getValueType(), depth + 1, "item");
    endElement(out, depth, tag);
  } else if (ZavuvivivuType* item = itemTypeOf(type, &kind)) {
    attribute(out, "type", kind);
    out << '>';
    xmlChild(out, item, depth + 1, "item");
    endElement(out, depth, tag);
  } else if (auto* action = dynamic_cast<ZavuvivivuDynamicCallableType*>(type)) {
    attribute(out, "type", "action");
    out << '>';
    // Parameters keep the order of the signature and come before the return type, which is left
    // out when null.
    for (ZavuvivivuType* parameter : action->getParamTypes()) xmlChild(out, parameter, depth + 1, "parameter");
    if (ZavuvivivuType* returns = action->getReturnType()) xmlChild(out, returns, depth + 1, "returns");
    endElement(out, depth, tag);
  } else {
    attribute(out, "type", type->getFullName().c_str());
    out << "/>";
  }
}

// The object is built in a formatter of its own and reaches the buffer only as finished text. Each
// member opens a map, gets its name, and lets jsonPrintType add the type to that same map before
// it closes.
void printType_json(ZavuvivivuType* type, StringBuffer& out, bool /*actions*/) {
  JSONFormatter json;
  json.startMap(nullptr);
  json.appendProperty("type", "event");
  json.appendProperty("eventName", type->getLocalName().c_str());
  if (const char* package = packageOf(type)) json.appendProperty("package", package);
  json.startList("members");
  for (unsigned i = 0; i < type->numMembers(); ++i) {
    ZavuvivivuMember* member = type->getMember(i);
    json.startMap(nullptr);
    json.appendProperty("name", member->name);
    if (member->isWildcard()) json.appendProperty("wildcard", "true");
    jsonPrintType(member->type, json);
    json.endMap();
  }
  json.endList();
  json.endMap();
  out << json.getString();
}

// Adds properties to the map the caller has open and leaves it open. The kinds are tested in the
// same order as in xmlPrintType, and events are likewise given by name only; a sequence of strings
// becomes type "sequence" with an itemType map whose type is "string".
void jsonPrintType(ZavuvivivuType* type, JSONFormatter& out) {
  const char* kind = nullptr;
  if (isPlain(type)) {
    out.appendProperty("type", type->getFullName().c_str());
  } else if (auto* event = dynamic_cast<ZavuvivivuEventType*>(type)) {
    out.appendProperty("type", "event");
    out.appendProperty("eventName", event->getLocalName().c_str());
    if (const char* package = packageOf(event)) out.appendProperty("package", package);
  } else if (auto* dictionary = dynamic_cast<ZavuvivivuDictionaryType*>(type)) {
    out.appendProperty("type", "dictionary");
    jsonChild(out, "keyType", dictionary->getKeyType());
    jsonChild(out, "itemType", dictionary->getValueType());
  } else if (ZavuvivivuType* item = itemTypeOf(type, &kind)) {
    out.appendProperty("type", kind);
    jsonChild(out, "itemType", item);
  } else if (auto* action = dynamic_cast<ZavuvivivuDynamicCallableType*>(type)) {
    out.appendProperty("type", "action");
    out.startList("parameters");
    // Entries of the list carry no name, hence the null; their position tells which parameter each
    // one is.
    for (ZavuvivivuType* parameter : action->getParamTypes()) jsonChild(out, nullptr, parameter);
    out.endList();
    if (ZavuvivivuType* returns = action->getReturnType()) jsonChild(out, "returnType", returns);
  } else {
    // Types of no kind tested above are given by full name, as the plain ones are.
    out.appendProperty("type", type->getFullName().c_str());
  }
}

}  // namespace com::veloq::zavuvivivu
