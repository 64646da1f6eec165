// esq::Params: the argument values that the ROZ code of one stream query
// instance (its select, where, key and aggregate actions) or of one stream
// listener (its block) is run with: the enclosing locals it reads, captured
// when the query or listener is made, and for a query the state slots after
// them.
//
//   Params params(Params::Spec(definition));   // every slot empty
//   params.values()[0] = local;                // captured right after
//   Params shared = params;                    // one storage, two holders
//   storage->visitStateParams(visitor, Params::AllBitSet());
//
// Params::Spec names the action whose parameters the slots are (one slot
// per parameter type of its type) and where the captured part ends: for a
// listener the slot count, for a query the enclosing slots plus one per
// query input. The values live in one Params::Storage block, shared by the
// nodes of one query instance; the last holder gone frees it. Object values
// are references, not copies: the walks (visitStateParams) keep them alive,
// index, count and recover them.
//
// Thread safety: none; a storage belongs to one monitor instance and is
// used on the thread that runs its context (plain count and mark).
#ifndef VQENGINE_STREAMS_PARAMS_H
#define VQENGINE_STREAMS_PARAMS_H

#include <cstdint>

#include "streams/network/ActionPtr.h"
#include "streams/network/Visitors.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu::esq {

class StreamListenerDefinition;
class StreamQueryDefinition;

class Params {
 public:
  struct Spec {
    Spec() = default;
    Spec(ActionPtr action, uint64_t count) : action(action), count(count) {}
    // The listener's block; count: its number of parameters.
    explicit Spec(const StreamListenerDefinition& definition);
    // The query's main action (its select, or for an aggregate projection
    // the projection's add action); count: the action's enclosing slots
    // plus the query's inputs.
    explicit Spec(const StreamQueryDefinition& definition);

    ActionPtr action;
    uint64_t count = 0;
  };

  // Selects every slot of a storage for visitStateParams.
  struct AllBitSet {};

  // Header and values in one block: mark, spec, reference count, then one
  // value per parameter of the spec's action.
  class Storage {
   public:
    // A storage of spec's slots, all empty, with one reference. An
    // exhausted heap ends the process (vq_outOfMemory).
    static Storage* create(const Spec& spec);
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    void addRef() { ++refCount; }
    // Drops one reference; the last frees the block.
    void release();

    // One per parameter type of the spec's action (0 without one).
    uint64_t slotCount() const;
    ZavuvivivuValue* values() { return reinterpret_cast<ZavuvivivuValue*>(this + 1); }

    // Visits the object values of the slots the walks own: the enclosing
    // slots in order, then (for a query) the state slots from count + 2 on
    // and last the slot at count; the slot after count is never visited.
    // Callers test and set mark first, so a shared storage is visited once
    // per walk. For Mark, SetIndexRecursively, EstimateSizeCount,
    // ObjectRecovery and ReachesViaAny.
    template <class Visitor>
    void visitStateParams(Visitor& visitor, const AllBitSet& all);

    uint64_t mark = 0;
    Spec spec;
    uint64_t refCount = 1;

   private:
    explicit Storage(const Spec& spec) : spec(spec) {}
  };

  // No storage.
  Params() = default;
  // A new storage for spec (one reference, held by this).
  explicit Params(const Spec& spec) : storage_(Storage::create(spec)) {}
  Params(const Params& other);
  Params& operator=(const Params& other);
  ~Params();

  Storage* storage() const { return storage_; }
  ZavuvivivuValue* values() const { return storage_->values(); }

  // A new storage (one reference, held by the result) of the same spec,
  // every slot empty but the enclosing ones, copied from this storage:
  // a group's own frame over the query's parameters. Empty without one.
  Params clone() const;

  // Whether the stored values could be the arguments of other: no more
  // parameters than this storage's action, and the same parameter types
  // in the enclosing slots and in the state slots from count + 2 on.
  bool compatible(ActionPtr other) const;

 private:
  // Holds storage's one reference.
  explicit Params(Storage* storage) : storage_(storage) {}

  Storage* storage_ = nullptr;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
