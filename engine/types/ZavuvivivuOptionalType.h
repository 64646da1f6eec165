// ZavuvivivuOptionalType: the type object of ROZ optional<T>, exactly one per
// element type T, found or made by getOptionalType and kept in the
// process-wide registry itemToOptionalMap.
//
// Name: "optional<" T ">", with a blank before the closing bracket when T's
// name itself ends in '>' (optional<sequence<integer> >), registered in the
// name store's root. A type made before T is active waits in T's list,
// provisionally hashable, parseable, routable and may-hold-cycles, and
// activates with T; because may-hold-cycles is never cleared it then keeps
// its provisional hashable mark. Such a waiting type has its "::init::" at
// once, so that code wrapping a value into it can be generated before T
// activates. On activation it registers its (other) methods
// ("clone", "toString", "hash" when hashable, "parse" and "canParse" when
// parseable, "::init::", "getOrThrow", "getOr", "empty") and opens its
// persistence table "<name>" ("+isSet", "+value") when persistence is on.
//
// Values (ZavuvivivuOptional): empty equals empty; an empty optional sorts
// before a full one; two full ones compare and equal as their values. Hash:
// 0 for empty, else the value's hash ^ 8192. Text "optional()" and
// "optional(<value>)"; parsing accepts blanks between tokens and fails with
// ParseException "Cannot use more than one value in an optional: "<rest>""
// on a second value. Connectivity data: the held value's datum itself, an
// empty datum for an empty optional. Parses from text and data nest at most
// StringParseArgs::kMaxNesting deep (ParseException).
//
// Reflection: one entry "value" for a full optional, none for an empty one;
// getEntry of "value" answers the held value boxed for an any (no object
// when empty); other keys and non-string keys are IllegalArgumentException;
// setEntry/setField are refused.
//
// Thread safety: getOptionalType, checkOptionalType and the destructor use
// itemToOptionalMap only under ContainerTypeRegistry's lock (taken inside
// any name-store lock the caller holds), so no lookup overlaps a change and
// two threads never make two types of one name. The other operations are
// as ZavuvivivuType's.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUOPTIONALTYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUOPTIONALTYPE_H

#include <memory>
#include <string>

#include "runtime/ObjectHeader.h"
#include "runtime/Table.h"
#include "types/TypeScaffold.h"
#include "types/ZavuvivivuObjectBaseType.h"
#include "types/ZavuvivivuOptional.h"
#include "vqtl/HashMap.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuOptionalType : public TypeScaffold<ZavuvivivuOptionalType, ZavuvivivuObjectBaseType>,
                               public ZavuvivivuOptional::TypeImplementation {
 public:
  using Value = ZavuvivivuOptional;
  using Registry = vqtl::HashMap<ZavuvivivuOptionalType*, ZavuvivivuType*>;
  // Element type to its optional type; use only under
  // ContainerTypeRegistry::Lock (made in events/StaticInitialisation.cpp).
  static Registry itemToOptionalMap;

  // optional<element>, made on first use; dependant (may be null) is
  // registered with it.
  static ZavuvivivuOptionalType* getOptionalType(ZavuvivivuType* element, ZavuvivivuTypeDependent* dependant);
  // The optional type of element when one exists, else null; makes nothing.
  static ZavuvivivuOptionalType* checkOptionalType(ZavuvivivuType* element);
  static std::string makeName(ZavuvivivuType* element);

  // Leaves the registry and releases the table.
  ~ZavuvivivuOptionalType() override;

  void activate() override;
  // Recovery is the scaffold's: phase 1 makes one persistent optional per
  // row of an instance being recovered, phase 2 applies the row.
  void initPersistenceSchema() override;

  bool equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  uint64_t hashImpl(ZavuvivivuValue v) override;
  int compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  data_t toData(ZavuvivivuValue v, unsigned* backRefCounter, const DataSerialiseArgs& args) override;
  void parse(ZavuvivivuValue& out, DataParseArgs& args) override;
  using TypeScaffold::parse;

  void setEntry(const ZavuvivivuValue& obj, const ZavuvivivuValue& key, const ZavuvivivuValue& value,
                const CorrObjBaseConstructorArgs& args) override;
  ZavuvivivuValue getEntry(const ZavuvivivuValue& obj, const ZavuvivivuValue& key,
                           const CorrObjBaseConstructorArgs& args) override;
  void getEntries(const ZavuvivivuValue& obj, ZavuvivivuSequence* out, const CorrObjBaseConstructorArgs& args) override;
  void getKeys(const ZavuvivivuValue& obj, ZavuvivivuSequence* out, const CorrObjBaseConstructorArgs& args) override;
  void getTypes(const ZavuvivivuValue& obj, ZavuvivivuSequence* out, const CorrObjBaseConstructorArgs& args) override;
  void getFieldNames(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                     const CorrObjBaseConstructorArgs& args) override;
  void getFieldValues(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                      const CorrObjBaseConstructorArgs& args) override;
  bool supportsGetEntries() override { return true; }
  bool admitsRecovered(ZavuvivivuObjectBase* object) override { return isOwnValue(object); }

  // Registers the ROZ methods (activation does it, except for types made
  // while the name store makes its built-in types before their methods
  // are registered: initialiseBuiltinMethods does those).
  void initialiseMethods();
  // Registers the methods of every built-in optional type made so far (an
  // active one all of them, a waiting one its "::init::"); from then on a
  // built-in optional type gets them as any other. Once, at engine start,
  // with the other built-in types' methods.
  static void initialiseBuiltinMethods();

  ZavuvivivuType* getElementType() const { return elementType_; }
  // The collector's mark function of the held value (markFunctionOf the
  // element type).
  MarkFunction getElementMark() const { return elementMark_; }
  // The element type as a one-entry parameter list.
  ZavuvivivuType* const* elementTypeSlot() const { return &elementType_; }
  const ZavuvivivuOptionalType* getOptionalType() const { return this; }

  // The persistence table of the values; null until opened.
  std::shared_ptr<persistence::Table<persistence::ObjectHeader> > table;

 private:
  ZavuvivivuOptionalType(ZavuvivivuType* element, ZavuvivivuTypeDependent* dependant);

  // Whether this type's methods may be registered now.
  bool methodsDue() const { return !isBuiltin() || builtinMethodsRegistered; }
  // Registers "::init::" unless it is there already.
  void addConstructor();

  // Set once by initialiseBuiltinMethods, at engine start.
  static bool builtinMethodsRegistered;

  ZavuvivivuType* elementType_;
  MarkFunction elementMark_;
  bool hasConstructor_ = false;
};

}  // namespace com::veloq::zavuvivivu

#endif
