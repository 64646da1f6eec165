// TypeScaffold: the ZavuvivivuType interface of a native object type, made
// from its value class (see ObjectScaffold.h).
//
//   class EPLAnnotationType
//       : public TypeScaffold<EPLAnnotationType, ZavuvivivuObjectBaseType>,
//         public ObjectScaffold<EPLAnnotation, ObjectVisitorVeneer<ZavuvivivuStruct> >::TypeImplementation {
//    public:
//     std::shared_ptr<persistence::Table<persistence::ObjectHeader> > table;   // null: not persisted
//     ...
//   };
//
// The type class TT supplies `table` (the persistence table of its values,
// null when they are not persisted) and, where it needs them, activate,
// visible, initPersistenceSchema, toData, parse from connectivity data,
// hasIndependentLifetime and its destructor. The scaffold supplies:
//   initialise       a new value (MakeInstance with visitors::Initialise)
//   equalImpl        field by field under the field types, in order
//   hashImpl         h := 0; per field h := hash XOR ((h << 13) | (h >> 19)),
//                    unsigned 64-bit shifts; 0 without fields
//   compareImpl      the first non-zero field comparison
//   toString         "@n" for an object written before, else the value's
//                    applyVisitor(visitors::ToString)
//   parse (text)     "@n", or a new value that reads itself through
//                    applyVisitor(visitors::ParseString); its fields start
//                    null, as the text gives each one
//   setEntry/Field   ZavuvivivuException "Cannot set entries of this type via
//                    setEntry or setField method" ("IllegalArgumentException")
//   reflection       for a value class with named fields (static
//                    fieldName(i), fieldType(i), kFieldCount): getEntry
//                    finds the field whose name equals the key, returned
//                    as an any holds it
//                    (primitives boxed); a key that is not a string raises
//                    "Type mismatch: key cannot be converted to string", an
//                    unknown one "Cannot find key '<key>'" (both
//                    IllegalArgumentException). getEntries, getKeys,
//                    getTypes, getFieldNames and getFieldValues append one
//                    element per field in order: the value as an any, the
//                    name, the type's full name, the name, and the value as
//                    text (a string field itself). Without named fields
//                    getEntry answers the empty slot and the lists add
//                    nothing.
//   recovery         the base's, then one value per row of `table` whose
//                    monitor instance is being recovered (PersistentRecoverer)
//
// Thread safety: as ZavuvivivuType.
#ifndef VQENGINE_TYPES_TYPESCAFFOLD_H
#define VQENGINE_TYPES_TYPESCAFFOLD_H

#include <concepts>
#include <memory>
#include <string>

#include "runtime/EngineLogger.h"
#include "types/MakeInstance.h"
#include "types/ParseString.h"
#include "types/PersistentRecoverer.h"
#include "types/ToString.h"
#include "types/ZavuvivivuObjectBaseType.h"

namespace com::veloq::zavuvivivu {

// Raises the refusal of setEntry and setField on scaffolded types.
[[noreturn]] void refuseSetEntry();

// Opens the persistence table of a type with named fields: schema `name`,
// the object header, then one user column "+<field name>" per field, in
// order, under the field's type. Null while persistence is off.
std::shared_ptr<persistence::Table<persistence::ObjectHeader> > openFieldTable(const std::string& name,
                                                                              unsigned count,
                                                                              const char* (*fieldName)(unsigned),
                                                                              ZavuvivivuType* (*fieldType)(unsigned));

namespace detail {
// A value class whose fields have reflection names and fixed types.
template <class X>
concept HasFieldNames = requires(unsigned i) {
  { X::fieldName(i) } -> std::convertible_to<const char*>;
  { X::fieldType(i) } -> std::convertible_to<ZavuvivivuType*>;
  { X::kFieldCount } -> std::convertible_to<unsigned>;
};

// The class every value of type TT derives from: TT::Object when TT's
// values come in several kinds (TT::Value is then only the kind that
// initialise and the text parser make), else TT::Value.
template <class TT>
struct ObjectOf {
  using type = typename TT::Value;
};
template <class TT>
  requires requires { typename TT::Object; }
struct ObjectOf<TT> {
  using type = typename TT::Object;
};
}  // namespace detail

namespace visitors {

// The reflective lists a scaffolded type answers, one element per field.
enum class FieldList { kEntries, kKeys, kTypes, kFieldNames, kFieldValues };

// Appends to out the element that list holds for the field name of object
// (whose value is value, declared as type).
void appendFieldElement(FieldList list, ZavuvivivuObjectBase* object, const char* name, ZavuvivivuValue value,
                        ZavuvivivuType* type, ZavuvivivuSequence* out, const CorrObjBaseConstructorArgs& args);

// Looks one field up by its key: construction checks that the key is a
// string ("Type mismatch: key cannot be converted to string"); offer each
// field in order until setEntry answers true (the value is kept as an any
// holds it, or as it is when type is null); result() raises "Cannot find
// key '<key>'" when none matched. Both errors are ZavuvivivuException of
// type "IllegalArgumentException".
class GetEntry {
 public:
  GetEntry(const ZavuvivivuValue& key, const CorrObjBaseConstructorArgs& args);
  bool setEntry(const char* name, ZavuvivivuValue value, ZavuvivivuType* type);
  ZavuvivivuValue result() const;

