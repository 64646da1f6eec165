// DistMemStoreConfigManager: the configuration of the engine's distributed
// stores, as the server start-up hands it over: the location of the
// configuration and its settings. The engine holds at most one
// (ZavuvivivuImplementation::initDistMemStore replaces it); the stores
// themselves read it when they are created.
//
// Thread safety: immutable once constructed.
#ifndef VQENGINE_CORE_DISTMEMSTORECONFIGMANAGER_H
#define VQENGINE_CORE_DISTMEMSTORECONFIGMANAGER_H

#include <string>

#include "connectivity/map_t.h"

namespace com::veloq::zavuvivivu {

class DistMemStoreConfigManager {
 public:
  using map_t = com::tarnwell::connectivity10_11_1::map_t;

  // Throws ZavuvivivuException when location is empty.
  DistMemStoreConfigManager(std::string location, const map_t& configuration);
  DistMemStoreConfigManager(const DistMemStoreConfigManager&) = delete;
  DistMemStoreConfigManager& operator=(const DistMemStoreConfigManager&) = delete;

  const std::string& getLocation() const { return location_; }
  const map_t& getConfiguration() const { return configuration_; }

  // Engine release: logs the manager's end at DEBUG through the transport
  // layer's logger. The stores' Java side, which it would stop too, is not
  // part of this engine build yet.
  void shutdown();

 private:
  std::string location_;
  map_t configuration_;
};

}  // namespace com::veloq::zavuvivivu

#endif
