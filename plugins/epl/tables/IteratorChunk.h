// IteratorChunk: the ROZ handle of a walk in key order over the keys of a
// local table that have a row. It walks the live table: rows added ahead
// of the position are seen, rows behind it are not, and its position keeps
// its entry in the table even after the entry's row is removed. Done is
// final.
//
// The three moving operations (step, appendKeysImpl, getKeys) mark the
// chunk changed, also when they did not move; its persistence row
// ("+IteratorChunk") is "itKey" and "tableId", or "" and 0 when done.
//
// Thread safety: used by one thread at a time; each move takes the table's
// read lock and the mutexes of the entries it passes.
#ifndef PLUGINS_EPL_TABLES_ITERATORCHUNK_H
#define PLUGINS_EPL_TABLES_ITERATORCHUNK_H

#include <string>

#include "MemStorePersistentChunk.h"
#include "Table.h"

namespace com::veloq::storage_plugin {

class IteratorChunk : public MemStorePersistentChunk<IteratorChunk>, public BaseIteratorChunk {
 public:
  IteratorChunk(const HostInterface& host, const Table::Iterator& position);
  IteratorChunk(const HostInterface& host, uint64_t objectId, const Table::Iterator& position);
  // A second position on the same entry that moves on its own.
  IteratorChunk(const IteratorChunk& other);

  bool done() override { return position_.done(); }
  // "Attempt to use done Iterator" when done (also getRow and step).
  std::string getKey() override;
  Data getRow() override;
  void step() override;
  int64_t appendKeysImpl(List& keys, int64_t start) override;
  List getKeys(int64_t count) override;

  void persist(const RecordVaultPlugin& plugin) const override;

 private:
  // Tells the engine the call may block when the walk is not done and the
  // table exposes a view (a move then waits for the view's readers).
  void viewNotice() const;

  Table::Iterator position_;
};

}  // namespace com::veloq::storage_plugin

#endif
