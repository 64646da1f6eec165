// ZavuvivivuDictionary: the ROZ dictionary<K,V> value, an open-addressing
// hash table of key and value slots.
//
// Keys are hashed and compared by the key type's own operations. Every slot
// (DictionaryEntry) keeps the key's hash as stored at insertion; a stored
// hash is never 0 (a computed 0 is stored as all ones), because hash 0 marks
// a slot without entry: never-used when the lowest byte of its key word is
// 0, a removed slot (tombstone) when it is 1. Probing starts at the home
// slot hash & mask and goes on with i = 5i + perturb + 1, perturb starting
// at the hash and shifted left by 5 after each step; a tombstone at the home
// slot is passed over, later the first one met is reused.
//
// The capacity is a power of two, at least 2; a table of 2 slots lives
// inside the object (no heap block until the second insertion). After an
// insertion that leaves 3 x used >= 2 x capacity the table is rebuilt for
// 4 x count entries (count <= 500) or 2 x count; after a removal that leaves
// 3 x count <= capacity / 4 it shrinks by the same rule. Tables of a
// pile-built dictionary come from the pile.
//
// The table has no order: keys(), values(), makeSortedTable and the text
// form sort by key, so what ROZ sees never depends on hashes or history.
//
//   ZavuvivivuDictionary* d = ZavuvivivuDictionary::make(type, args);
//   d->set(key, value, thread);
//   ZavuvivivuValue v = d->get(key, thread);  // MethodRuntimeError when absent
//
// A PersistentDictionary (made for persistent creation arguments) logs every
// entry change for the next snapshot; a plain dictionary never does,
// whoever changes it.
//
// Errors: reading or removing an absent key raises MethodRuntimeError
// ("IllegalArgumentException": "Invalid key <key text> passed to dictionary
// [] operator" / "... remove method") and changes nothing; a key whose value
// cannot be hashed raises the error of hashCheckImpl before any change; a
// table larger than the platform can address raises MethodRuntimeError
// ("MemoryAllocationException"); exhausted memory ends the process.
//
// Thread safety: none; a dictionary is used by the thread that runs its
// owner (or by the collector working on that owner).
#ifndef VQENGINE_TYPES_ZAVUVIVIVUDICTIONARY_H
#define VQENGINE_TYPES_ZAVUVIVIVUDICTIONARY_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "types/ObjectCC.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq {
class EngineLayout;
}  // namespace com::veloq

namespace com::veloq::zavuvivivu {

class PersistentDictionary;
class ZavuvivivuDictionaryType;
class ZavuvivivuSequence;

class ZavuvivivuDictionary : public ObjectCC<ZavuvivivuObjectBaseGC> {
 public:
  // The key and value of a slot (its first two words).
  struct KeyItem {
    ZavuvivivuValue key;
    ZavuvivivuValue value;
  };
  // One slot: key, value, stored hash (0: no entry).
  struct DictionaryEntry : KeyItem {
    uint64_t hash;
  };
  using DictionaryIterator = DictionaryEntry*;

  // The hash stored for a computed one (0 is reserved for empty slots).
  static uint64_t storedHash(uint64_t h) { return h == 0 ? ~uint64_t{0} : h; }
  // The capacity the growth rule gives for count entries: the smallest
  // power of two above 4 x count (count <= 500) or 2 x count.
  static uint64_t sizeFor(uint64_t count) { return count <= 500 ? 4 * count : 2 * count; }

  // A new empty dictionary of type for args: a PersistentDictionary when
  // args are persistent (its object row logged), else a plain one.
  static ZavuvivivuDictionary* make(ZavuvivivuDictionaryType* type, const CorrObjBaseConstructorArgs& args);

  ZavuvivivuDictionaryType* dictionaryType() const;
  uint64_t size() const { return count_; }
  uint64_t capacity() const { return mask_ + 1; }
  uint64_t usedSlots() const { return used_; }
  // Slot i of the table (i <= mask); for tests and whole-table walks.
  DictionaryEntry* slot(uint64_t i) { return &table_[i]; }
  bool isInline() const { return table_ == inlineSlots_; }
  static bool isTombstone(const DictionaryEntry* e) { return e->hash == 0 && (e->key.u & 0xFF) == 1; }

  // --- Table ---
  // Empties the dictionary into a fresh table for n entries.
  void clear(uint64_t n);
  // Rebuilds the table for n entries; rehash recomputes every key's hash.
  void resize(uint64_t n, bool rehash);

  // --- Lookup and change ---
  // The key's hash as stored (the checked hash for key types with
  // references unless plain).
  uint64_t hashKey(ZavuvivivuValue key, bool plain) const;
  // The slot holding key, or the free slot where it would go (hash 0).
  DictionaryEntry* findEntry(ZavuvivivuValue key);
  DictionaryEntry* findEntry(ZavuvivivuValue key, uint64_t hash);
  // As findEntry; an absent key raises the [] lookup error.
  DictionaryEntry* getEntry(ZavuvivivuValue key);
  ZavuvivivuValue get(ZavuvivivuValue key, MThread* thread);
  bool hasKey(ZavuvivivuValue key) { return findEntry(key)->hash != 0; }
  // Inserts, or replaces the value of an existing key (its key object
  // stays).
  void set(ZavuvivivuValue key, ZavuvivivuValue value, MThread* thread);
  // Inserts unless key is present: true (nothing changed) when present,
  // false after inserting. entryOut receives the new slot.
  bool add(ZavuvivivuValue key, ZavuvivivuValue value, bool skipNotify, DictionaryEntry** entryOut, bool plainHash);
  // add (checked hash) for an entry a parse has just made. Adding hashes the
  // key, which fails for a key that cannot be hashed (an any holding a
  // dictionary, say); discard() then frees the parsed key and value, which
  // are in no dictionary, before the failure passes on.
  template <typename Discard>
  bool addParsed(ZavuvivivuValue key, ZavuvivivuValue value, bool skipNotify, DictionaryEntry** entryOut,
                 Discard discard) {
    try {
      return add(key, value, skipNotify, entryOut, false);
    } catch (...) {
      discard();
      throw;
    }
  }
  // Fills the free slot a probe found; a key of a type with mutable values
  // is deep-copied for thread. Returns whether the table grew (slot is then
  // stale).
  bool populateIsolated(DictionaryEntry* slot, ZavuvivivuValue key, uint64_t hash, ZavuvivivuValue value,
                        MThread* thread);
  // Removes key; an absent key raises the remove error.
  void remove(ZavuvivivuValue key, MThread* thread);
  // Appends an entry without hashing (recovery only; resize(n, true)
  // afterwards before any lookup).
  void addDuringRecovery(ZavuvivivuValue key, ZavuvivivuValue value);
  // The text form of key, as messages show it.
  std::string keyText(ZavuvivivuValue key);

