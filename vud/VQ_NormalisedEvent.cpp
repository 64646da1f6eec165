// VQ_NormalisedEvent: fields live in a hash map whose keys and values point
// into slot blocks owned by the event, so that adding a short field
// allocates nothing until a block of 64 slots is full. Space of removed or
// replaced fields is reclaimed by compaction, which rebuilds the store after
// 1000 additions.
#include "vqiaf/VQ_NormalisedEvent.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>

#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_sysinfo.h"
#include "vqcommon/vq_thread.h"
#include "vqcommon/vq_vector.h"

namespace {

constexpr int32_t kBlockSlots = 64;
constexpr uint32_t kMapCapacity = 64;
constexpr size_t kInlineBytes = 16;
// The addition after the thousandth triggers the rebuild: storePair compares before it increments,
// so calls 1 to 1000 see 0 to 999 and call 1001 sees 1000.
constexpr int32_t kCompactAfter = 1000;
constexpr uint32_t kFreeListLimit = 10000;

// A string shorter than 16 bytes is held in text, a longer one in heap.
struct Slot {
  // The 16 bytes include the terminator, so 15 characters still fit here and 16 characters go to
  // the heap.
  char text[kInlineBytes];
  char* heap;
};

// With 8-byte pointers a slot takes 24 bytes and a block 3080. Blocks are never moved or resized,
// because the map holds raw pointers into them.
struct Block {
  Block* next;  // older block
  Slot keys[kBlockSlots];
  Slot values[kBlockSlots];
};

struct Store {
  HashMap map;
  Block* blocks;       // newest first
  // This vector owns the long strings. The map and the slots merely point at them, so an entry can
  // leave the map while its text lives on.
  Vector longStrings;  // heap copies of strings of 16 bytes or more
  Slot* currentKeys;
  Slot* currentValues;
  int32_t blockCapacity;
  // Counts the pairs handed out from the newest block only. Older blocks are full.
  uint32_t slotsUsed;
  // While this is negative, storePair neither counts nor compacts.
  int32_t additions;  // -1 while copying or compacting
};

Store* storeOf(const VQ_NormalisedEvent* event) { return static_cast<Store*>(event->event); }

void* largeData_remove(void* text) {
  vq_free(text);
  return nullptr;
}

Block* newBlock(Block* next) {
  auto* block = static_cast<Block*>(vq_malloc(sizeof(Block)));
  block->next = next;
  return block;
}

// The block's next link must already be set, since the store reaches its older blocks only through
// it. Restarting slotsUsed at 0 makes every slot of the block available again.
void useBlock(Store* store, Block* block) {
  store->blocks = block;
  store->currentKeys = block->keys;
  store->currentValues = block->values;
  store->slotsUsed = 0;
}

Store* newStore() {
  auto* store = static_cast<Store*>(vq_malloc(sizeof(Store)));
  vq_HashMap_init(&store->map, &vq_String_hash, &vq_String_compare, nullptr, nullptr, kMapCapacity, false);
  vq_Vector_init(&store->longStrings, nullptr, nullptr, &largeData_remove, 0, false);
  useBlock(store, newBlock(nullptr));
  store->blockCapacity = kBlockSlots;
  store->additions = 0;
  return store;
}

void freeBlocks(Block* block) {
  while (block != nullptr) {
    Block* next = block->next;
    vq_free(block);
    block = next;
  }
}

// The map goes first because its keys and values point into the long strings and the blocks
// released after it.
void freeStore(Store* store) {
  vq_HashMap_cleanup(&store->map);
  vq_Vector_cleanup(&store->longStrings);
  freeBlocks(store->blocks);
  vq_free(store);
}

// Copies text into slot; answers the copy (null for a null text).
char* copyInto(Store* store, Slot* slot, const char* text) {
  slot->heap = nullptr;
  if (text == nullptr) return nullptr;
  size_t length = strlen(text);
  if (length < kInlineBytes) {
    // The extra byte carries the terminator. A length of 15 copies 16 bytes and fills text
    // exactly.
    memcpy(slot->text, text, length + 1);
    return slot->text;
  }
  slot->heap = vq_strdup(text);
  vq_Vector_add(&store->longStrings, slot->heap);
  return slot->heap;
}

struct Copies {
  char* name;
  char* value;
};

// Name and value take the same index in keys and values, and the pair uses up its slot even when
// one of them is null. The 65th pair finds slotsUsed at 64, so a new block is put in front and the
// pair lands in its slot 0.
Copies copyPair(Store* store, const char* name, const char* value) {
  if (store->slotsUsed == static_cast<uint32_t>(store->blockCapacity)) useBlock(store, newBlock(store->blocks));
  uint32_t slot = store->slotsUsed++;
  return {copyInto(store, &store->currentKeys[slot], name), copyInto(store, &store->currentValues[slot], value)};
}

// Copies every string into the target store, so nothing in it refers to the source afterwards. It
// calls copyPair directly and so leaves the additions counter alone. The target map is expected to
// be empty.
void addEntries(Store* to, HashMap* from) {
  HashMapIterator* it = vq_HashMap_first(from);
  for (bool more = it != nullptr; more; more = vq_HashMapIterator_next(it)) {
    Copies copies = copyPair(to, static_cast<const char*>(vq_HashMapIterator_key(it)),
                             static_cast<const char*>(vq_HashMapIterator_value(it)));
    vq_HashMap_addQuick(&to->map, copies.name, copies.value);
  }
  vq_HashMapIterator_dtor(it);
}

// Rebuilds the event's store from its present fields. The pending pair is
// copied into the new store before the old one is freed: the caller's name
// or value may itself point into the old store (replace(e, "b",
// findValue(e, "a"))), so it cannot be read again afterwards.
Copies compact(VQ_NormalisedEvent* event, Copies pending) {
  Store* old = storeOf(event);
  Store* store = newStore();
  store->additions = -1;
  // The pending pair is in the old store's slots but not yet in its map, so this pass does not
  // carry it over and it is copied separately below.
  addEntries(store, &old->map);
  Copies copies = copyPair(store, pending.name, pending.value);
  store->additions = 0;
  freeStore(old);
  event->event = store;
  return copies;
}

// Makes the lasting copies that the map will point at, without touching the map entry itself. A
// compaction replaces event->event and frees the old store, so callers must fetch storeOf(event)
// again afterwards, and values or iterators obtained before the call may no longer be used.
Copies storePair(VQ_NormalisedEvent* event, const char* name, const char* value) {
  Store* store = storeOf(event);
  Copies copies = copyPair(store, name, value);
  // One field added and then replaced 1000 times makes 1001 pairs in 16 blocks. The last call
  // compacts them to two slots: the present field and the pending pair.
  if (store->additions >= 0 && store->additions++ >= kCompactAfter) copies = compact(event, copies);
  return copies;
}

// ---- free lists ----

struct FreeList {
  // Guards count and handles. Threads whose ids fall on the same list share it.
  VQ_Mutex mutex;
  uint32_t count;
  VQ_NormalisedEvent** handles;
};

FreeList* freeLists = nullptr;
uint32_t freeListCount = 0;
uint32_t freeListLimit = kFreeListLimit;
pthread_once_t freeListsMade = PTHREAD_ONCE_INIT;

// Runs once through freeListsMade. The mere presence of the environment variable, whatever its
// value, sets the limit to 0, so that the destructor keeps no event and the constructor finds
// none.
void makeFreeLists() {
  if (getenv("VQ_OBJECTPOOL_DISABLED") != nullptr) freeListLimit = 0;
  int cpus = vq_numberOfCPUs();
  // An unusable CPU count becomes 1, which keeps the modulo in threadFreeList from dividing by
  // zero.
  freeListCount = cpus > 0 ? static_cast<uint32_t>(cpus) : 1;
  freeLists = static_cast<FreeList*>(vq_malloc(sizeof(FreeList) * freeListCount));
  for (uint32_t i = 0; i < freeListCount; ++i) {
    vq_Mutex_init(&freeLists[i].mutex);
    freeLists[i].count = 0;
    freeLists[i].handles =
        freeListLimit > 0 ? static_cast<VQ_NormalisedEvent**>(vq_malloc(sizeof(VQ_NormalisedEvent*) * freeListLimit))
                          : nullptr;
  }
}

// Spreads threads over the lists to reduce waiting: with 8 lists, thread id 10 uses list 2. An
// event goes to the list of the thread that destroys it, which need not be the one that created
// it.
FreeList& threadFreeList() {
  pthread_once(&freeListsMade, &makeFreeLists);
  return freeLists[vq_getCountedThreadId() % freeListCount];
}

// ---- the function tables ----

VQ_NormalisedEventIterator* wrap(HashMapIterator* it);

int32_t eventSize(const VQ_NormalisedEvent* event) { return static_cast<int32_t>(vq_HashMap_size(&storeOf(event)->map)); }

bool eventEmpty(const VQ_NormalisedEvent* event) { return vq_HashMap_empty(&storeOf(event)->map); }

VQ_NormalisedEventIterator* eventAdd(VQ_NormalisedEvent* event, const char* name, const char* value) {
  Copies copies = storePair(event, name, value);
  // The store is looked up only after storePair has returned, since that call may have put a new
  // one in place.
  return wrap(vq_HashMap_add(&storeOf(event)->map, copies.name, copies.value));
}

void eventAddQuick(VQ_NormalisedEvent* event, const char* name, const char* value) {
  Copies copies = storePair(event, name, value);
  vq_HashMap_addQuick(&storeOf(event)->map, copies.name, copies.value);
}

// Only the map entry goes. Its slot and any heap copy stay occupied until a compaction or the
// destructor.
bool eventRemove(VQ_NormalisedEvent* event, const char* name) {
  return vq_HashMap_findValueAndRemove(&storeOf(event)->map, name) != nullptr;
}

// Both strings get a fresh slot even if the name is already present. The old value's slot is not
// reused, which is why replacements count towards compaction just as additions do.
void eventReplace(VQ_NormalisedEvent* event, const char* name, const char* value) {
  Copies copies = storePair(event, name, value);
  vq_HashMap_replace(&storeOf(event)->map, copies.name, copies.value);
}

// Leaves slots, long strings and the additions counter as they are, unlike the reset in the
// destructor.
void eventRemoveAll(VQ_NormalisedEvent* event) { vq_HashMap_clear(&storeOf(event)->map); }

bool eventExists(const VQ_NormalisedEvent* event, const char* name) {
  return vq_HashMap_exists(&storeOf(event)->map, name);
}

VQ_NormalisedEventIterator* eventFind(VQ_NormalisedEvent* event, const char* name) {
  HashMapIterator* it = vq_HashMap_find(&storeOf(event)->map, name);
  return it != nullptr ? wrap(it) : nullptr;
}

// The result points into the event's store. It must not be used after the event is destroyed or
// after an addition or replacement, which may compact.
const char* eventFindValue(const VQ_NormalisedEvent* event, const char* name) {
  return static_cast<const char*>(vq_HashMap_findValue(&storeOf(event)->map, name));
}

const char* eventFindValueAndRemove2(VQ_NormalisedEvent* event, const char* name, unsigned char* found) {
  HashMapEntry* entry = vq_HashMap_findValueAndRemove(&storeOf(event)->map, name);
  // A field may be present with a null value, so the returned pointer alone cannot tell that case
  // from a missing field; found can.
  if (found != nullptr) *found = entry != nullptr ? 1 : 0;
  return entry != nullptr ? static_cast<const char*>(entry->value) : nullptr;
}

const char* eventFindValueAndRemove(VQ_NormalisedEvent* event, const char* name) {
  return eventFindValueAndRemove2(event, name, nullptr);
}

VQ_NormalisedEventIterator* eventFirst(VQ_NormalisedEvent* event) {
  HashMapIterator* it = vq_HashMap_first(&storeOf(event)->map);
  return it != nullptr ? wrap(it) : nullptr;
}

VQ_NormalisedEventIterator* eventLast(VQ_NormalisedEvent* event) {
  HashMapIterator* it = vq_HashMap_last(&storeOf(event)->map);
  return it != nullptr ? wrap(it) : nullptr;
}

// Fields a=1 and b=null give {"a"="1" "b"=null}, in the map's order. The caller owns the text and
// gives it back through char8free.
char* eventToString(const VQ_NormalisedEvent* event) {
  CStringBuffer text;
  vq_strbufInit(&text, 64);
  vq_strbufAppendChar(&text, '{');
  HashMap_toString(&storeOf(event)->map, &text);
  // Every field is written with a trailing space, and an empty map writes a lone space, so there
  // is always one character to drop here. An empty event becomes {}.
  vq_strbufTruncate(&text, vq_strbufGetSize(&text) - 1);
  vq_strbufAppendChar(&text, '}');
  char* result = vq_strbufGetString(&text);
  vq_strbufDestroy(&text, false);
  return result;
}

void char8free(char* text) { vq_free(text); }

// Filled by position, so the order must match the fields of VQ_NormalisedEventFunctions.
const VQ_NormalisedEventFunctions kEventFunctions = {
    &eventSize,     &eventEmpty,  &eventAdd,       &eventAddQuick,          &eventRemove,
    &eventReplace,  &eventRemoveAll, &eventExists, &eventFind,              &eventFindValue,
    &eventFindValueAndRemove, &eventFindValueAndRemove2, &eventFirst, &eventLast, &eventToString,
    &char8free,
};

bool iteratorValid(const VQ_NormalisedEventIterator* it) { return vq_HashMapIterator_valid(it->iterator); }
const char* iteratorKey(const VQ_NormalisedEventIterator* it) {
  return static_cast<const char*>(vq_HashMapIterator_key(it->iterator));
}
const char* iteratorValue(const VQ_NormalisedEventIterator* it) {
  return static_cast<const char*>(vq_HashMapIterator_value(it->iterator));
}
bool iteratorNext(VQ_NormalisedEventIterator* it) { return vq_HashMapIterator_next(it->iterator); }
bool iteratorBack(VQ_NormalisedEventIterator* it) { return vq_HashMapIterator_back(it->iterator); }

const VQ_NormalisedEventIteratorFunctions kIteratorFunctions = {&iteratorValid, &iteratorKey, &iteratorValue,
                                                                &iteratorNext, &iteratorBack};

// Takes over the map iterator: VQ_NormalisedEventIterator_dtor releases both it and the wrapper.
VQ_NormalisedEventIterator* wrap(HashMapIterator* it) {
  auto* iterator = static_cast<VQ_NormalisedEventIterator*>(vq_malloc(sizeof(VQ_NormalisedEventIterator)));
  iterator->iterator = it;
  iterator->functions = &kIteratorFunctions;
  return iterator;
}

}  // namespace

