/*
 * Implements a hash dictionary with open addressing in a power-of-two table, the smallest one held
 * inside the object. A lookup hashes the key and findEntry returns either its entry or the slot
 * where it would go; set, add and remove then change that slot, tell the persistent subclass, and
 * may rebuild the table through resize. A slot with hash 0 holds no entry, and a tombstone among
 * these keeps probe sequences unbroken after a removal. count_ is the number of live entries,
 * while used_ also includes tombstones and decides when to grow. The object-graph walks at the end
 * share forEachObject and mostly use the object's index as their visited mark.
 */
#include "types/ZavuvivivuDictionary.h"

#include <cstring>
#include <string>

#include "engineclient/StringBuffer.h"
#include "execution/MThread.h"
#include "platform/ObjectPool.h"
#include "platform/Pile.h"
#include "runtime/MethodRuntimeError.h"
#include "runtime/ObjectCounter.h"
#include "execution/GCState.h"
#include "types/PersistentDictionary.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuSequence.h"
#include "vqtl/Sort.h"

namespace com::veloq::zavuvivivu {

namespace {

constexpr uint64_t kSlotSize = sizeof(ZavuvivivuDictionary::DictionaryEntry);
// Above this many slots a table cannot be addressed (its byte size would
// not fit 64 bits).
constexpr uint64_t kMaxCapacity = uint64_t{1} << 58;

// The capacity for n entries: the smallest power of two above n, at least 2.
uint64_t capacityFor(uint64_t n) {
  // Refused before the loop, so doubling c cannot overflow. Results for small n: 0 and 1 give 2, 2
  // gives 4, 5 gives 8; at least one slot is therefore always left free.
  if (n >= kMaxCapacity) {
    throw MethodRuntimeError("Requested dictionary larger than platform maximum size", "MemoryAllocationException");
  }
  uint64_t c = 2;
  while (c <= n) c <<= 1;
  return c;
}

// Ascending by the key type's unchecked order (the sorted table of the text
// form).
struct KeyItemLess {
  ZavuvivivuType* keyType;
  bool less(const ZavuvivivuDictionary::KeyItem& a, const ZavuvivivuDictionary::KeyItem& b) const {
    return keyType->compareImpl(a.key, b.key) < 0;
  }
};

}  // namespace

// --- Construction ---

ZavuvivivuDictionary* ZavuvivivuDictionary::make(ZavuvivivuDictionaryType* type,
                                                 const CorrObjBaseConstructorArgs& args) {
  if (args.persistent) return PersistentDictionary::make(type, args);
  return new (args) ZavuvivivuDictionary(type, args);
}

ZavuvivivuDictionary::ZavuvivivuDictionary(ZavuvivivuDictionaryType* type, const CorrObjBaseConstructorArgs& args)
    : ObjectCC(type, args), inlineSlots_() {
  // Accounts for the object itself; clear adds the bytes of the table, and the destructor takes
  // both off again.
  changeSizeUsed(static_cast<long>(sizeof(*this)));
  clear(0);
}

ZavuvivivuDictionary::ZavuvivivuDictionary(ZavuvivivuDictionary* source, const CorrObjBaseConstructorArgs& args)
    : ObjectCC(source, args), inlineSlots_() {
  changeSizeUsed(static_cast<long>(sizeof(*this)));
  copyEntriesFrom(*source);
}

ZavuvivivuDictionary::ZavuvivivuDictionary(ZavuvivivuDictionary* source, const CorrObjBaseConstructorArgs& args,
                                           vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies)
    : ObjectCC(source, args, copies), inlineSlots_() {
  changeSizeUsed(static_cast<long>(sizeof(*this)));
  copyEntriesFrom(*source);
}

ZavuvivivuDictionary::~ZavuvivivuDictionary() {
  freeTable(table_);
  changeSizeUsed(-static_cast<long>((mask_ + 1) * kSlotSize + sizeof(*this)));
}

ZavuvivivuDictionaryType* ZavuvivivuDictionary::dictionaryType() const {
  return static_cast<ZavuvivivuDictionaryType*>(getType());
}

// --- Table ---

ZavuvivivuDictionary::DictionaryEntry* ZavuvivivuDictionary::allocateTable(uint64_t c) {
  // Returns a zeroed table, where hash 0 with key 0 means a slot never used. Neither table_ nor
  // mask_ is touched, so the caller must set both. For two slots it wipes and returns the inline
  // ones, so a caller whose live entries are there has to save them first.
  if (c == 2) {
    std::memset(static_cast<void*>(inlineSlots_), 0, sizeof(inlineSlots_));
    return inlineSlots_;
  }
  void* block;
  if (Pile* pile = getPile()) {
    block = pile->get(c * kSlotSize);
    std::memset(block, 0, c * kSlotSize);
  } else {
    // The pools keep freed tables for reuse: no fresh pages to fault in
    // each time a dictionary grows.
    block = ObjectPool::allocVariableSize(c * kSlotSize);
    std::memset(block, 0, c * kSlotSize);
  }
  return static_cast<DictionaryEntry*>(block);
}

void ZavuvivivuDictionary::freeTable(DictionaryEntry* t) {
  // Inline slots are part of the object; pile memory goes with the pile.
  if (t != nullptr && t != inlineSlots_ && getPile() == nullptr) ObjectPool::freeVariableSize(t);
}

// Inserts the live entries of source into the current table, so table_ and mask_ must already
// describe the new one. Counts are left to the caller.
void ZavuvivivuDictionary::placeAll(const DictionaryEntry* source, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i) {
    const DictionaryEntry& e = source[i];
    if (e.hash == 0) continue;
    // The new table has no tombstones and no equal keys: the first free
    // slot of the probe sequence is the entry's place.
    uint64_t j = e.hash & mask_;
    uint64_t perturb = e.hash;
    // The steps must match those of findEntry exactly, or entries placed here could not be found.
    // Once perturb's low bits are shifted out, 5 * j + 1 runs through every slot of a power-of-two
    // table: with 8 slots and hash 10 the probe visits 2, 5, 2, 3, 0, 1, 6, 7, 4.
    while (table_[j & mask_].hash != 0) {
      j = 5 * j + perturb + 1;
      perturb <<= 5;
    }
    table_[j & mask_] = e;
  }
}

