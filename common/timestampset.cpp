// Timestamp sets, their per-CPU free pools and the wall clock they are stamped with.
#include "vqcommon/vq_timestampset.h"

#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "vqcommon/vq_logger.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_sysinfo.h"
#include "vqcommon/vq_thread.h"

namespace {

constexpr uint32_t kPooledSets = 32;
constexpr uint32_t kPooledEntries = 128;
// Pools only spread the contention of many threads; a processor count far
// beyond any machine (VQ_ASSUME_CPUS, a control group's quota) must not size
// an allocation at library load.
constexpr int kMaxPools = 1024;

// Free sets and entries for the threads whose counted id maps here.
struct VQ_TimestampSet_Pool {
  VQ_TimestampSet* sets[kPooledSets];
  TimeStamp* entries[kPooledEntries];
  uint32_t setCount;
  uint32_t entryCount;
  VQ_Mutex lock;  // guards the two lists only
};

// The pools live from library load to process exit. At exit only their
// contents are released: other threads may still be inside a pool (a
// detached worker runs on while the process exits), so the pools and their
// locks stay, and with the limits at 0 every later set and entry is simply
// allocated and freed.
struct VQ_TimestampSet_Global {
  VQ_TimestampSet_Pool* pools = nullptr;
  uint32_t count = 0;
  // Read under any pool's lock, lowered at exit: atomic.
  std::atomic<uint32_t> setLimit{kPooledSets};
  std::atomic<uint32_t> entryLimit{kPooledEntries};

  VQ_TimestampSet_Global() {
    if (getenv("VQ_OBJECTPOOL_DISABLED") != nullptr) setLimit = entryLimit = 0;
    count = static_cast<uint32_t>(std::clamp(vq_numberOfCPUs(), 1, kMaxPools));
    pools = static_cast<VQ_TimestampSet_Pool*>(vq_malloc(count * sizeof(VQ_TimestampSet_Pool)));
    for (uint32_t i = 0; i < count; ++i) {
      pools[i].setCount = 0;
      pools[i].entryCount = 0;
      vq_Mutex_init(&pools[i].lock);
    }
  }

