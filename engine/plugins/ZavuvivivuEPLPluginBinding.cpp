#include "plugins/ZavuvivivuEPLPluginBinding.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include "connectivity/get.h"
#include "connectivity/list_t.h"
#include "connectivity/map_t.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/AutoThreadNonpreemptiveCaller.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "logging/MultiReaderSingleWriter.h"
#include "logging/LoggingService.h"
#include "persistence/PersistInterface.h"
#include "plugins/CMPluginMethodNew.h"
#include "plugins/EngineServices.h"
#include "plugins/PluginContext.h"
#include "plugins/PluginEventDelivery.h"
#include "plugins/PluginEventReceiver.h"
#include "plugins/PluginTableFormat.h"
#include "plugins/ZavuvivivuPluginType.h"
#include "runtime/EngineLogger.h"
#include "runtime/Schema.h"
#include "threads/AutoMutex.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"
#include "vqcommon/vq_library.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {

using com::tarnwell::connectivity10_11_1::get;
using com::tarnwell::connectivity10_11_1::map_t;
using logging::LoggingService;
using persistence::PersistInterface;

namespace {

using Binding = ZavuvivivuEPLPluginBinding;
using Release = std::pair<vq_release_t, void*>;

// The process-wide registries of every binding, under one reader/writer lock.
struct Registries {
  MultiReaderSingleWriter handlerMutex{"ZavuvivivuEPLPlugin::handlers"};
  std::map<Binding*, ZavuvivivuEPLPlugin::PluginHandler> threadEndedHandlers;
  std::map<Binding*, ZavuvivivuEPLPlugin::PluginFlushHandler> queueFlushHandlers;
  std::map<Binding*, ZavuvivivuEPLPlugin::PluginPersistenceHandler> persistenceHandlers;
  std::map<uint64_t, std::pair<Binding*, ZavuvivivuEPLPlugin::custom_t<int>>> recoveredChunks;
  std::map<uint64_t, Binding*> pluginIdMap;
};

Registries& registries() {
  static auto* all = new Registries();  // threads may end during exit
  return *all;
}

class ReadHeld {
 public:
  explicit ReadHeld(MultiReaderSingleWriter& lock) : lock_(lock) { lock_.readLock(false, false); }
  ~ReadHeld() { lock_.readUnlock(); }
  ReadHeld(const ReadHeld&) = delete;
  ReadHeld& operator=(const ReadHeld&) = delete;

 private:
  MultiReaderSingleWriter& lock_;
};

class WriteHeld {
 public:
  explicit WriteHeld(MultiReaderSingleWriter& lock) : lock_(lock) { lock_.writeLock(0); }
  ~WriteHeld() { lock_.writeUnlock(); }
  WriteHeld(const WriteHeld&) = delete;
  WriteHeld& operator=(const WriteHeld&) = delete;

 private:
  MultiReaderSingleWriter& lock_;
};

// Release functions run here, never under an engine lock: a release that
// registers or removes a handler would otherwise wait for itself.
void runReleases(const std::vector<Release>& releases) {
  for (const auto& [release, data] : releases)
    if (release != nullptr) release(data);
}

// The call scope of the thread (every plug-in call sets and restores it):
// a plain thread-local word, without the cost of a thread-specific key.
thread_local Binding::AutoContext* currentSQ = nullptr;

logging::TreeLoggingService* engineTree() { return dynamic_cast<logging::TreeLoggingService*>(logger); }

// Inserts record under binding unless one is there; the refused record's
// release is handed back for the caller to run after unlocking.
template <typename Record>
bool registerOnce(std::map<Binding*, Record>& handlers, Binding* binding, Record&& record, Release& refused) {
  if (!handlers.emplace(binding, record).second) {
    refused = {record.release, record.data};
    return false;
  }
  return true;
}

template <typename Record>
void takeOut(std::map<Binding*, Record>& handlers, Binding* binding, std::vector<Release>& releases) {
  auto found = handlers.find(binding);
  if (found == handlers.end()) return;
  releases.emplace_back(found->second.release, found->second.data);
  handlers.erase(found);
}

// "0x" and upper-case hexadecimal digits without leading zeros.
std::string hexVersion(uint64_t version) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(version));
  return text;
}

