// ZavuvivivuEPLExceptionType: the built-in type
// com.veloq.exceptions.Exception (ZavuvivivuType::exceptionType), whose
// values (ZavuvivivuEPLException) are ROZ exceptions, and the namespace
// com.veloq.exceptions of the built-in exception types.
//
// Hashable, routable and parseable from ROZ text. Methods, registered once
// by ZavuvivivuType::initialiseTypes in this order: "::init::"(message,
// type), "hash", "toString", "getStackTrace", "getMessage", "getType",
// "toStringWithStackTrace", "parse", "canParse", "clone". Equality, order,
// hash and reflection are the scaffold's over message, type, stackTrace.
//
// Text: com.veloq.exceptions.Exception("message","type"); the stack trace
// is left out, and a parsed value has an empty one. Connectivity data:
// toData is always the string "This was an exception"; reading any datum
// fails with ZavuvivivuException "Illegal to try to send an exception into
// a zavuvivivu" ("OtherInternalException").
//
// Persistence: table "com.veloq.exceptions.Exception" with "+message",
// "+type" (strings) and "+stackTrace" (a reference), opened when
// persistence is on; recovery is the scaffold's.
//
// Thread safety: made, given its methods and its table during start-up;
// value operations as ZavuvivivuType's.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUEPLEXCEPTIONTYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUEPLEXCEPTIONTYPE_H

#include <memory>

#include "runtime/ObjectHeader.h"
#include "runtime/Table.h"
#include "types/TypeScaffold.h"
#include "types/ZavuvivivuEPLException.h"
#include "types/ZavuvivivuObjectBaseType.h"

namespace com::veloq::zavuvivivu {

class NameSpace;

class ZavuvivivuEPLExceptionType : public TypeScaffold<ZavuvivivuEPLExceptionType, ZavuvivivuObjectBaseType>,
                                   public ZavuvivivuEPLException::TypeImplementation {
 public:
  using Value = ZavuvivivuEPLException;
  // The qualified name of the type, also the prefix of its text form.
  static constexpr const char* kQualifiedName = "com.veloq.exceptions.Exception";

  // Made once, active at once, in exceptionsNS().
  ZavuvivivuEPLExceptionType();
  ~ZavuvivivuEPLExceptionType() override;

  // The namespace "com.veloq.exceptions": found in the name store, or made
  // (and entered there) on first use.
  static NameSpace* exceptionsNS();

  void initPersistenceSchema() override;
  data_t toData(ZavuvivivuValue v, unsigned* backRefCounter, const DataSerialiseArgs& args) override;
  // Refuses: see the file comment. Leaves out null.
  void parse(ZavuvivivuValue& out, DataParseArgs& args) override;
  using TypeScaffold::parse;

  // Registers the ROZ methods (once, at engine start).
  void initialiseMethods();

  // The persistence table of the values; null until opened.
  std::shared_ptr<persistence::Table<persistence::ObjectHeader> > table;
};

}  // namespace com::veloq::zavuvivivu

#endif
