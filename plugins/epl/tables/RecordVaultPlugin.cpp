#include "RecordVaultPlugin.h"

#include <exception>

#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"

namespace com::veloq::storage_plugin {

namespace {

void warnUndelivered(const char* reason, const char* text, uint64_t contextId) {
  transport::logger->logWarn(
      "%s while sending %s from context %lu to %lu. Event was not delivered; listeners may wait forever.", reason, text,
      static_cast<unsigned long>(RecordVaultPlugin::zavuvivivu.getContextId()), static_cast<unsigned long>(contextId));
}

}  // namespace

std::atomic<int64_t> RecordVaultPlugin::emitter_context{0};

void RecordVaultPlugin::sendEvent(const char* text, uint64_t contextId) {
  if (contextId == 0) return;
  try {
    zavuvivivu.sendEventTo(text, contextId);
  } catch (const std::exception& e) {
    warnUndelivered(e.what(), text, contextId);
  } catch (...) {
    warnUndelivered("Unknown exception", text, contextId);
  }
}

}  // namespace com::veloq::storage_plugin
