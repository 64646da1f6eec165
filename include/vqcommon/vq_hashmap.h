/* HashMap: a chained hash table from untyped keys to untyped values behind
 * plain C-callable functions, with the string hash and compare callbacks
 * most maps use and a next-prime helper for callers that size tables.
 *
 * Each bucket is a Vector of entry pointers; the entries themselves live in
 * one entry store that is compacted when it fills up or, for a shrinking map,
 * when it is mostly empty. A key's bucket is its hash AND mask.
 *
 * Behaviour callers see and may rely on:
 *   - Iteration visits buckets in increasing index, each bucket in position
 *     order. Removing an entry moves the last entry of its bucket into its
 *     position.
 *   - Buckets double when the map holds four entries per bucket; for a map
 *     created with the shrink flag they halve (never below 4) once the count
 *     is at most mask, and the entry store shrinks once it is less than a
 *     quarter used (never below 16 entries).
 *   - Any add or remove may move entries and invalidates iterators and entry
 *     pointers.
 *   - The release callback runs on entries that remove, replace, removeAll,
 *     cleanup and dtor take out; clear and findValueAndRemove do not call it.
 *
 * The map never copies keys or values unless its insert callback does; the
 * release callback is where such copies are freed. Memory comes from
 * vq_malloc, so exhaustion ends the process instead of returning null.
 *
 * Thread safety: none. A map is used by one thread at a time or under the
 * caller's lock. */
#ifndef VQCOMMON_VQ_HASHMAP_H
#define VQCOMMON_VQ_HASHMAP_H

#include <stdbool.h>
#include <stdint.h>

#include "vq_export.h"
#include "vq_vector.h"

VQ_BEGIN_DECLS

typedef struct HashMapEntry {
  void* key;
  void* value;
  uint32_t hash;     /* the hash callback's result for key */
  uint32_t position; /* index of the entry in its bucket */
} HashMapEntry;

typedef uint32_t (*VQ_HashFunction)(const void* key);
/* Returns 0 when the entry's key equals key. */
typedef int (*VQ_HashCompareFunction)(const void* entryKey, const void* key);
/* Fills entry->key and entry->value from key and value (e.g. with copies).
 * The stored key must hash and compare like key. */
typedef void (*VQ_HashInsertFunction)(HashMapEntry* entry, const void* key, void* value);
/* Called on an entry that leaves the map; the result of vq_HashMap_remove
 * and vq_HashMap_replace. */
typedef void* (*VQ_HashReleaseFunction)(HashMapEntry* entry);

/* The fields are visible so that a HashMap can live in caller storage; read
 * them through the functions below and never write them. */
typedef struct HashMap {
  uint32_t count;
  uint32_t mask;        /* number of buckets minus 1 */
  uint32_t initialSize; /* requested size, at least 16 */
  Vector* buckets;      /* mask + 1 vectors of HashMapEntry* */
  HashMapEntry* store;
  uint32_t storeCapacity;
  uint32_t storeUsed; /* slots handed out since the last compaction */
  bool shrink;
  VQ_HashFunction hash;
  VQ_HashCompareFunction compare;
  VQ_HashInsertFunction insert;
  VQ_HashReleaseFunction release;
} HashMap;

/* A position in a map; not valid once its entry pointer is null. Allocated
 * by the functions that return one and freed with vq_HashMapIterator_dtor. */
typedef struct HashMapIterator {
  HashMap* map;
  HashMapEntry* entry;
} HashMapIterator;

/* hash and compare are required; insert and release may be null. The entry
 * store holds initialSize entries (at least 16); the map starts with the
 * largest power of two of buckets not above a quarter of that. */
VQ_COMMON_API HashMap* vq_HashMap_ctor(VQ_HashFunction hash, VQ_HashCompareFunction compare,
                                       VQ_HashInsertFunction insert, VQ_HashReleaseFunction release,
                                       uint32_t initialSize, bool shrink);
VQ_COMMON_API void vq_HashMap_init(HashMap* map, VQ_HashFunction hash, VQ_HashCompareFunction compare,
                                   VQ_HashInsertFunction insert, VQ_HashReleaseFunction release,
                                   uint32_t initialSize, bool shrink);
