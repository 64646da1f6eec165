// HashMap: chained hash table whose chains are Vectors of pointers into one
// compacting entry store; also the string callbacks and vq_nextPrime.
#include "vqcommon/vq_hashmap.h"

#include <cstdint>
#include <cstring>

#include "vqcommon/vq_memory.h"

namespace {

constexpr uint32_t kMinStoreCapacity = 16;
constexpr uint32_t kMinMask = 3;  // never fewer than 4 buckets
constexpr uint32_t kBucketCapacity = 8;
constexpr uint32_t kStoreStep = 1024;  // store grows by doubling up to here, then linearly

Vector* bucketOf(const HashMap* map, uint32_t hash) { return &map->buckets[hash & map->mask]; }

HashMapEntry* entryAt(const Vector* bucket, uint32_t position) {
  return static_cast<HashMapEntry*>(bucket->elements[position]);
}

HashMapEntry* lookup(const HashMap* map, const void* key, uint32_t hash) {
  const Vector* bucket = bucketOf(map, hash);
  for (uint32_t i = 0; i < bucket->size; ++i) {
    HashMapEntry* entry = entryAt(bucket, i);
    if (map->compare(entry->key, key) == 0) return entry;
  }
  return nullptr;
}

HashMapEntry* lookup(const HashMap* map, const void* key) {
  return map->count == 0 ? nullptr : lookup(map, key, map->hash(key));
}

Vector* makeBuckets(uint32_t mask) {
  uint64_t n = uint64_t{mask} + 1;
  Vector* buckets = static_cast<Vector*>(vq_malloc(sizeof(Vector) * n));
  for (uint64_t i = 0; i < n; ++i) vq_Vector_init(&buckets[i], nullptr, nullptr, nullptr, kBucketCapacity, false);
  return buckets;
}

void freeBuckets(Vector* buckets, uint32_t mask) {
  for (uint64_t i = 0; i <= mask; ++i) vq_Vector_cleanup(&buckets[i]);
  vq_free(buckets);
}

// Moves every entry, in iteration order, to its bucket under newMask.
void rebucket(HashMap* map, uint32_t newMask) {
  Vector* buckets = makeBuckets(newMask);
  for (uint64_t b = 0; b <= map->mask; ++b) {
    const Vector* old = &map->buckets[b];
    for (uint32_t i = 0; i < old->size; ++i) {
      HashMapEntry* entry = entryAt(old, i);
      entry->position = vq_Vector_add(&buckets[entry->hash & newMask], entry);
    }
  }
  freeBuckets(map->buckets, map->mask);
  map->buckets = buckets;
  map->mask = newMask;
}

// A shrinking map halves its buckets, never below four.
void shrinkBuckets(HashMap* map) {
  if (map->shrink && map->mask > kMinMask) rebucket(map, (map->mask + 1) / 2 - 1);
}

// Copies the live entries, in iteration order, to the front of a new store of
// newCapacity entries and repoints the buckets at them.
void restore(HashMap* map, uint32_t newCapacity) {
  HashMapEntry* store = static_cast<HashMapEntry*>(vq_malloc(sizeof(HashMapEntry) * newCapacity));
  uint32_t used = 0;
  for (uint64_t b = 0; b <= map->mask; ++b) {
    Vector* bucket = &map->buckets[b];
    for (uint32_t i = 0; i < bucket->size; ++i) {
      store[used] = *entryAt(bucket, i);
      bucket->elements[i] = &store[used];
      ++used;
    }
  }
  vq_free(map->store);
  map->store = store;
  map->storeCapacity = newCapacity;
  map->storeUsed = used;
}

void growStore(HashMap* map) {
  uint32_t capacity = map->storeCapacity;
  if (capacity > UINT32_MAX - kStoreStep) vq_outOfMemory();  // the 32-bit count bounds the map
  restore(map, capacity < kStoreStep ? 2 * capacity : capacity + kStoreStep);
}

// A shrinking map gives store back once less than a quarter is live: half of
// it, or 1024 entries less once it is large, but never below 16 entries nor
// below half, so the live entries always fit with room to spare.
void maybeShrinkStore(HashMap* map) {
  uint32_t capacity = map->storeCapacity;
  if (!map->shrink || capacity <= kMinStoreCapacity || map->count >= capacity / 4) return;
  uint32_t newCapacity = capacity / 2;
  if (capacity > kStoreStep && capacity - kStoreStep > newCapacity) newCapacity = capacity - kStoreStep;
  if (newCapacity < kMinStoreCapacity) newCapacity = kMinStoreCapacity;
  restore(map, newCapacity);
}

HashMapEntry* addEntry(HashMap* map, const void* key, void* value) {
  uint32_t hash = map->hash(key);
  if (lookup(map, key, hash) != nullptr) return nullptr;
  if (map->count == UINT32_MAX) vq_outOfMemory();
  if (map->count == 4 * uint64_t{map->mask} + 3) rebucket(map, 2 * map->mask + 1);
  ++map->count;
  if (map->storeUsed == map->storeCapacity) growStore(map);
  HashMapEntry* entry = &map->store[map->storeUsed++];
  if (map->insert != nullptr) {
    map->insert(entry, key, value);
    entry->hash = map->hash(entry->key);  // the stored key places the entry
  } else {
    entry->key = const_cast<void*>(key);
    entry->value = value;
    entry->hash = hash;
  }
  entry->position = vq_Vector_add(bucketOf(map, entry->hash), entry);
  return entry;
}

// Takes entry out of its bucket (the bucket's last entry moves into its
// position) and out of the count. The entry's slot stays in the store.
void detach(HashMap* map, HashMapEntry* entry) {
  Vector* bucket = bucketOf(map, entry->hash);
  vq_Vector_remove(bucket, entry->position);
  if (entry->position < bucket->size) entryAt(bucket, entry->position)->position = entry->position;
  --map->count;
}

void releaseAll(HashMap* map) {
  if (map->release == nullptr) return;
  for (uint64_t b = 0; b <= map->mask; ++b) {
    const Vector* bucket = &map->buckets[b];
    for (uint32_t i = 0; i < bucket->size; ++i) map->release(entryAt(bucket, i));
  }
}

void empty(HashMap* map) {
  for (uint64_t b = 0; b <= map->mask; ++b) vq_Vector_clear(&map->buckets[b]);
  map->count = 0;
  map->storeUsed = 0;
  shrinkBuckets(map);
}

HashMapIterator* newIterator(HashMap* map, HashMapEntry* entry) {
  HashMapIterator* it = static_cast<HashMapIterator*>(vq_malloc(sizeof(HashMapIterator)));
  it->map = map;
  it->entry = entry;
  return it;
}

// First entry of the first non-empty bucket from `from` upwards, or null.
HashMapEntry* firstFrom(const HashMap* map, uint64_t from) {
  for (uint64_t b = from; b <= map->mask; ++b) {
    if (map->buckets[b].size != 0) return entryAt(&map->buckets[b], 0);
  }
  return nullptr;
}

// Last entry of the last non-empty bucket before `end`, or null.
HashMapEntry* lastBefore(const HashMap* map, uint64_t end) {
  for (uint64_t b = end; b > 0; --b) {
    const Vector* bucket = &map->buckets[b - 1];
    if (bucket->size != 0) return entryAt(bucket, bucket->size - 1);
  }
  return nullptr;
}

bool isPrime(uint64_t c) {
  for (uint64_t d = 5; d <= c / d; d += 6) {
    if (c % d == 0 || c % (d + 2) == 0) return false;
  }
  return true;
}

}  // namespace

