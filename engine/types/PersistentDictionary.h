// PersistentDictionary: the dictionary of a persistent monitor instance,
// which keeps its rows in its type's two tables up to date across
// snapshots.
//
//   "<type name>"           (+mThreadId, +objId): one row per dictionary
//   "<type name>:Contents"  (+objId, +key; +value): one row per entry
//
// A new dictionary gets the next engine-wide object id, joins its owner's
// dirty set and logs its object row with the owner (written at the owner's
// next snapshot with the owner's id; without owner queued at once with
// +mThreadId 0). Every entry change reaches the change log of its
// PersistentContainerShim part (entryUpdated, entryRemoved), which turns
// into row updates and deletions at the next snapshot; the dictionary
// registers itself with its owner once per snapshot interval
// (containerNowDirty). Destruction logs the deletion of the object row and
// queues the logged entry deletions; logged updates are dropped.
//
// Recovery (the dictionary type's three phases): phase 1 makes the empty
// dictionaries from the object table (makeRecovered: clean, nothing
// logged), phase 2 appends their entries from the contents table without
// hashing (DictionaryDataRecoverer), phase 3 rehashes each at the capacity
// the growth rule gives for its count (DictionaryReindexer). A recovered
// dictionary is clean. An entry no sound dictionary holds is refused as a
// damaged row: a key or value of another type, a string key without text,
// a key held twice.
//
// Thread safety: as ZavuvivivuDictionary; persistImpl runs on the
// persistence thread while every context is suspended.
#ifndef VQENGINE_TYPES_PERSISTENTDICTIONARY_H
#define VQENGINE_TYPES_PERSISTENTDICTIONARY_H

#include <cstdint>
#include <string>

#include "runtime/ObjectHeader.h"
#include "types/PersistentContainerShim.h"
#include "types/ZavuvivivuDictionary.h"

namespace com::veloq::zavuvivivu {

class MThreadRecoverer;

class PersistentDictionary
    : public ZavuvivivuDictionary,
      public persistence::PersistentContainerShim<persistence::DictionaryHeader, persistence::NoMutexRef> {
 public:
  using Shim = persistence::PersistentContainerShim<persistence::DictionaryHeader, persistence::NoMutexRef>;

  // A new empty persistent dictionary; its rows are logged.
  static PersistentDictionary* make(ZavuvivivuDictionaryType* type, const CorrObjBaseConstructorArgs& args);
  // A recovered, clean, empty dictionary with the id of its row.
  static PersistentDictionary* makeRecovered(ZavuvivivuDictionaryType* type, const CorrObjBaseConstructorArgs& args,
                                             uint64_t id);
  // An acyclic copy of source for args (entries as the source's until the
  // caller replaces them; it then calls createRow).
  static PersistentDictionary* makeCopy(ZavuvivivuDictionary* source, const CorrObjBaseConstructorArgs& args);
  // A graph copy (entries as the source's until the caller replaces them;
  // it then calls createRow).
  static PersistentDictionary* makeGraphCopy(ZavuvivivuDictionary* source, const CorrObjBaseConstructorArgs& args,
                                             vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies);

  // Logs the value of item's key; isNew: the key is new in the dictionary.
  void entryUpdated(MThread* thread, KeyItem* item, bool isNew);
  // Logs that item's key leaves the dictionary.
  void entryRemoved(MThread* thread, KeyItem* item);
  // Logs the object row and every entry (skip: nothing).
  void createRow(const CorrObjBaseConstructorArgs& args, bool skip);
  // Before a deep delete: every entry's row is logged for deletion.
  void preDelete() override;
  // Registers the dictionary with its owner's dirty set once per interval.
  void containerNowDirty() override;
  // The key kind: Schema::getType of the key type.
  persistence::TypeDisc getTypeDisc() const;
  void estimateMySizeCount(memprofiler::ObjectCounter& counter) override;
  ~PersistentDictionary() override;

  // Phase 2 row visitor of the contents table: appends each row's entry to
  // its recovered dictionary.
  class DictionaryDataRecoverer {
   public:
    explicit DictionaryDataRecoverer(MThreadRecoverer& recoverer) : recoverer(recoverer) {}
    void recover(const persistence::DictionaryHeader& header, persistence::TypedValuesImpl<8, 1>&& row,
                 persistence::Table<persistence::DictionaryHeader>& table);
    MThreadRecoverer& recoverer;
  };
  // Phase 3 row visitor of the object table: rehashes each recovered
  // dictionary.
  class DictionaryReindexer {
   public:
    explicit DictionaryReindexer(MThreadRecoverer& recoverer) : recoverer(recoverer) {}
    void recover(const persistence::ObjectHeader& header, persistence::TypedValuesImpl<8, 1>&& row,
                 persistence::Table<persistence::ObjectHeader>& table);
    MThreadRecoverer& recoverer;
  };

  // The recovered dictionary of id, or null.
  static PersistentDictionary* findRecovered(MThreadRecoverer& recoverer, uint64_t id);

 private:
  // "dictionary<Item,integer> 17": the dictionary's type and id, for the
  // refusals of its damaged rows.
  static std::string describe(const PersistentDictionary& d);

  PersistentDictionary(ZavuvivivuDictionaryType* type, const CorrObjBaseConstructorArgs& args);
  PersistentDictionary(ZavuvivivuDictionaryType* type, const CorrObjBaseConstructorArgs& args, uint64_t id);
  PersistentDictionary(ZavuvivivuDictionary* source, const CorrObjBaseConstructorArgs& args);
  PersistentDictionary(ZavuvivivuDictionary* source, const CorrObjBaseConstructorArgs& args,
                       vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies);
  // A new object's id and dirty registration.
  void initNew(const CorrObjBaseConstructorArgs& args);
};

}  // namespace com::veloq::zavuvivivu

#endif