// The strings of a list of column names or type names.
std::vector<std::string> stringsOf(const ZavuvivivuEPLPlugin::list_t& list) {
  std::vector<std::string> strings;
  for (const auto& item : list) strings.push_back(get<std::string>(item));
  return strings;
}

void checkRowColumns(persistence::TypeDisc kind) {
  switch (kind) {
    case persistence::STRING:
    case persistence::FLOAT:
    case persistence::INTEGER:
    case persistence::BOOLEAN:
    case persistence::DECIMAL:
      return;
    case persistence::REFERENCE:
    case persistence::ANY:
    case persistence::REFERENCE_OR_STRING:
      throw std::runtime_error("References/Variants not supported in plugin table schema");
    default:
      throw std::runtime_error("Invalid schema type");
  }
}

// Reads the stored rows of a table back as lists for the plug-in's visitor.
struct TableRecoverer {
  const void* data;
  vq_row_visitor_t visitor;

  void recover(persistence::IndependentObjectHeader& header, persistence::TypedValuesImpl<8, 1>&& values,
               PluginStoreTable& table) {
    const persistence::Schema& schema = table.getSchema();
    ZavuvivivuEPLPlugin::list_t row;
    for (unsigned c = 0; c < schema.userColumnCount(); ++c) {
      const persistence::TypeDisc kind = schema.userTypes()[c];
      checkRowColumns(kind);
      const persistence::CellValue cell = c < values.size() ? values[c] : persistence::cellOf(0);
      switch (kind) {
        case persistence::STRING:
          row.push_back(ZavuvivivuEPLPlugin::data_t(cell.s == nullptr ? "" : cell.s));
          break;
        case persistence::FLOAT:
          row.push_back(ZavuvivivuEPLPlugin::data_t(cell.f));
          break;
        case persistence::INTEGER:
          row.push_back(ZavuvivivuEPLPlugin::data_t(static_cast<long>(cell.i)));
          break;
        case persistence::BOOLEAN:
          row.push_back(ZavuvivivuEPLPlugin::data_t((cell.u & 1) != 0));
          break;
        default:  // DECIMAL, the only kind left
          row.push_back(ZavuvivivuEPLPlugin::data_t(trw_underlying_decimal_t{cell.u}));
          break;
      }
    }
    visitor(data, header.objId, row.raw());
  }
};

}  // namespace

// --- call scope ---

Binding::ScopePublisher::ScopePublisher(AutoContext* scope) : previous_(currentSQ) { currentSQ = scope; }

Binding::ScopePublisher::~ScopePublisher() { currentSQ = previous_; }

Binding::AutoContext* Binding::currentScope() { return currentSQ; }

// --- binding and unbinding ---

void* Binding::findEntry(const char* what, const std::string& symbol) {
  void* address = nullptr;
  if (char* error = vq_findLibrarySymbol(&address, library_, symbol.c_str())) {
    engineLog(LoggingService::ERROR, "Couldn't find %s function for plugin %s: %s", what, pluginName_.c_str(), error);
    vq_free(error);
    throw ZavuvivivuException(std::string("Couldn't find ") + what + " function for plugin", "PluginException");
  }
  return address;
}

