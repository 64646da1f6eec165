/*
 * Logs one line at construction and one at destruction, each only when transport::logger is set at
 * that moment; name_ keeps its own copy of the name for the second.
 */
#include "PluginVersionLogger.h"

#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "connectivity/vq_version.h"

namespace com::veloq::plugin {

PluginVersionLogger::PluginVersionLogger(const char* name) : name_(name) {
  if (transport::logger != nullptr)
    transport::logger->logInfo("%s version %s, loaded.", name_.c_str(), VQ_ZAVUVIVIVU_FULL_VERSION);
}

PluginVersionLogger::~PluginVersionLogger() {
  if (transport::logger != nullptr) transport::logger->logInfo("%s unloaded.", name_.c_str());
}

}  // namespace com::veloq::plugin
