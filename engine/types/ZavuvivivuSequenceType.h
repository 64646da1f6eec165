// ZavuvivivuSequenceType: the type object of ROZ sequence<T>, exactly one per
// element type T, found or made by getSequenceType and kept in the
// process-wide registry itemToSequenceMap.
//
// Name: "sequence<" T ">", with a blank before the closing bracket when T's
// name itself ends in '>' (sequence<sequence<integer> >). A type made before
// T is active waits in T's list (hashable false, parseable and routable true,
// may hold cycles) and activates with it: the properties then come from T,
// the ROZ methods are registered (clone, toString, hash, parse, canParse,
// clear, append, appendSequence, insert, remove, indexOf, size, setSize,
// setCapacity, reverse, sort; hash, indexOf and sort only for a hashable
// T, parse and canParse only for a parseable one), and the persistence
// tables "<name>" and "<name>:Contents" are opened when persistence is on.
//
// Values (ZavuvivivuSequence): equal element by element; ordered
// lexicographically, a shorter prefix first; hash h := size, then per
// element h := ((h << 13) | (h >> 19)) ^ hash(e) in unsigned 64-bit
// arithmetic (two plain shifts, not a rotation), 0 for []. Event text
// "[e1,e2]" without blanks, "@n" for an object written before; parsing
// accepts blanks between tokens and fails with the stepper's ParseException
// for a missing delimiter. Connectivity data is a list; reading one honours
// VQ_SKIP_DATA_T_ITERATOR_CHECKS and, with coerceToString, skips elements
// that fail.
//
// Recovery: phase 1 makes one PersistentSequence per object-table row of an
// instance being recovered ("Type created during recovery was not a
// persistent sequence", PersistenceException, otherwise); phase 2 fills them
// from the contents table, slots first zeroed so that an index without a row
// holds the element default, and resets their ranges, so they start clean.
//
// Thread safety: getSequenceType serialises find-or-create on
// ContainerTypeRegistry's lock (taken inside any name-store lock the caller
// holds; nothing under it takes a name-store lock), so two threads never
// make two types of one name. The other operations are as ZavuvivivuType's.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUSEQUENCETYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUSEQUENCETYPE_H

#include <memory>
#include <string>

#include "runtime/ObjectHeader.h"
#include "runtime/ObjectIndexHeader.h"
#include "runtime/Table.h"
#include "types/TypeScaffold.h"
#include "types/ZavuvivivuObjectBaseType.h"
#include "types/ZavuvivivuSequence.h"
#include "vqtl/HashMap.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuSequenceType : public TypeScaffold<ZavuvivivuSequenceType, ZavuvivivuObjectBaseType>,
                               public ZavuvivivuSequence::TypeImplementation {
 public:
  using Value = ZavuvivivuSequence;
  using ObjectTable = std::shared_ptr<persistence::Table<persistence::ObjectHeader>>;
  using ContentsTable = std::shared_ptr<persistence::Table<persistence::ObjectIndexHeader>>;

  // The registry: element type to its sequence type (made with the built-in
  // types, in events/StaticInitialisation.cpp).
  using Registry = vqtl::HashMap<ZavuvivivuSequenceType*, ZavuvivivuType*>;
  static Registry itemToSequenceMap;

  // sequence<elementType>, made on first use; dependent (may be null) is
  // registered with it.
  static ZavuvivivuSequenceType* getSequenceType(ZavuvivivuType* elementType, ZavuvivivuTypeDependent* dependent);
  static std::string makeName(ZavuvivivuType* elementType);

  // Leaves the registry and releases the table handles.
  ~ZavuvivivuSequenceType() override;

  void activate() override;
  void recoverObjectsImpl(MThreadRecoverer& recoverer) override;
  void recoverPhase2(MThreadRecoverer& recoverer) override;
  void initPersistenceSchema() override;

  bool equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  uint64_t hashImpl(ZavuvivivuValue v) override;
  int compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  data_t toData(ZavuvivivuValue v, unsigned* backRefCounter, const DataSerialiseArgs& args) override;
  // The text form is the scaffold's (ZavuvivivuSequence::applyVisitor).
  void parse(ZavuvivivuValue& out, DataParseArgs& args) override;
  using TypeScaffold::parse;
  // This type itself: any type answering non-null is a sequence type.
  ZavuvivivuType* getSequenceType() const override;
  // Sequences are marked through markObjectValue, which records the
  // largest container of a collection.
  MarkFunction getMarkFunction() override { return markObjectValue; }
  bool hasIndependentLifetime() override;
  bool admitsRecovered(ZavuvivivuObjectBase* object) override { return isOwnValue(object); }

  // Registers the ROZ methods (activation does it, except for the built-in
  // sequence types, whose methods ZavuvivivuType::initialiseTypes adds).
  void initialiseMethods();

  ZavuvivivuType* getElementType() const { return elementType_; }
  // The collector's mark function of the elements (markFunctionOf the
  // element type).
  MarkFunction getElementMark() const { return elementMark_; }
  // The object table (TypeScaffold's `table`) and the contents table; null
  // until opened.
  ObjectTable table;
  const ContentsTable& contentsTable() const { return contentsTable_; }

 private:
  ZavuvivivuSequenceType(ZavuvivivuType* elementType, ZavuvivivuTypeDependent* dependent);
  // Properties from the element type.
  void deriveProperties();

  ZavuvivivuType* elementType_;
  MarkFunction elementMark_;
  ContentsTable contentsTable_;
};

}  // namespace com::veloq::zavuvivivu

#endif
