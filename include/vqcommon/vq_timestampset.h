/* Timestamp sets: (id, time) pairs that travel with an event to record when
 * it passed each stage, and the wall clock they are stamped with.
 *
 * Ids are 64-bit values chosen by the caller; times are seconds since 1970
 * with microsecond resolution. Entries keep the order in which they were
 * added, and removing one keeps the order of the rest, so
 * getNextStampAndRemove hands entries out oldest first. Lookups (replace,
 * findTime, findTimeAndRemove) match ids on their low 32 bits and take the
 * first match; toString tells full ids apart.
 *
 * Sets and entries are recycled through small free pools, one per CPU (at
 * most 1024), chosen by the calling thread's counted id; setting
 * VQ_OBJECTPOOL_DISABLED (any value) before the library loads turns the
 * pools off. The pooled sets and entries are released at process exit; a
 * set still used after that (by a thread running on while the process
 * exits) is allocated and freed without the pools.
 *
 * Callers reach the set operations through the set's table of functions,
 * for example set->fn->addNow(set, 3).
 *
 * Thread safety: a set is used by one thread at a time; different sets may be
 * used, created and destroyed on any threads, and a set may be destroyed on a
 * thread other than the one that created it. */
#ifndef VQCOMMON_VQ_TIMESTAMPSET_H
#define VQCOMMON_VQ_TIMESTAMPSET_H

#include <stdbool.h>
#include <stdint.h>

#include "vq_buffer.h"
#include "vq_export.h"
#include "vq_hashmap.h"
#include "vq_vector.h"

VQ_BEGIN_DECLS

/* One entry. */
typedef struct TimeStamp {
  uint64_t id;
  double time; /* seconds since 1970 */
} TimeStamp;

typedef struct VQ_TimestampSet VQ_TimestampSet;

/* The operations of a set, in table order. */
typedef struct VQ_TimestampSet_Functions {
  /* Appends an entry with the current time; returns its index. */
  uint32_t (*addNow)(VQ_TimestampSet* set, uint64_t id);
  /* Appends an entry; returns its index. An id already present is kept too. */
  uint32_t (*addTime)(VQ_TimestampSet* set, uint64_t id, double time);
  /* The first entry matching id gets time; nothing when none matches. */
  void (*replace)(VQ_TimestampSet* set, uint64_t id, double time);
  /* As replace with the current time. */
  void (*replaceWithNow)(VQ_TimestampSet* set, uint64_t id);
  /* The time of the first entry matching id, or 0. */
  double (*findTime)(VQ_TimestampSet* set, uint64_t id);
  /* As findTime, and that entry is removed. */
  double (*findTimeAndRemove)(VQ_TimestampSet* set, uint64_t id);
  /* False for an empty set. Otherwise stores the earliest added entry in *id
   * and *time, removes it and returns true. */
  bool (*getNextStampAndRemove)(VQ_TimestampSet* set, uint64_t* id, double* time);
  uint32_t (*getSize)(VQ_TimestampSet* set);
  /* "{id:time, id:time}" in entry order, each full id once with its first
   * time (six decimals); "{}" when empty, "{NULL}" for a null set. The text
   * is allocated; the caller frees it with vq_free. */
  char* (*toString)(VQ_TimestampSet* set);
} VQ_TimestampSet_Functions;

struct VQ_TimestampSet {
  Vector* entries; /* TimeStamp*, in the order added */
  const VQ_TimestampSet_Functions* fn;
};

/* A new empty set. */
VQ_COMMON_API VQ_TimestampSet* VQ_TimestampSet_ctor(void);
/* A new set with the same entries in the same order; null for a null set. */
VQ_COMMON_API VQ_TimestampSet* VQ_TimestampSet_copy(VQ_TimestampSet* set);
/* Gives the set and its entries back to the pools or frees them; a null set
 * is ignored. */
VQ_COMMON_API void VQ_TimestampSet_dtor(VQ_TimestampSet* set);
/* The wall clock in seconds since 1970, microsecond resolution. When the
 * clock cannot be read, logs a warning through the C logger and returns 0. */
VQ_COMMON_API double VQ_TimestampSet_getRelativeTime(void);

/* Helpers the set is built from, exported for the library's other users. */

/* An entry from the calling thread's pool, or a newly allocated one. */
VQ_COMMON_API TimeStamp* getAllocTimeStamp(void);
/* The entries' compare function: the low 32 bits of a's id minus those of
 * b's, as a 32-bit int (0 when they match). */
VQ_COMMON_API int integer_compare(const void* a, const void* b);
/* Appends "<id>:<time>, " for the entry unless its full id is already in
 * printed, then adds it there. printed is keyed by TimeStamp* and compares
 * full ids. */
VQ_COMMON_API void VectorElement_toString(TimeStamp* entry, CStringBuffer* out, HashMap* printed);
/* VectorElement_toString for every entry of an entry vector, in order. */
VQ_COMMON_API void Vector_toString(Vector* entries, CStringBuffer* out, HashMap* printed);

/* The native method getMicroTime() of the Java class
 * com.veloq.util.CommonNativeMethods: VQ_TimestampSet_getRelativeTime().
 * The JVM finds it by name. The JNI environment and class arrive as opaque
 * pointers, declared here so that building needs no JDK. */
typedef struct VQ_JNIEnv VQ_JNIEnv;
typedef struct VQ_JClass* VQ_jclass;
VQ_COMMON_API double Java_com_veloq_util_CommonNativeMethods_getMicroTime(VQ_JNIEnv* env, VQ_jclass cls);

VQ_END_DECLS

#endif
