/* The C layer of the connectivity data model: the binary layouts of values,
 * strings, lists, maps, buffers, custom holders and messages, and the
 * functions of libvqclient that allocate, copy and free their blocks.
 *
 * Every deliverable that handles connectivity data (the engine, the plug-ins,
 * the bridges) goes through these functions, so a block made in one library
 * may be freed in another. The layouts are a binary interface between
 * separately built libraries (x86-64, little-endian): never change a width,
 * an offset or an order.
 *
 * Ownership: a value owns what its payload points to (one reference for
 * strings and custom holders). Every pointer or handle returned here belongs
 * to the caller until it is given to a value, a list or map slot, or to the
 * matching free function. Tables and buffers must be released by the free
 * function of their kind, which frees by the size recorded in the block.
 *
 * Failures: no function reports an error or throws; exhausted memory (or a
 * size that cannot be allocated) ends the process through vq_outOfMemory().
 * Free functions ignore null.
 *
 * Thread safety: string blocks may be shared between threads (their counts
 * are atomic). Lists, maps, buffers and custom holders have no locks: a value
 * is used by one thread at a time and handed over whole or as a deep copy.
 * Reading is the exception: while no thread changes a value, any number of
 * threads may read it at once (deep copies, comparisons, hashes, lookups,
 * text forms), since reading writes nothing but a string's cached hash, which
 * every reader computes alike. A custom object is copied by its copier, which
 * must then only read it; one without a copier is not copied but shared (see
 * trw_copy_custom), so a value holding one is read by one thread at a time. */
#ifndef CONNECTIVITY_TRW_DATA_H
#define CONNECTIVITY_TRW_DATA_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#define TRW_DATA_API __attribute__((visibility("default")))
/* Marks the flexible array member that ends a block: standard C, and an
 * extension that the C++ compilers accept. */
#define TRW_FLEXIBLE_ARRAY __extension__

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of value; the numbers are part of the interface. */
typedef enum trw_data_tag {
  trw_empty = 0,
  trw_boolean = 1,
  trw_float = 2,
  trw_integer = 3,
  trw_decimal = 4,
  trw_string = 5,
  trw_list = 6,
  trw_map = 7,
  trw_buffer = 8,
  trw_custom = 9,
  /* Text that another owner keeps alive: never counted or freed. */
  trw_borrowed_string = 10
} trw_data_tag;

/* An IEEE 754-2008 decimal64 in binary integer decimal encoding. */
typedef struct trw_underlying_decimal_t {
  uint64_t d;
} trw_underlying_decimal_t;

/* A string block (allocated from the process allocator). A string value
 * points at text, so the count is 16 and the cached hash 8 bytes before it. */
typedef struct trw_underlying_string_t {
  int64_t count;  /* changed only atomically */
  uint64_t hash;  /* 0: not yet computed */
  TRW_FLEXIBLE_ARRAY char text[];    /* the text and a terminating NUL */
} trw_underlying_string_t;

typedef struct trw_underlying_list_table_t trw_underlying_list_table_t;
typedef struct trw_underlying_map_table_t trw_underlying_map_table_t;

/* A list: null is an empty list. */
typedef struct trw_underlying_vector_t {
  trw_underlying_list_table_t* table;
} trw_underlying_vector_t;

/* A map: null is an empty map without name. */
typedef struct trw_underlying_map_t {
  trw_underlying_map_table_t* table;
} trw_underlying_map_t;

/* A buffer block: the length, then the bytes. */
typedef struct trw_underlying_buffer_t {
  uint64_t length;
  TRW_FLEXIBLE_ARRAY unsigned char bytes[];
} trw_underlying_buffer_t;

typedef void (*trw_custom_deleter_t)(void* object);
typedef void* (*trw_custom_copier_t)(void* object);

/* A custom holder (32 bytes). Its count is plain: a custom value and all
 * shared references to its holder belong to one thread at a time. */
typedef struct trw_underlying_custom_holder_t {
  int64_t count;
  void* object; /* may be null */
  trw_custom_deleter_t deleter;
  trw_custom_copier_t copier;
} trw_underlying_custom_holder_t;

/* A custom value: null holds no object. */
typedef struct trw_underlying_custom_t {
  trw_underlying_custom_holder_t* holder;
} trw_underlying_custom_t;

/* A value (16 bytes), passed and returned by value. */
typedef struct trw_underlying_data_t {
  union {
    uint64_t raw;
    uint8_t boolean; /* 1 true, 0 false; bytes 1 to 7 zero */
    double fp;
    int64_t integer;
    trw_underlying_decimal_t decimal;
    const char* string; /* text of a string block (tag 5) or borrowed text (tag 10) */
    trw_underlying_vector_t list;
    trw_underlying_map_t map;
    trw_underlying_buffer_t* buffer;
    trw_underlying_custom_t custom;
  } payload;
  uint32_t tag; /* a trw_data_tag */
  uint32_t padding; /* always zero */
} trw_underlying_data_t;

struct trw_underlying_list_table_t {
  uint64_t length;   /* elements in use */
  uint64_t capacity; /* slots; slots at and beyond the length are all zero */
  TRW_FLEXIBLE_ARRAY trw_underlying_data_t slots[];
};

/* A map slot (40 bytes): empty when hash is 0 and the key empty, deleted when
 * hash is 1 and the key empty, live when the key is not empty. */
typedef struct trw_underlying_map_table_entry_t {
  uint64_t hash;
  trw_underlying_data_t key;
  trw_underlying_data_t value;
} trw_underlying_map_table_entry_t;

