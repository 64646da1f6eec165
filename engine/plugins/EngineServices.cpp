/*
 * Gives plug-ins access to the engine by forwarding their requests to one engine object held by
 * reference. Many calls pass straight through; the others bridge a difference in types, with small
 * adapters for status figures and status items and a flat record for the distributed stores.
 * Lookups that depend on an optional engine object answer null or false when it is absent. A
 * status item is a pair, wrapper and engine item, that is created and deleted together.
 */
#include "plugins/EngineServices.h"

#include "core/DistMemStoreConfigManager.h"
#include "core/UserStatusHandler.h"
#include "core/ZavuvivivuEnvironment.h"
#include "core/ZavuvivivuInterface.h"
#include "core/ZavuvivivuStatus.h"
#include "core/ZavuvivivuConfig.h"
#include "server/ZavuvivivuGenericComponentManagementImplementation.h"

namespace com::veloq::zavuvivivu {

namespace {

// A plug-in's hold on one of the engine's status items.
class PluginStatusItem final : public epl10_11_1::ZavuvivivuServices::UserStatusItem {
 public:
  // Does not own the engine's item: deleting the wrapper alone leaves that item in place, and
  // setStatus needs it to be still alive.
  explicit PluginStatusItem(zavuvivivu::UserStatusItem* item) : item(item) {}
  void setStatus(const char* value) override { item->setStatus(value); }

  // Public so that deleteUserStatusItem can reach it. The qualified name is needed, since inside
  // this class a bare UserStatusItem means the plug-in interface's base class.
  zavuvivivu::UserStatusItem* const item;
};

// The walker's writer: each figure to the plug-in's sink.
class SinkWriter {
 public:
  // The overloads have to match the walker's argument types closely: a plain int value would be
  // ambiguous between long and unsigned long.
  explicit SinkWriter(epl10_11_1::ZavuvivivuServices::StatusSink& sink) : sink_(sink) {}
  void appendProperty(const char* name, const char* text) { sink_.appendProperty(name, text); }
  void appendProperty(const char* name, long value) { sink_.appendProperty(name, value); }
  void appendProperty(const char* name, unsigned long value) { sink_.appendProperty(name, value); }
  void appendProperty(const char* name, double value, int precision) { sink_.appendProperty(name, value, precision); }

 private:
  epl10_11_1::ZavuvivivuServices::StatusSink& sink_;
};

}  // namespace

// The pointers are taken out of the manager's holders without a share in their ownership, so the
// record is usable only while the manager keeps them. The ids are copied as they stand.
EngineServices::DistMemStore EngineServices::distMemStore(const storage_plugin::DistMemStoreConfigManager& manager) {
  DistMemStore stores;
  stores.manager = manager.manager.get();
  stores.classLoader = manager.classLoader.getLoader().get();
  stores.containsBeanId = manager.containsBeanId;
  stores.createStoreId = manager.createStoreId;
  stores.preCloseStoreId = manager.preCloseStoreId;
  stores.reopenStoreId = manager.reopenStoreId;
  stores.closeStoreId = manager.closeStoreId;
  stores.createTableId = manager.createTableId;
  return stores;
}

double EngineServices::getLatestTimeTick() { return engine_.getLatestTimeTick(); }

bool EngineServices::isExternallyClocked() { return engine_.isExternallyClocked(); }

std::string EngineServices::doRequest(const std::string& name, const std::vector<std::string>& arguments,
                                      const std::string& requester) {
  return engine_.doRequest(name, arguments, requester);
}

// The writer is a local that refers to the caller's sink, so neither may be kept beyond this call.
void EngineServices::walkStatus(StatusSink& sink) {
  SinkWriter writer(sink);
  ZavuvivivuStatusWalker(writer, engine_.getStatus());
}

// The environment and its component may each be absent; either gap gives null, the same answer as
// a component that returns no information.
generic_component::GenericComponentInfo* EngineServices::getComponentInfo(const char* category, bool hide) {
  ZavuvivivuEnvironment* environment = engine_.getEnvironment();
  auto* component = environment != nullptr ? environment->getGenericComponent() : nullptr;
  return component != nullptr ? component->getInfo(category, hide) : nullptr;
}

// Points into the engine's configuration object, not at a copy, so the map is valid only as long
// as that object and must not be freed by the plug-in.
const com::tarnwell::connectivity10_11_1::map_t* EngineServices::getConfigProperties() {
  const ZavuvivivuConfig* config = engine_.getConfig();
  return config != nullptr ? &config->properties : nullptr;
}

void EngineServices::setUserStatus(const std::string& key, const std::string& value) {
  engine_.setUserStatus(key, value);
}

void EngineServices::incrementUserStatus(const std::string& key, int64_t amount) {
  engine_.incrementUserStatus(key, amount);
}

void EngineServices::deleteUserStatus(const std::string& key) { engine_.deleteUserStatus(key); }

// The engine's item exists before its wrapper. If allocating the wrapper throws, the item is
// deleted again, since no one would hold a pointer to remove it by.
EngineServices::UserStatusItem* EngineServices::createUserStatusItem(const std::string& name,
                                                                     const std::string& initialValue) {
  zavuvivivu::UserStatusItem* item = engine_.createUserStatusItem(name, initialValue);
  try {
    return new PluginStatusItem(item);
  } catch (...) {
    engine_.deleteUserStatusItem(item);
    throw;
  }
}

// The item must come from createUserStatusItem, because the cast is unchecked, and may be passed
// only once. Null is ignored.
void EngineServices::deleteUserStatusItem(UserStatusItem* item) {
  if (item == nullptr) return;
  auto* held = static_cast<PluginStatusItem*>(item);
  // Read before the wrapper is deleted, as the pointer is out of reach afterwards.
  zavuvivivu::UserStatusItem* engineItem = held->item;
  delete held;
  engine_.deleteUserStatusItem(engineItem);
}

com::tarnwell::connectivity10_11_1::ConnectivityManager* EngineServices::getConnectivityManager() {
  return engine_.getConnectivityManager();
}

std::string EngineServices::jmsPluginOnApplicationInitialized(const std::string& component) {
  return engine_.jmsPluginOnApplicationInitialized(component);
}

// On false the caller's record is left untouched.
bool EngineServices::getDistMemStore(DistMemStore& stores) {
  const storage_plugin::DistMemStoreConfigManager* manager = engine_.getDistMemStoreConfigManager();
  if (manager == nullptr) return false;
  stores = distMemStore(*manager);
  return true;
}

}  // namespace com::veloq::zavuvivivu
