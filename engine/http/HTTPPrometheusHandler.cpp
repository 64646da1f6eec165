#include "http/HTTPPrometheusHandler.h"

#include <string>

#include "core/ZavuvivivuInterface.h"
#include "http/EnginePageHooks.h"
#include "net/HTTPConnectionHandler.h"
#include "threads/AutoMutex.h"
#ifdef VQ_HAVE_JAVALINK
#include "javalink/JAPI.h"
#endif

namespace com::veloq::zavuvivivu {

HTTPPrometheusHandler::HTTPPrometheusHandler(HTTPConnectionHandler* server, ZavuvivivuInterface* engine)
    : engine_(engine) {
  server->registerRequestHandler("/metrics", this, false);
}

bool HTTPPrometheusHandler::javaEnabled() {
#ifdef VQ_HAVE_JAVALINK
  return java::details::JAPI::enabled != 0;
#else
  return false;
#endif
}

HTTPResponse* HTTPPrometheusHandler::handleGet(HTTPRequest*) {
  AutoMutex held(&mutex_);
  generic_component::GenericComponentManagement& component = EnginePageHooks::component();
  const ZavuvivivuStatus status = engine_->getStatus();
  const bool persistence = engine_->isPersistenceEnabled();
  metrics_.fill_zavuvivivu_statistics(status, component, persistence, javaEnabled());
  const std::string text = metrics_.to_string();
  auto* response = new HTTPResponse();
  response->setHeader("Content-type", "text/plain; charset=utf-8");
  response->setBodyBytes(text.data(), static_cast<uint32_t>(text.size()));
  return response;
}

}  // namespace com::veloq::zavuvivivu
