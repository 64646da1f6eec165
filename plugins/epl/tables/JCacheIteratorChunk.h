// JCacheIteratorChunk: the ROZ handle of a walk over the entries of a
// distributed table, through the Java iterator of the table's
// AbstractTable. It stands on one entry (a java.util.Map$Entry of the key
// and its RowValue) or is done; the first step is made when it is made, so
// a walk of an empty table is done at once. Stepping a done walk asks the
// Java iterator again.
//
// A copy shares the one Java iterator and stands on no entry: it is done
// until stepped, and stepping either advances the shared iterator (the Java
// side serialises its iterator's steps, so copies stepped in different
// contexts never corrupt it). getKey and getRow on a done walk fail with
// "Attempt to use done Iterator" before any Java call; appendKeysImpl
// fills the list in place and fails "Out of bounds" past its end; persist
// throws "Not implemented". Nothing is logged; Java failures pass as their
// mirrors.
//
// Thread safety: used by one thread at a time (see above for copies).
#ifndef PLUGINS_EPL_TABLES_JCACHEITERATORCHUNK_H
#define PLUGINS_EPL_TABLES_JCACHEITERATORCHUNK_H

#include <string>

#include "JCacheTable.h"
#include "MemStorePersistentChunk.h"
#include "platform/IntrusivePtr.h"

namespace com::veloq::storage_plugin {

class JCacheIteratorChunk : public MemStorePersistentChunk<JCacheIteratorChunk>, public BaseIteratorChunk {
 public:
  // The table's iterator(), stepped once.
  JCacheIteratorChunk(const HostInterface& host, const com::veloq::IntrusivePtr<JCacheTable>& table);
  JCacheIteratorChunk(const JCacheIteratorChunk& other);

  bool done() override { return entry_.isNull(); }
  std::string getKey() override;
  // A row chunk over the entry's value; the walk does not move.
  Data getRow() override;
  void step() override;
  int64_t appendKeysImpl(List& keys, int64_t start) override;
  List getKeys(int64_t count) override;

  void persist(const RecordVaultPlugin& plugin) const override;

 private:
  void stepWith(const java::details::JAPI& japi);
  std::string keyOf(const java::details::JAPI& japi) const;
  void checkNotDone() const;

  com::veloq::IntrusivePtr<JCacheTable> table_;
  JavaObject iterator_;
  JavaObject entry_;
};

}  // namespace com::veloq::storage_plugin

#endif