// Rebuilds the table for n entries, dropping the tombstones. Every DictionaryEntry pointer
// obtained earlier is stale afterwards.
void ZavuvivivuDictionary::resize(uint64_t n, bool rehash) {
  const uint64_t c = capacityFor(n);
  const uint64_t oldCapacity = table_ == nullptr ? 0 : mask_ + 1;
  if (rehash) {
    // All hashes first, so that a key whose hash raises leaves the table as
    // it was.
    for (uint64_t i = 0; i < oldCapacity; ++i) {
      if (table_[i].hash != 0) table_[i].hash = hashKey(table_[i].key, false);
    }
  }
  // The inline slots may also be the new table, and allocateTable would zero them, so their
  // entries are moved to the stack first.
  DictionaryEntry saved[2];
  DictionaryEntry* old = table_;
  if (old == inlineSlots_) {
    std::memcpy(static_cast<void*>(saved), inlineSlots_, sizeof(saved));
    old = saved;
  }
  table_ = allocateTable(c);
  mask_ = c - 1;
  // No tombstones survive the rebuild, so the used slots are just the live ones.
  used_ = count_;
  placeAll(old, oldCapacity);
  if (old != saved) freeTable(old);
  // When shrinking, the unsigned difference wraps and the cast turns it into a negative amount:
  // from 8 slots to 2 it is minus six slots.
  changeSizeUsed(static_cast<long>((c - oldCapacity) * kSlotSize));
}

// Empties the dictionary and leaves a table with room for n entries. Also used by the constructor,
// where table_ is still null and there is nothing to report or free. An oversized n throws before
// anything has changed.
void ZavuvivivuDictionary::clear(uint64_t n) {
  const uint64_t c = capacityFor(n);
  const uint64_t oldCapacity = table_ == nullptr ? 0 : mask_ + 1;
  if (table_ != nullptr && persistent_) {
    for (uint64_t i = 0; i < oldCapacity; ++i) {
      // Removals are reported while the entries are still intact, because the persistent side is
      // handed the slot itself.
      if (table_[i].hash != 0) notifyRemoved(&table_[i], getOwner());
    }
  }
  used_ = count_ = 0;
  changeSizeUsed(static_cast<long>((c - oldCapacity) * kSlotSize));
  freeTable(table_);
  table_ = allocateTable(c);
  mask_ = c - 1;
}

