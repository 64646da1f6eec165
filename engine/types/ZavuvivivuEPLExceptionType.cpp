/*
 * Sets up the built-in exception type: its place in the name store, its capability flags, its ROZ
 * methods and its persistence table. The constructor needs only the name store, while
 * initialiseMethods also uses the string and stack trace sequence types, so those must exist
 * before it runs. The connectivity functions at the end do not carry exceptions across: writing
 * gives a fixed text and reading throws.
 */
#include "types/ZavuvivivuEPLExceptionType.h"

#include <utility>

#include "connectivity/data_t.h"
#include "types/NamedObject.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuRoutine.h"

namespace com::veloq::zavuvivivu {

using Exception = ZavuvivivuEPLException;

ZavuvivivuType* ZavuvivivuType::exceptionType = nullptr;

ZavuvivivuEPLExceptionType::ZavuvivivuEPLExceptionType()
    : TypeScaffold(NamedObject::getTerminalName(kQualifiedName), exceptionsNS(), true) {
  isComparable = true;
  isParsable = true;
  isRoutable = true;
}

ZavuvivivuEPLExceptionType::~ZavuvivivuEPLExceptionType() { table.reset(); }

NameSpace* ZavuvivivuEPLExceptionType::exceptionsNS() { return NamedObject::createParent(kQualifiedName); }

void ZavuvivivuEPLExceptionType::initialiseMethods() {
  // The parameter list shared by the instance methods: just the receiver.
  ZavuvivivuType* one[] = {this};
  ZavuvivivuType* string = ZavuvivivuType::stringType;
  // The first entry is the type being made. The implementation reads only the two strings, the
  // message from args[0] and the type from args[1].
  ZavuvivivuType* construct[] = {this, string, string};
  const unsigned* none = ZavuvivivuRoutine::noEscapes;
  // Flagged as having side effects, as the context type's one-parameter
  // constructor is: each call makes a new value.
  implementStaticMethod<&Exception::Methods::constructWithMessageAndType>("::init::", construct, 3, this, true, none,
                                                                          none, none);
  addMethod(getHashMethod(this));
  addMethod(getToStringMethod(this));
  implementMethod<&Exception::Methods::getStackTrace>("getStackTrace", one, 1,
                                                       ZavuvivivuType::seqStackTraceElementType, false, none, nullptr,
                                                       none);
  implementMethod<&Exception::Methods::getMessage>("getMessage", one, 1, string, false, none, nullptr, none);
  implementMethod<&Exception::Methods::getType>("getType", one, 1, string, false, none, nullptr, none);
  implementMethod<&Exception::Methods::toStringWithStackTrace>("toStringWithStackTrace", one, 1, string, false,
                                                                none, none, none);
  addMethod(getParseMethod(this));
  addMethod(getCanParseMethod(this));
  // Returns a new value of this type, hence the same true flag as the constructor, where the
  // reading methods pass false.
  implementMethod<&MethodImplementor<Exception>::clone_method>("clone", one, 1, this, true, none, none, none);
}

void ZavuvivivuEPLExceptionType::initPersistenceSchema() {
  // A later opening (persistence switched on again) replaces the table.
  if (auto opened = openFieldTable()) table = std::move(opened);
}

ZavuvivivuType::data_t ZavuvivivuEPLExceptionType::toData(ZavuvivivuValue, unsigned*, const DataSerialiseArgs&) {
  // The value is not looked at, so every exception, and null too, gives the same text.
  return data_t("This was an exception");
}

void ZavuvivivuEPLExceptionType::parse(ZavuvivivuValue& out, DataParseArgs&) {
  // Cleared before the throw, so a caller that catches the exception finds null in the slot and
  // not an earlier value.
  out.o = nullptr;
  throw ZavuvivivuException("Illegal to try to send an exception into a zavuvivivu", "OtherInternalException");
}

}  // namespace com::veloq::zavuvivivu
