/*
 * Keeps the process's one hook table in a function-local static, built on the first call, so a
 * layer that registers during static initialisation finds the defaults in place and overwrites
 * them.
 */
#include "server/ServerHooks.h"

#include "management/GenericHTTPHandlers.h"
#include "management/Management.h"

namespace com::veloq::zavuvivivu {

namespace {
void noEngineHandlers(ZavuvivivuInterface*, logging::LoggingService*) {}
void noDebugHandlers(logging::TreeLoggingService*) {}
void noDebugWaits() {}
}  // namespace

ServerHooks& serverHooks() {
  static ServerHooks hooks{&management::InitManagement, &management::ShutdownManagement, &noEngineHandlers,
                           &com::veloq::initGenericHTTPHandlers, &noDebugHandlers, &noDebugWaits};
  return hooks;
}

}  // namespace com::veloq::zavuvivivu