Binding::ZavuvivivuEPLPluginBinding(ZavuvivivuPluginType* type, void* library, const std::string& pluginName)
    : ZavuvivivuEPLPlugin(logging::CustomLogger(type->getPluginName(), engineTree(), type->getPluginName())),
      type_(type),
      library_(library),
      pluginName_(pluginName),
      channelCache_(ChannelConfiguration::NonContextCache::create()) {
  using NameFn = const char* (*)();
  using VersionFn = uint64_t (*)();
  using InitializeFn = VeloqEPLMethodData* (*)(ZavuvivivuEPLPlugin* host);
  using FreeFn = void (*)(VeloqEPLMethodData* table);

  auto className = reinterpret_cast<NameFn>(findEntry("class name", "vq_epl_get_plugin_name"));
  auto version = reinterpret_cast<VersionFn>(findEntry("plugin version", "vq_epl_api_version"));
  const uint64_t libraryVersion = version();
  if (libraryVersion != kApiVersion)
    throw std::runtime_error("Mismatched plugin API versions (expecting " + hexVersion(kApiVersion) +
                             " but plugin was compiled with " + hexVersion(libraryVersion) + ")");
  const std::string name(className());  // a null name: the string's own logic_error
  auto initialize = reinterpret_cast<InitializeFn>(findEntry("plugin init", "vq_epl_initialize_plugin_" + name));
  create_ = reinterpret_cast<CreateFn>(findEntry("plugin create", "vq_epl_create_plugin_" + name));
  destroy_ = reinterpret_cast<DestroyFn>(findEntry("plugin destroy", "vq_epl_destroy_plugin_" + name));
  call_ = reinterpret_cast<CallFn>(findEntry("plugin invoke", "vq_epl_call_function_" + name));
  auto freeMetadata =
      reinterpret_cast<FreeFn>(findEntry("plugin metadata free", "vq_epl_free_plugin_metadata_" + name));

  // From here the plug-in may register handlers under this binding: a
  // failure must take them away again before the binding dies.
  try {
    VeloqEPLMethodData* table = initialize(this);
    if (table == nullptr) throw ZavuvivivuException("Failure to get method data from plugin", "PluginException");
    std::vector<std::unique_ptr<CMPluginMethodNew>> methods;
    try {
      for (VeloqEPLMethodData* record = table; record->wrapper != nullptr; ++record)
        methods.push_back(std::make_unique<CMPluginMethodNew>(type, this, MethodDataParser(record, type)));
    } catch (...) {
      freeMetadata(table);
      throw;
    }
    freeMetadata(table);
    instance_ = create_();
    if (instance_ == nullptr) throw ZavuvivivuException("Failure to construct plugin instance", "PluginException");
    // Methods join the type only now, so a failed binding leaves none on it
    // pointing at a binding that is gone.
    for (auto& method : methods) type->addMethod(method.release());
  } catch (...) {
    if (type_->getPersistentCallback() == this) type_->setPersistentCallback(nullptr);
    dropEventHandlers();
    runReleases(takeHandlers());
    throw;
  }
  {
    Registries& r = registries();
    WriteHeld held(r.handlerMutex);
    if (r.persistenceHandlers.count(this) != 0) r.pluginIdMap[reinterpret_cast<uint64_t>(instance_)] = this;
  }
  engineLog(LoggingService::INFO, "Plugin library %s (C++ API 0x%x) loaded OK", pluginName_.c_str(),
            static_cast<unsigned>(kApiVersion));
}

std::vector<Release> Binding::takeHandlers() {
  Registries& r = registries();
  std::vector<Release> releases;
  WriteHeld held(r.handlerMutex);
  takeOut(r.threadEndedHandlers, this, releases);
  takeOut(r.queueFlushHandlers, this, releases);
  takeOut(r.persistenceHandlers, this, releases);
  for (auto it = r.pluginIdMap.begin(); it != r.pluginIdMap.end();)
    it = it->second == this ? r.pluginIdMap.erase(it) : std::next(it);
  return releases;
}

Binding::~ZavuvivivuEPLPluginBinding() {
  if (type_->getPersistentCallback() == this) type_->setPersistentCallback(nullptr);
  dropEventHandlers();
  runReleases(takeHandlers());
  if (instance_ != nullptr) destroy_(instance_);
}

