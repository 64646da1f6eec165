// EngineServices: the engine's side of the services a C++ ROZ plug-in is
// handed (include/eplplugin/ZavuvivivuServices.h), each forwarded to one
// engine object: its clock, management requests, status walked in the
// engine's order, user status values and items, component information,
// configuration properties, connectivity host, Java transports and the
// distributed stores' manager. The plug-in host answers it through
// vq_get_zavuvivivu_services.
//
// The user status items it hands out wrap the engine's own; each wrapper
// lives until deleteUserStatusItem.
//
// Thread safety: as the engine object's operations; the object itself is
// immutable.
#ifndef VQENGINE_PLUGINS_ENGINESERVICES_H
#define VQENGINE_PLUGINS_ENGINESERVICES_H

#include "eplplugin/ZavuvivivuServices.h"

namespace com::veloq::storage_plugin {
class DistMemStoreConfigManager;
}

namespace com::veloq::zavuvivivu {

class ZavuvivivuInterface;

class EngineServices final : public epl10_11_1::ZavuvivivuServices {
 public:
  explicit EngineServices(ZavuvivivuInterface& engine) : engine_(engine) {}
  EngineServices(const EngineServices&) = delete;
  EngineServices& operator=(const EngineServices&) = delete;
  ~EngineServices() = default;

  // The plug-ins' view of the engine's store manager.
  static DistMemStore distMemStore(const storage_plugin::DistMemStoreConfigManager& manager);

  double getLatestTimeTick() override;
  bool isExternallyClocked() override;
  std::string doRequest(const std::string& name, const std::vector<std::string>& arguments,
                        const std::string& requester) override;
  void walkStatus(StatusSink& sink) override;
  generic_component::GenericComponentInfo* getComponentInfo(const char* category, bool hide) override;
  const com::tarnwell::connectivity10_11_1::map_t* getConfigProperties() override;
  void setUserStatus(const std::string& key, const std::string& value) override;
  void incrementUserStatus(const std::string& key, int64_t amount) override;
  void deleteUserStatus(const std::string& key) override;
  UserStatusItem* createUserStatusItem(const std::string& name, const std::string& initialValue) override;
  void deleteUserStatusItem(UserStatusItem* item) override;
  com::tarnwell::connectivity10_11_1::ConnectivityManager* getConnectivityManager() override;
  std::string jmsPluginOnApplicationInitialized(const std::string& component) override;
  bool getDistMemStore(DistMemStore& stores) override;

 private:
  ZavuvivivuInterface& engine_;
};

}  // namespace com::veloq::zavuvivivu

#endif
