/*
 * Describes the stack-frame type to the engine: its flags, methods, table and conversions. The
 * constructor only names the type and sets flags; initialiseMethods and initPersistenceSchema are
 * separate later steps. Writing text is passed on to the element's own visitor, while connectivity
 * data never carries a frame's contents in either direction.
 */
#include "types/ZavuvivivuStackTraceElementType.h"

#include "connectivity/data_t.h"
#include "types/NamedObject.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuRoutine.h"

namespace com::veloq::zavuvivivu {

using Element = ZavuvivivuStackTraceElement;

// The element factory reads this pointer on each call, so the type object must be in place before
// the first frame is made.
ZavuvivivuType* ZavuvivivuType::stackTraceElementType = nullptr;

// The qualified name is split into its last part and its parent name space. The final true makes
// the type active at once, where the stream type passes false and waits for activate().
ZavuvivivuStackTraceElementType::ZavuvivivuStackTraceElementType()
    : TypeScaffold(NamedObject::getTerminalName(kQualifiedName), NamedObject::createParent(kQualifiedName), true) {
  isComparable = true;
  isParsable = true;
  isRoutable = true;
}

ZavuvivivuStackTraceElementType::~ZavuvivivuStackTraceElementType() { table.reset(); }

// The string and integer types are read here as result types, so both must already exist when this
// runs.
void ZavuvivivuStackTraceElementType::initialiseMethods() {
  ZavuvivivuType* one[] = {this};
  ZavuvivivuType* string = ZavuvivivuType::stringType;
  const unsigned* none = ZavuvivivuRoutine::noEscapes;
  addMethod(getHashMethod(this));
  addMethod(getToStringMethod(this));
  implementMethod<&MethodImplementor<Element>::clone_method>("clone", one, 1, this, true, none, none, none);
  implementMethod<&Element::Methods::getTypeName>("getTypeName", one, 1, string, false, none, nullptr, none);
  implementMethod<&Element::Methods::getActionName>("getActionName", one, 1, string, false, none, nullptr, none);
  implementMethod<&Element::Methods::getFilename>("getFilename", one, 1, string, false, none, nullptr, none);
  implementMethod<&Element::Methods::getLineNumber>("getLineNumber", one, 1, ZavuvivivuType::integerType, false,
                                                    none, nullptr, none);
}

void ZavuvivivuStackTraceElementType::initPersistenceSchema() {
  // The test keeps a table that is already open, so a repeated call does not open it again.
  if (table == nullptr) table = openFieldTable();
}

void ZavuvivivuStackTraceElementType::toString(ZavuvivivuValue v, StringBuffer& out, bool full,
                                               unsigned* backRefCounter) {
  // A null value adds no text at all, not even the "<empty>" that an element without an action
  // name gives.
  if (v.o == nullptr) return;
  visitors::ToString writer(out, full, backRefCounter);
  static_cast<Element*>(v.o)->applyVisitor(writer);
}

ZavuvivivuType::data_t ZavuvivivuStackTraceElementType::toData(ZavuvivivuValue, unsigned*, const DataSerialiseArgs&) {
  return data_t("This was a stack trace");
}

void ZavuvivivuStackTraceElementType::parse(ZavuvivivuValue& out, DataParseArgs&) {
  // The result is cleared before the throw, so a caller that catches the exception finds null
  // there and not an old pointer.
  out.o = nullptr;
  throw ZavuvivivuException("Illegal to try to send a stack trace into a zavuvivivu", "OtherInternalException");
}

}  // namespace com::veloq::zavuvivivu