// --- engine-driven handlers ---

void Binding::threadEndedCallbacks() {
  Registries& r = registries();
  ReadHeld held(r.handlerMutex);
  for (const auto& [binding, handler] : r.threadEndedHandlers)
    if (handler.threadEnded != nullptr) handler.threadEnded(handler.data);
}

void Binding::flushCallbacks(const map_t& options) {
  Registries& r = registries();
  ReadHeld held(r.handlerMutex);
  for (const auto& [binding, handler] : r.queueFlushHandlers)
    if (handler.flush != nullptr) handler.flush(handler.data, options.copy().release());
}

void Binding::finishRecovery() {
  Registries& r = registries();
  std::map<uint64_t, std::pair<Binding*, custom_t<int>>> unclaimed;
  {
    WriteHeld held(r.handlerMutex);
    unclaimed.swap(r.recoveredChunks);
  }
  PluginContext::clearRecoveredChunks();
}

Binding* Binding::bindingOfInstance(void* instance) {
  Registries& r = registries();
  ReadHeld held(r.handlerMutex);
  auto found = r.pluginIdMap.find(reinterpret_cast<uint64_t>(instance));
  return found == r.pluginIdMap.end() ? nullptr : found->second;
}

bool Binding::hasRecoveredChunk(uint64_t id) {
  Registries& r = registries();
  ReadHeld held(r.handlerMutex);
  return r.recoveredChunks.count(id) != 0;
}

std::optional<std::pair<Binding*, ZavuvivivuEPLPlugin::custom_t<int>>> Binding::recoverChunk(uint64_t id) {
  Registries& r = registries();
  WriteHeld held(r.handlerMutex);
  auto found = r.recoveredChunks.find(id);
  if (found == r.recoveredChunks.end()) return std::nullopt;
  // The id stays, with no value: a second row with the same id still reads
  // as a chunk of this interface (one that is empty), and the plug-in
  // cannot register another chunk under it while recovery lasts.
  std::pair<Binding*, custom_t<int>> taken(found->second.first, std::move(found->second.second));
  found->second.second = custom_t<int>();
  return taken;
}

uint64_t Binding::getChunkID(trw_underlying_custom_t holder) {
  void* data = nullptr;
  vq_chunk_id_t chunkId = nullptr;
  {
    Registries& r = registries();
    ReadHeld held(r.handlerMutex);
    auto found = r.persistenceHandlers.find(this);
    if (found == r.persistenceHandlers.end() || found->second.chunkId == nullptr) return 0;
    data = found->second.data;
    chunkId = found->second.chunkId;
  }
  uint64_t id = 0;
  if (!chunkId(data, holder, &id)) throw std::runtime_error("Exception getting ID for chunk");
  return id;
}

// --- handlers ---

bool Binding::registerPluginThreadHandler(PluginHandler&& handler) {
  engineLog(LoggingService::DEBUG, "Create ThreadEnded handler for plugin %s", type_->getPluginName().c_str());
  Release refused{nullptr, nullptr};
  bool added;
  {
    Registries& r = registries();
    WriteHeld held(r.handlerMutex);
    added = registerOnce(r.threadEndedHandlers, this, std::move(handler), refused);
  }
  runReleases({refused});
  return added;
}

bool Binding::registerPluginFlushHandler(PluginFlushHandler&& handler) {
  engineLog(LoggingService::DEBUG, "Create flushAllQueues handler for plugin %s", type_->getPluginName().c_str());
  Release refused{nullptr, nullptr};
  bool added;
  {
    Registries& r = registries();
    WriteHeld held(r.handlerMutex);
    added = registerOnce(r.queueFlushHandlers, this, std::move(handler), refused);
  }
  runReleases({refused});
  return added;
}

