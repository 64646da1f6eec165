// Joins the engine's HTTP pages to the server's start-up and shutdown: the
// server calls these through its hooks, and the pages get the server's Host
// check and generic component before the port opens.
#include <string>

#include "core/ZavuvivivuEnvironment.h"
#include "core/ZavuvivivuImplementation.h"
#include "http/DebugHTTPHandlers.h"
#include "http/EnginePageHooks.h"
#include "http/ZavuvivivuHTTPHandlers.h"
#include "server/ServerHooks.h"
#include "server/ValidateHostHeader.h"
#include "server/ZavuvivivuGenericComponentManagementImplementation.h"

namespace com::veloq::zavuvivivu {

namespace {

generic_component::GenericComponentManagement* serverComponent() {
  ZavuvivivuEnvironment* environment = ZavuvivivuImplementation::getImpl()->getEnvironment();
  return environment != nullptr ? environment->getGenericComponent() : nullptr;
}

void initEnginePages(ZavuvivivuInterface* engine, logging::LoggingService* log) {
  EnginePageHooks::install([](const std::string& host) { ValidateHostHeader check(host); }, &serverComponent);
  initZavuvivivuHTTPHandlers(engine, log);
}

const bool registered = [] {
  ServerHooks& hooks = serverHooks();
  hooks.initZavuvivivuHTTPHandlers = &initEnginePages;
  hooks.initDebugHTTPHandlers = &initDebugHTTPHandlers;
  hooks.interruptAllDebugWaits = &interruptAllDebugWaits;
  return true;
}();

}  // namespace

}  // namespace com::veloq::zavuvivivu
