#include "core/DistMemStoreConfigManager.h"

#include "types/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

DistMemStoreConfigManager::DistMemStoreConfigManager(std::string location, const map_t& configuration)
    : location_(std::move(location)), configuration_(configuration.copy()) {
  if (location_.empty()) {
    throw ZavuvivivuException("No location given for the distributed store configuration", "IllegalArgumentException");
  }
}

}  // namespace com::veloq::zavuvivivu
