// JObjectMap: the process-wide map from the Java objects handed to Java
// plug-ins (proxies, codec and transport objects; JNI global references) to
// the C side they stand for. Proxy natives look their object up here on the
// plug-ins' own threads while the managers connect and disconnect plug-ins,
// so the map is guarded by a reader/writer lock, lookups reading.
//
// Keys are hashed by identity (System.identityHashCode) and compared with
// IsSameObject: a plug-in's own hashCode() is never run, so one that
// overrides it (mutable, throwing) keeps its entry. A lookup while exactly
// one entry exists compares against it without hashing.
//
// Thread safety: every operation may run on any thread attached to the
// virtual machine; it uses that thread's environment.
#ifndef VUD_JOBJECTMAP_H
#define VUD_JOBJECTMAP_H

#include <jni.h>

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "JAPIOld.h"

template <typename Record>
class JObjectMap {
 public:
  // Replaces the record of an object already present.
  void add(JNIEnv* env, jobject key, const Record& record) {
    std::unique_lock lock(m_mutex);
    m_env = env;
    m_entries.insert_or_assign(key, record);
    m_env = nullptr;
  }
  void remove(JNIEnv* env, jobject key) {
    std::unique_lock lock(m_mutex);
    m_env = env;
    m_entries.erase(key);
    m_env = nullptr;
  }
  // The record of key, or an empty record.
  Record find(JNIEnv* env, jobject key) const {
    std::shared_lock lock(m_mutex);
    if (m_entries.size() == 1) {
      const auto& only = *m_entries.begin();
      if (env->IsSameObject(only.first, key)) return only.second;
      return Record{};
    }
    auto found = m_entries.find(Key{key, env});
    return found == m_entries.end() ? Record{} : found->second;
  }

 private:
  // A lookup key carries the environment of its thread; stored keys use
  // that of the writer holding the lock.
  struct Key {
    jobject object;
    JNIEnv* env;
  };
  struct Hash {
    using is_transparent = void;
    const JObjectMap* map;
    size_t operator()(jobject object) const { return JAPIOld::identityHashCode(map->m_env, object); }
    size_t operator()(const Key& key) const { return JAPIOld::identityHashCode(key.env, key.object); }
  };
  struct Same {
    using is_transparent = void;
    const JObjectMap* map;
    bool operator()(jobject a, jobject b) const { return map->m_env->IsSameObject(a, b); }
    bool operator()(const Key& a, jobject b) const { return a.env->IsSameObject(a.object, b); }
    bool operator()(jobject a, const Key& b) const { return b.env->IsSameObject(a, b.object); }
  };

  mutable std::shared_mutex m_mutex;
  JNIEnv* m_env = nullptr;  // the writer's, while it holds the lock
  std::unordered_map<jobject, Record, Hash, Same> m_entries{0, Hash{this}, Same{this}};
};

#endif
