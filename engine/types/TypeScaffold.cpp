/*
 * Holds the parts of the scaffold that do not depend on the value class. The template walks its
 * fields in order and hands them over one at a time: to appendFieldElement for the reflective
 * lists, or to GetEntry::setEntry until one matches, after which result() gives the answer. The
 * table opener walks the fields itself through two function pointers.
 */
#include "types/TypeScaffold.h"

#include "persistence/PersistInterface.h"
#include "runtime/Schema.h"
#include "types/EntryVisitors.h"
#include "types/ReflectionResult.h"
#include "types/ZavuvivivuAnyType.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {

void refuseSetEntry() {
  throw ZavuvivivuException("Cannot set entries of this type via setEntry or setField method",
                            "IllegalArgumentException");
}

std::shared_ptr<persistence::Table<persistence::ObjectHeader> > openFieldTable(const std::string& name,
                                                                              unsigned count,
                                                                              const char* (*fieldName)(unsigned),
                                                                              ZavuvivivuType* (*fieldType)(unsigned)) {
  persistence::PersistInterface* store = persistence::PersistInterface::singleton;
  // A null table is a normal answer: recoverObjectsImpl then reads no rows for the type.
  if (store == nullptr || !store->isEnabled()) return nullptr;
  persistence::Schema schema(name, persistence::OBJECT_HEADER);
  for (unsigned i = 0; i < count; ++i) {
    // A field "price" becomes column "+price"; its cell kind comes from Schema::getType, so a null
    // field type gives a REFERENCE column.
    schema.addUserColumn((std::string("+") + fieldName(i)).c_str(), fieldType(i));
  }
  return store->openTable<persistence::ObjectHeader>(schema, {}, false);
}

namespace visitors {

void appendFieldElement(FieldList list, ZavuvivivuObjectBase* object, const char* name, ZavuvivivuValue value,
                        ZavuvivivuType* type, ZavuvivivuSequence* out, const CorrObjBaseConstructorArgs& args) {
  switch (list) {
    case FieldList::kEntries:
      GetEntries(object, out, args).setEntry(ZavuvivivuValue(), value, type);
      return;
    // Keys and field names are the same list, and neither looks at object or value, so listFields
    // may ask for them with a null object.
    case FieldList::kKeys:
    case FieldList::kFieldNames:
      ReflectionResult::appendText(out, name, args);
      return;
    case FieldList::kTypes:
      GetTypes(object, out, args).setEntry(ZavuvivivuValue(), value, type);
      return;
    case FieldList::kFieldValues:
      GetFieldValues(object, out, args).setEntry(ZavuvivivuValue(), value, type);
      return;
  }
}

GetEntry::GetEntry(const ZavuvivivuValue& key, const CorrObjBaseConstructorArgs& args) : args_(args) {
  auto* text = key.o == nullptr ? nullptr : dynamic_cast<ZavuvivivuString*>(key.o);
  if (text == nullptr) {
    throw ZavuvivivuException("Type mismatch: key cannot be converted to string", "IllegalArgumentException");
  }
  name_ = text->getText();
}

bool GetEntry::setEntry(const char* name, ZavuvivivuValue value, ZavuvivivuType* type) {
  if (name_ != name) return false;
  // getEntry passes a null type when the object itself is null, so a known key then answers the
  // empty slot without boxing.
  found_ = type == nullptr ? value : ZavuvivivuAnyType::boxIfNeeded(value, type, args_);
  // Kept apart from found_, because a matched field may itself hold null and must not be reported
  // as a missing key.
  matched_ = true;
  return true;
}

ZavuvivivuValue GetEntry::result() const {
  if (!matched_) throw ZavuvivivuException("Cannot find key '" + name_ + "'", "IllegalArgumentException");
  return found_;
}

}  // namespace visitors
}  // namespace com::veloq::zavuvivivu
