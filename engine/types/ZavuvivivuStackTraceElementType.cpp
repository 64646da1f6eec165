#include "types/ZavuvivivuStackTraceElementType.h"

#include <string>

#include "connectivity/data_t.h"
#include "persistence/PersistInterface.h"
#include "runtime/Schema.h"
#include "types/NamedObject.h"
#include "types/EntryVisitors.h"
#include "types/ReflectionResult.h"
#include "types/ZavuvivivuAnyType.h"
#include "types/ZavuvivivuException.h"
#include "types/ZavuvivivuRoutine.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {

using persistence::ObjectHeader;
using persistence::PersistInterface;
using persistence::Schema;
using Element = ZavuvivivuStackTraceElement;

ZavuvivivuType* ZavuvivivuType::stackTraceElementType = nullptr;

namespace {

Element* elementOf(ZavuvivivuValue v) { return static_cast<Element*>(v.o); }

// A field's value as an any holds it.
ZavuvivivuValue boxedField(Element* element, unsigned i, const CorrObjBaseConstructorArgs& args) {
  return ZavuvivivuAnyType::boxIfNeeded(element->field(i), element->fieldType(i), args);
}

}  // namespace

ZavuvivivuStackTraceElementType::ZavuvivivuStackTraceElementType()
    : TypeScaffold(NamedObject::getTerminalName(kQualifiedName), NamedObject::createParent(kQualifiedName), true) {
  isComparable = true;
  isParsable = true;
  isRoutable = true;
}

ZavuvivivuStackTraceElementType::~ZavuvivivuStackTraceElementType() { table.reset(); }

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
  PersistInterface* store = PersistInterface::singleton;
  if (store == nullptr || !store->isEnabled() || table != nullptr) return;
  Schema schema(getFullName(), persistence::OBJECT_HEADER);
  for (unsigned i = 0; i < Element::kFieldCount; ++i) {
    schema.addUserColumn((std::string("+") + Element::fieldNames[i]).c_str(), Element::fieldType(i));
  }
  table = store->openTable<ObjectHeader>(schema, {}, false);
}

void ZavuvivivuStackTraceElementType::toString(ZavuvivivuValue v, StringBuffer& out, bool full,
                                               unsigned* backRefCounter) {
  if (v.o == nullptr) return;
  visitors::ToString writer(out, full, backRefCounter);
  elementOf(v)->applyVisitor(writer);
}

ZavuvivivuType::data_t ZavuvivivuStackTraceElementType::toData(ZavuvivivuValue, unsigned*, const DataSerialiseArgs&) {
  return data_t("This was a stack trace");
}

void ZavuvivivuStackTraceElementType::parse(ZavuvivivuValue& out, DataParseArgs&) {
  out.o = nullptr;
  throw ZavuvivivuException("Illegal to try to send a stack trace into a zavuvivivu", "OtherInternalException");
}

ZavuvivivuValue ZavuvivivuStackTraceElementType::getEntry(const ZavuvivivuValue& obj, const ZavuvivivuValue& key,
                                                          const CorrObjBaseConstructorArgs& args) {
  auto* text = dynamic_cast<ZavuvivivuString*>(key.o);
  if (text == nullptr) {
    throw ZavuvivivuException("Type mismatch: key cannot be converted to string", "IllegalArgumentException");
  }
  std::string name = text->v_getText();
  for (unsigned i = 0; i < Element::kFieldCount; ++i) {
    if (name != Element::fieldNames[i]) continue;
    return obj.o == nullptr ? ZavuvivivuValue() : boxedField(elementOf(obj), i, args);
  }
  throw ZavuvivivuException("Cannot find key '" + name + "'", "IllegalArgumentException");
}

void ZavuvivivuStackTraceElementType::getEntries(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                                 const CorrObjBaseConstructorArgs& args) {
  if (obj.o == nullptr) return;
  for (unsigned i = 0; i < Element::kFieldCount; ++i) ReflectionResult::append(out, boxedField(elementOf(obj), i, args), args);
}

void ZavuvivivuStackTraceElementType::getKeys(const ZavuvivivuValue&, ZavuvivivuSequence* out,
                                              const CorrObjBaseConstructorArgs& args) {
  for (const char* name : Element::fieldNames) ReflectionResult::appendText(out, name, args);
}

void ZavuvivivuStackTraceElementType::getTypes(const ZavuvivivuValue&, ZavuvivivuSequence* out,
                                               const CorrObjBaseConstructorArgs& args) {
  for (unsigned i = 0; i < Element::kFieldCount; ++i) ReflectionResult::appendText(out, Element::fieldType(i)->getFullName(), args);
}

void ZavuvivivuStackTraceElementType::getFieldNames(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                                    const CorrObjBaseConstructorArgs& args) {
  getKeys(obj, out, args);
}

void ZavuvivivuStackTraceElementType::getFieldValues(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                                     const CorrObjBaseConstructorArgs& args) {
  // Field values are texts: the line number in its text form, never a box.
  if (obj.o == nullptr) return;
  visitors::GetFieldValues values(obj.o, out, args);
  Element* element = elementOf(obj);
  for (unsigned i = 0; i < Element::kFieldCount; ++i) values.setEntry(ZavuvivivuValue(), element->field(i), Element::fieldType(i));
}

}  // namespace com::veloq::zavuvivivu
