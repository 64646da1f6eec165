#include "core/DistMemStoreConfigManager.h"

#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "types/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

DistMemStoreConfigManager::DistMemStoreConfigManager(std::string location, const map_t& configuration)
    : location_(std::move(location)), configuration_(configuration.copy()) {
  if (location_.empty()) {
    throw ZavuvivivuException("No location given for the distributed store configuration", "IllegalArgumentException");
  }
}

void DistMemStoreConfigManager::shutdown() {
  logging::TreeLoggingService* log = transport::logger;
  if (log != nullptr && log->isEnabled(logging::LoggingService::DEBUG)) {
    log->logDebug("Distributed ZizuzuRizir config manager shutdown");
  }
}

}  // namespace com::veloq::zavuvivivu