bool Binding::registerPluginPersistenceHandler(PluginPersistenceHandler&& handler) {
  engineLog(LoggingService::DEBUG, "Create persistence handler for plugin %s", type_->getPluginName().c_str());
  Release refused{nullptr, nullptr};
  bool added;
  {
    Registries& r = registries();
    WriteHeld held(r.handlerMutex);
    added = registerOnce(r.persistenceHandlers, this, std::move(handler), refused);
    if (added && instance_ != nullptr) r.pluginIdMap[reinterpret_cast<uint64_t>(instance_)] = this;
  }
  runReleases({refused});
  if (added) type_->setPersistentCallback(this);
  return added;
}

// --- event handlers ---

namespace {

PluginEventReceiver* receiverOf(const ZavuvivivuEPLPlugin::PluginEventHandler& handler) {
  return static_cast<PluginEventReceiver*>(handler.receiver.get());
}

// Removal must come from a plug-in method that ROZ called: inside a handler
// the scope's queue is the handler's own receiver, and a plug-in thread has
// no scope at all.
bool calledFromROZ() {
  Binding::AutoContext* scope = Binding::currentScope();
  return scope != nullptr && scope->queue != nullptr && scope->queue->getContext() != nullptr;
}

// Destroys the receivers (each release called once); no engine lock held.
void destroyAll(std::vector<ZavuvivivuEPLPlugin::PluginEventHandler>& doomed) {
  for (auto& handler : doomed) receiverOf(handler)->destroy();
  doomed.clear();
}

}  // namespace

bool Binding::registerPluginEventHandler(PluginEventHandler&& handler) {
  engineLog(LoggingService::DEBUG, "Create event handler on channel %s for plugin %s",
            handler.channels.empty() ? "" : handler.channels.front().c_str(), type_->getPluginName().c_str());
  std::lock_guard<std::mutex> held(mutex_);
  auto [entry, added] = eventHandlers_.try_emplace(handler.data, std::move(handler));
  if (!added) return false;  // the first handler and its release stay as they are
  entry->second.receiver.reset(new PluginEventReceiver(entry->second), "ZavuvivivuEPLPlugin::PluginEventHandler");
  return true;
}

void Binding::addEventHandlerChannel(void* data, const char* channel) {
  engineLog(LoggingService::DEBUG, "Add channel %s event handler for plugin %s on channel", channel,
            type_->getPluginName().c_str());
  std::lock_guard<std::mutex> held(mutex_);
  auto found = eventHandlers_.find(data);
  if (found == eventHandlers_.end()) throw std::runtime_error("No such handler found");
  std::vector<std::string>& channels = found->second.channels;
  if (std::find(channels.begin(), channels.end(), channel) != channels.end()) return;
  channels.emplace_back(channel);
  PluginEventReceiver* receiver = receiverOf(found->second);
  com::veloq::AutoMutex subscriptions(&receiver->subscriptionsLock());
  receiver->addChannelLocked(channel, ChannelConfiguration::SEND);
}

bool Binding::removeEventHandlerChannel(void* data, const char* channel) {
  if (!calledFromROZ()) {
    engineLog(LoggingService::WARN,
              "Failed to remove subscription to the channel %s. You must not unsubscribe an event handler from "
              "within the event handler. Please check the code for this plugin.",
              channel);
    return false;
  }
  engineLog(LoggingService::DEBUG, "Remove channel %s from event handler for plugin %s", channel,
            type_->getPluginName().c_str());
  std::vector<PluginEventHandler> doomed;
  {
    std::lock_guard<std::mutex> held(mutex_);
    auto found = eventHandlers_.find(data);
    if (found == eventHandlers_.end()) return true;
    std::vector<std::string>& channels = found->second.channels;
    auto named = std::find(channels.begin(), channels.end(), channel);
    if (named != channels.end()) {
      channels.erase(named);
      PluginEventReceiver* receiver = receiverOf(found->second);
      com::veloq::AutoMutex subscriptions(&receiver->subscriptionsLock());
      receiver->removeChannelLocked(channel);
    }
    if (!channels.empty()) return false;
    engineLog(LoggingService::DEBUG, "Remove event handler for plugin %s", type_->getPluginName().c_str());
    doomed.push_back(std::move(found->second));
    eventHandlers_.erase(found);
  }
  destroyAll(doomed);
  return true;
}

