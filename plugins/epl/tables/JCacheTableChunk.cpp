#include "JCacheTableChunk.h"

#include <memory>
#include <stdexcept>

#include "JCacheIteratorChunk.h"
#include "JCacheRowChunk.h"
#include "RecordVaultPlugin.h"
#include "Schema.h"
#include "Singletons.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"

namespace com::veloq::storage_plugin {

using java::details::JAPI;
using java::details::Local;
namespace APIs = java::details::APIs;
using JavaLocal = Local<APIs::Object>;

JCacheTableChunk::JCacheTableChunk(const HostInterface& host, const com::veloq::IntrusivePtr<JCacheTable>& table)
    : MemStorePersistentChunk<JCacheTableChunk>(host),
      BaseTableChunk(maskFor(kJCacheTableChunkMask, isPersistent())),
      table_(table) {
  reportCreated(this);
}

JCacheTableChunk::JCacheTableChunk(const HostInterface& host, uint64_t objectId,
                                   const com::veloq::IntrusivePtr<JCacheTable>& table)
    : MemStorePersistentChunk<JCacheTableChunk>(host, objectId),
      BaseTableChunk(maskFor(kJCacheTableChunkMask, true)),
      table_(table) {
  reportRecovered(this);
}

JCacheTableChunk::JCacheTableChunk(const JCacheTableChunk& other)
    : MemStorePersistentChunk<JCacheTableChunk>(other),
      BaseTableChunk(maskFor(kJCacheTableChunkMask, other.isPersistent())),
      table_(other.table_) {
  reportCreated(this);
}

Data JCacheTableChunk::addRow(const char* key) {
  host().pluginMethodBlocking();
  const JAPI japi = table_->access();
  return guarded(japi, "Distributed ZizuzuRizir failed to perform table add: %s",
                 [&] { return wrapChunk(std::make_unique<JCacheRowChunk>(host(), table_, key)); });
}

Data JCacheTableChunk::getRow(const char* key) {
  host().pluginMethodBlocking();
  const JAPI japi = table_->access();
  const Local<APIs::String> text = javaString(japi, key);
  return guarded(japi, "Distributed ZizuzuRizir failed to perform table get: %s", [&] {
    const JavaObject row(invoke<JavaLocal>(japi, table_->javaTable().get(), singletons::jcachePtr->table_get, text.get()));
    return wrapChunk(std::make_unique<JCacheRowChunk>(host(), table_, row, key));
  });
}

void JCacheTableChunk::remove(const char* key) {
  host().pluginMethodBlocking();
  const JAPI japi = table_->access();
  const Local<APIs::String> text = javaString(japi, key);
  guarded(japi, "Distributed ZizuzuRizir failed to perform table remove: %s", [&] {
    invoke<JavaLocal>(japi, table_->javaTable().get(), singletons::jcachePtr->table_remove, text.get());
  });
}

void JCacheTableChunk::clear() {
  host().pluginMethodBlocking();
  const JAPI japi = table_->access();
  guarded(japi, "Distributed ZizuzuRizir failed to perform table clear: %s",
          [&] { invoke<void>(japi, table_->javaTable().get(), singletons::jcachePtr->table_clear); });
}

bool JCacheTableChunk::hasKey(const char* key) {
  host().pluginMethodBlocking();
  const JAPI japi = table_->access();
  const Local<APIs::String> text = javaString(japi, key);
  return guarded(japi, "Distributed ZizuzuRizir failed to perform table hasKey: %s", [&] {
    return invoke<unsigned char>(japi, table_->javaTable().get(), singletons::jcachePtr->table_containsKey,
                                 text.get()) != 0;
  });
}

int64_t JCacheTableChunk::size() {
  host().pluginMethodBlocking();
  const JAPI japi = table_->access();
  return guarded(japi, "Distributed ZizuzuRizir failed to perform table getKeys (size): %s", [&] {
    return static_cast<int64_t>(invoke<int>(japi, table_->javaTable().get(), singletons::jcachePtr->table_size));
  });
}

Data JCacheTableChunk::begin() {
  host().pluginMethodBlocking();
  return wrapChunk(std::make_unique<JCacheIteratorChunk>(host(), table_));
}

int64_t JCacheTableChunk::persist(double) { throw std::runtime_error("cannot persist cache tables"); }

int64_t JCacheTableChunk::enqueueColumn(const char*) { throw std::runtime_error("Not implemented"); }

void JCacheTableChunk::subscribeRowChanged(int64_t subscriber) {
  host().pluginMethodBlocking();
  const JAPI japi = table_->access();
  const auto context = static_cast<jlong>(host().getContextId());
  guarded(japi, "Distributed ZizuzuRizir failed to perform table subscribeRowChanged: %s", [&] {
    invoke<void>(japi, table_->javaTable().get(), singletons::jcachePtr->table_subscribeRowChanged, context,
                 static_cast<jlong>(subscriber));
  });
}

void JCacheTableChunk::unsubscribe(int64_t subscriber) {
  host().pluginMethodBlocking();
  const JAPI japi = table_->access();
  const auto context = static_cast<jlong>(host().getContextId());
  constexpr const char* kFailure = "Distributed ZizuzuRizir failed to perform table unsubscribe: %s";
  try {
    invoke<void>(japi, table_->javaTable().get(), singletons::jcachePtr->table_unsubscribe, context,
                 static_cast<jlong>(subscriber));
  } catch (const java::IllegalArgumentException& e) {
    logJavaFailure(japi, e, kFailure, e.message.c_str(),
                   "Distributed ZizuzuRizir failed to perform table unsubscribe - stack trace is: %s");
    throw;
  } catch (const java::JavaException& e) {
    logJavaError(japi, e, kFailure);
    throw;
  }
}

int64_t JCacheTableChunk::getFieldIndex(const char* fieldName) {
  return static_cast<int64_t>(table_->getSchema().lookupName(fieldName));
}

void JCacheTableChunk::persist(const RecordVaultPlugin&) const { throw std::runtime_error("Not implemented"); }

}  // namespace com::veloq::storage_plugin
