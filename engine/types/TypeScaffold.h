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
//   getEntry         the empty slot; the reflective lists add nothing
//   recovery         the base's, then one value per row of `table` whose
//                    monitor instance is being recovered (PersistentRecoverer)
//
// Thread safety: as ZavuvivivuType.
#ifndef VQENGINE_TYPES_TYPESCAFFOLD_H
#define VQENGINE_TYPES_TYPESCAFFOLD_H

#include "runtime/EngineLogger.h"
#include "types/MakeInstance.h"
#include "types/ParseString.h"
#include "types/PersistentRecoverer.h"
#include "types/ToString.h"
#include "types/ZavuvivivuObjectBaseType.h"

namespace com::veloq::zavuvivivu {

// Raises the refusal of setEntry and setField on scaffolded types.
[[noreturn]] void refuseSetEntry();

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
    static_cast<typename TT::Value*>(v.o)->applyVisitor(writer);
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
  ZavuvivivuValue getEntry(const ZavuvivivuValue&, const ZavuvivivuValue&, const CorrObjBaseConstructorArgs&) override {
    return ZavuvivivuValue();
  }
  void setField(const ZavuvivivuValue&, const ZavuvivivuValue&, const ZavuvivivuValue&,
                const CorrObjBaseConstructorArgs&) override {
    refuseSetEntry();
  }
  void getEntries(const ZavuvivivuValue&, ZavuvivivuSequence*, const CorrObjBaseConstructorArgs&) override {}
  void getKeys(const ZavuvivivuValue&, ZavuvivivuSequence*, const CorrObjBaseConstructorArgs&) override {}
  void getTypes(const ZavuvivivuValue&, ZavuvivivuSequence*, const CorrObjBaseConstructorArgs&) override {}
  void getFieldNames(const ZavuvivivuValue&, ZavuvivivuSequence*, const CorrObjBaseConstructorArgs&) override {}
  void getFieldTypes(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                     const CorrObjBaseConstructorArgs& args) override {
    this->getTypes(obj, out, args);
  }
  void getFieldValues(const ZavuvivivuValue&, ZavuvivivuSequence*, const CorrObjBaseConstructorArgs&) override {}

  MarkFunction getMarkFunction() override { return &TT::normalMarkFunction; }

 private:
  TT* self() { return static_cast<TT*>(this); }
};

}  // namespace com::veloq::zavuvivivu

#endif
