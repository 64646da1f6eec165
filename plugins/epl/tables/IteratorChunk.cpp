#include "IteratorChunk.h"

#include "RecordVaultPlugin.h"
#include "RowChunk.h"

namespace com::veloq::storage_plugin {

IteratorChunk::IteratorChunk(const HostInterface& host, const Table::Iterator& position)
    : MemStorePersistentChunk<IteratorChunk>(host),
      BaseIteratorChunk(maskFor(kIteratorChunkMask, isPersistent())),
      position_(position) {
  reportCreated(this);
}

IteratorChunk::IteratorChunk(const HostInterface& host, uint64_t objectId, const Table::Iterator& position)
    : MemStorePersistentChunk<IteratorChunk>(host, objectId),
      BaseIteratorChunk(maskFor(kIteratorChunkMask, true)),
      position_(position) {
  reportRecovered(this);
}

IteratorChunk::IteratorChunk(const IteratorChunk& other)
    : MemStorePersistentChunk<IteratorChunk>(other),
      BaseIteratorChunk(maskFor(kIteratorChunkMask, other.isPersistent())),
      position_(other.position_) {
  reportCreated(this);
}

void IteratorChunk::viewNotice() const {
  const Table* table = position_.table();
  if (table == nullptr) return;
  const Schema::Spec& spec = table->getSchema().spec();
  if (spec.memoryView.expose || spec.persistentView.expose) host().pluginMethodBlocking();
}

std::string IteratorChunk::getKey() { return position_.key(); }

Data IteratorChunk::getRow() { return wrapChunk(std::make_unique<RowChunk>(host(), position_)); }

void IteratorChunk::step() {
  viewNotice();
  position_.stepPresent();
  markChanged(this);
}

int64_t IteratorChunk::appendKeysImpl(List& keys, int64_t start) {
  viewNotice();
  int64_t i = start;
  // A negative start fails at the list's own bounds check.
  for (; i < static_cast<int64_t>(keys.size()) && !position_.done(); ++i) {
    keys.at(static_cast<size_t>(i)) = Data(position_.key());
    position_.stepPresent();
  }
  markChanged(this);
  return i;
}

List IteratorChunk::getKeys(int64_t count) {
  viewNotice();
  List keys;
  while (static_cast<int64_t>(keys.size()) < count && !position_.done()) {
    keys.emplace_back(position_.key());
    position_.stepPresent();
  }
  markChanged(this);
  return keys;
}

void IteratorChunk::persist(const RecordVaultPlugin& plugin) const {
  List row;
  if (position_.done()) {
    row.emplace_back("");
    row.emplace_back(int64_t{0});
  } else {
    row.emplace_back(position_.key());
    row.emplace_back(position_.table()->getPersistenceId());
  }
  writeRow(plugin.zavuvivivuTables.iteratorChunk(), std::move(row));
}

}  // namespace com::veloq::storage_plugin
