#include "plugins/PluginContext.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "execution/AutoThreadNonpreemptiveCaller.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "plugins/PluginTable.h"
#include "plugins/ZavuvivivuPluginType.h"
#include "threads/ThreadLocal.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {

namespace {

ThreadLocal<PluginContext>& currentPluginContext() {
  static auto* slot = new ThreadLocal<PluginContext>();  // contexts may exist during exit
  return *slot;
}
// Made by the unit's static initialisation, as the interface promises: a
// failing key ends start-up rather than the first plug-in call.
[[maybe_unused]] ThreadLocal<PluginContext>& madeAtStart = currentPluginContext();

std::unique_ptr<PluginContext::RecoveredChunks>& recovered() {
  static auto* chunks = new std::unique_ptr<PluginContext::RecoveredChunks>(new PluginContext::RecoveredChunks());
  return *chunks;
}

char* orFatal(char* block) {
  if (block == nullptr) vq_outOfMemory();
  return block;
}

}  // namespace

PluginContext::PluginContext(MThread* instance, const IntrusivePtr<SchedulableQueue>& queue,
                             ZavuvivivuPluginType* pluginType, SchedulableQueue::AutoThreadNonpreemptiveCaller* caller)
    : instance_(instance), queue_(queue.get(), "PluginContext"), pluginType_(pluginType), caller_(caller) {
  currentPluginContext().set(this);
}

PluginContext::~PluginContext() { currentPluginContext().set(nullptr); }

PluginContext* PluginContext::current() { return currentPluginContext().get(); }

void PluginContext::assertIsBlocking(const char* what) {
  PluginContext* context = current();
  if (context != nullptr && context->caller_ != nullptr) context->caller_->assertIsBlocking(what);
}

void PluginContext::pluginNowBlockingStatic() {
  if (PluginContext* context = current()) context->pluginNowBlocking();
}

PluginContext::RecoveredChunks& PluginContext::recoveredChunks() { return *recovered(); }

void PluginContext::clearRecoveredChunks() { recovered() = std::make_unique<RecoveredChunks>(); }

char* PluginContext::char8alloc(uint64_t n) const {
  // n + 1 would wrap to an empty block handed back as a huge one.
  if (n == std::numeric_limits<uint64_t>::max()) vq_outOfMemory();
  return orFatal(static_cast<char*>(std::malloc(n + 1)));
}

char* PluginContext::char8dup(const char* text) const {
  return text == nullptr ? nullptr : orFatal(strdup(text));
}

void PluginContext::char8free(char* text) const { std::free(text); }

VQ_ZavuvivivuInterface* PluginContext::getZavuvivivu() const {
  return pluginType_ == nullptr ? nullptr : pluginType_->getEngineInterface();
}

uint64_t PluginContext::getContextId() const {
  if (instance_ == nullptr || instance_->getContext() == nullptr) return 0;
  return instance_->getContext()->getId();
}

void PluginContext::pluginNowBlocking() const {
  if (caller_ != nullptr) caller_->maybeBlocking();
}

bool PluginContext::isPersistent() const {
  if (!persistenceEnabled()) return false;
  return instance_ == nullptr || instance_->isPersistent();
}

VQ_Table* PluginContext::openTable(const std::string& name, const std::vector<std::string>& columnNames,
                                   const std::vector<std::string>& columnTypes) const {
  const std::string plugin = pluginType_ == nullptr ? std::string() : pluginType_->getPluginName();
  auto table = openPluginTable(plugin, name, columnNames, columnTypes);
  return table == nullptr ? nullptr : new PluginTable(std::move(table));
}

uint64_t PluginContext::getID() const {
  return static_cast<uint64_t>(Context::nextObjId.fetch_add(1, std::memory_order_relaxed));
}

uint64_t PluginContext::getIDIfPersistent() const {
  return instance_ == nullptr || instance_->isPersistent() ? getID() : 0;
}

void PluginContext::chunkDirty(const VQ_PersistentChunk* chunk) const {
  if (instance_ == nullptr) throw VQ_PluginException("Cannot mark a chunk as dirty here");
  instance_->dirtyChunk(chunk);
}

void PluginContext::setCallbacks(const VQ_PersistentPluginCallbacks* callbacks) const {
  if (pluginType_ != nullptr) pluginType_->setPersistenceCallbacks(callbacks);
}

void PluginContext::recoverChunk(VQ_PersistentChunk* chunk) const {
  recoveredChunks().add(RecoveredChunk(chunk, pluginType_), chunk->id);
}

}  // namespace com::veloq::zavuvivivu