/* Releases every entry, then frees the buckets and the store (for
 * vq_HashMap_init). */
VQ_COMMON_API void vq_HashMap_cleanup(HashMap* map);
/* vq_HashMap_cleanup, then frees a map made by vq_HashMap_ctor. */
VQ_COMMON_API void vq_HashMap_dtor(HashMap* map);

VQ_COMMON_API uint32_t vq_HashMap_size(const HashMap* map);
VQ_COMMON_API bool vq_HashMap_empty(const HashMap* map);

/* Adds key -> value and returns a new iterator on the new entry. When key is
 * already present nothing changes and the iterator is not valid. */
VQ_COMMON_API HashMapIterator* vq_HashMap_add(HashMap* map, const void* key, void* value);
/* Like vq_HashMap_add; returns the new entry, or null when key is present. */
VQ_COMMON_API HashMapEntry* vq_HashMap_addQuick(HashMap* map, const void* key, void* value);
/* Removes key's entry. Returns the release callback's result for it, or null
 * (no such key, or no release callback). */
VQ_COMMON_API void* vq_HashMap_remove(HashMap* map, const void* key);
/* vq_HashMap_remove, then adds key -> value; returns what the remove did. */
VQ_COMMON_API void* vq_HashMap_replace(HashMap* map, const void* key, void* value);
/* Removes key's entry without the release callback and returns it, or null.
 * Its key and value stay readable until the next add, remove or clear. */
VQ_COMMON_API HashMapEntry* vq_HashMap_findValueAndRemove(HashMap* map, const void* key);
/* Releases every entry (bucket by bucket), then empties the map. */
VQ_COMMON_API void vq_HashMap_removeAll(HashMap* map);
/* Empties the map without the release callback. */
VQ_COMMON_API void vq_HashMap_clear(HashMap* map);

VQ_COMMON_API bool vq_HashMap_exists(const HashMap* map, const void* key);
/* A new iterator on key's entry, or null when key is absent. */
VQ_COMMON_API HashMapIterator* vq_HashMap_find(HashMap* map, const void* key);
/* key's value, or null when key is absent. */
VQ_COMMON_API void* vq_HashMap_findValue(const HashMap* map, const void* key);
/* A new iterator on the first (last) entry in iteration order, or null when
 * the map is empty. */
VQ_COMMON_API HashMapIterator* vq_HashMap_first(HashMap* map);
VQ_COMMON_API HashMapIterator* vq_HashMap_last(HashMap* map);

/* True when it is not null and on an entry. */
VQ_COMMON_API bool vq_HashMapIterator_valid(const HashMapIterator* it);
/* Key and value of the current entry; null when the iterator is not valid. */
VQ_COMMON_API void* vq_HashMapIterator_key(const HashMapIterator* it);
VQ_COMMON_API void* vq_HashMapIterator_value(const HashMapIterator* it);
/* Moves to the next (previous) entry and returns true; past the end (start)
 * the iterator becomes not valid and the result is false. On an empty map,
 * or when the iterator is not valid, returns false and leaves it alone. */
VQ_COMMON_API bool vq_HashMapIterator_next(HashMapIterator* it);
VQ_COMMON_API bool vq_HashMapIterator_back(HashMapIterator* it);
VQ_COMMON_API void vq_HashMapIterator_dtor(HashMapIterator* it);

/* Hash of a NUL-terminated text: h = (h + b) * 0x9E3779B9 mod 2^32 over its
 * bytes b taken as signed chars, starting from 0. A null text hashes to 0. */
VQ_COMMON_API uint32_t vq_String_hash(const void* text);
/* strcmp of two NUL-terminated texts; a null text equals null and sorts
 * before every text. */
VQ_COMMON_API int vq_String_compare(const void* a, const void* b);
/* The smallest prime not below n, or 0 when no such prime fits in 64 bits. */
VQ_COMMON_API uint64_t vq_nextPrime(uint64_t n);

VQ_END_DECLS

#endif