  ~VQ_TimestampSet_Global() {
    setLimit = 0;
    entryLimit = 0;
    for (uint32_t i = 0; i < count; ++i) {
      VQ_TimestampSet_Pool& pool = pools[i];
      vq_Mutex_lock(&pool.lock);
      for (uint32_t s = 0; s < pool.setCount; ++s) {
        vq_Vector_dtor(pool.sets[s]->entries);
        vq_free(pool.sets[s]);
      }
      for (uint32_t e = 0; e < pool.entryCount; ++e) vq_free(pool.entries[e]);
      pool.setCount = 0;
      pool.entryCount = 0;
      vq_Mutex_unlock(&pool.lock);
    }
  }
};

VQ_TimestampSet_Global g_global;

// The calling thread's pool, or null before the pools are set up.
VQ_TimestampSet_Pool* callerPool() {
  if (g_global.pools == nullptr) return nullptr;
  return &g_global.pools[vq_getCountedThreadId() % g_global.count];
}

// Keeps the entry in the pool, whose lock the caller holds, when there is room.
bool keepEntryLocked(VQ_TimestampSet_Pool* pool, TimeStamp* entry) {
  if (pool->entryCount >= g_global.entryLimit) return false;
  pool->entries[pool->entryCount++] = entry;
  return true;
}

void recycleEntry(TimeStamp* entry) {
  VQ_TimestampSet_Pool* pool = callerPool();
  bool kept = false;
  if (pool != nullptr) {
    vq_Mutex_lock(&pool->lock);
    kept = keepEntryLocked(pool, entry);
    vq_Mutex_unlock(&pool->lock);
  }
  if (!kept) vq_free(entry);
}

// Removes the entry at index, moving the later ones up so that the rest keep
// the order in which they were added.
TimeStamp* removeKeepingOrder(Vector* entries, uint32_t index) {
  auto* removed = static_cast<TimeStamp*>(vq_Vector_get(entries, index));
  uint32_t last = vq_Vector_size(entries) - 1;
  for (uint32_t i = index; i < last; ++i) vq_Vector_set(entries, i, vq_Vector_get(entries, i + 1));
  vq_Vector_remove(entries, last);
  return removed;
}

// The first entry whose id matches on its low 32 bits, or null.
TimeStamp* findEntry(VQ_TimestampSet* set, uint64_t id, uint32_t* index) {
  TimeStamp key{id, 0};
  uint32_t found = 0;
  if (!vq_Vector_find(set->entries, &key, &found)) return nullptr;
  if (index != nullptr) *index = found;
  return static_cast<TimeStamp*>(vq_Vector_get(set->entries, found));
}

double takeEntry(VQ_TimestampSet* set, uint32_t index, uint64_t* id) {
  TimeStamp* entry = removeKeepingOrder(set->entries, index);
  double time = entry->time;
  if (id != nullptr) *id = entry->id;
  recycleEntry(entry);
  return time;
}

uint32_t VQ_TimestampSet_addTime(VQ_TimestampSet* set, uint64_t id, double time) {
  TimeStamp* entry = getAllocTimeStamp();
  entry->id = id;
  entry->time = time;
  return vq_Vector_add(set->entries, entry);
}

uint32_t VQ_TimestampSet_addNow(VQ_TimestampSet* set, uint64_t id) {
  return VQ_TimestampSet_addTime(set, id, VQ_TimestampSet_getRelativeTime());
}

void VQ_TimestampSet_replace(VQ_TimestampSet* set, uint64_t id, double time) {
  TimeStamp* entry = findEntry(set, id, nullptr);
  if (entry != nullptr) entry->time = time;
}

void VQ_TimestampSet_replaceWithNow(VQ_TimestampSet* set, uint64_t id) {
  TimeStamp* entry = findEntry(set, id, nullptr);
  if (entry != nullptr) entry->time = VQ_TimestampSet_getRelativeTime();
}

double VQ_TimestampSet_findTime(VQ_TimestampSet* set, uint64_t id) {
  TimeStamp* entry = findEntry(set, id, nullptr);
  return entry != nullptr ? entry->time : 0;
}

double VQ_TimestampSet_findTimeAndRemove(VQ_TimestampSet* set, uint64_t id) {
  uint32_t index = 0;
  if (findEntry(set, id, &index) == nullptr) return 0;
  return takeEntry(set, index, nullptr);
}

bool VQ_TimestampSet_getNextStampAndRemove(VQ_TimestampSet* set, uint64_t* id, double* time) {
  if (vq_Vector_empty(set->entries)) return false;
  double taken = takeEntry(set, 0, id);
  if (time != nullptr) *time = taken;
  return true;
}

uint32_t VQ_TimestampSet_getSize(VQ_TimestampSet* set) { return vq_Vector_size(set->entries); }

uint32_t hashFullId(const void* entry) {
  uint64_t id = static_cast<const TimeStamp*>(entry)->id;
  return static_cast<uint32_t>((id >> 32) + id);
}

int compareFullId(const void* a, const void* b) {
  return static_cast<const TimeStamp*>(a)->id == static_cast<const TimeStamp*>(b)->id ? 0 : 1;
}

char* VQ_TimestampSet_toString(VQ_TimestampSet* set) {
  CStringBuffer text;
  vq_strbufInit(&text, 256);
  vq_strbufAppendString(&text, "{");
  if (set == nullptr || set->entries == nullptr) {
    vq_strbufAppendString(&text, "NULL ");
  } else {
    HashMap* printed = vq_HashMap_ctor(hashFullId, compareFullId, nullptr, nullptr, 16, false);
    Vector_toString(set->entries, &text, printed);
    vq_HashMap_dtor(printed);
  }
  // Drop the separator after the last entry (or the blank after NULL).
  const char* comma = strrchr(vq_strbufGetString(&text), ',');
  if (comma != nullptr) vq_strbufTruncate(&text, static_cast<uint64_t>(comma - vq_strbufGetString(&text)) + 1);
  if (vq_strbufGetSize(&text) > 1) vq_strbufTruncate(&text, vq_strbufGetSize(&text) - 1);
  vq_strbufAppendString(&text, "}");
  char* result = vq_strbufGetString(&text);
  vq_strbufDestroy(&text, false);
  return result;
}

const VQ_TimestampSet_Functions kFunctions = {
    VQ_TimestampSet_addNow,
    VQ_TimestampSet_addTime,
    VQ_TimestampSet_replace,
    VQ_TimestampSet_replaceWithNow,
    VQ_TimestampSet_findTime,
    VQ_TimestampSet_findTimeAndRemove,
    VQ_TimestampSet_getNextStampAndRemove,
    VQ_TimestampSet_getSize,
    VQ_TimestampSet_toString,
};

}  // namespace