// Copies slots only: object references in the new table still point at the source's keys and
// values until the caller, such as copyAcyclic or copyShape, replaces them. Expects no table to be
// present yet.
void ZavuvivivuDictionary::copyEntriesFrom(const ZavuvivivuDictionary& source) {
  const uint64_t c = capacityFor(sizeFor(source.count_));
  table_ = allocateTable(c);
  mask_ = c - 1;
  changeSizeUsed(static_cast<long>(c * kSlotSize));
  // Equal keys have equal hashes, so the source's stored hashes serve the
  // copy (and the copies of its keys) unchanged.
  placeAll(source.table_, source.mask_ + 1);
  count_ = used_ = source.count_;
}

bool ZavuvivivuDictionary::growIfNeeded() {
  // Grows once two thirds of the slots are used: of 8 slots, 5 are allowed (15 < 16) and the sixth
  // triggers a rebuild (18). Tombstones count here, since a search ends only at a never-used slot;
  // the new size follows count_, so a table full of tombstones need not get larger.
  if (3 * used_ < 2 * (mask_ + 1)) return false;
  resize(sizeFor(count_), false);
  return true;
}

void ZavuvivivuDictionary::shrinkIfNeeded() {
  // Rebuilds when live entries fill about a twelfth of the slots or less: of 64 slots, 5 entries
  // shrink it (15 <= 16) and 6 do not. A dictionary that becomes empty meets the condition at any
  // capacity.
  if (3 * count_ <= (mask_ + 1) / 4) resize(sizeFor(count_), false);
}

// --- Lookup and change ---

uint64_t ZavuvivivuDictionary::hashKey(ZavuvivivuValue key, bool plain) const {
  ZavuvivivuType* keyType = dictionaryType()->getKeyType();
  // The result goes through storedHash because slots use 0 to mean no entry, so a kept hash must
  // differ from it. Key types with references take the checking hash unless the caller asks for
  // the plain one.
  return storedHash(!plain && keyType->hasReferences ? keyType->hashCheckImpl(key) : keyType->hashImpl(key));
}

ZavuvivivuDictionary::DictionaryEntry* ZavuvivivuDictionary::findEntry(ZavuvivivuValue key) {
  return findEntry(key, hashKey(key, false));
}

// Returns the key's entry, or a slot with hash 0 where it may be inserted; callers tell the two
// apart by that hash. h must come from hashKey. The pointer holds only until the table is next
// rebuilt.
ZavuvivivuDictionary::DictionaryEntry* ZavuvivivuDictionary::findEntry(ZavuvivivuValue key, uint64_t h) {
  ZavuvivivuType* keyType = dictionaryType()->getKeyType();
  uint64_t i = h & mask_;
  DictionaryEntry* e = &table_[i];
  if (e->hash == 0 && !isTombstone(e)) return e;
  // Comparing hashes first avoids most calls to the key type's equality, which may have to walk
  // whole objects.
  if (e->hash == h && keyType->equalImpl(e->key, key)) return e;
  // A tombstone at the home slot is passed over; from here on the first
  // free slot met is where the key would go.
  DictionaryEntry* free = nullptr;
  uint64_t perturb = h;
  for (;;) {
    i = 5 * i + perturb + 1;
    e = &table_[i & mask_];
    if (e->hash == 0) {
      if (free == nullptr) free = e;
      // Only a never-used slot proves the key absent. A tombstone does not, as the key may have
      // been placed further along before the removal; the first one met is still remembered for
      // reuse.
      if (!isTombstone(e)) return free;
    } else if (e->hash == h && keyType->equalImpl(e->key, key)) {
      return e;
    }
    perturb <<= 5;
  }
}

ZavuvivivuDictionary::DictionaryEntry* ZavuvivivuDictionary::getEntry(ZavuvivivuValue key) {
  DictionaryEntry* e = findEntry(key);
  if (e->hash == 0) invalidKey(key, "[] operator");
  return e;
}

ZavuvivivuValue ZavuvivivuDictionary::get(ZavuvivivuValue key, MThread*) { return getEntry(key)->value; }

// For a key already present only the value changes: the stored key object stays and no copy of the
// caller's key is made.
void ZavuvivivuDictionary::set(ZavuvivivuValue key, ZavuvivivuValue value, MThread* thread) {
  const uint64_t h = hashKey(key, false);
  DictionaryEntry* e = findEntry(key, h);
  if (e->hash != 0) {
    e->value = value;
    notifyUpdated(e, false, getOwner());
    return;
  }
  populateIsolated(e, key, h, value, thread);
}

