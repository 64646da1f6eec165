// esq::PersistentQuery: the persistent part of a query of a persistent
// monitor instance: its object id (the dirty mark in bit 63, so every key
// uses getObjId, which masks it), the ordinals of its items, the
// sub-queries whose rows wait for the next snapshot and the instance it
// belongs to.
//
//   uint64_t ordinal = query->takeItemOrdinal();   // 0, 1, 2 ... per query
//   query->markDirty();                            // written at the snapshot
//
// A new query takes the next object id and is registered dirty with its
// instance (written at the next snapshot); a recovered one keeps its row's
// id and starts clean.
//
// Thread safety: none; used by the thread that runs its monitor instance.
#ifndef VQENGINE_STREAMS_PERSISTENTQUERY_H
#define VQENGINE_STREAMS_PERSISTENTQUERY_H

#include <cstdint>

#include "runtime/DirtyableObject.h"
#include "streams/network/Link.h"

namespace com::veloq::zavuvivivu {
class MThread;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

class PersistentQuery : public persistence::DirtyableObject {
 public:
  // id 0: a new query of instance; else the recovered query of that id.
  PersistentQuery(MThread& instance, uint64_t id);

  // The ordinal of the next item one of the query's windows admits.
  uint64_t takeItemOrdinal() { return nextItemOrdinal_++; }
  uint64_t nextItemOrdinal() const { return nextItemOrdinal_; }
  // The highest item ordinal written to an item table (items above it have
  // no row yet).
  uint64_t lastWrittenItemOrdinal() const { return lastWrittenItemOrdinal_; }
  void setLastWrittenItemOrdinal(uint64_t ordinal) { lastWrittenItemOrdinal_ = ordinal; }
  void setNextItemOrdinal(uint64_t ordinal) { nextItemOrdinal_ = ordinal; }
  LinkList<Link>& dirtySubQueries() { return dirtySubQueries_; }
  MThread* instance() const { return instance_; }

  // The query's state changed: unless it is dirty already, it joins its
  // instance's dirty objects (the instance told it became dirty, when it
  // was not) and is marked.
  void markDirty();

  // The snapshot writes the query: the mark is cleared (PersistentQueryImpl
  // writes the row first).
  void persistImpl() override { clearDirty(); }

 private:
  MThread* instance_;
  uint64_t nextItemOrdinal_ = 0;
  LinkList<Link> dirtySubQueries_;
  uint64_t lastWrittenItemOrdinal_ = 0;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