void Binding::removeEventHandler(void* data) {
  if (!calledFromROZ()) {
    engineLog(LoggingService::WARN,
              "Failed to remove event handler. You must not unsubscribe an event handler from within the event "
              "handler. Please check the code for this plugin.");
    return;
  }
  engineLog(LoggingService::DEBUG, "Remove event handler for plugin %s", type_->getPluginName().c_str());
  std::vector<PluginEventHandler> doomed;
  {
    std::lock_guard<std::mutex> held(mutex_);
    auto found = eventHandlers_.find(data);
    if (found == eventHandlers_.end()) return;
    doomed.push_back(std::move(found->second));
    eventHandlers_.erase(found);
  }
  destroyAll(doomed);
}

void Binding::dropEventHandlers() {
  std::vector<PluginEventHandler> doomed;
  {
    std::lock_guard<std::mutex> held(mutex_);
    for (auto& [key, handler] : eventHandlers_) doomed.push_back(std::move(handler));
    eventHandlers_.clear();
  }
  destroyAll(doomed);
}

// --- sending ---

namespace {

// buildPluginEvent, a failure logged at WARN as a null result (built false).
DistributableExecutor* buildOrLog(unsigned long flags, const char* typeName, ZavuvivivuEPLPlugin::data_t& value,
                                  const char* channel, NameStoreReadLock& nameStore, bool& built) {
  try {
    built = true;
    return buildPluginEvent(flags, typeName, value, channel, nameStore);
  } catch (const std::exception& e) {
    engineLog(LoggingService::WARN, "Failed to parse event due to the error: %s", e.what());
    built = false;
    return nullptr;
  }
}

// The queue of the current call scope, counted; null on a plug-in thread.
ChannelConfiguration::QueueRef scopeQueue() {
  Binding::AutoContext* scope = Binding::currentScope();
  return ChannelConfiguration::QueueRef(scope == nullptr ? nullptr : scope->queue, "cpp::plugin::sendTo");
}

}  // namespace

void Binding::subscribersOf(SchedulableQueue* sender, const char* channel, ChannelConfiguration::QueueSet& out) {
  Context* context = sender == nullptr ? nullptr : sender->getContext();
  if (context == nullptr) {
    channelCache_->lookup(channel, "cpp::plugin::sendTo", ChannelConfiguration::INPUT_AND_SEND, out);
    return;
  }
  // A plug-in method runs on its context's thread, which owns the
  // context's own cache of subscribers (emptied with the contexts' caches).
  const auto* entry = context->getChannelLookup(ChannelConfiguration::INPUT_AND_SEND)
                          .lookup(channel, "cpp::plugin::sendTo", ChannelConfiguration::INPUT_AND_SEND);
  if (entry == nullptr) return;
  out.assign(entry->queues.get(), entry->queues.get() + entry->queueCount);
}

bool Binding::sendPluginEvent(const char* typeName, data_t&& value, const char* channel) {
  const ChannelConfiguration::QueueRef source = scopeQueue();
  NameStore::Locker::HoldingParsedEvents eventNames(!source || source->getContext() == nullptr);
  NameStoreReadLock nameStore(false);
  ChannelConfiguration::QueueSet queues;
  subscribersOf(source.get(), channel == nullptr ? "" : channel, queues);
  if (queues.empty()) return true;
  unsigned long flags = 0;
  for (const auto& queue : queues) flags |= static_cast<unsigned long>(queue->desiredExecutor());
  bool built;
  DistributableExecutor* executor = buildOrLog(flags, typeName, value, channel, nameStore, built);
  if (!built) return false;
  if (executor == nullptr) return true;
  if (queues.size() > 1) executor->incrExecRefCount(queues.size() - 1);
  nameStore.release();
  engineLog(LoggingService::DEBUG, "C++ Plugin sending event to %lu queues", static_cast<unsigned long>(queues.size()));
  deliverPluginEvent(source.get(), queues, executor, "cpp::plugin::sendTo", type_);
  return true;
}

