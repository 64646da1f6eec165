/*
 * Walks a distributed table's entries and hands out their keys and rows. One private step asks the
 * Java iterator for its next entry and keeps it, or keeps null at the end; construction, single
 * steps and the bulk key readers all advance through it. Reading one key or row uses the kept
 * entry without moving, so a caller reads first and steps afterwards. The bulk readers do both,
 * and leave the walk on the first key they did not return.
 */
#include "JCacheIteratorChunk.h"

#include <memory>
#include <stdexcept>

#include "JCacheRowChunk.h"
#include "RecordVaultPlugin.h"
#include "Singletons.h"

namespace com::veloq::storage_plugin {

using java::details::JAPI;
using java::details::Local;
namespace APIs = java::details::APIs;
using JavaLocal = Local<APIs::Object>;

JCacheIteratorChunk::JCacheIteratorChunk(const HostInterface& host,
                                         const com::veloq::IntrusivePtr<JCacheTable>& table)
    : MemStorePersistentChunk<JCacheIteratorChunk>(host),
      BaseIteratorChunk(maskFor(kJCacheIteratorChunkMask, isPersistent())),
      table_(table) {
  const JAPI japi = table_->access();
  iterator_ = JavaObject(invoke<JavaLocal>(japi, table_->javaTable().get(), singletons::jcachePtr->table_iterator));
  stepWith(japi);
  reportCreated(this);
}

JCacheIteratorChunk::JCacheIteratorChunk(const JCacheIteratorChunk& other)
    : MemStorePersistentChunk<JCacheIteratorChunk>(other),
      BaseIteratorChunk(maskFor(kJCacheIteratorChunkMask, other.isPersistent())),
      table_(other.table_),
      iterator_(other.iterator_) {
  reportCreated(this);
}

void JCacheIteratorChunk::stepWith(const JAPI& japi) {
  const JCache& cache = *singletons::jcachePtr;
  // hasNext comes first because next on an exhausted Java iterator throws.
  if (invoke<unsigned char>(japi, iterator_.get(), cache.iterator_hasNext) != 0) {
    entry_ = JavaObject(invoke<JavaLocal>(japi, iterator_.get(), cache.iterator_next));
  } else {
    entry_ = JavaObject();
  }
}

void JCacheIteratorChunk::checkNotDone() const {
  if (entry_.isNull()) throw std::runtime_error("Attempt to use done Iterator");
}

std::string JCacheIteratorChunk::keyOf(const JAPI& japi) const {
  const JCache& cache = *singletons::jcachePtr;
  const JavaLocal key = invoke<JavaLocal>(japi, entry_.get(), cache.mapEntry_getKey);
  const Local<APIs::String> text = invoke<Local<APIs::String>>(japi, key.get(), cache.object_toString);
  return text.getString();
}

std::string JCacheIteratorChunk::getKey() {
  checkNotDone();
  const JAPI japi = table_->access();
  return keyOf(japi);
}

Data JCacheIteratorChunk::getRow() {
  checkNotDone();
  const JAPI japi = table_->access();
  const std::string key = keyOf(japi);
  // The row chunk takes the entry's value as it is, without a clone; it makes its own copy before
  // the first write.
  const JavaObject row(invoke<JavaLocal>(japi, entry_.get(), singletons::jcachePtr->mapEntry_getValue));
  return wrapChunk(std::make_unique<JCacheRowChunk>(host(), table_, row, key));
}

void JCacheIteratorChunk::step() {
  host().pluginMethodBlocking();
  const JAPI japi = table_->access();
  stepWith(japi);
}

int64_t JCacheIteratorChunk::appendKeysImpl(List& keys, int64_t start) {
  host().pluginMethodBlocking();
  const int64_t length = static_cast<int64_t>(keys.size());
  if (start >= length) return start;
  const JAPI japi = table_->access();
  int64_t index = start;
  // With a list of 5, start 3 and four entries left, slots 3 and 4 are filled, 5 is returned and
  // the walk stands on the third of the four. With one entry left, slot 3 is filled and 4 is
  // returned.
  while (!entry_.isNull()) {
    if (index < 0) throw std::runtime_error("Out of bounds");
    keys[static_cast<size_t>(index)] = Data(keyOf(japi).c_str());
    ++index;
    stepWith(japi);
    if (index == length) break;
  }
  return index;
}

List JCacheIteratorChunk::getKeys(int64_t count) {
  host().pluginMethodBlocking();
  List keys;
  // A count of zero or less gives an empty list and leaves the walk where it is; a count beyond
  // the end gives the keys there are.
  if (count <= 0) return keys;
  const JAPI japi = table_->access();
  while (!entry_.isNull() && static_cast<int64_t>(keys.size()) < count) {
    keys.emplace_back(keyOf(japi).c_str());
    stepWith(japi);
  }
  return keys;
}

void JCacheIteratorChunk::persist(const RecordVaultPlugin&) const { throw std::runtime_error("Not implemented"); }

}  // namespace com::veloq::storage_plugin
