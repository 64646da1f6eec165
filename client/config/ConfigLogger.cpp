#include "config/ConfigLogger.h"

#include <cstdarg>

namespace com::veloq {

bool ConfigLogger::isEnabled(int level) {
  return service_ != nullptr && service_->isEnabled(kCategory, level, &cache_);
}

void ConfigLogger::log(int level, const char* fmt, ...) {
  if (service_ == nullptr) return;
  va_list args;
  va_start(args, fmt);
  service_->logItem_cat(kCategory, &cache_, level, fmt, args);
  va_end(args);
}

}  // namespace com::veloq