  // --- Sorted views ---
  // New sequences, for thread, of the keys (deep copies when K has mutable
  // values) and of the values, both in ascending key order: element i of
  // values() is the value of element i of keys().
  ZavuvivivuSequence* keys(MThread* thread);
  ZavuvivivuSequence* values(MThread* thread);
  // The keys in ascending order (key type's checked ordering).
  std::vector<ZavuvivivuValue> sortedKeys();
  // count entries sorted ascending by key (unchecked compareImpl).
  std::unique_ptr<KeyItem[]> makeSortedTable();

  // --- Object model ---
  using ObjectCC::mutating;
  // The value under key is about to change in place: logs it for the next
  // snapshot unless the key is absent or expected is given and is not the
  // stored value.
  void mutating(ZavuvivivuValue key, MThread* thread, std::optional<ZavuvivivuValue> expected) override;
  void setIndexRecursively(unsigned index) override;
  bool reachesViaAny(ZavuvivivuType* type) override;
  void safeToSend(MThread* sender, bool track) override;
  bool notRoutableDynamic() override;
  void checkIndex(std::unordered_set<ZavuvivivuObjectBase*>& seen) override;
  ZavuvivivuObjectBase* copyAcyclic(const CorrObjBaseConstructorArgs& args) override;
  ZavuvivivuObjectBase* copyShape(const CorrObjBaseConstructorArgs& args,
                                  vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies) override;
  void deepDeleteImpl() override;
  using ZavuvivivuObjectBase::deepSetTime;
  void deepSetTime(double time, TimeVisits& visited) override;
  bool canHashImpl() override;
  bool canReach(ZavuvivivuObjectBase* other) override;
  void estimateSizeCount(memprofiler::ObjectCounter& counter) override;
  virtual void estimateMySizeCount(memprofiler::ObjectCounter& counter);
  void checkStringNotContainedByContext() override;
  ZavuvivivuObjectBase* mark(GCState& state) override;
  ZavuvivivuObjectBase* copyForCC(GCState& state) override;
  ~ZavuvivivuDictionary() override;

 protected:
  // A new empty dictionary (the Initialise form).
  ZavuvivivuDictionary(ZavuvivivuDictionaryType* type, const CorrObjBaseConstructorArgs& args);
  // An acyclic or collector copy of source: its entries (the same key and
  // value references) in a table sized for its count.
  ZavuvivivuDictionary(ZavuvivivuDictionary* source, const CorrObjBaseConstructorArgs& args);
  // A graph copy of source: the entries as the source's; the caller
  // replaces them by their copies.
  ZavuvivivuDictionary(ZavuvivivuDictionary* source, const CorrObjBaseConstructorArgs& args,
                       vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies);

  // Set by PersistentDictionary: entry changes are logged.
  bool persistent_ = false;

  // Native code reads the entry count in place (native/EngineLayout.cpp).
  friend class com::veloq::EngineLayout;

 private:
  friend class ZavuvivivuDictionaryType;

  // A new table of capacity c, all slots never-used.
  DictionaryEntry* allocateTable(uint64_t c);
  void freeTable(DictionaryEntry* t);
  // Places every entry of source (count slots with entries among n) by its
  // stored hash into this dictionary's empty table.
  void placeAll(const DictionaryEntry* source, uint64_t n);
  // Copies source's entries into this (new) dictionary, sized for them.
  void copyEntriesFrom(const ZavuvivivuDictionary& source);
  // Grows when an insertion left the table too full; true when it grew.
  bool growIfNeeded();
  void shrinkIfNeeded();
  // Whether keys / values are object values the walks visit; anyOnly:
  // only when that side may contain `any`.
  bool walkKeys(bool anyOnly) const;
  bool walkValues(bool anyOnly) const;
  // Calls f(slot) for every walked key and value slot holding an object,
  // in slot order; f returns true to stop.
  template <typename F>
  bool forEachObject(bool anyOnly, F f);
  // Hands the object slots to the collector's work list.
  void markContentsLater(GCState& state);
  // Reports a persistent change.
  void notifyUpdated(DictionaryEntry* e, bool isNew, MThread* thread);
  void notifyRemoved(DictionaryEntry* e, MThread* thread);
  // The MethodRuntimeError for an absent key: "Invalid key <k> passed to
  // dictionary <where>".
  [[noreturn]] void invalidKey(ZavuvivivuValue key, const char* where);

  uint64_t used_ = 0;
  uint64_t count_ = 0;
  DictionaryEntry* table_ = nullptr;
  uint64_t mask_ = 0;
  DictionaryEntry inlineSlots_[2];
};

}  // namespace com::veloq::zavuvivivu

#endif
