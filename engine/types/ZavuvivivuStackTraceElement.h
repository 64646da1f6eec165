// ZavuvivivuStackTraceElement: one frame of the stack trace an ROZ exception
// value carries: the full name of the type that owns the frame's action,
// the action's name, the file its code came from and the source line.
//
//   auto* frame = ZavuvivivuStackTraceElement::factory("Monitor1", "onload", "sample.mon", 12, args);
//
// The engine fills elements when it builds an exception's trace; no ROZ
// operation changes one afterwards. Fields, in order: typeName, actionName,
// fileName (strings), lineNumber (integer); the scaffold (ObjectScaffold.h)
// walks the three strings and compares, hashes and orders field by field.
//
// Text written: "<empty>" when the action name is empty, else
// "T.a() f:12", never quoted and never as a back reference. Text read is a
// different form: "com.veloq.exceptions.StackTraceElement(" then the three
// strings quoted, the line, and ")". Persistent monitor instances get the
// persistent variant, whose row holds the four fields.
//
// Memory: from the owner's pile when there is one and the owner is not
// persistent, else a heap object (ObjectVisitorVeneer<ObjectCC<...> >).
//
// Thread safety: used only by the thread that runs its owner.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUSTACKTRACEELEMENT_H
#define VQENGINE_TYPES_ZAVUVIVIVUSTACKTRACEELEMENT_H

#include <cstdint>
#include <string>

#include "types/FixedFieldObject.h"
#include "types/ObjectVisitorVeneer.h"
#include "types/ParseString.h"
#include "types/Persistent.h"
#include "types/ToString.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuStackTraceElementType;

class ZavuvivivuStackTraceElement
    : public FixedFieldObject<ZavuvivivuStackTraceElement, ObjectVisitorVeneer<ObjectCC<ZavuvivivuObjectBaseGC> >, 4> {
 public:
  using PersistentType = persistence::Persistent<ZavuvivivuStackTraceElement, ZavuvivivuStackTraceElementType>;
  // The bytes the memory profiler counts for one value.
  static constexpr uint64_t kProfiledSize = 72;
  // The field positions and the reflection key of each.
  enum Field : unsigned { kTypeName = 0, kActionName, kFileName, kLineNumber, kFieldCount };
  static const char* const typeFieldName;    // "typeName"
  static const char* const actionFieldName;  // "actionName"
  static const char* const fileFieldName;    // "fileName"
  static const char* const lineFieldName;    // "lineNumber"
  static const char* const fieldNames[kFieldCount];

  // The creation visitors (FixedFieldObject.h). A new element holds the
  // empty string three times and line 0 (null fields when the parse fills
  // them).
  using FixedFieldObject::FixedFieldObject;

  // A new element of ZavuvivivuType::stackTraceElementType for the owner in
  // args, its strings made with args.
  static ZavuvivivuStackTraceElement* factory(const char* typeName, const char* actionName,
                                              const std::string& fileName, unsigned int lineNumber,
                                              const CorrObjBaseConstructorArgs& args);

  static ZavuvivivuType* fieldType(unsigned i);
  static const char* fieldName(unsigned i) { return fieldNames[i]; }

  // The text written (see the file comment) and the text read.
  void applyVisitor(visitors::ToString& v);
  void applyVisitor(visitors::ParseString& v);


  // The ROZ getters (args[0] is the receiver).
  struct Methods {
    static ZavuvivivuValue getTypeName(MThread* instance, ZavuvivivuValue* args);
    static ZavuvivivuValue getActionName(MThread* instance, ZavuvivivuValue* args);
    static ZavuvivivuValue getFilename(MThread* instance, ZavuvivivuValue* args);
    static ZavuvivivuValue getLineNumber(MThread* instance, ZavuvivivuValue* args);
  };
};

}  // namespace com::veloq::zavuvivivu

#endif
