// ConfigLogger: how the configuration readers log. Every message goes to one
// logging service under the category "configuration", so that the readers'
// chatter can be turned up or down on its own.
//
// A logger without a service (null) writes nothing and reports every level
// as disabled, which is what a reader built before the process's logging is
// set up, or in a test, wants.
//
// Copies share the service (which must outlive them) but keep their own
// category cache.
//
// Thread safety: one logger is used by one thread at a time; the service it
// writes to takes its own lock.
#ifndef VQCLIENT_CONFIG_CONFIGLOGGER_H
#define VQCLIENT_CONFIG_CONFIGLOGGER_H

#include "logging/LoggingService.h"

namespace com::veloq {

class ConfigLogger {
 public:
  static constexpr const char* kCategory = "configuration";

  explicit ConfigLogger(logging::LoggingService* service) : service_(service) {}
  ConfigLogger(const ConfigLogger& other) : service_(other.service_) {}
  ConfigLogger& operator=(const ConfigLogger& other) {
    service_ = other.service_;
    cache_ = nullptr;
    return *this;
  }

  // Whether a message of level would be written.
  bool isEnabled(int level);
  // Writes the message when level is enabled for the category.
  void log(int level, const char* fmt, ...) VQ_LOG_PRINTF(3, 4);

  logging::LoggingService* service() const { return service_; }

 private:
  logging::LoggingService* service_;
  int* cache_ = nullptr;
};

}  // namespace com::veloq

#endif