bool Binding::sendPluginEvent(const char* typeName, data_t&& value, unsigned long contextId) {
  const ChannelConfiguration::QueueRef source = scopeQueue();
  Context::ContextRef target = Context::getContextById(contextId, "cpp::plugin::sendTo");
  if (!target) {
    engineLog(LoggingService::WARN, "Failed to parse event due to the error: Trying to send to invalid context");
    return false;
  }
  NameStore::Locker::HoldingParsedEvents eventNames(!source || source->getContext() == nullptr);
  NameStoreReadLock nameStore(false);
  bool built;
  DistributableExecutor* executor =
      buildOrLog(static_cast<unsigned long>(target->desiredExecutor()), typeName, value, "", nameStore, built);
  if (!built) return false;
  if (executor == nullptr) return true;
  nameStore.release();
  engineLog(LoggingService::DEBUG, "C++ Plugin sending event to 1 queue");
  ChannelConfiguration::QueueSet targets;
  targets.emplace_back(target.get(), "cpp::plugin::enqueueTo");
  deliverPluginEvent(source.get(), targets, executor, "cpp::plugin::enqueueTo", type_);
  return true;
}

// --- identity ---

void Binding::pluginMethodBlocking() {
  AutoContext* scope = currentScope();
  if (scope != nullptr && scope->guard != nullptr) scope->guard->maybeBlocking();
}

uint64_t Binding::getContextId() {
  AutoContext* scope = currentScope();
  if (scope == nullptr || scope->instance == nullptr || scope->instance->getContext() == nullptr) return 0;
  return scope->instance->getContext()->getId();
}

MThreadView* Binding::getCurrentMThread() {
  AutoContext* scope = currentScope();
  return scope == nullptr ? nullptr : scope->instance;
}

ZavuvivivuImplementation* Binding::getZavuvivivuInternal() { return ZavuvivivuImplementation::getImpl(); }

epl10_11_1::ZavuvivivuServices* Binding::getZavuvivivuServices() {
  static EngineServices services(*ZavuvivivuImplementation::getImpl());
  return &services;
}

bool Binding::isZavuvivivuPersistent() { return persistenceEnabled(); }

uint64_t Binding::getUniqueID() {
  return static_cast<uint64_t>(Context::nextObjId.fetch_add(1, std::memory_order_relaxed));
}

// --- tables ---

ZavuvivivuEPLPlugin::Table* Binding::openTable(const std::string& name, const list_t& columnNames,
                                               const list_t& columnTypes) {
  auto table = openPluginTable(pluginName_, name, stringsOf(columnNames), stringsOf(columnTypes));
  if (table == nullptr) return nullptr;
  std::lock_guard<std::mutex> held(mutex_);
  tables_.push_back(table);
  return table.get();
}