 private:
  std::string name_;
  const CorrObjBaseConstructorArgs& args_;
  ZavuvivivuValue found_;
  bool matched_ = false;
};

}  // namespace visitors

template <class TT, class Base>
class TypeScaffold : public Base {
 public:
  using Base::Base;

  void recoverObjectsImpl(MThreadRecoverer& recoverer) override {
    Base::recoverObjectsImpl(recoverer);
    TT* type = self();
    if (engineLogEnabled(logging::LoggingService::DEBUG)) {
      engineLog(logging::LoggingService::DEBUG, "Recovering for type %s", type->getFullName().c_str());
    }
    if (type->table == nullptr) return;
    PersistentRecoverer<TT> rowRecoverer(recoverer, type);
    type->table->recoverObjects(rowRecoverer);
  }

  void initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs& args) override {
    out.o = MakeInstance<typename TT::Value>(static_cast<ZavuvivivuType*>(this), visitors::Initialise(args));
  }

  bool equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) override {
    if (a.o == b.o) return true;
    if (a.o == nullptr || b.o == nullptr) return false;
    typename TT::Value* x = static_cast<typename TT::Value*>(a.o);
    typename TT::Value* y = static_cast<typename TT::Value*>(b.o);
    for (unsigned i = 0; i < x->fieldCount(); ++i) {
      if (!x->fieldType(i)->equalImpl(x->field(i), y->field(i))) return false;
    }
    return true;
  }

  uint64_t hashImpl(ZavuvivivuValue v) override {
    if (v.o == nullptr) return 0;
    typename TT::Value* x = static_cast<typename TT::Value*>(v.o);
    uint64_t h = 0;
    for (unsigned i = 0; i < x->fieldCount(); ++i) h = x->fieldType(i)->hashImpl(x->field(i)) ^ ((h << 13) | (h >> 19));
    return h;
  }

  int compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) override {
    if (a.o == b.o) return 0;
    if (a.o == nullptr) return -1;
    if (b.o == nullptr) return 1;
    typename TT::Value* x = static_cast<typename TT::Value*>(a.o);
    typename TT::Value* y = static_cast<typename TT::Value*>(b.o);
    for (unsigned i = 0; i < x->fieldCount(); ++i) {
      if (int c = x->fieldType(i)->compareImpl(x->field(i), y->field(i))) return c;
    }
    return 0;
  }

  // A null value (a record field never set) writes nothing.
  void toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* backRefCounter) override {
    if (v.o == nullptr) return;
    if (ZavuvivivuObjectBaseType::handleToString(v.o, out, backRefCounter)) return;
    visitors::ToString writer(out, full, backRefCounter);
    static_cast<typename detail::ObjectOf<TT>::type*>(v.o)->applyVisitor(writer);
  }

  void parse(ZavuvivivuValue& out, ZavuvivivuType::StringParseArgs& args) override {
    if (this->handleParseRepititions(args, out, true)) return;
    typename TT::Value* value = MakeInstance<typename TT::Value>(static_cast<ZavuvivivuType*>(this),
                                                                 visitors::Initialise(args.constructorArgs, false));
    out.o = value;
    args.addAlias(value);
    *args.cursor = visitors::ParseString::EventString::skip(*args.cursor);
    visitors::ParseString reader(args);
    value->applyVisitor(reader);
  }
  using Base::parse;

  void setEntry(const ZavuvivivuValue&, const ZavuvivivuValue&, const ZavuvivivuValue&,
                const CorrObjBaseConstructorArgs&) override {
    refuseSetEntry();
  }
  ZavuvivivuValue getEntry(const ZavuvivivuValue& obj, const ZavuvivivuValue& key,
                           const CorrObjBaseConstructorArgs& args) override {
    using Value = typename TT::Value;
    if constexpr (detail::HasFieldNames<Value>) {
      visitors::GetEntry lookup(key, args);
      Value* x = static_cast<Value*>(obj.o);
      for (unsigned i = 0; i < Value::kFieldCount; ++i) {
        // A null value has no entries to box: a known key answers null.
        if (lookup.setEntry(Value::fieldName(i), x == nullptr ? ZavuvivivuValue() : x->field(i),
                            x == nullptr ? nullptr : Value::fieldType(i))) {
          break;
        }
      }
      return lookup.result();
    } else {
      return ZavuvivivuValue();
    }
  }
  void setField(const ZavuvivivuValue&, const ZavuvivivuValue&, const ZavuvivivuValue&,
                const CorrObjBaseConstructorArgs&) override {
    refuseSetEntry();
  }
  // Named fields are entries.
  bool supportsGetEntries() override {
    if constexpr (detail::HasFieldNames<typename TT::Value>) {
      return true;
    } else {
      return Base::supportsGetEntries();
    }
  }
  void getEntries(const ZavuvivivuValue& obj, ZavuvivivuSequence* out, const CorrObjBaseConstructorArgs& args) override {
    listFields(visitors::FieldList::kEntries, obj, out, args);
  }
  void getKeys(const ZavuvivivuValue& obj, ZavuvivivuSequence* out, const CorrObjBaseConstructorArgs& args) override {
    listFields(visitors::FieldList::kKeys, obj, out, args);
  }
  void getTypes(const ZavuvivivuValue& obj, ZavuvivivuSequence* out, const CorrObjBaseConstructorArgs& args) override {
    listFields(visitors::FieldList::kTypes, obj, out, args);
  }
  void getFieldNames(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                     const CorrObjBaseConstructorArgs& args) override {
    listFields(visitors::FieldList::kFieldNames, obj, out, args);
  }
  void getFieldTypes(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                     const CorrObjBaseConstructorArgs& args) override {
    this->getTypes(obj, out, args);
  }
  void getFieldValues(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                      const CorrObjBaseConstructorArgs& args) override {
    listFields(visitors::FieldList::kFieldValues, obj, out, args);
  }

  MarkFunction getMarkFunction() override { return &TT::normalMarkFunction; }

 protected:
  // The table of the type's values (see openFieldTable), for value classes
  // with named fields.
  std::shared_ptr<persistence::Table<persistence::ObjectHeader> > openFieldTable() {
    using Value = typename TT::Value;
    return zavuvivivu::openFieldTable(this->getFullName(), Value::kFieldCount, &Value::fieldName, &Value::fieldType);
  }

 private:
  TT* self() { return static_cast<TT*>(this); }

  // One element per field, in order. Names and types need no value; the
  // entries and the field values of a null value are none.
  void listFields(visitors::FieldList list, const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                  const CorrObjBaseConstructorArgs& args) {
    using Value = typename TT::Value;
    if constexpr (detail::HasFieldNames<Value>) {
      Value* x = static_cast<Value*>(obj.o);
      const bool needsValue = list == visitors::FieldList::kEntries || list == visitors::FieldList::kFieldValues;
      if (x == nullptr && needsValue) return;
      for (unsigned i = 0; i < Value::kFieldCount; ++i) {
        visitors::appendFieldElement(list, obj.o, Value::fieldName(i), x == nullptr ? ZavuvivivuValue() : x->field(i),
                                     Value::fieldType(i), out, args);
      }
    }
  }
};

}  // namespace com::veloq::zavuvivivu

#endif