// Inserts only if the key is absent: returns true and leaves the entry and entryOut alone when it
// exists, false when it was added. Unlike populateIsolated it stores the key as given, so the
// caller must hand over one that nobody else will change.
bool ZavuvivivuDictionary::add(ZavuvivivuValue key, ZavuvivivuValue value, bool skipNotify,
                               DictionaryEntry** entryOut, bool plainHash) {
  const uint64_t h = hashKey(key, plainHash);
  DictionaryEntry* e = findEntry(key, h);
  if (e->hash != 0) return true;
  // A reused tombstone was already counted in used_ when its slot was first taken.
  if (!isTombstone(e)) ++used_;
  e->key = key;
  e->value = value;
  e->hash = h;
  ++count_;
  if (!skipNotify) notifyUpdated(e, true, getOwner());
  // Growing moves the entries, so the slot is looked up again before it is handed out.
  if (growIfNeeded() && entryOut != nullptr) e = findEntry(key, h);
  if (entryOut != nullptr) *entryOut = e;
  return false;
}

// Fills a slot that findEntry returned for an absent key, with no table change in between. Returns
// true if the table was then rebuilt, in which case slot must no longer be used. The value is
// stored uncopied.
bool ZavuvivivuDictionary::populateIsolated(DictionaryEntry* slot, ZavuvivivuValue key, uint64_t hash,
                                            ZavuvivivuValue value, MThread* thread) {
  // The dictionary owns its keys: later changes to the caller's object must
  // not reach them.
  ZavuvivivuType* keyType = dictionaryType()->getKeyType();
  if (key.o != nullptr && keyType->isMutable && !keyType->isPrimitive) key = keyType->copyGraphInstance(key, thread);
  if (!isTombstone(slot)) ++used_;
  slot->key = key;
  slot->value = value;
  slot->hash = hash;
  ++count_;
  notifyUpdated(slot, true, getOwner());
  return growIfNeeded();
}

void ZavuvivivuDictionary::remove(ZavuvivivuValue key, MThread* thread) {
  DictionaryEntry* e = findEntry(key);
  if (e->hash == 0) invalidKey(key, "remove method");
  // Must come before the slot is overwritten, since the persistent side reads the entry from it.
  notifyRemoved(e, thread);
  // Hash 0 with key 1 makes a tombstone, so searches for keys placed beyond this slot carry on
  // past it. used_ stays as it is until a rebuild.
  e->hash = 0;
  e->key.u = 1;
  e->value.u = 0;
  --count_;
  shrinkIfNeeded();
}

// Appends entries densely from slot 0 without hashing, so lookups do not work until resize has run
// with rehash set. Keys are not checked for duplicates.
void ZavuvivivuDictionary::addDuringRecovery(ZavuvivivuValue key, ZavuvivivuValue value) {
  // Doubles the table when one free slot is left: with 2 slots and 1 entry, c becomes 4. As c is
  // at least 4 here, allocateTable cannot return the inline slots that are being copied from.
  if (count_ == mask_) {
    const uint64_t c = 2 * (count_ + 1);
    DictionaryEntry* grown = allocateTable(c);
    std::memcpy(static_cast<void*>(grown), table_, count_ * kSlotSize);
    freeTable(table_);
    changeSizeUsed(static_cast<long>((c - (mask_ + 1)) * kSlotSize));
    table_ = grown;
    mask_ = c - 1;
  }
  DictionaryEntry& e = table_[count_];
  e.key = key;
  e.value = value;
  // Any non-zero placeholder: the reindexing step computes the real hash.
  e.hash = 3;
  ++used_;
  ++count_;
}

std::string ZavuvivivuDictionary::keyText(ZavuvivivuValue key) {
  StringBuffer text;
  dictionaryType()->getKeyType()->toString(key, text, false, nullptr);
  return std::string(text.data, text.size);
}

void ZavuvivivuDictionary::invalidKey(ZavuvivivuValue key, const char* where) {
  throw MethodRuntimeError("Invalid key " + keyText(key) + " passed to dictionary " + where,
                           "IllegalArgumentException");
}