struct trw_underlying_map_table_t {
  const char* name;   /* text of a string block owned by the table, or null */
  uint64_t size;      /* live entries */
  uint64_t capacity;  /* slots: a power of two, at least 8 */
  uint64_t erasures;  /* entries erased since this table was built */
  TRW_FLEXIBLE_ARRAY trw_underlying_map_table_entry_t slots[];
};

/* A message (24 bytes): payload and metadata. */
typedef struct trw_underlying_message_t {
  trw_underlying_data_t payload;
  trw_underlying_map_t metadata;
} trw_underlying_message_t;

/* ---- Values ---- */

/* A deep copy: strings gain a reference, borrowed strings keep their pointer,
 * lists, maps and buffers are copied, custom objects go through their copier
 * into a new holder (or share it, as trw_copy_custom). Never recurses on the
 * stack, however deep the value. */
TRW_DATA_API trw_underlying_data_t trw_copy_data(trw_underlying_data_t value);
/* The text form of value as a new string value (tag 5), made as by
 * trw_copy_string. */
TRW_DATA_API trw_underlying_data_t trw_data_to_string(trw_underlying_data_t value);

/* ---- Strings ---- */

/* A string of the whole text; the empty text, "0", "true" and "false" give
 * the shared interned blocks with one more reference. text is not null. */
TRW_DATA_API const char* trw_copy_string(const char* text);
/* A new string of the first length bytes; never interned. SIZE_MAX means the
 * whole text, as trw_copy_string. */
TRW_DATA_API const char* trw_copy_partial_string(const char* text, size_t length);
/* Adds one reference to the block of text; returns text. */
TRW_DATA_API const char* trw_internal_copy_string(const char* text);
/* Drops one reference; the block is freed at 0. Null is ignored. */
TRW_DATA_API void trw_free_string(const char* text);
/* The block's cached hash, computed (MurmurHash64A, seed 0x243fcaf1) and
 * stored on first use. */
TRW_DATA_API uint64_t trw_hash_string(const char* text);
/* As trw_copy_partial_string, returning the block; computeHash fills the
 * cached hash at once. */
TRW_DATA_API trw_underlying_string_t* create_string_struct(const char* text, bool computeHash, size_t length);
/* A new block of the first length bytes and a NUL; never interned. */
TRW_DATA_API trw_underlying_string_t* internal_create_string_struct(const char* bytes, bool computeHash,
                                                                    size_t length);

/* ---- Maps ---- */

/* A new empty table of at least max(8, slots) slots, a power of two. */
TRW_DATA_API trw_underlying_map_t trw_allocate_map(size_t slots);
/* Rebuilds map into a table of at least max(8, slots) slots holding the same
 * entries and name; the old table is gone. slots 0 on a map without entries
 * and name gives null. */
TRW_DATA_API trw_underlying_map_t trw_reallocate_map(trw_underlying_map_t map, size_t slots);
/* Releases the name, every live key and value, and the table. */
TRW_DATA_API void trw_free_map(trw_underlying_map_t map);

/* ---- Lists ---- */

/* A new table of length 0: capacity 2, 4, 8, 16, 64 or 256, or exactly slots
 * above 256. */
TRW_DATA_API trw_underlying_vector_t trw_allocate_vector(size_t slots);
/* A table with room for at least slots holding the same elements (moved);
 * the same table when it is large enough. Use the returned handle. */
TRW_DATA_API trw_underlying_vector_t trw_reallocate_vector(trw_underlying_vector_t list, size_t slots);
/* Releases every element in order, then the table. */
TRW_DATA_API void trw_free_vector(trw_underlying_vector_t list);
/* Releases the table alone; its elements must have been moved out. */
TRW_DATA_API void trw_free_vector_table(trw_underlying_vector_t list);

/* ---- Buffers ---- */

/* A block of length bytes, not initialised. */
TRW_DATA_API trw_underlying_buffer_t* trw_allocate_buffer(size_t length);
/* A new block with the same bytes; null gives null. */
TRW_DATA_API trw_underlying_buffer_t* trw_copy_buffer(const trw_underlying_buffer_t* buffer);
TRW_DATA_API void trw_free_buffer(trw_underlying_buffer_t* buffer);

/* ---- Custom values ---- */

/* A holder of object with count 1. deleter is needed for a non-null object,
 * copier for an object that may be deep-copied. */
TRW_DATA_API trw_underlying_custom_t trw_allocate_custom(void* object, trw_custom_deleter_t deleter,
                                                         trw_custom_copier_t copier);
/* share: the same holder with one more reference; otherwise a new holder of
 * a copied object, or, for an object without a copier, the same holder with
 * one more reference. Null gives null. */
TRW_DATA_API trw_underlying_custom_t trw_copy_custom(trw_underlying_custom_t custom, bool share);
/* Drops one reference; at 0 deletes the object (when not null) and the holder. */
TRW_DATA_API void trw_free_custom(trw_underlying_custom_t custom);

/* ---- Thread caches for threads that other libraries started ---- */

/* A new, empty set of per-thread free lists. */
TRW_DATA_API void* trw_create_thread_cache(void);
/* Makes cache the calling thread's free lists (null removes them); does
 * nothing when the process has no cache getter installed. */
TRW_DATA_API void trw_set_thread_cache(void* cache);
/* Gives the cached blocks back and releases the cache; null is ignored. */
TRW_DATA_API void trw_destroy_thread_cache(void* cache);

#ifdef __cplusplus
}
#endif

#endif
