// ZavuvivivuDictionaryType: the type object of ROZ dictionary<K,V>, one per
// pair of key and value type objects, found or made by getDictionaryType.
//
// Name: "dictionary<" K "," V ">", with a blank before the closing bracket
// when V's name ends in '>': dictionary<string,sequence<integer> >.
//
// A type made before K and V are active waits on the first of them that is
// not (provisionally routable, with references, not hashable) and activates
// with it: properties from K and V (hashable = V hashable, parseable = both,
// routable = both, may contain any = either, references = V's), the ROZ
// methods, dependencies on K and V, and the persistence tables
// "<name>" and "<name>:Contents" when persistence is enabled.
//
// Values: equality by entries; order lexicographic over the entries sorted
// by key (key, then value); the hash is order-free (MurmurHash64A of the sum
// of ((hk << 13) | (hk >> 19)) x hv over the entries). Event text is
// {k:v,...} sorted by key, no blanks; "@n" for an object written before.
// Parsing text refuses a duplicate key ("Unable to parse dictionary:
// duplicate key: <key>", ParseException); nesting is bounded by the parse's
// NestingGuard.
//
// Thread safety: getDictionaryType serialises find-or-create on the
// container-type registry lock (ContainerTypeRegistry), which is taken
// inside any name-store lock the caller holds and never takes one itself,
// so it cannot deadlock against a parse that holds the name store. The
// other operations are as ZavuvivivuType's.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUDICTIONARYTYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUDICTIONARYTYPE_H

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "runtime/DictionaryHeader.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Table.h"
#include "types/MethodImplementor.h"
#include "types/ZavuvivivuObjectBaseType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuDictionary;

class ZavuvivivuDictionaryType : public ZavuvivivuObjectBaseType, public MethodImplementor<ZavuvivivuDictionary> {
 public:
  // Every dictionary type by its (key type, value type); guarded by
  // ContainerTypeRegistry's lock. Made with the engine's statics
  // (events/StaticInitialisation.cpp).
  using Registry = std::map<std::pair<ZavuvivivuType*, ZavuvivivuType*>, ZavuvivivuDictionaryType*>;
  static Registry paramsToDictionaryMap;

  // The type dictionary<K,V>, made on first use; dependent (may be null)
  // is registered with it.
  static ZavuvivivuDictionaryType* getDictionaryType(ZavuvivivuType* keyType, ZavuvivivuType* valueType,
                                                     ZavuvivivuTypeDependent* dependent);
  static std::string makeName(ZavuvivivuType* keyType, ZavuvivivuType* valueType);

  // Leaves the registry and releases the table handles.
  ~ZavuvivivuDictionaryType() override;

  void activate() override;
  void recoverObjectsImpl(MThreadRecoverer& recoverer) override;
  void recoverPhase2(MThreadRecoverer& recoverer) override;
  void recoverPhase3(MThreadRecoverer& recoverer) override;
  void initPersistenceSchema() override;

  // A new empty dictionary for args.
  void initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs& args) override;
  bool equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  uint64_t hashImpl(ZavuvivivuValue v) override;
  int compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  void toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* backRefCounter) override;
  data_t toData(ZavuvivivuValue v, unsigned* backRefCounter, const DataSerialiseArgs& args) override;
  void parse(ZavuvivivuValue& out, StringParseArgs& args) override;
  void parse(ZavuvivivuValue& out, DataParseArgs& args) override;
  // Raise ZavuvivivuException "Cannot set entries of this type via setEntry
  // or setField method" (IllegalArgumentException).
  void setEntry(const ZavuvivivuValue& obj, const ZavuvivivuValue& key, const ZavuvivivuValue& value,
                const CorrObjBaseConstructorArgs& args) override;
  void setField(const ZavuvivivuValue& obj, const ZavuvivivuValue& name, const ZavuvivivuValue& value,
                const CorrObjBaseConstructorArgs& args) override;
  ZavuvivivuValue getEntry(const ZavuvivivuValue& obj, const ZavuvivivuValue& key,
                           const CorrObjBaseConstructorArgs& args) override;
  bool hasIndependentLifetime() override;
  bool admitsRecovered(ZavuvivivuObjectBase* object) override { return isOwnValue(object); }
  // Registers the ROZ methods (at activation; for the built-in dictionary
  // types at engine start).
  void initialiseMethods();

  ZavuvivivuType* getKeyType() const { return keyType_; }
  ZavuvivivuType* getValueType() const { return valueType_; }
  ZavuvivivuType* getKeySequenceType() const { return keySequenceType_; }
  ZavuvivivuType* getValueSequenceType() const { return valueSequenceType_; }
  // How the collector marks keys and values (null for a primitive side).
  MarkFunction keyMark() const { return keyMark_; }
  MarkFunction valueMark() const { return valueMark_; }

  using ObjectTable = std::shared_ptr<persistence::Table<persistence::ObjectHeader>>;
  using ContentsTable = std::shared_ptr<persistence::Table<persistence::DictionaryHeader>>;
  const ObjectTable& objectTable() const { return objectTable_; }
  const ContentsTable& contentsTable() const { return contentsTable_; }

 private:
  ZavuvivivuDictionaryType(ZavuvivivuType* keyType, ZavuvivivuType* valueType, ZavuvivivuTypeDependent* dependent);

  ZavuvivivuType* keyType_;
  ZavuvivivuType* valueType_;
  ZavuvivivuType* keySequenceType_ = nullptr;
  ZavuvivivuType* valueSequenceType_ = nullptr;
  ContentsTable contentsTable_;
  ObjectTable objectTable_;
  MarkFunction keyMark_ = nullptr;
  MarkFunction valueMark_ = nullptr;
};

}  // namespace com::veloq::zavuvivivu

#endif