extern "C" {

// Calling this early is optional, as threadFreeList goes through the same once flag. It moves the
// set-up cost away from the first event.
void VQ_NormalisedEvent_globalInit(void) { pthread_once(&freeListsMade, &makeFreeLists); }

VQ_NormalisedEvent* VQ_NormalisedEvent_ctor(void) {
  FreeList& list = threadFreeList();
  vq_Mutex_lock(&list.mutex);
  if (list.count > 0) {
    // Takes the most recently returned event. It was emptied before it was put in the list and
    // still has its store, one block and its function table, so nothing needs setting up.
    VQ_NormalisedEvent* event = list.handles[--list.count];
    vq_Mutex_unlock(&list.mutex);
    return event;
  }
  vq_Mutex_unlock(&list.mutex);
  auto* event = static_cast<VQ_NormalisedEvent*>(vq_malloc(sizeof(VQ_NormalisedEvent)));
  event->event = newStore();
  event->functions = &kEventFunctions;
  return event;
}

VQ_NormalisedEvent* VQ_NormalisedEvent_copy(const VQ_NormalisedEvent* event) {
  VQ_NormalisedEvent* copy = VQ_NormalisedEvent_ctor();
  Store* store = storeOf(copy);
  store->additions = -1;
  addEntries(store, &storeOf(event)->map);
  // The copy starts a new count: the copied fields do not bring its first compaction nearer.
  store->additions = 0;
  return copy;
}

// Resets the event before it enters a free list, because the constructor hands it out as it is.
// The work is done outside the lock, which covers only the push.
void VQ_NormalisedEvent_dtor(VQ_NormalisedEvent* event) {
  if (event == nullptr) return;
  Store* store = storeOf(event);
  vq_HashMap_clear(&store->map);
  // Despite its name this starts at the newest block. The loop frees blocks until it reaches the
  // one without a successor, which is kept for reuse; a store always has at least one block.
  Block* oldest = store->blocks;
  while (oldest->next != nullptr) {
    Block* next = oldest->next;
    vq_free(oldest);
    oldest = next;
  }
  useBlock(store, oldest);
  store->additions = 0;
  vq_Vector_removeAll(&store->longStrings);

  FreeList& list = threadFreeList();
  vq_Mutex_lock(&list.mutex);
  if (list.count < freeListLimit) {
    list.handles[list.count++] = event;
    vq_Mutex_unlock(&list.mutex);
    return;
  }
  vq_Mutex_unlock(&list.mutex);
  freeStore(store);
  vq_free(event);
}

void VQ_NormalisedEventIterator_dtor(VQ_NormalisedEventIterator* iterator) {
  if (iterator == nullptr) return;
  vq_HashMapIterator_dtor(iterator->iterator);
  vq_free(iterator);
}

// Ends each field with a space, and writes one space for an empty map, which eventToString relies
// on. A null value appears as =null without quotes, so it differs from an empty string, written as
// ="".
void HashMap_toString(HashMap* map, CStringBuffer* text) {
  HashMapIterator* it = vq_HashMap_first(map);
  if (it == nullptr) {
    vq_strbufAppendChar(text, ' ');
    return;
  }
  do {
    const auto* value = static_cast<const char*>(vq_HashMapIterator_value(it));
    vq_strbufAppendChar(text, '"');
    vq_strbufAppendString(text, static_cast<const char*>(vq_HashMapIterator_key(it)));
    if (value == nullptr) {
      vq_strbufAppendString(text, "\"=null ");
    } else {
      vq_strbufAppendString(text, "\"=\"");
      vq_strbufAppendString(text, value);
      vq_strbufAppendString(text, "\" ");
    }
  } while (vq_HashMapIterator_next(it));
  vq_HashMapIterator_dtor(it);
}

}  // extern "C"