extern "C" {

HashMap* vq_HashMap_ctor(VQ_HashFunction hash, VQ_HashCompareFunction compare, VQ_HashInsertFunction insert,
                         VQ_HashReleaseFunction release, uint32_t initialSize, bool shrink) {
  HashMap* map = static_cast<HashMap*>(vq_malloc(sizeof(HashMap)));
  vq_HashMap_init(map, hash, compare, insert, release, initialSize, shrink);
  return map;
}

void vq_HashMap_init(HashMap* map, VQ_HashFunction hash, VQ_HashCompareFunction compare,
                     VQ_HashInsertFunction insert, VQ_HashReleaseFunction release, uint32_t initialSize,
                     bool shrink) {
  if (initialSize < kMinStoreCapacity) initialSize = kMinStoreCapacity;
  // Whole powers of two of buckets keep every bucket reachable by hash AND mask.
  uint32_t buckets = 4;
  while (buckets <= initialSize / 4 / 2) buckets *= 2;
  map->count = 0;
  map->mask = buckets - 1;
  map->initialSize = initialSize;
  map->buckets = makeBuckets(map->mask);
  map->store = static_cast<HashMapEntry*>(vq_malloc(sizeof(HashMapEntry) * initialSize));
  map->storeCapacity = initialSize;
  map->storeUsed = 0;
  map->shrink = shrink;
  map->hash = hash;
  map->compare = compare;
  map->insert = insert;
  map->release = release;
}

void vq_HashMap_cleanup(HashMap* map) {
  releaseAll(map);
  freeBuckets(map->buckets, map->mask);
  vq_free(map->store);
  map->buckets = nullptr;
  map->store = nullptr;
  map->count = 0;
  map->storeCapacity = 0;
  map->storeUsed = 0;
}

void vq_HashMap_dtor(HashMap* map) {
  if (map == nullptr) return;
  vq_HashMap_cleanup(map);
  vq_free(map);
}

uint32_t vq_HashMap_size(const HashMap* map) { return map->count; }

bool vq_HashMap_empty(const HashMap* map) { return map->count == 0; }

HashMapIterator* vq_HashMap_add(HashMap* map, const void* key, void* value) {
  return newIterator(map, addEntry(map, key, value));
}

HashMapEntry* vq_HashMap_addQuick(HashMap* map, const void* key, void* value) { return addEntry(map, key, value); }

void* vq_HashMap_remove(HashMap* map, const void* key) {
  HashMapEntry* entry = lookup(map, key);
  if (entry == nullptr) return nullptr;
  detach(map, entry);
  void* result = map->release != nullptr ? map->release(entry) : nullptr;
  if (map->count <= map->mask) shrinkBuckets(map);
  maybeShrinkStore(map);
  return result;
}

void* vq_HashMap_replace(HashMap* map, const void* key, void* value) {
  void* result = vq_HashMap_remove(map, key);
  addEntry(map, key, value);
  return result;
}

HashMapEntry* vq_HashMap_findValueAndRemove(HashMap* map, const void* key) {
  HashMapEntry* entry = lookup(map, key);
  if (entry == nullptr) return nullptr;
  detach(map, entry);
  if (map->count <= map->mask) shrinkBuckets(map);
  return entry;
}

void vq_HashMap_removeAll(HashMap* map) {
  releaseAll(map);
  empty(map);
}

void vq_HashMap_clear(HashMap* map) { empty(map); }

bool vq_HashMap_exists(const HashMap* map, const void* key) { return lookup(map, key) != nullptr; }

HashMapIterator* vq_HashMap_find(HashMap* map, const void* key) {
  HashMapEntry* entry = lookup(map, key);
  return entry != nullptr ? newIterator(map, entry) : nullptr;
}

void* vq_HashMap_findValue(const HashMap* map, const void* key) {
  HashMapEntry* entry = lookup(map, key);
  return entry != nullptr ? entry->value : nullptr;
}

HashMapIterator* vq_HashMap_first(HashMap* map) {
  return map->count == 0 ? nullptr : newIterator(map, firstFrom(map, 0));
}

HashMapIterator* vq_HashMap_last(HashMap* map) {
  return map->count == 0 ? nullptr : newIterator(map, lastBefore(map, uint64_t{map->mask} + 1));
}

bool vq_HashMapIterator_valid(const HashMapIterator* it) { return it != nullptr && it->entry != nullptr; }

void* vq_HashMapIterator_key(const HashMapIterator* it) { return vq_HashMapIterator_valid(it) ? it->entry->key : nullptr; }

void* vq_HashMapIterator_value(const HashMapIterator* it) {
  return vq_HashMapIterator_valid(it) ? it->entry->value : nullptr;
}

bool vq_HashMapIterator_next(HashMapIterator* it) {
  if (!vq_HashMapIterator_valid(it) || it->map->count == 0) return false;
  const HashMap* map = it->map;
  uint32_t b = it->entry->hash & map->mask;
  const Vector* bucket = &map->buckets[b];
  uint32_t next = it->entry->position + 1;
  it->entry = next < bucket->size ? entryAt(bucket, next) : firstFrom(map, uint64_t{b} + 1);
  return it->entry != nullptr;
}

bool vq_HashMapIterator_back(HashMapIterator* it) {
  if (!vq_HashMapIterator_valid(it) || it->map->count == 0) return false;
  const HashMap* map = it->map;
  uint32_t b = it->entry->hash & map->mask;
  uint32_t position = it->entry->position;
  it->entry = position > 0 ? entryAt(&map->buckets[b], position - 1) : lastBefore(map, b);
  return it->entry != nullptr;
}

void vq_HashMapIterator_dtor(HashMapIterator* it) { vq_free(it); }

uint32_t vq_String_hash(const void* text) {
  uint32_t h = 0;
  if (text == nullptr) return h;
  for (const char* p = static_cast<const char*>(text); *p != '\0'; ++p) {
    h = (h + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)))) * 0x9E3779B9u;
  }
  return h;
}

int vq_String_compare(const void* a, const void* b) {
  if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
  return strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

uint64_t vq_nextPrime(uint64_t n) {
  if (n < 3) return 2;
  if (n == 3) return 3;
  // Every prime above 3 is 6k - 1 or 6k + 1.
  for (uint64_t k = n / 6;; ++k) {
    if (k > (UINT64_MAX - 1) / 6) return 0;
    uint64_t six = 6 * k;
    if (six > 0 && six - 1 >= n && isPrime(six - 1)) return six - 1;
    if (six + 1 >= n && isPrime(six + 1)) return six + 1;
  }
}

}  // extern "C"
