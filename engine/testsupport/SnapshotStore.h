// SnapshotStore: a fresh in-memory persistence store for one test that also
// plays the persistence thread's snapshot of monitor instances.
//
// While it lives, PersistInterface::singleton is its own enabled, running
// store (see TemporaryPersistence). snapshot(instances) does what the
// persistence thread does with every context suspended: each listed
// instance that is marked dirty writes its container state (its queued
// object rows, then persistImpl of each of its dirty containers), then the
// store takes the dirty tables and commits them. The store tables keep one
// row per header key, so a later write of the same header cells replaces the
// row and a removal by header cells deletes it.
//
//   SnapshotStore store;
//   MThread instance(nullptr, nullptr, true);
//   ... change persistent values owned by instance ...
//   store.snapshot({&instance});
//   auto rows = store.rows("sequence<integer>:Contents");
//
// Thread safety: construct, snapshot and destroy on the test's main thread,
// with no other thread using the store or the instances.
#ifndef VQENGINE_TESTSUPPORT_SNAPSHOTSTORE_H
#define VQENGINE_TESTSUPPORT_SNAPSHOTSTORE_H

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "testsupport/TemporaryPersistence.h"

namespace com::veloq::zavuvivivu {
class Context;
class MThread;
}

namespace com::veloq::zavuvivivu::testsupport {

class SnapshotStore {
 public:
  SnapshotStore() = default;
  SnapshotStore(const SnapshotStore&) = delete;
  SnapshotStore& operator=(const SnapshotStore&) = delete;

  persistence::PersistInterface* operator->() { return &memory_.store(); }
  persistence::PersistInterface& store() { return memory_.store(); }

  // One snapshot of the dirty instances among instances, and its commit;
  // returns the number of row operations written.
  size_t snapshot(std::initializer_list<MThread*> instances);
  // One snapshot of what the contexts hold for their instances (new
  // instance rows, the dirty instances' rows, removals), and its commit.
  size_t snapshotContexts(std::initializer_list<Context*> contexts);

  // The rows the store holds for a table, in header-key order (empty when
  // there is no such table).
  std::vector<persistence::TypedValuesImpl<8, 3>> rows(const std::string& table) { return memory_.rows(table); }

 private:
  TemporaryPersistence memory_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
