// The three text forms in which the engine lists its event types for tools:
// ROZ declarations, XML elements and JSON objects. Each printer appends one
// type's form to the buffer; member types are written recursively.
//
// Only the XML form knows an actions listing: with actions set it writes a
// type's constants and actions instead of its members. An action type on
// its own prints nothing in XML.
//
// Thread safety: the caller holds the name store's lock for reading, so the
// types and their members stay as they are while they are printed.
#ifndef VQENGINE_CORE_TYPEPRINTERS_H
#define VQENGINE_CORE_TYPEPRINTERS_H

namespace com::veloq {
class JSONFormatter;
class StringBuffer;
}  // namespace com::veloq

namespace com::veloq::zavuvivivu {

class ZavuvivivuType;

// "package p;\n\n" (outside the root only), "event Name {\n", one
// "\t[wildcard ]type name;\n" per member, "}\n".
void printType_vuzezezovuver(ZavuvivivuType* type, StringBuffer& out, bool actions);
// A line break and an "event" element: its members, or with actions its
// constants and actions.
void printType_xml(ZavuvivivuType* type, StringBuffer& out, bool actions);
// One compact JSON object: type, eventName, package and the members list.
void printType_json(ZavuvivivuType* type, StringBuffer& out, bool actions);

// The rest of an element already started with its name and attributes:
// the type's attributes and, for container and action types, the nested
// elements at depth + 1 and the end tag named tag at depth.
void xmlPrintType(ZavuvivivuType* type, StringBuffer& out, int depth, const char* tag);
// The type's properties written into the formatter's current object.
void jsonPrintType(ZavuvivivuType* type, JSONFormatter& out);

}  // namespace com::veloq::zavuvivivu

#endif
