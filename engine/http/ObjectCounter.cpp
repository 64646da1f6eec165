/*
 * Tallies objects and bytes per kind name in one map; a set of the keys already seen lets each
 * shared object into that tally once.
 */
#include "http/ObjectCounter.h"

namespace com::veloq::zavuvivivu::memprofiler {

void ObjectCounter::addObject(const std::string& name, uint64_t bytes) {
  Kind& kind = kinds_[name];
  ++kind.count;
  kind.bytes += bytes;
}

void ObjectCounter::addSharedObject(const void* key, const std::string& name, uint64_t bytes) {
  // The key alone decides, so a repeat under another name or size is dropped too.
  if (!sharedSeen_.insert(key).second) return;
  addObject(name, bytes);
}

uint64_t ObjectCounter::count(const std::string& name) const {
  // Uses find because operator[] would add an entry for an unknown name.
  auto found = kinds_.find(name);
  return found == kinds_.end() ? 0 : found->second.count;
}

uint64_t ObjectCounter::bytes(const std::string& name) const {
  auto found = kinds_.find(name);
  return found == kinds_.end() ? 0 : found->second.bytes;
}

}  // namespace com::veloq::zavuvivivu::memprofiler