extern "C" {

TimeStamp* getAllocTimeStamp() {
  VQ_TimestampSet_Pool* pool = callerPool();
  TimeStamp* entry = nullptr;
  if (pool != nullptr) {
    vq_Mutex_lock(&pool->lock);
    if (pool->entryCount > 0) entry = pool->entries[--pool->entryCount];
    vq_Mutex_unlock(&pool->lock);
  }
  return entry != nullptr ? entry : static_cast<TimeStamp*>(vq_malloc(sizeof(TimeStamp)));
}

int integer_compare(const void* a, const void* b) {
  auto low = [](const void* entry) { return static_cast<uint32_t>(static_cast<const TimeStamp*>(entry)->id); };
  return static_cast<int32_t>(low(a) - low(b));
}

void VectorElement_toString(TimeStamp* entry, CStringBuffer* out, HashMap* printed) {
  if (vq_HashMap_addQuick(printed, entry, entry) == nullptr) return;
  vq_strbufAppendFormat(out, "%" PRIu64 ":%f, ", entry->id, entry->time);
}

void Vector_toString(Vector* entries, CStringBuffer* out, HashMap* printed) {
  for (uint32_t i = 0; i < vq_Vector_size(entries); ++i) {
    VectorElement_toString(static_cast<TimeStamp*>(vq_Vector_get(entries, i)), out, printed);
  }
}

VQ_TimestampSet* VQ_TimestampSet_ctor() {
  VQ_TimestampSet_Pool* pool = callerPool();
  VQ_TimestampSet* set = nullptr;
  if (pool != nullptr) {
    vq_Mutex_lock(&pool->lock);
    if (pool->setCount > 0) set = pool->sets[--pool->setCount];
    vq_Mutex_unlock(&pool->lock);
  }
  if (set == nullptr) {
    set = static_cast<VQ_TimestampSet*>(vq_malloc(sizeof(VQ_TimestampSet)));
    set->entries = vq_Vector_ctor(integer_compare, nullptr, nullptr, 8, false);
    set->fn = &kFunctions;
  }
  return set;
}

VQ_TimestampSet* VQ_TimestampSet_copy(VQ_TimestampSet* set) {
  if (set == nullptr) return nullptr;
  VQ_TimestampSet* copy = VQ_TimestampSet_ctor();
  for (uint32_t i = 0; i < vq_Vector_size(set->entries); ++i) {
    auto* entry = static_cast<const TimeStamp*>(vq_Vector_get(set->entries, i));
    VQ_TimestampSet_addTime(copy, entry->id, entry->time);
  }
  return copy;
}

void VQ_TimestampSet_dtor(VQ_TimestampSet* set) {
  if (set == nullptr) return;
  uint32_t size = vq_Vector_size(set->entries);
  VQ_TimestampSet_Pool* pool = callerPool();
  if (pool != nullptr) {
    vq_Mutex_lock(&pool->lock);
    if (pool->setCount < g_global.setLimit) {
      for (uint32_t i = 0; i < size; ++i) {
        auto* entry = static_cast<TimeStamp*>(vq_Vector_get(set->entries, i));
        if (!keepEntryLocked(pool, entry)) vq_free(entry);
      }
      vq_Vector_clear(set->entries);
      pool->sets[pool->setCount++] = set;
      vq_Mutex_unlock(&pool->lock);
      return;
    }
    vq_Mutex_unlock(&pool->lock);
  }
  for (uint32_t i = 0; i < size; ++i) recycleEntry(static_cast<TimeStamp*>(vq_Vector_get(set->entries, i)));
  vq_Vector_dtor(set->entries);
  vq_free(set);
}

double VQ_TimestampSet_getRelativeTime() {
  struct timeval now;
  if (gettimeofday(&now, nullptr) != 0) {
    VQ_LogWarn("VQ_TimestampSet_getRelativeTime(): gettimeofday() failed, errno = %ld", static_cast<long>(errno));
    return 0;
  }
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1000000.0;
}

double Java_com_veloq_util_CommonNativeMethods_getMicroTime(VQ_JNIEnv* env, VQ_jclass cls) {
  return VQ_TimestampSet_getRelativeTime();
}

}  // extern "C"