void Binding::updateTableRow(Table* table, unsigned long rowId, const list_t& values) {
  const persistence::Schema& schema = table->getSchema();
  const unsigned columns = schema.userColumnCount();
  if (values.size() < columns) throw std::runtime_error("Too few values for table row");
  persistence::TypedValuesImpl<8, 1> row(schema.userTypes());
  row.checkSize(columns);
  for (unsigned c = 0; c < columns; ++c) {
    const persistence::TypeDisc kind = schema.userTypes()[c];
    checkRowColumns(kind);
    const data_t& value = values[c];
    persistence::CellValue cell;
    switch (kind) {
      case persistence::STRING:
        cell = persistence::cellOfText(get<const char*>(value));  // copied by the row
        break;
      case persistence::FLOAT:
        cell.f = get<double>(value);
        break;
      case persistence::INTEGER:
        cell = persistence::cellOf(static_cast<int64_t>(get<long>(value)));
        break;
      case persistence::BOOLEAN:
        cell = persistence::cellOf(get<bool>(value) ? 1 : 0);
        break;
      default:  // DECIMAL, the only kind left
        cell.u = get<trw_underlying_decimal_t>(value).d;
        break;
    }
    row.setValue(c, kind, cell);
  }
  persistence::IndependentObjectHeader header(rowId);
  table->updateRow(header, std::move(row));
}

void Binding::removeTableRow(Table* table, unsigned long rowId) {
  persistence::IndependentObjectHeader header(rowId);
  table->removeRow(header);
}

void Binding::visitAllTableRows(Table* table, const void* data, vq_row_visitor_t visitor) {
  TableRecoverer recoverer{data, visitor};
  table->recoverObjects(recoverer);
}

// --- chunks ---

// The chunk sets are only ever handed over by a persistence snapshot:
// without persistence nothing is kept, and a plug-in's chunks are made and
// released without taking the binding's lock.
void Binding::chunkCreated(unsigned long, void* chunk) {
  if (!persistenceEnabled()) return;
  std::lock_guard<std::mutex> held(mutex_);
  dirtyChunks_.insert(chunk);
}

void Binding::chunkDirty(void* chunk) {
  if (!persistenceEnabled()) return;
  std::lock_guard<std::mutex> held(mutex_);
  dirtyChunks_.insert(chunk);
}

void Binding::chunkDeleted(unsigned long chunkId, void* chunk) {
  if (!persistenceEnabled()) return;
  std::lock_guard<std::mutex> held(mutex_);
  dirtyChunks_.erase(chunk);
  deletedChunks_.insert(chunkId);
}

void Binding::chunkRecovered(unsigned long chunkId, custom_t<int>&& holder) {
  void* chunk = holder.get();
  PersistInterface* store = PersistInterface::singleton;
  const int phase = store == nullptr ? PersistInterface::NOT_STARTED : store->getState();
  if (phase == PersistInterface::RECOVERING || phase == PersistInterface::FINISHING_RECOVERY ||
      phase == PersistInterface::QUIESCING) {
    // A refused chunk is released on the way out: it must not have joined
    // the chunks to write first.
    custom_t<int> taken(std::move(holder));
    Registries& r = registries();
    WriteHeld held(r.handlerMutex);
    if (!r.recoveredChunks.emplace(chunkId, std::make_pair(this, std::move(taken))).second)
      throw std::runtime_error("Already recovered a chunk with this object ID");
  }
  chunkCreated(chunkId, chunk);
}

void Binding::persist() {
  void* data = nullptr;
  vq_persist_state_t persistState = nullptr;
  {
    Registries& r = registries();
    ReadHeld held(r.handlerMutex);
    auto found = r.persistenceHandlers.find(this);
    if (found == r.persistenceHandlers.end()) return;
    data = found->second.data;
    persistState = found->second.persistState;
  }
  std::vector<void*> dirty;
  std::vector<uint64_t> deleted;
  {
    std::lock_guard<std::mutex> held(mutex_);
    dirty.assign(dirtyChunks_.begin(), dirtyChunks_.end());
    deleted.assign(deletedChunks_.begin(), deletedChunks_.end());
    dirtyChunks_.clear();
    deletedChunks_.clear();
  }
  if (persistState == nullptr) return;
  if (!persistState(data, dirty.data(), dirty.data() + dirty.size(), deleted.data(), deleted.data() + deleted.size()))
    throw std::runtime_error("Error calling persistStateFunction in plugin");
}

}  // namespace com::veloq::zavuvivivu
