// ZavuvivivuStackTraceElementType: the built-in type
// com.veloq.exceptions.StackTraceElement (ZavuvivivuType::stackTraceElementType),
// whose values (ZavuvivivuStackTraceElement) are the frames of an ROZ
// exception's stack trace.
//
// Hashable, parseable and routable; methods "hash", "toString", "clone",
// "getTypeName", "getActionName", "getFilename", "getLineNumber" (no
// "parse" or "canParse"), registered once by ZavuvivivuType::initialiseTypes.
// Equality, order and hash are the scaffold's field-by-field ones (hash: h
// := H(field) ^ ((h << 13) | (h >> 19)), two plain shifts).
//
// Connectivity data: toData is always the string "This was a stack trace";
// reading any datum fails with ZavuvivivuException "Illegal to try to send a
// stack trace into a zavuvivivu" ("OtherInternalException").
//
// Reflection: the entries "typeName", "actionName", "fileName" (strings)
// and "lineNumber" (integer, boxed for an any); other keys and non-string
// keys are IllegalArgumentException; setEntry/setField are refused.
//
// Persistence: table "com.veloq.exceptions.StackTraceElement" with
// "+typeName", "+actionName", "+fileName", "+lineNumber", opened when
// persistence is on; recovery is the scaffold's.
//
// Thread safety: made, given its methods and its table during start-up;
// value operations as ZavuvivivuType's.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUSTACKTRACEELEMENTTYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUSTACKTRACEELEMENTTYPE_H

#include <memory>

#include "runtime/ObjectHeader.h"
#include "runtime/Table.h"
#include "types/TypeScaffold.h"
#include "types/ZavuvivivuObjectBaseType.h"
#include "types/ZavuvivivuStackTraceElement.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuStackTraceElementType
    : public TypeScaffold<ZavuvivivuStackTraceElementType, ZavuvivivuObjectBaseType>,
      public ZavuvivivuStackTraceElement::TypeImplementation {
 public:
  using Value = ZavuvivivuStackTraceElement;
  // The qualified name of the type, also the prefix of its text form.
  static constexpr const char* kQualifiedName = "com.veloq.exceptions.StackTraceElement";

  // Made once, active at once, in the exceptions namespace.
  ZavuvivivuStackTraceElementType();
  ~ZavuvivivuStackTraceElementType() override;

  void initPersistenceSchema() override;
  // The written form, without back-reference numbering.
  void toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* backRefCounter) override;
  data_t toData(ZavuvivivuValue v, unsigned* backRefCounter, const DataSerialiseArgs& args) override;
  void parse(ZavuvivivuValue& out, DataParseArgs& args) override;
  using TypeScaffold::parse;

  // Registers the ROZ methods (once, at engine start).
  void initialiseMethods();

  // The persistence table of the values; null until opened.
  std::shared_ptr<persistence::Table<persistence::ObjectHeader> > table;
};

}  // namespace com::veloq::zavuvivivu

#endif