void ZavuvivivuDictionary::notifyUpdated(DictionaryEntry* e, bool isNew, MThread* thread) {
  // The cast is valid only because persistent_ marks objects that really are PersistentDictionary;
  // ordinary dictionaries do nothing here.
  if (persistent_) static_cast<PersistentDictionary*>(this)->entryUpdated(thread, e, isNew);
}

void ZavuvivivuDictionary::notifyRemoved(DictionaryEntry* e, MThread* thread) {
  if (persistent_) static_cast<PersistentDictionary*>(this)->entryRemoved(thread, e);
}

// Reports an existing entry as updated without changing it; an absent key is ignored. With
// expected given, it reports only if the slot still holds the same raw bits, which for an object
// value means the same object and not merely an equal one.
void ZavuvivivuDictionary::mutating(ZavuvivivuValue key, MThread* thread, std::optional<ZavuvivivuValue> expected) {
  DictionaryEntry* e = findEntry(key);
  if (e->hash == 0) return;
  if (expected.has_value() && expected->u != e->value.u) return;
  notifyUpdated(e, false, thread);
}

// --- Sorted views ---

std::vector<ZavuvivivuValue> ZavuvivivuDictionary::sortedKeys() {
  std::vector<ZavuvivivuValue> keys;
  keys.reserve(count_);
  for (uint64_t i = 0; i <= mask_; ++i) {
    if (table_[i].hash != 0) keys.push_back(table_[i].key);
  }
  ZavuvivivuValue* items = keys.data();
  vqtl::sortImpl<ZavuvivivuValue>(items, keys.size(), dictionaryType()->getKeyType()->typeUtil);
  return keys;
}

ZavuvivivuSequence* ZavuvivivuDictionary::keys(MThread* thread) {
  ZavuvivivuDictionaryType* type = dictionaryType();
  std::vector<ZavuvivivuValue> sorted = sortedKeys();
  ZavuvivivuSequence* out =
      ZavuvivivuSequence::factory(type->getKeySequenceType(), MThread::getCorrObjConsArgs(thread), sorted.size(), false);
  // Each key is copied, because a caller changing a shared key object would make its stored hash
  // wrong.
  for (uint64_t i = 0; i < sorted.size(); ++i) (*out)[i] = type->getKeyType()->copyGraphInstance(sorted[i], thread);
  return out;
}

ZavuvivivuSequence* ZavuvivivuDictionary::values(MThread* thread) {
  std::vector<ZavuvivivuValue> sorted = sortedKeys();
  ZavuvivivuSequence* out = ZavuvivivuSequence::factory(dictionaryType()->getValueSequenceType(),
                                                        MThread::getCorrObjConsArgs(thread), sorted.size(), false);
  // Values come in the order of their sorted keys, matching keys() position by position, and are
  // not copied: object values stay shared with the dictionary.
  for (uint64_t i = 0; i < sorted.size(); ++i) (*out)[i] = getEntry(sorted[i])->value;
  return out;
}

// The caller owns the array, whose length is count_. The items hold copies of the slots, not of
// the objects they refer to.
std::unique_ptr<ZavuvivivuDictionary::KeyItem[]> ZavuvivivuDictionary::makeSortedTable() {
  std::unique_ptr<KeyItem[]> items(new KeyItem[count_]);
  uint64_t n = 0;
  for (uint64_t i = 0; i <= mask_; ++i) {
    if (table_[i].hash != 0) items[n++] = table_[i];
  }
  KeyItem* array = items.get();
  vqtl::sortImpl<KeyItem>(array, n, KeyItemLess{dictionaryType()->getKeyType()});
  return items;
}

// --- Object model ---

bool ZavuvivivuDictionary::walkKeys(bool anyOnly) const {
  // Primitive slots hold no object to follow. With anyOnly, types that cannot contain an any value
  // are skipped too, as their contents are settled by the static type.
  ZavuvivivuType* keyType = dictionaryType()->getKeyType();
  return !keyType->isPrimitive && (!anyOnly || keyType->mayContainAny);
}

bool ZavuvivivuDictionary::walkValues(bool anyOnly) const {
  ZavuvivivuType* valueType = dictionaryType()->getValueType();
  return !valueType->isPrimitive && (!anyOnly || valueType->mayContainAny);
}

