// PersistentContainerShim<DictionaryHeader, NoMutexRef>: the change log of a
// persistent dictionary, the half of PersistentDictionary that the store
// sees.
//
// Between two snapshots the log keeps, per key in its stored form (the
// "+key" cell of the contents table): the latest value row to write
// (updates), whether the key is new since the last snapshot (added), or that
// its stored row must be deleted (removed). The stored form depends on the
// key kind (Schema::getType of the key type), so the shim delegates to one
// of five logs, one per in-memory key type:
//   STRING, REFERENCE_OR_STRING  std::string
//   FLOAT                        double (0.0 and -0.0 are one key)
//   INTEGER, REFERENCE           uint64_t
//   BOOLEAN                      bool
//   DECIMAL                      decimal64 (by value: 1.0 and 1.00 are one key)
// Per key and snapshot interval the net effect is one row update (the key
// is present at the snapshot), one deletion (a stored key left), or nothing
// (a new key came and went). A stored key removed and added back is
// rewritten without deletion only when the added key's cell is
// bit-identical to the removed one; otherwise (1.0 removed, 1.00 added)
// the old row is deleted too, so recovery never finds two equal keys.
//
// The log's state exists only between the first change after a snapshot
// and the snapshot that writes it; persistImpl writes it (during the
// persistence thread's pause it hands the state over instead, to be written
// into that snapshot once the contexts run again: SnapshotHandover), deletes
// it and clears the dirty mark. Whenever the log changes while the mark is clear
// it calls containerNowDirty(), which PersistentDictionary overrides to
// register itself with its monitor instance.
//
// A key kind outside the five ends the process (Schema::getType never
// gives one).
//
// Thread safety: none (NoMutexRef). The log is changed by the thread that
// runs the dictionary's owner; persistImpl runs on the persistence thread
// while every context is suspended.
#ifndef VQENGINE_TYPES_PERSISTENTCONTAINERSHIM_H
#define VQENGINE_TYPES_PERSISTENTCONTAINERSHIM_H

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/DictionaryHeader.h"
#include "runtime/DirtyableObject.h"
#include "runtime/PersistentContainerImpl.h"
#include "runtime/Table.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

template <typename Header, typename MutexPolicy>
class PersistentContainerShim;

template <>
class PersistentContainerShim<DictionaryHeader, NoMutexRef> : public DirtyableObject {
 public:
  using ContentsTable = std::shared_ptr<Table<DictionaryHeader>>;

  // The base of the five logs.
  class ContainerBase {
   public:
    explicit ContainerBase(PersistentContainerShim* shim) : shim(shim) {}
    virtual ~ContainerBase() = default;
    ContainerBase(const ContainerBase&) = delete;
    ContainerBase& operator=(const ContainerBase&) = delete;
    // Forwards to the shim.
    virtual void containerNowDirty() { shim->containerNowDirty(); }
    virtual void persistImpl() = 0;

    PersistentContainerShim* shim;
  };

  // A new dictionary's log (no id yet) or a recovered one's (id of its row).
  explicit PersistentContainerShim(TypeDisc keyKind);
  PersistentContainerShim(TypeDisc keyKind, uint64_t recoveredId);
  ~PersistentContainerShim() override;
  PersistentContainerShim(const PersistentContainerShim&) = delete;
  PersistentContainerShim& operator=(const PersistentContainerShim&) = delete;

  // Writes the log as row updates and deletions on their tables, empties
  // it and clears the dirty mark.
  void persistImpl() override;
  // Told when the log changes while the dirty mark is clear.
  virtual void containerNowDirty() {}

  // Logs the value row (user cells) of the key in header; isNew: the key
  // was not in the dictionary before.
  void addObject(const DictionaryHeader& header, const TypedValuesImpl<8, 1>& row, const ContentsTable& table,
                 bool isNew);
  // Logs that the key of keyCell left the dictionary.
  void removeObject(CellValue keyCell, const ContentsTable& table, DirtyableObject* dirtyable);
  // Queues the logged deletions of a dying dictionary now.
  void preDestroyContainer();

  TypeDisc getKeyKind() const { return keyKind_; }
  // The kinds array of a one-cell row holding a key cell.
  const TypeDisc* keyKindArray() const { return &keyKind_; }
  // Whether anything is logged for the next snapshot.
  bool hasPendingChanges() const;

 private:
  // Calls f with the log of the shim's kind, as its concrete type.
  template <typename F>
  decltype(auto) apply(F&& f) const;

  ContainerBase* log_ = nullptr;
  TypeDisc keyKind_;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