template <typename F>
bool ZavuvivivuDictionary::forEachObject(bool anyOnly, F f) {
  const bool keys = walkKeys(anyOnly);
  const bool values = walkValues(anyOnly);
  if (!keys && !values) return false;
  for (uint64_t i = 0; i <= mask_; ++i) {
    DictionaryEntry& e = table_[i];
    if (e.hash == 0) continue;
    if (keys && e.key.o != nullptr && f(e.key, true)) return true;
    if (values && e.value.o != nullptr && f(e.value, false)) return true;
  }
  return false;
}

void ZavuvivivuDictionary::setIndexRecursively(unsigned index) {
  // An object already carrying the index is taken as visited. Setting it before walking the
  // contents is what ends a cycle leading back here.
  if (getIndex() == index) return;
  checkWalkDepth(index == 0);
  setIndex(index);
  forEachObject(false, [index](ZavuvivivuValue& v, bool) {
    v.o->setIndexRecursively(index);
    return false;
  });
}

// Expects the indexes of the graph to be 0 beforehand. An object met again answers false, since
// its contents are already being searched from the first visit.
bool ZavuvivivuDictionary::reachesViaAny(ZavuvivivuType* type) {
  if (getType() == type) return true;
  if (getIndex() != 0) return false;
  checkWalkDepth();
  setIndex(1);
  return forEachObject(true, [type](ZavuvivivuValue& v, bool) {
    return v.o->getType() == type || v.o->reachesViaAny(type);
  });
}

void ZavuvivivuDictionary::safeToSend(MThread* sender, bool track) {
  // Marks are used only when track is set; without it an object reachable by two paths is checked
  // twice.
  if (track) {
    if (getIndex() != 0) return;
    setIndex(1);
  }
  checkWalkDepth();
  ZavuvivivuObjectBase::safeToSend(sender, track);
  forEachObject(true, [sender, track](ZavuvivivuValue& v, bool) {
    v.o->safeToSend(sender, track);
    return false;
  });
}

bool ZavuvivivuDictionary::notRoutableDynamic() {
  // The static type settles most cases: not routable itself, or routable with no any inside. Only
  // the remaining types need a walk over their actual contents.
  if (!getType()->isRoutable) return true;
  if (!getType()->mayContainAny) return false;
  if (getIndex() != 0) return false;
  checkWalkDepth();
  setIndex(1);
  return forEachObject(true, [](ZavuvivivuValue& v, bool) {
    return !v.o->getType()->isRoutable || v.o->notRoutableDynamic();
  });
}

void ZavuvivivuDictionary::checkIndex(std::unordered_set<ZavuvivivuObjectBase*>& seen) {
  // Visited objects are kept in a set here because the index is the very thing under test and
  // cannot serve as a mark.
  if (seen.count(this) != 0) return;
  ZavuvivivuObjectBase::checkIndex(seen);
  checkWalkDepth();
  forEachObject(false, [&seen](ZavuvivivuValue& v, bool) {
    v.o->checkIndex(seen);
    return false;
  });
}

// Copies a graph known to have no cycles. There are no visited marks, so an object shared by two
// references is copied twice.
ZavuvivivuObjectBase* ZavuvivivuDictionary::copyAcyclic(const CorrObjBaseConstructorArgs& args) {
  checkWalkDepth();
  ZavuvivivuDictionary* copy = args.persistent ? PersistentDictionary::makeCopy(this, args)
                                               : new (args) ZavuvivivuDictionary(this, args);
  copy->forEachObject(false, [&args](ZavuvivivuValue& v, bool) {
    v.o = v.o->copyAcyclic(args);
    return false;
  });
  // The row is created last, once the slots refer to the copied contents and no longer to the
  // source's.
  if (args.persistent) static_cast<PersistentDictionary*>(copy)->createRow(args, false);
  return copy;
}

ZavuvivivuObjectBase* ZavuvivivuDictionary::copyShape(const CorrObjBaseConstructorArgs& args,
                                                      vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies) {
  const unsigned index = getIndex();
  // The index decides: a shared object is returned as it is, kReached means not copied yet, and
  // other values are the position of a copy already in copies. This keeps shared references shared
  // and lets cycles close.
  if (index == kShared) return this;
  if (index != kReached) return copyAt(copies, index);
  checkWalkDepth();
  ZavuvivivuDictionary* copy = args.persistent ? PersistentDictionary::makeGraphCopy(this, args, copies)
                                               : new (args) ZavuvivivuDictionary(this, args, copies);
  copy->forEachObject(false, [&args, &copies](ZavuvivivuValue& v, bool) {
    v.o = v.o->copyShape(args, copies);
    return false;
  });
  if (args.persistent) static_cast<PersistentDictionary*>(copy)->createRow(args, false);
  return copy;
}

void ZavuvivivuDictionary::deepDeleteImpl() {
  // The mark stops a second deletion when the object is reached again through a cycle or another
  // reference.
  if (getIndex() == kDeleting) return;
  checkWalkDepth();
  setIndex(kDeleting);
  preDelete();
  forEachObject(false, [](ZavuvivivuValue& v, bool) {
    v.o->deepDeleteImpl();
    return false;
  });
  // Freeing is left to deleteAfterWalk, because other objects of the graph can still point here
  // and read the mark.
  deleteAfterWalk(this);
}

// The dictionary keeps no time of its own and only passes the call on to its contents.
void ZavuvivivuDictionary::deepSetTime(double time, TimeVisits& visited) {
  if (!visited.insert(this).second) return;
  checkWalkDepth();
  forEachObject(false, [time, &visited](ZavuvivivuValue& v, bool) {
    v.o->deepSetTime(time, visited);
    return false;
  });
}

bool ZavuvivivuDictionary::canHashImpl() {
  // Unlike the other walks, meeting an object a second time counts as failure, even where it is
  // shared without a cycle.
  if (!getType()->isComparable || getIndex() != 0) return false;
  checkWalkDepth();
  setIndex(1);
  return !forEachObject(false, [](ZavuvivivuValue& v, bool) { return !v.o->canHashImpl(); });
}

// Compares by identity: an equal but distinct object does not count as reached.
bool ZavuvivivuDictionary::canReach(ZavuvivivuObjectBase* other) {
  if (other == this) return true;
  if (getIndex() != 0) return false;
  checkWalkDepth();
  setIndex(1);
  return forEachObject(false, [other](ZavuvivivuValue& v, bool) { return v.o->canReach(other); });
}

void ZavuvivivuDictionary::estimateMySizeCount(memprofiler::ObjectCounter& counter) {
  counter.addObject(getType()->getFullName(), sizeof(ZavuvivivuDictionary) + 8 * mask_);
}

void ZavuvivivuDictionary::estimateSizeCount(memprofiler::ObjectCounter& counter) {
  // Marking makes an object that several references share count once.
  if (getIndex() != 0) return;
  checkWalkDepth();
  setIndex(1);
  estimateMySizeCount(counter);
  forEachObject(false, [&counter](ZavuvivivuValue& v, bool) {
    v.o->estimateSizeCount(counter);
    return false;
  });
}

void ZavuvivivuDictionary::checkStringNotContainedByContext() {
  if (getIndex() != 0) return;
  checkWalkDepth();
  setIndex(1);
  forEachObject(false, [](ZavuvivivuValue& v, bool) {
    v.o->checkStringNotContainedByContext();
    return false;
  });
}

void ZavuvivivuDictionary::markContentsLater(GCState& state) {
  ZavuvivivuDictionaryType* type = dictionaryType();
  forEachObject(false, [&state, type](ZavuvivivuValue& v, bool isKey) {
    // A moved key keeps its contents, so its stored hash stays valid.
    if (isKey) {
      // The slot's address is queued rather than the object, so that the reference can be updated
      // in place if the object moves.
      state.markLater(type->getKeyType(), type->keyMark(), &v);
    } else {
      state.markLater(type->getValueType(), type->valueMark(), &v);
    }
    return false;
  });
}

ZavuvivivuObjectBase* ZavuvivivuDictionary::mark(GCState& state) {
  // Contents are queued only on the first marking; the test runs before ObjectCC::mark so that it
  // sees the count as it was on entry.
  if (this->state() == kListState && markCount() == 0) markContentsLater(state);
  return ObjectCC::mark(state);
}

ZavuvivivuObjectBase* ZavuvivivuDictionary::copyForCC(GCState& state) {
  CorrObjBaseConstructorArgs args = state.copyArgs();
  // Only pile objects are copied by the collector, and persistent
  // dictionaries never live in a pile.
  ZavuvivivuDictionary* copy = new (args) ZavuvivivuDictionary(this, args);
  // The new table still refers to the old contents, so the slots queued must be those of the copy,
  // not of this object.
  copy->markContentsLater(state);
  return copy;
}

}  // namespace com::veloq::zavuvivivu
